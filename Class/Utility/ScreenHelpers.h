#pragma once
// Small questions many screens ask: the main screen's size and whether the internet is reachable.
#include "HXHTTPRequest/Reachability.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/UIApplication.h"

inline CGRect screenBounds() { return UIScreen::mainScreen()->bounds(); }
inline CGFloat screenWidth() { return screenBounds().size.width; }
// The internet is reachable now (no alert: MyMethod::isNetConnectionOK shows one).
inline bool internetReachable() { return Reachability::reachabilityForInternetConnection()->isReachable(); }
