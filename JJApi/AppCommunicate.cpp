#include "JJApi/AppCommunicate.h"

#include <map>
#include <mutex>

namespace {
struct Store {
    std::mutex lock;
    std::map<std::string, ValueDictionary> records;        // "chirp_data"
    std::map<std::string, ValueDictionary> registrations;  // "chirp_register"
};
Store& store() {
    static Store s;
    return s;
}
}  // namespace

bool AppCommunicate::setPropertyList(const ValueDictionary& record, const std::string& appId) {
    if (appId.empty()) return false;
    auto& s = store();
    std::lock_guard g(s.lock);
    s.records[appId] = record;
    return true;
}

std::optional<ValueDictionary> AppCommunicate::propertyListForAppID(const std::string& appId) {
    auto& s = store();
    std::lock_guard g(s.lock);
    auto it = s.records.find(appId);
    if (it == s.records.end()) return std::nullopt;
    ValueDictionary record = std::move(it->second);
    s.records.erase(it);
    return record;
}

bool AppCommunicate::setRegistration(const ValueDictionary& entry, const std::string& appId) {
    if (appId.empty()) return false;
    auto& s = store();
    std::lock_guard g(s.lock);
    s.registrations[appId] = entry;
    return true;
}

std::optional<ValueDictionary> AppCommunicate::registrationForAppID(const std::string& appId) {
    auto& s = store();
    std::lock_guard g(s.lock);
    auto it = s.registrations.find(appId);
    if (it == s.registrations.end()) return std::nullopt;
    return it->second;
}

void AppCommunicate::clear() {
    auto& s = store();
    std::lock_guard g(s.lock);
    s.records.clear();
    s.registrations.clear();
}
