#pragma once
// The scanner's texts: from the main bundle's string table, by key.
#include <string>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"

inline std::string scanLocalized(const std::string& key, const std::string& fallback = "") {
    return NSBundle::mainBundle()->localizedStringForKey(key, fallback, "");
}
// The text for the key as a format, with the value put in for its "%@".
inline std::string scanLocalizedWith(const std::string& key, const std::string& value) {
    return stringWithFormat(scanLocalized(key), value);
}
