/*
 * Drives login and API calls through one shared Linli object. A login starts either in the OAuth
 * web dialog (authDialog_withOperateType) or in the password flow (request_didLoad). Both end in
 * completeLogin, which trades the access token for a session key and secret through
 * SessionKeyExchange, stores all four values in user defaults and then asks for the logged-in
 * user's id. API calls go through requestWithParams or requestWithParam, which reread the stored
 * session, add the common fields and sign them with the secret before posting. Replies and
 * failures return through the request-delegate methods and are forwarded to the caller's
 * LinliDelegate.
 */
#include "Class/Linli/Linli.h"

#include "Class/JSON/LJJSON.h"
#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

namespace {

std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// The separator is added only once out is non-empty, so {"a","b"} with "," gives "a,b" and {"",
// "b"} gives "b".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

// One GET of the session-key page; both values or an error; a limit of its own on the main
// run loop's clock, so a silent host never holds the reader longer than that.
class SessionKeyExchange : public NSObject, public NSURLConnectionDelegate {
public:
    // Called at most once, by finish, with the key and secret or with an error.
    Linli::ExchangeDone done;
    std::shared_ptr<NSURLConnection> connection;
    Bytes body;
    // Status of the last response; stays 0 when the response is not HTTP.
    long status = 0;
    // Makes finish run once: the timer, the end of loading and a connection failure can each call
    // it, and only the first result is reported.
    bool finished = false;
    // Self-reference that keeps the exchange alive while it runs, since exchangeSessionKey lets go
    // of its own pointer after start; finish clears it.
    std::shared_ptr<SessionKeyExchange> keepAlive;

    void start(const std::string& token) {
        // Must be set before the connection is made, because the connection and the timer hold
        // only weak pointers; without keepAlive the exchange would be freed as exchangeSessionKey
        // returns.
        keepAlive = self<SessionKeyExchange>();
        ValueDictionary params{{"oauth_token", Value(token)}};
        // The token goes in the query string of a GET, and the local cache is ignored so a stored
        // reply is never reused.
        std::string url = LORequest::serializeURL(LinliHosts::graph() + "/linli_api/session_key", params, "GET");
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData,
                                                           Linli::kSessionKeyTimeout);
        connection = NSURLConnection::connectionWithRequest(request, std::weak_ptr<NSURLConnectionDelegate>(keepAlive));
        std::weak_ptr<SessionKeyExchange> weak = keepAlive;
        // The timer is tagged with this so that finish can cancel it. If it fires first, it
        // reports a timed-out error, and finish cancels the connection.
        RunLoop::main().performAfterDelay(Linli::kSessionKeyTimeout, [weak] {
            if (auto me = weak.lock())
                me->finish(std::nullopt, LOError::errorWithNSError(NSURLErrorMake(NSURLErrorTimedOut, nullptr)));
        }, this);
    }
    void finish(std::optional<std::pair<std::string, std::string>> pair, std::shared_ptr<LOError> error) {
        if (finished) return;
        finished = true;
        // The timer and then the connection are cancelled, so neither can call back once the
        // result is reported.
        RunLoop::main().cancelPreviousPerforms(this);
        if (connection) connection->cancel();
        connection.reset();
        // hold keeps this object alive to the end of finish. Resetting keepAlive may drop the last
        // reference, and done is still a member of this object.
        auto hold = keepAlive;
        keepAlive.reset();
        if (done) done(std::move(pair), std::move(error));
    }
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>& r) override {
        // Each new response restarts the body, so only the bytes of the last response are parsed.
        body.clear();
        if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r)) status = http->statusCode();
    }
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& data) override {
        body.insert(body.end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        connection.reset();
        // The error code is the HTTP status when it is 300 or above, and 10000 otherwise; the
        // reason goes under "error_msg".
        auto refuse = [&](const std::string& why) {
            finish(std::nullopt, std::make_shared<LOError>(kLinliErrDomain, status >= 300 ? status : 10000,
                                                           Value::dictionary({{"error_msg", why}})));
        };
        // Any status outside 200 to 299, including 0 for a non-HTTP response, is refused before
        // the body is parsed.
        if (status < 200 || status > 299) return refuse("The session key page answered HTTP " + std::to_string(status));
        auto parsed = std::make_shared<LJJSON>()->objectWithString(std::string(body.begin(), body.end()));
        // Expects {"linli_token": {"session_key": ..., "session_secret": ...}}, and both values
        // must be non-empty text. A failed parse is read as null.
        const Value& t = parsed ? (*parsed)["linli_token"] : Value::null();
        const Value& key = t["session_key"];
        const Value& secret = t["session_secret"];
        if (!key.isString() || key.asString()->empty() || !secret.isString() || secret.asString()->empty())
            return refuse("The session key page gave no session key and secret");
        finish(std::make_pair(*key.asString(), *secret.asString()), nullptr);
    }
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>& e) override {
        connection.reset();
        finish(std::nullopt, LOError::errorWithNSError(e));
    }
};

}  // namespace

// Only the two dialog controller types carry a response; any other controller, or null, gives
// nullptr.
std::shared_ptr<LOResponse> LODialogResponse(const std::shared_ptr<UIViewController>& dialog) {
    if (auto d = std::dynamic_pointer_cast<LOWebDialogViewController>(dialog)) return d->response;
    if (auto n = std::dynamic_pointer_cast<LOWebNavigationViewController>(dialog)) return n->response;
    return nullptr;
}

std::shared_ptr<Linli> Linli::sharedLinli() {
    // The language initialises the static once, on the first call, even with concurrent callers;
    // that first call also runs setUp.
    static std::shared_ptr<Linli>* shared = new std::shared_ptr<Linli>(newLinLi());   // never released
    return *shared;
}

std::shared_ptr<Linli> Linli::newLinLi() {
    auto l = std::make_shared<Linli>();
    l->setUp();
    return l;
}

void Linli::setUp() {
    // Called for its side effect of loading the stored token, expiry, key and secret into the
    // members.
    isSessionValid();
    appKey = LinliHosts::appKey();
    appId = LinliHosts::appId();
}

bool Linli::isSessionValid() {
    auto d = defaults();
    accessToken = d->stringForKey(kLinliAccessTokenKey);
    expirationDate = d->objectForKey(kLinliExpirationDateKey).asDate();
    sessionKey = d->stringForKey(kLinliSessionKeyKey);
    secret = d->stringForKey(kLinliSecretKeyKey);
    // Valid means a token, an expiry and a session key are present and the expiry is still ahead.
    // The secret is loaded but not required; callers that sign check it themselves.
    return accessToken && expirationDate && sessionKey && *expirationDate > Clock::now();
}

void Linli::deleteLinliCookies() {
    auto store = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    // Removes the cookies of the graph and widget hosts, so the next web page starts without them.
    // A host that does not form a URL is skipped.
    for (const auto& host : {LinliHosts::graph(), LinliHosts::widget()}) {
        auto url = NSURL::URLWithString(host);
        if (!url) continue;
        for (const auto& cookie : store->cookiesForURL(*url)) store->deleteCookie(cookie);
    }
}

void Linli::authorizationWithPermisson(std::vector<std::string> perms, std::weak_ptr<LinliDelegate> d) {
    deleteLinliCookies();
    // Cookies are already gone at this point even when the session is valid. In that case the call
    // ends here: the delegate and permissions are not stored and no callback is made.
    if (isSessionValid()) return;
    linliDelegate = std::move(d);
    permissions = std::move(perms);
    showAuthorizeDialog(false);
}

void Linli::authorizationInNavigationWithPermisson(std::vector<std::string> perms, std::weak_ptr<LinliDelegate> d) {
    deleteLinliCookies();
    if (isSessionValid()) return;
    linliDelegate = std::move(d);
    permissions = std::move(perms);
    showAuthorizeDialog(true);
}

// Both flags are ignored. The modal dialog opens with the permissions kept from the last
// authorization call, and cookies are not cleared.
void Linli::authorizeWithLLAppAuth(bool, bool) { showAuthorizeDialog(false); }

std::shared_ptr<LOWebDialogViewController> Linli::showAuthorizeDialog(bool inNavigation) {
    // Asks for the token to be returned directly in the redirect to the widget callback page, in
    // touch layout.
    ValueDictionary params{{"client_id", Value(appKey.value_or(""))},
                           {"redirect_uri", Value(LinliHosts::callbackURL())},
                           {"response_type", Value("token")},
                           {"display", Value("touch")}};
    // Permissions go out as one comma-separated "scope", which is omitted when the list is empty.
    if (!permissions.empty()) params.set("scope", joined(permissions, ","));
    auto me = self<Linli>();
    if (inNavigation) {
        auto page = std::make_shared<LOWebNavigationViewController>();
        page->init();
        page->params = std::move(params);
        page->delegate = std::weak_ptr<LODialogDelegate>(me);
        page->serverURL = LinliHosts::authorizeURL();
        page->show();
        // Only the modal variant hands its controller back to the caller.
        return nullptr;
    }
    auto dialog = std::make_shared<LOWebDialogViewController>();
    dialog->init();
    dialog->params = std::move(params);
    dialog->delegate = std::weak_ptr<LODialogDelegate>(me);
    dialog->serverURL = LinliHosts::authorizeURL();
    dialog->show();
    return dialog;
}

void Linli::passwordFlowAuthorizationWithParam(std::shared_ptr<LOPasswordFlowRequestParam> param, std::weak_ptr<LinliDelegate> d) {
    linliDelegate = std::move(d);
    if (!param) return;
    // The delegate is stored even for a null param. apiKey is filled from the app key, since the
    // token endpoint sends it as client_id.
    param->apiKey = appKey;
    // With a valid session no request is sent and the delegate hears nothing.
    if (isSessionValid()) return;
    // Linli is the request delegate, so the reply arrives in request_didLoad, which recognises the
    // param by its type.
    sendRequestWithUrl(LinliHosts::graphSecure() + "/oauth/token", param, "POST", std::weak_ptr<LORequestDelegate>(self<Linli>()));
}

void Linli::logout(std::weak_ptr<LinliDelegate> d) {
    linliDelegate = std::move(d);
    accessToken.reset();
    expirationDate.reset();
    secret.reset();
    sessionKey.reset();
    // Members are cleared first, then the stored copies and the cookies, so a later isSessionValid
    // has nothing to reload.
    delUserSessionInfo();
    if (auto del = delegate()) del->linliDidLogout(self<Linli>());
}

void Linli::saveUserSessionInfo() {
    auto d = defaults();
    // Only present values are written, and absent ones leave any earlier stored value in place.
    // The secret is written or removed only together with a session key.
    if (accessToken) d->setObject(Value(*accessToken), kLinliAccessTokenKey);
    if (expirationDate) d->setObject(Value::date(*expirationDate), kLinliExpirationDateKey);
    if (sessionKey) {
        d->setObject(Value(*sessionKey), kLinliSessionKeyKey);
        if (secret) d->setObject(Value(*secret), kLinliSecretKeyKey);
        else d->removeObjectForKey(kLinliSecretKeyKey);
    }
    d->synchronize();
}

void Linli::delUserSessionInfo() {
    auto d = defaults();
    // The stored user id is removed too, so getLoggedInUserId asks again after the next login.
    for (const auto& key : {kLinliAccessTokenKey, kLinliSecretKeyKey, kLinliSessionKeyKey, kLinliExpirationDateKey, kLinliSessionUserIdKey})
        d->removeObjectForKey(key);
    deleteLinliCookies();
    d->synchronize();
}

void Linli::exchangeSessionKey(const std::string& token, ExchangeDone done) {
    // The local pointer is dropped on return; the exchange's keepAlive holds it until finish.
    auto exchange = std::make_shared<SessionKeyExchange>();
    exchange->done = std::move(done);
    exchange->start(token);
}

void Linli::completeLogin(const std::string& token, double date, std::function<void(std::shared_ptr<LOError>)> done) {
    // A spinner over the window while the key is fetched; the main loop keeps running.
    if (auto window = UIApplication::sharedApplication()->keyWindow()) {
        // Kept in spinner_ so the callback can take it down; without a key window no spinner is
        // shown.
        spinner_ = std::make_shared<UIActivityIndicatorView>();
        spinner_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
        spinner_->setCenter(window->center());
        window->addSubview(spinner_);
        spinner_->startAnimating();
    }
    // Weak capture: if the Linli object is gone when the exchange ends, the result is dropped and
    // done is never called.
    std::weak_ptr<Linli> weak = self<Linli>();
    exchangeSessionKey(token, [weak, token, date, done](auto pair, auto error) {
        auto me = weak.lock();
        if (!me) return;
        if (me->spinner_) {
            me->spinner_->stopAnimating();
            me->spinner_->removeFromSuperview();
            me->spinner_.reset();
        }
        // On failure nothing stored changes, and done receives the exchange's error.
        if (!pair) return done(error);
        me->accessToken = token;
        me->expirationDate = date;
        me->sessionKey = pair->first;
        me->secret = pair->second;
        // Members are set and saved before done runs, so linliDidLogin finds a valid session.
        // getLoggedInUserId then signs its own call with the new secret.
        me->saveUserSessionInfo();
        me->getLoggedInUserId();
        done(nullptr);
    });
}

void Linli::loginFailed(const std::shared_ptr<LOError>& error) {
    if (auto d = delegate()) d->linli_loginFailWithError(self<Linli>(), error);
}

void Linli::authDialog_withOperateType(const std::shared_ptr<UIViewController>& dialog, int type) {
    // Cancel is reported without reading the dialog's response.
    if (type == LODialogOperateCancel) {
        if (auto d = delegate()) d->linliDialogDidCancel(self<Linli>());
        return;
    }
    auto response = LODialogResponse(dialog);
    if (!response) return;
    if (type == LODialogOperateError) return loginFailed(response->error);
    const Value& root = response->rootObject;
    // The root must hold "token" as text and "expirationDate" as a date; otherwise the login fails
    // with "No token".
    auto date = root["expirationDate"].asDate();
    if (!root["token"].isString() || !date) return loginFailed(LOError::errorWithCode(0, std::string("No token")));
    std::weak_ptr<Linli> weak = self<Linli>();
    completeLogin(*root["token"].asString(), *date, [weak](std::shared_ptr<LOError> error) {
        auto me = weak.lock();
        if (!me) return;
        if (error) return me->loginFailed(error);
        if (auto d = me->delegate()) d->linliDidLogin(me);
    });
}

void Linli::widgetDialog_withOperateType(const std::shared_ptr<UIViewController>& dialog, int type) {
    auto response = LODialogResponse(dialog);
    auto d = delegate();
    // Without a delegate the outcome is dropped, and so is a success or error whose dialog carries
    // no response.
    if (!d) return;
    if (type == LODialogOperateCancel) d->linliDialogDidCancel(self<Linli>());
    else if (response && type == LODialogOperateSuccess) d->linli_requestDidReturnResponse(self<Linli>(), response);
    else if (response && type == LODialogOperateError) d->linli_requestFailWithError(self<Linli>(), response->error);
}

std::shared_ptr<LORequest> Linli::openUrl(const std::string& url, ValueDictionary params, const std::string& httpMethod,
                                          std::weak_ptr<LORequestDelegate> d) {
    // An expired or empty delegate falls back to Linli itself, so replies reach request_didLoad.
    // Only the latest request is kept in request.
    if (d.expired()) d = std::weak_ptr<LORequestDelegate>(self<Linli>());
    request = LORequest::getRequestWithParams(std::move(params), httpMethod, std::move(d), url);
    request->connect();
    return request;
}

std::shared_ptr<LORequest> Linli::sendRequestWithUrl(const std::string& url, std::shared_ptr<LORequestParam> param,
                                                     const std::string& httpMethod, std::weak_ptr<LORequestDelegate> d) {
    if (d.expired()) d = std::weak_ptr<LORequestDelegate>(self<Linli>());
    request = LORequest::getRequestWithParam(std::move(param), httpMethod, std::move(d), url);
    request->connect();
    return request;
}

std::shared_ptr<LORequest> Linli::requestWithParams(ValueDictionary params, std::weak_ptr<LinliDelegate> d) {
    const Value* method = params.get("method");
    // Without a method or a valid session the call only logs and returns nullptr; the delegate is
    // stored only after these checks pass.
    if (!method || method->stringValue().empty()) {
        NSLog("API Method must be specified");
        return nullptr;
    }
    if (!isSessionValid()) {
        NSLog("Session is not valid! Request abort!!");
        return nullptr;
    }
    linliDelegate = std::move(d);
    if (!secret || secret->empty()) {
        // Nothing can be signed without the session secret: the call fails without being sent.
        if (auto del = delegate())
            del->linli_requestFailWithError(self<Linli>(), LOError::errorWithCode(0, std::string("The session has no secret")));
        return nullptr;
    }
    // The common fields are set before signing so they become part of the signed text. sig is
    // added last, so it is not signed itself.
    params.set("session_key", *sessionKey);
    params.set("call_id", LOUtility::generateCallId());
    params.set("api_key", appKey.value_or(""));
    params.set("v", "3.0");
    params.set("format", "json");
    params.set("xl_ss", "1");
    params.set("sig", LOUtility::generateSig(params, *secret));
    // The caller's delegate is kept as linliDelegate, and the request reports to Linli, which
    // forwards to it.
    return openUrl(LinliHosts::restURL(), std::move(params), "POST", std::weak_ptr<LORequestDelegate>(self<Linli>()));
}

std::shared_ptr<LORequest> Linli::requestWithParam(std::shared_ptr<LORequestParam> param, std::weak_ptr<LORequestDelegate> d) {
    // A null param, or an absent or empty method, logs and sends nothing.
    if (!param || !param->method || param->method->empty()) {
        NSLog("API Method must be specified");
        return nullptr;
    }
    if (!isSessionValid()) {
        NSLog("Session is not valid! Request abort!!");
        return nullptr;
    }
    if (!secret || secret->empty()) {
        if (auto del = delegate())
            del->linli_requestFailWithError(self<Linli>(), LOError::errorWithCode(0, std::string("The session has no secret")));
        return nullptr;
    }
    param->sessionKey = sessionKey;
    param->apiKey = appKey;
    param->callID = LOUtility::generateCallId();
    param->xl_ss = "1";
    param->format = "json";
    param->apiVersion = "3.0";
    // sig is cleared before the dictionary is built for signing, so a value from an earlier send
    // is neither signed nor reused.
    param->sig.reset();
    param->sig = LOUtility::generateSig(param->requestParamToDictionary(), *secret);
    // Unlike requestWithParams, the caller's request delegate is passed straight on, and
    // linliDelegate is left unchanged.
    return sendRequestWithUrl(LinliHosts::restURL(), std::move(param), "POST", std::move(d));
}

void Linli::getLoggedInUserId() {
    // A stored user id skips the call, so it runs once per login; delUserSessionInfo removes the
    // id on logout.
    if (defaults()->stringForKey(kLinliSessionUserIdKey)) return;
    auto param = std::make_shared<LORequestParam>();
    param->method = "users.getLoggedInUser";
    // A plain LORequestParam, so the reply takes the base pass-through handling and
    // request_didLoad reads "uid" from it.
    requestWithParam(param, std::weak_ptr<LORequestDelegate>(self<Linli>()));
}

template <class P>
void Linli::typedCall(const std::shared_ptr<P>& param, const char* method, std::weak_ptr<LinliDelegate> d) {
    // The param's method must still equal the call's own method; a null param or a changed method
    // logs and sends nothing.
    if (!param || param->method != std::optional<std::string>(method)) {
        NSLog("API Method Error!");
        return;
    }
    linliDelegate = std::move(d);
    requestWithParam(param, std::weak_ptr<LORequestDelegate>(self<Linli>()));
}

void Linli::createAlbum(std::shared_ptr<LOCreateAlbumRequestParam> p, std::weak_ptr<LinliDelegate> d) { typedCall(p, "photos.createAlbum", d); }
void Linli::getAlbums(std::shared_ptr<LOAlbumsInfoRequestParam> p, std::weak_ptr<LinliDelegate> d) { typedCall(p, "photos.getAlbums", d); }
void Linli::getUsersInfo(std::shared_ptr<LOUserInfoRequestParam> p, std::weak_ptr<LinliDelegate> d) { typedCall(p, "users.getInfo", d); }
void Linli::publishPhoto(std::shared_ptr<LOPublishPhotoRequestParam> p, std::weak_ptr<LinliDelegate> d) { typedCall(p, "photos.upload", d); }
void Linli::getFriends(std::shared_ptr<LOGetFriendsRequestParam> p, std::weak_ptr<LinliDelegate> d) { typedCall(p, "friends.get", d); }
void Linli::getFriendsInfo(std::shared_ptr<LOGetFriendsInfoRequestParam> p, std::weak_ptr<LinliDelegate> d) {
    // Only this typed call checks the session before typedCall; requestWithParam checks it again.
    if (!isSessionValid()) {
        NSLog("Session not valid!! Request abort!");
        return;
    }
    typedCall(p, "friends.getFriends", d);
}

void Linli::request_didLoad(const std::shared_ptr<LORequest>& r, const Value& result) {
    auto param = r->requestParamObject;
    // Password-flow replies are recognised by the param's type. They read access_token and
    // expires_in from the response object rather than from result, and then finish through
    // completeLogin like the web dialog.
    if (auto flow = std::dynamic_pointer_cast<LOPasswordFlowRequestParam>(param)) {
        const Value& root = r->responseObject ? r->responseObject->rootObject : Value::null();
        const Value& token = root["access_token"];
        // An expires_in of 0 gives the far-future expiry, and a missing one fails the login.
        auto date = LOUtility::getDateFromString(root["expires_in"]);
        if (!token.isString() || token.asString()->empty() || !date)
            return loginFailed(LOError::errorWithCode(0, std::string("The token page gave no token and expiry")));
        std::weak_ptr<Linli> weak = self<Linli>();
        completeLogin(*token.asString(), *date, [weak](std::shared_ptr<LOError> error) {
            auto me = weak.lock();
            if (!me) return;
            if (error) return me->loginFailed(error);
            if (auto d = me->delegate()) d->linliDidLogin(me);
        });
        return;
    }
    // The logged-in-user reply is consumed here and not passed to the delegate; uid is stored as
    // text and a notification is posted.
    if (param && param->method == std::optional<std::string>("users.getLoggedInUser")) {
        const Value& uid = result["uid"];
        if (result.isDictionary() && !uid.isNull()) {
            auto d = defaults();
            d->setObject(Value(uid.stringValue()), kLinliSessionUserIdKey);
            d->synchronize();
            NSNotificationCenter::defaultCenter().postNotificationName(kNotificationDidGetLoggedInUserId);
        }
        return;
    }
    // Every other reply goes to the delegate as the whole response object.
    if (auto d = delegate()) d->linli_requestDidReturnResponse(self<Linli>(), r->responseObject);
}

void Linli::request_didFailWithLOError(const std::shared_ptr<LORequest>& r, const std::shared_ptr<LOError>& e) {
    bool flow = std::dynamic_pointer_cast<LOPasswordFlowRequestParam>(r->requestParamObject) != nullptr;
    // Failures of the background user-id call are ignored entirely.
    if (!flow && r->requestParamObject && r->requestParamObject->method == std::optional<std::string>("users.getLoggedInUser")) return;
    auto d = delegate();
    // A password-flow failure is reported as a login failure.
    if (d && flow) return d->linli_loginFailWithError(self<Linli>(), e);
    // A delegate that answers request failures receives the error. Otherwise, including when there
    // is no delegate, an alert shows the error code and description.
    if (d && d->answersRequestFail()) return d->linli_requestFailWithError(self<Linli>(), e);
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(stringWithFormat("Error code:%d", e ? e->code() : 0L), e ? e->localizedDescription() : std::string(), {},
                         std::string("ok"));
    alert->show();
}

void Linli::request_didFailWithError(const std::shared_ptr<LORequest>&, const std::shared_ptr<NSError>&) {
    NSLog("Failed to expire the session");
}

namespace {
template <class Page>
void showWidget(const std::shared_ptr<Page>& page, const std::string& action, ValueDictionary params, Linli& linli) {
    // app_id and display always overwrite the caller's values, while a caller's redirect_uri is
    // kept.
    params.set("app_id", linli.appId.value_or(""));
    params.set("display", "touch");
    if (!params.contains("redirect_uri")) params.set("redirect_uri", LinliHosts::callbackURL());
    // With a valid session the token is added, percent-decoded when decoding succeeds and as
    // stored otherwise.
    if (linli.isSessionValid()) {
        auto plain = stringByReplacingPercentEscapesUsingEncoding(*linli.accessToken, NSUTF8StringEncoding);
        params.set("access_token", plain.value_or(*linli.accessToken));
    }
    page->params = std::move(params);
    page->delegate = std::weak_ptr<LODialogDelegate>(linli.self<Linli>());
    // The page address is the widget host, then "/dialog/", then the action; action "feed" opens
    // the host's /dialog/feed.
    page->serverURL = LinliHosts::widget() + "/dialog/" + action;
    page->show();
}
}  // namespace

// dialog and dialogInNavigation differ only in the page type, and both store the delegate before
// the page is shown.
void Linli::dialog(const std::string& action, ValueDictionary params, std::weak_ptr<LinliDelegate> d) {
    linliDelegate = std::move(d);
    auto page = std::make_shared<LOWebDialogViewController>();
    page->init();
    showWidget(page, action, std::move(params), *this);
}

void Linli::dialogInNavigation(const std::string& action, ValueDictionary params, std::weak_ptr<LinliDelegate> d) {
    linliDelegate = std::move(d);
    auto page = std::make_shared<LOWebNavigationViewController>();
    page->init();
    showWidget(page, action, std::move(params), *this);
}
