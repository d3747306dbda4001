#pragma once
// The application's built-in identifiers, read from the bundle's "Settings.plist".
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class AppSettings {
public:
    // "JJAppId": the Chirp application id (also this application's URL scheme for Chirp).
    static std::optional<std::string> chirpAppId();
    // "ZazerAppKey": the analytics application key.
    static std::optional<std::string> analyticsAppKey();
    // Any text value of the file; nullopt when the file or the key is missing.
    static std::optional<std::string> stringForKey(const std::string& key);
    // Any value of the file; nullopt when the file or the key is missing.
    static std::optional<Value> valueForKey(const std::string& key);
};
