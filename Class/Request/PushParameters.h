#pragma once
// The parameters of the push service's calls.
#include <string>

#include "platform/foundation/Value.h"

// "osName" 0, "osVer", "appId" "", "appName" and "appVersion": what every push-service call sends.
ValueDictionary pushAppParameters();
// The "addDeviceToken" dictionary: the application's parameters, "deviceToken" and "status"
// (1 on, 2 off).
Value addDeviceTokenParameters(const std::string& deviceToken, bool on);
