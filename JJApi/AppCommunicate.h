#pragma once
// The exchange store of Chirp records: one property-list dictionary per application id. A
// record is consumed when it is read.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class AppCommunicate {
public:
    // Keeps the record for the id, replacing an earlier one; NO for an empty id.
    static bool setPropertyList(const ValueDictionary& record, const std::string& appId);
    // The record kept for the id, removed from the store; nullopt when there is none.
    static std::optional<ValueDictionary> propertyListForAppID(const std::string& appId);
    // The registration entries ("chirp_register"): one dictionary per application id.
    static bool setRegistration(const ValueDictionary& entry, const std::string& appId);
    static std::optional<ValueDictionary> registrationForAppID(const std::string& appId);
    static void clear();
};
