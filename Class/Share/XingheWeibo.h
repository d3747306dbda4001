#pragma once
// The Xinghe Weibo client, as far as the URL hand-off needs it: a single sign-on under way
// finishes when Xinghe returns through the client's callback scheme.
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

class XingheWeibo : public NSObject {
public:
    // The scheme Xinghe returns through: "xingheweibosso.<application key>://".
    void initWithAppKey(std::string appKey);
    std::string ssoCallbackScheme() const { return "xingheweibosso." + appKey_ + "://"; }
    bool ssoLoggingIn() const { return ssoLoggingIn_; }
    void setSsoLoggingIn(bool s) { ssoLoggingIn_ = s; }

    // Ends a pending single sign-on when the URL starts with the callback scheme; answers YES
    // in every case.
    virtual bool handleOpenURL(const std::shared_ptr<NSURL>& url);

private:
    std::string appKey_;
    bool ssoLoggingIn_ = false;
};
