#pragma once
// The application bundle: the resources folder and its Info values.
//
// The resources folder is, in order: the folder given to setMainBundleResourcePath, the
// environment variable LANYU_RESOURCES, the first "resources" folder holding an "Info.plist"
// found walking up from the executable's folder (a build folder links one at its top), the
// installed "../share/lanyu/resources" beside the executable's folder, and last the source
// folder's "resources" the program was built from. The Info values come from "Info.plist" in
// it and are read again whenever the folder changes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSBundle : public NSObject {
public:
    static std::shared_ptr<NSBundle> mainBundle();
    // Points the main bundle at another resources folder (tests); empty goes back to the default
    // resolution. Returns the folder set before (empty when none was).
    static std::string setMainBundleResourcePath(std::string path);

    // The resources folder (the bundle path and the resource path are the same folder here).
    std::string bundlePath() const;
    std::string resourcePath() const;

    // The path of an existing resource file: pathForResource("新闻", "png"), or the "name.type"
    // form pathForResource("新闻.png", ""). The name may hold sub-folders ("a.bundle/images/x.png")
    // but never leaves the resources folder. nullopt when there is no such file.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view directory) const;

    // The Info values (an empty dictionary when "Info.plist" is missing or unreadable).
    ValueDictionary infoDictionary() const;
    // A null value when absent.
    Value objectForInfoDictionaryKey(const std::string& key) const;
    // "CFBundleIdentifier", nullopt when absent.
    std::optional<std::string> bundleIdentifier() const;

    // The text for a key in the strings table ("Localizable" when the table is empty) of the
    // resources folder or its "zh-Hans.lproj", "Base.lproj" or "en.lproj" folders; when missing,
    // the given value, or the key when the value is empty.
    std::string localizedStringForKey(const std::string& key, const std::string& value,
                                      const std::string& table = {}) const;
};

// The platform's NSLocalizedString: the main bundle's text for the key.
std::string NSLocalizedString(const std::string& key, const std::string& comment = {});
