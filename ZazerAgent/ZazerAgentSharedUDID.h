#pragma once
// A device identifier of 40 hexadecimal digits shared by the applications of one device through
// persistent named pasteboards ("org.SharedUDID.slot.0" to "org.SharedUDID.slot.99"), with this
// application's own copy in the preference "SharedUDID".
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

inline const std::string& kSharedUDIDErrorDomain = *new std::string("org.SharedUDID");

class ZazerAgentSharedUDID : public NSObject {
public:
    static std::string value();
    // The identifier (kept for the process after the first call); the error, when asked for,
    // says how it was found: 0 retrieved (or cached), 1 opted out (forty zeros), 2 discrepancy.
    static std::string valueWithError(std::shared_ptr<NSError>* error);
    // Stores or removes the opt-out date in this application's dictionary; forgets the cache.
    static void setOptOut(bool optOut);
    // Forgets the value kept for the process (a new process, for tests).
    static void forgetCachedValue();
};
