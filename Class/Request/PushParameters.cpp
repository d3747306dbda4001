/*
 * Builds the push service's dictionaries: the application's common entries, which
 * addDeviceTokenParameters extends.
 */
#include "Class/Request/PushParameters.h"

#include "platform/uikit/UIApplication.h"
#include "platform/foundation/NSBundle.h"

ValueDictionary pushAppParameters() {
    auto bundle = NSBundle::mainBundle();
    ValueDictionary d;
    d.set("osName", Value(0));
    d.set("osVer", Value(UIDevice::currentDevice()->systemVersion()));
    d.set("appId", Value(""));
    // The Info dictionary values are stored exactly as the bundle returns them.
    d.set("appName", bundle->objectForInfoDictionaryKey("CFBundleDisplayName"));
    d.set("appVersion", bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"));
    return d;
}

Value addDeviceTokenParameters(const std::string& deviceToken, bool on) {
    ValueDictionary d = pushAppParameters();
    d.set("deviceToken", Value(deviceToken));
    // On is 1 and off is 2.
    d.set("status", Value(on ? 1 : 2));
    return Value(std::move(d));
}
