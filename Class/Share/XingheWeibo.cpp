#include "Class/Share/XingheWeibo.h"

#include "platform/foundation/NSString.h"

void XingheWeibo::initWithAppKey(std::string appKey) { appKey_ = std::move(appKey); }

bool XingheWeibo::handleOpenURL(const std::shared_ptr<NSURL>& url) {
    if (url && ssoLoggingIn_ && hasPrefix(url->absoluteString(), ssoCallbackScheme())) ssoLoggingIn_ = false;
    return true;
}
