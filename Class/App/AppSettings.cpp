#include "Class/App/AppSettings.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

std::optional<Value> AppSettings::valueForKey(const std::string& key) {
    auto path = NSBundle::mainBundle()->pathForResource("Settings", "plist");
    if (!path) return std::nullopt;
    auto settings = dictionaryWithContentsOfFile(*path);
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
