#include "Class/App/AppSettings.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace {

// The file is read again only when its path, size or modification time changes: the hosts are
// looked up for every request, and parsing the file each time was a twentieth of the start-up.
struct SettingsFile {
    std::string path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::shared_ptr<const ValueDictionary> settings;
};

std::shared_ptr<const ValueDictionary> settingsDictionary() {
    // Never destroyed: requests still ending on other threads at exit look hosts up.
    static auto& lock = *new std::mutex;
    static auto& file = *new SettingsFile;
    auto path = NSBundle::mainBundle()->pathForResource("Settings", "plist");
    if (!path) return nullptr;
    std::error_code sizeError, timeError;
    auto size = std::filesystem::file_size(*path, sizeError);
    auto modified = std::filesystem::last_write_time(*path, timeError);
    if (sizeError || timeError) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (file.path != *path || file.size != size || file.modified != modified) {
        auto read = dictionaryWithContentsOfFile(*path);
        file = {*path, size, modified, read ? std::make_shared<const ValueDictionary>(std::move(*read)) : nullptr};
    }
    return file.settings;
}

}  // namespace

std::optional<Value> AppSettings::valueForKey(const std::string& key) {
    auto settings = settingsDictionary();
    if (!settings) return std::nullopt;
    const Value* value = settings->get(key);
    if (!value) return std::nullopt;
    return *value;
}

std::optional<std::string> AppSettings::stringForKey(const std::string& key) {
    auto value = valueForKey(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->stringValue();
}

std::optional<std::string> AppSettings::chirpAppId() { return stringForKey("JJAppId"); }
std::optional<std::string> AppSettings::analyticsAppKey() { return stringForKey("ZazerAppKey"); }
