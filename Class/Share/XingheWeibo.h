#pragma once
// The Xinghe Weibo client: the application's credentials and the reader's OAuth 2 login.
// It logs in by single sign-on through the Xinghe application when that is installed, and
// otherwise with the authorization-code flow in its own web panel (XingheWeiboAuthorizeView.h);
// it makes authorized requests through XingheWeiboRequest.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Class/Share/XingheWeiboAuthorizeView.h"
#include "Class/Share/XingheWeiboRequest.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class XingheWeibo;

// Every operation is optional.
class XingheWeiboDelegate {
public:
    virtual ~XingheWeiboDelegate() = default;
    virtual void xingheweiboDidLogIn(const std::shared_ptr<XingheWeibo>&) {}
    virtual void xingheweiboDidLogOut(const std::shared_ptr<XingheWeibo>&) {}
    virtual void xingheweiboLogInDidCancel(const std::shared_ptr<XingheWeibo>&) {}
    virtual void xingheweibo_logInDidFailWithError(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>&) {}
    virtual void xingheweibo_accessTokenInvalidOrExpired(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>&) {}
};

class XingheWeibo : public NSObject, public XingheWeiboRequestDelegate, public XingheWeiboAuthorizeViewDelegate {
public:
    ~XingheWeibo() override;
    // The open-interface host (scheme, host and port) every client talks to.
    static void setApiHost(std::string host);
    static std::string apiHost();
    // The bundle identifier of the Xinghe application: the only source a sign-on return is taken from.
    static void setXingheBundleIdentifier(std::optional<std::string> bundleId);

    void initWithAppKey(const std::string& appKey, const std::string& appSecret, const std::string& appRedirectURI,
                        std::weak_ptr<XingheWeiboDelegate> delegate);
    // An absent callback scheme is "xingheweibosso.<key>://".
    void initWithAppKey(const std::string& appKey, const std::string& appSecret, const std::string& appRedirectURI,
                        const std::optional<std::string>& ssoCallbackScheme, std::weak_ptr<XingheWeiboDelegate> delegate);

    void logIn();
    void logOut();
    bool isLoggedIn() const;
    bool isAuthorizeExpired() const;
    bool isAuthValid() const;

    // The return from single sign-on. Taken only from the Xinghe application, with this client's
    // callback scheme, while this run's sign-on is pending. Answers YES.
    virtual bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& sourceApplication);
    bool handleOpenURL(const std::shared_ptr<NSURL>& url) { return handleOpenURL(url, std::nullopt); }

    // An authorized API request ("statuses/update.json"); nil without a valid login (both
    // delegates then hear of error 21315 after the current event).
    std::shared_ptr<XingheWeiboRequest> requestWithURL(const std::string& path, std::optional<ValueDictionary> params,
                                                       const std::string& httpMethod,
                                                       std::weak_ptr<XingheWeiboRequestDelegate> delegate);

    // The application came back to the front: a sign-on still pending ends as cancelled.
    void applicationDidBecomeActive();

    // Steps, also callable.
    void removeAuthData();
    void requestAccessTokenWithAuthorizationCode(const std::string& code);
    void logInDidFinishWithAuthInfo(const ValueDictionary& authInfo);
    void logInDidFailWithErrorInfo(const ValueDictionary& errorInfo);
    void logInDidCancel();
    void notifyTokenExpired(std::weak_ptr<XingheWeiboRequestDelegate> requestDelegate);
    void requestDidFinish(const std::shared_ptr<XingheWeiboRequest>& request);
    void requestDidFailWithInvalidToken(const std::shared_ptr<NSError>& error);

    // XingheWeiboRequestDelegate (the token request)
    void request_didFinishLoadingWithResult(const std::shared_ptr<XingheWeiboRequest>&, const Value&) override;
    void request_didFailWithError(const std::shared_ptr<XingheWeiboRequest>&, const std::shared_ptr<NSError>&) override;
    // XingheWeiboAuthorizeViewDelegate
    void authorizeView_didRecieveAuthorizationCode(const std::shared_ptr<XingheWeiboAuthorizeView>&, const std::string& code) override;
    void authorizeView_didFailWithErrorInfo(const std::shared_ptr<XingheWeiboAuthorizeView>&, const ValueDictionary& info) override;
    void authorizeViewDidCancel(const std::shared_ptr<XingheWeiboAuthorizeView>&) override;

    // Fields.
    const std::string& appKey() const { return appKey_; }
    const std::string& appSecret() const { return appSecret_; }
    const std::string& appRedirectURI() const { return appRedirectURI_; }
    const std::string& ssoCallbackScheme() const { return ssoCallbackScheme_; }
    const std::optional<std::string>& userID() const { return userID_; }
    void setUserID(std::optional<std::string> v) { userID_ = std::move(v); }
    const std::optional<std::string>& accessToken() const { return accessToken_; }
    void setAccessToken(std::optional<std::string> v) { accessToken_ = std::move(v); }
    const std::optional<double>& expirationDate() const { return expirationDate_; }
    void setExpirationDate(std::optional<double> v) { expirationDate_ = v; }
    const std::optional<std::string>& refreshToken() const { return refreshToken_; }
    std::shared_ptr<XingheWeiboDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<XingheWeiboDelegate> d) { delegate_ = std::move(d); }
    bool ssoLoggingIn() const { return ssoLoggingIn_; }
    void setSsoLoggingIn(bool s) { ssoLoggingIn_ = s; }
    const std::set<std::shared_ptr<XingheWeiboRequest>>& requests() const { return requests_; }
    std::shared_ptr<XingheWeiboRequest> tokenRequest() const { return request_; }
    // The OAuth "state" of the web login under way ("" when none).
    const std::string& authState() const { return authState_; }

private:
    std::shared_ptr<XingheWeibo> self() { return std::static_pointer_cast<XingheWeibo>(shared_from_this()); }
    bool openSingleSignOn(const std::string& address, const ValueDictionary& params);
    std::string appKey_, appSecret_, appRedirectURI_, ssoCallbackScheme_;
    std::optional<std::string> userID_, accessToken_, refreshToken_;
    std::optional<double> expirationDate_;
    std::weak_ptr<XingheWeiboDelegate> delegate_;
    std::set<std::shared_ptr<XingheWeiboRequest>> requests_;
    std::shared_ptr<XingheWeiboRequest> request_;
    bool ssoLoggingIn_ = false;
    std::string authState_;
};
