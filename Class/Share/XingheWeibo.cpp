/*
 * Implements the client's login state and its two login paths. logIn either hands the login to the
 * Xinghe application through a URL, whose answer returns through handleOpenURL, or opens an
 * authorize panel whose code is traded for a token by a POST held in request_. Both paths end in
 * logInDidFinishWithAuthInfo, or in a failure or cancel reported to the weakly held delegate. The
 * API host and the accepted bundle identifier are process-wide statics shared by every client.
 * initWithAppKey and later calls use self(), so the client must already be owned by a shared_ptr.
 */
#include "Class/Share/XingheWeibo.h"

#include <cstdio>
#include <random>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Set through setApiHost; every request URL, the authorize page and the cookie purge are built
// from it, so it must be set before logIn or requestWithURL.
std::string gApiHost;
// While unset, handleOpenURL accepts no sign-on return at all.
std::optional<std::string> gXingheBundleId;

// Error code reported when a token reply has no positive expiry period.
constexpr long kXingheErrorBadTokenReply = 201;

std::optional<std::string> param(const std::string& url, const char* name) {
    return XingheWeiboRequest::getParamValueFromUrl(url, name);
}

// A fresh random value for the OAuth "state" of one web login.
std::string randomState() {
    std::random_device device;
    std::string out;
    // Four 32-bit draws, each printed as exactly eight zero-padded hex digits, give a 32-character
    // state; the 9-byte buffer leaves room for the terminator.
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        out += part;
    }
    return out;
}

// Copies only those of the four OAuth error fields that the URL carries; absent ones are left out
// rather than set empty.
ValueDictionary errorInfoFrom(const std::string& url) {
    ValueDictionary info;
    for (const char* key : {"error", "error_uri", "error_code", "error_description"})
        if (auto v = param(url, key)) info.set(key, *v);
    return info;
}

}  // namespace

void XingheWeibo::setApiHost(std::string host) { gApiHost = std::move(host); }
std::string XingheWeibo::apiHost() { return gApiHost; }
void XingheWeibo::setXingheBundleIdentifier(std::optional<std::string> bundleId) { gXingheBundleId = std::move(bundleId); }

// Clears each tracked request's back-reference so none calls into this client after it is gone,
// and disconnects a pending token exchange.
XingheWeibo::~XingheWeibo() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& r : requests_) r->setXingheweibo({});
    if (request_) request_->disconnect();
}

void XingheWeibo::initWithAppKey(const std::string& appKey, const std::string& appSecret, const std::string& appRedirectURI,
                                 std::weak_ptr<XingheWeiboDelegate> delegate) {
    initWithAppKey(appKey, appSecret, appRedirectURI, std::nullopt, std::move(delegate));
}

void XingheWeibo::initWithAppKey(const std::string& appKey, const std::string& appSecret, const std::string& appRedirectURI,
                                 const std::optional<std::string>& ssoCallbackScheme, std::weak_ptr<XingheWeiboDelegate> delegate) {
    appKey_ = appKey;
    appSecret_ = appSecret;
    appRedirectURI_ = appRedirectURI;
    ssoCallbackScheme_ = ssoCallbackScheme ? *ssoCallbackScheme : stringWithFormat("xingheweibosso.%@://", appKey);
    delegate_ = std::move(delegate);
    requests_.clear();
    // The observer captures a weak reference so the notification does not keep the client alive;
    // the destructor removes it.
    std::weak_ptr<XingheWeibo> weak = self();
    NSNotificationCenter::defaultCenter().addObserver(
        this, UIApplicationDidBecomeActiveNotification, [weak](const NSNotification&) {
            if (auto me = weak.lock()) me->applicationDidBecomeActive();
        });
}

// Requires all three fields to be present; expiry is checked separately by isAuthorizeExpired.
bool XingheWeibo::isLoggedIn() const { return userID_ && accessToken_ && expirationDate_; }

// A missing expiry counts as expired; expirationDate_ holds Clock seconds set in
// logInDidFinishWithAuthInfo.
bool XingheWeibo::isAuthorizeExpired() const { return !expirationDate_ || Clock::now() > *expirationDate_; }

bool XingheWeibo::isAuthValid() const { return isLoggedIn() && !isAuthorizeExpired(); }

// Also deletes the API host's cookies, so the web panel's next login starts without the old
// session; an unparseable host skips that step.
void XingheWeibo::removeAuthData() {
    accessToken_.reset();
    userID_.reset();
    expirationDate_.reset();
    auto store = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    if (auto host = NSURL::URLWithString(gApiHost)) {
        for (const auto& cookie : store->cookiesForURL(*host)) store->deleteCookie(cookie);
    }
}

// False when the URL cannot be built or no application opens it, which lets logIn try another
// address or fall back to the web panel.
bool XingheWeibo::openSingleSignOn(const std::string& address, const ValueDictionary& params) {
    auto url = NSURL::URLWithString(XingheWeiboRequest::serializeURL(address, params, "GET"));
    return url && UIApplication::sharedApplication()->openURL(url);
}

void XingheWeibo::logIn() {
    // A valid login is reported at once and no new login starts.
    if (isAuthValid()) {
        if (auto d = delegate()) d->xingheweiboDidLogIn(self());
        return;
    }
    // Starts clean, so a stale attempt leaves neither credentials nor a pending sign-on flag.
    removeAuthData();
    ssoLoggingIn_ = false;
    if (UIDevice::currentDevice()->isMultitaskingSupported()) {
        ValueDictionary params;
        params.set("client_id", appKey_);
        params.set("redirect_uri", appRedirectURI_);
        params.set("callback_uri", ssoCallbackScheme_);
        NSLog("%@", ssoCallbackScheme_);
        // On iPad the HD address is tried first; if it fails, and on other devices, the standard
        // address is tried.
        if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad)
            ssoLoggingIn_ = openSingleSignOn("xingheweibohdsso://login", params);
        if (!ssoLoggingIn_) ssoLoggingIn_ = openSingleSignOn("xingheweibosso://login", params);
    }
    // Sign-on handed off: the answer arrives through handleOpenURL, or applicationDidBecomeActive
    // ends it as a cancel.
    if (ssoLoggingIn_) return;
    // A fresh state for each web login; the panel rejects a returned code whose state differs.
    authState_ = randomState();
    ValueDictionary params;
    params.set("client_id", appKey_);
    params.set("response_type", "code");
    params.set("redirect_uri", appRedirectURI_);
    params.set("display", "mobile");
    params.set("state", authState_);
    auto panel = std::make_shared<XingheWeiboAuthorizeView>();
    panel->initWithAuthParams(params, self());
    panel->show();
}

void XingheWeibo::logOut() {
    removeAuthData();
    if (auto d = delegate()) d->xingheweiboDidLogOut(self());
}

bool XingheWeibo::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& sourceApplication) {
    // A URL is acted on only while a sign-on is pending and only when it starts with this client's
    // callback scheme.
    if (!url || !ssoLoggingIn_ || !hasPrefix(url->absoluteString(), ssoCallbackScheme_)) return true;
    // A missing source application never equals a set bundle identifier, so it is rejected too.
    if (!gXingheBundleId || sourceApplication != gXingheBundleId) return true;   // only Xinghe signs the reader in
    // Cleared before dispatch, so a second return for the same attempt is ignored.
    ssoLoggingIn_ = false;
    std::string text = url->absoluteString();
    // Branches are checked in order: user cancel, invalid parameters, server error code, else
    // success; a URL carrying several markers takes the first that matches.
    if (param(text, "sso_error_user_cancelled")) {
        if (auto d = delegate()) d->xingheweiboLogInDidCancel(self());
    } else if (param(text, "sso_error_invalid_params")) {
        ValueDictionary info;
        info.set(NSLocalizedDescriptionKey, "Invalid sso params");
        if (auto d = delegate())
            d->xingheweibo_logInDidFailWithError(self(), XingheWeiboRequest::errorWithCode(kXingheErrorSsoParams, info));
    } else if (param(text, "error_code")) {
        logInDidFailWithErrorInfo(errorInfoFrom(text));
    } else {
        ValueDictionary info;
        // Values arrive as URL strings; logInDidFinishWithAuthInfo reads the period from them
        // through longLongValue.
        for (const char* key : {"access_token", "expires_in", "remind_in", "refresh_token", "uid"})
            if (auto v = param(text, key)) info.set(key, *v);
        logInDidFinishWithAuthInfo(info);
    }
    return true;
}

void XingheWeibo::applicationDidBecomeActive() {
    // A flag still set here ends the attempt as a cancel, and handleOpenURL then ignores any later
    // return for it.
    if (!ssoLoggingIn_) return;
    ssoLoggingIn_ = false;
    logInDidCancel();
}

void XingheWeibo::requestAccessTokenWithAuthorizationCode(const std::string& code) {
    // Only one token exchange is kept; a newer code disconnects the older request, whose reply
    // request_didFinishLoadingWithResult would ignore anyway.
    if (request_) request_->disconnect();
    request_.reset();
    ValueDictionary params;
    params.set("client_id", appKey_);
    params.set("client_secret", appSecret_);
    params.set("grant_type", "authorization_code");
    params.set("redirect_uri", appRedirectURI_);
    params.set("code", code);
    // This client is the request's delegate, so the reply comes back through
    // request_didFinishLoadingWithResult.
    request_ = XingheWeiboRequest::requestWithURL(gApiHost + "/2/oauth2/access_token", "POST", params, self());
    request_->connect();
}

void XingheWeibo::logInDidFinishWithAuthInfo(const ValueDictionary& authInfo) {
    const Value* token = authInfo.get("access_token");
    const Value* uid = authInfo.get("uid");
    // Without both a token and a user id, the reply is dropped with no delegate call and earlier
    // credentials are left as they were.
    if (!token || !uid || token->isNull() || uid->isNull()) return;
    // the expiry: "remind_in", else "expires_in"; a reply with neither, or with a period that is
    // not positive, is no usable login
    const Value* period = authInfo.get("remind_in");
    if (!period || period->isNull()) period = authInfo.get("expires_in");
    // With remind_in absent and expires_in "3600", seconds is 3600; with both absent it is 0 and
    // the failure below follows.
    long long seconds = period && !period->isNull() ? period->longLongValue() : 0;
    if (seconds <= 0) {
        ValueDictionary info;
        info.set(NSLocalizedDescriptionKey, "The login reply has no expiry");
        if (auto d = delegate())
            d->xingheweibo_logInDidFailWithError(self(), XingheWeiboRequest::errorWithCode(kXingheErrorBadTokenReply, info));
        return;
    }
    // Adding seconds to Clock::now uses the same clock that isAuthorizeExpired compares against.
    expirationDate_ = Clock::now() + static_cast<double>(seconds);
    accessToken_ = token->stringValue();
    userID_ = uid->stringValue();
    const Value* refresh = authInfo.get("refresh_token");
    // A reply without refresh_token clears any older refresh token.
    refreshToken_ = refresh && !refresh->isNull() ? std::optional<std::string>(refresh->stringValue()) : std::nullopt;
    if (auto d = delegate()) d->xingheweiboDidLogIn(self());
}

void XingheWeibo::logInDidFailWithErrorInfo(const ValueDictionary& errorInfo) {
    const Value* code = errorInfo.get("error_code");
    // Error code 21330 is reported to the delegate as a cancel, not as a failure.
    if (code && code->stringValue() == "21330") {
        logInDidCancel();
        return;
    }
    ValueDictionary info;
    // The whole error dictionary travels under "error"; a missing error_code yields error code 0.
    info.set("error", Value(errorInfo));
    if (const Value* description = errorInfo.get("error_description")) info.set(NSLocalizedDescriptionKey, *description);
    auto error = XingheWeiboRequest::errorWithCode(code ? code->intValue() : 0, info);
    if (auto d = delegate()) d->xingheweibo_logInDidFailWithError(self(), error);
}

void XingheWeibo::logInDidCancel() {
    if (auto d = delegate()) d->xingheweiboLogInDidCancel(self());
}

// Both the client delegate and the request's delegate receive the same error; the request argument
// is null because no request was made.
void XingheWeibo::notifyTokenExpired(std::weak_ptr<XingheWeiboRequestDelegate> requestDelegate) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, "Token expired");
    auto error = XingheWeiboRequest::errorWithCode(kXingheErrorTokenExpired, info);
    if (auto d = delegate()) d->xingheweibo_accessTokenInvalidOrExpired(self(), error);
    if (auto r = requestDelegate.lock()) r->request_didFailWithError(nullptr, error);
}

std::shared_ptr<XingheWeiboRequest> XingheWeibo::requestWithURL(const std::string& path, std::optional<ValueDictionary> params,
                                                                const std::string& httpMethod,
                                                                std::weak_ptr<XingheWeiboRequestDelegate> delegate) {
    // An absent dictionary becomes empty so the access token can be added below.
    if (!params) params = ValueDictionary{};
    if (!isAuthValid()) {
        std::weak_ptr<XingheWeibo> weak = self();
        // Deferred to the main run loop so the caller gets its null return before either delegate
        // hears; a client destroyed meanwhile reports nothing.
        RunLoop::main().perform([weak, delegate] {
            if (auto me = weak.lock()) me->notifyTokenExpired(delegate);
        });
        return nullptr;
    }
    // Overwrites any access_token the caller put in params.
    params->set("access_token", *accessToken_);
    auto request = XingheWeiboRequest::requestWithURL(gApiHost + "/2/" + path, httpMethod, *params, std::move(delegate));
    // The back-reference and the entry in requests_ stay until requestDidFinish or the destructor
    // clears them.
    request->setXingheweibo(self());
    requests_.insert(request);
    request->connect();
    return request;
}

void XingheWeibo::requestDidFinish(const std::shared_ptr<XingheWeiboRequest>& request) {
    // Erasing a request absent from the set is harmless, and its back-reference is still cleared.
    if (!request) return;
    requests_.erase(request);
    request->setXingheweibo({});
}

void XingheWeibo::requestDidFailWithInvalidToken(const std::shared_ptr<NSError>& error) {
    // Clearing the login makes isAuthValid fail, so later requestWithURL calls report token expiry
    // instead of sending the rejected token.
    removeAuthData();
    if (auto d = delegate()) d->xingheweibo_accessTokenInvalidOrExpired(self(), error);
}

void XingheWeibo::request_didFinishLoadingWithResult(const std::shared_ptr<XingheWeiboRequest>& request, const Value& result) {
    // Only the current token exchange counts; replies for a replaced exchange arrive here and are
    // ignored.
    if (!request || request != request_) return;
    // keep holds the request alive for the rest of this call after request_ is reset.
    auto keep = request_;
    request_.reset();
    // A reply that is not a dictionary ends with no delegate call.
    if (result.isDictionary()) logInDidFinishWithAuthInfo(*result.asDictionary());
}

void XingheWeibo::request_didFailWithError(const std::shared_ptr<XingheWeiboRequest>& request, const std::shared_ptr<NSError>& error) {
    if (!request || request != request_) return;
    auto keep = request_;
    request_.reset();
    if (auto d = delegate()) d->xingheweibo_logInDidFailWithError(self(), error);
}

void XingheWeibo::authorizeView_didRecieveAuthorizationCode(const std::shared_ptr<XingheWeiboAuthorizeView>&, const std::string& code) {
    // Clearing the state marks that no web login is under way any more.
    authState_.clear();
    requestAccessTokenWithAuthorizationCode(code);
}

void XingheWeibo::authorizeView_didFailWithErrorInfo(const std::shared_ptr<XingheWeiboAuthorizeView>&, const ValueDictionary& info) {
    authState_.clear();
    logInDidFailWithErrorInfo(info);
}

void XingheWeibo::authorizeViewDidCancel(const std::shared_ptr<XingheWeiboAuthorizeView>&) {
    authState_.clear();
    logInDidCancel();
}
