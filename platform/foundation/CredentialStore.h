#pragma once
// The platform's store of secrets (sign-in tokens): one owner-only property-list file under the
// application's "Library/Credentials" folder, apart from the preferences. Nothing here is logged.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class CredentialStore {
public:
    // The item kept under the key; nullopt when none (or the file cannot be read).
    static std::optional<ValueDictionary> itemForKey(const std::string& key);
    // Keeps the item, replacing an earlier one; false when the file cannot be written.
    static bool setItem(const ValueDictionary& item, const std::string& key);
    static bool removeItem(const std::string& key);
    // The file (tests look at its mode and content).
    static std::string storePath();
};
