/*
 * Shares content to two services and shows the outcome in alerts. Posts go through a XingheWeibo
 * client that is built lazily, logs in when needed and keeps its token in the credential store; a
 * share made while logged out is held in pendingXinghe_ and sent again from the login callback.
 * Chirp messages go through JJApi as plain text or as a web page with a thumbnail, and Chirp's
 * responses and incoming show requests come back through onResp and onReq. The request callbacks
 * pick their action by the request URL's ending.
 */
#include "Class/Share/CommenShare.h"

#include "Class/App/AppSettings.h"
#include "Class/Request/PortalHosts.h"
#include "platform/foundation/CredentialStore.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

namespace {

// A one-button alert with no delegate, so nothing reacts to its dismissal.
void shareAlert(const std::string& title, const std::string& message, const std::string& button) {
    auto view = std::make_shared<UIAlertView>();
    view->initWithTitle(title, message, {}, std::nullopt, {button});
    view->show();
}

// The redirect address: a path of the settings is taken on the portal's own host.
std::string redirectAddress() {
    // A value starting with "/" is joined to the API host, e.g. "/info/aboutus.html" becomes the
    // API host followed by that path; a full address is used unchanged, and the default path
    // applies when the setting is absent.
    std::string r = AppSettings::stringForKey("XingheRedirectURI").value_or("/info/aboutus.html");
    return hasPrefix(r, "/") ? PortalHosts::apiHost() + r : r;
}

// A login kept by an older version in the preferences moves to the credential store, once.
void migrateStoredLogin() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    Value old = defaults->objectForKey(CommenShare::kXingheAuthKey);
    if (old.isNull()) return;
    // Only a dictionary is copied, and only when the store has no item yet; the three known keys
    // are kept and any others are dropped.
    if (old.isDictionary() && !CredentialStore::itemForKey(CommenShare::kXingheAuthKey)) {
        ValueDictionary kept;
        for (const char* key : {"AccessTokenKey", "ExpirationDateKey", "UserIDKey"})
            if (const Value* v = old.asDictionary()->get(key)) kept.set(key, *v);
        CredentialStore::setItem(kept, CommenShare::kXingheAuthKey);
    }
    // The preference is removed whenever it exists, even when nothing was copied, so the migration
    // runs only once.
    defaults->removeObjectForKey(CommenShare::kXingheAuthKey);
    defaults->synchronize();
}

bool endsWith(const std::string& s, const char* suffix) { return hasSuffix(s, suffix); }

}  // namespace

// Only Chirp is set up here; the XingheWeibo client is made on first use.
void CommenShare::init() { initJJ(); }

void CommenShare::initJJ() {
    JJApi::setChirpBundleIdentifier(AppSettings::stringForKey("ChirpBundleId"));
    JJApi::registerApp(AppSettings::chirpAppId());
}

// Every call builds a new client and detaches the previous one, so only the newest client calls
// back here.
void CommenShare::initXinghe() {
    XingheWeibo::setApiHost(PortalHosts::host("xinghe"));
    XingheWeibo::setXingheBundleIdentifier(AppSettings::stringForKey("XingheBundleId"));
    auto client = std::make_shared<XingheWeibo>();
    client->initWithAppKey(AppSettings::stringForKey("XingheAppKey").value_or(""),
                           AppSettings::stringForKey("XingheAppSecret").value_or(""), redirectAddress(), self());
    if (xingheweibo_) xingheweibo_->setDelegate({});
    xingheweibo_ = client;
    migrateStoredLogin();
    // A stored login is restored only when token, expiry and user id are all present; the expiry
    // may be a date or a number.
    auto stored = CredentialStore::itemForKey(kXingheAuthKey);
    if (!stored) return;
    const Value* token = stored->get("AccessTokenKey");
    const Value* expiry = stored->get("ExpirationDateKey");
    const Value* user = stored->get("UserIDKey");
    if (token && expiry && user) {
        client->setAccessToken(token->stringValue());
        client->setExpirationDate(expiry->asDate() ? *expiry->asDate() : expiry->doubleValue());
        client->setUserID(user->stringValue());
    }
}

// Keys with no value are left out, and the whole stored item is replaced.
void CommenShare::storeAuthData() {
    if (!xingheweibo_) return;
    ValueDictionary item;
    if (auto t = xingheweibo_->accessToken()) item.set("AccessTokenKey", *t);
    if (auto d = xingheweibo_->expirationDate()) item.set("ExpirationDateKey", Value::date(*d));
    if (auto u = xingheweibo_->userID()) item.set("UserIDKey", *u);
    CredentialStore::setItem(item, kXingheAuthKey);
}

void CommenShare::removeAuthData() { CredentialStore::removeItem(kXingheAuthKey); }

// --- Xinghe

void CommenShare::sendXingheWeiBoWithImage(const std::shared_ptr<UIImage>& image, const std::string& content) {
    // With a valid login, a picture goes to the upload endpoint and text alone to the update
    // endpoint.
    if (xingheweibo_ && xingheweibo_->isAuthValid()) {
        ValueDictionary params;
        params.set("status", content);
        if (image) {
            params.set("pic", Value(image));
            xingheweibo_->requestWithURL("statuses/upload.json", params, "POST", self());
        } else {
            xingheweibo_->requestWithURL("statuses/update.json", params, "POST", self());
        }
        return;
    }
    // Otherwise the share is kept, replacing any earlier pending one, and a new client logs in;
    // xingheweiboDidLogIn sends it.
    pendingXinghe_ = PendingShare{content, image};
    initXinghe();
    xingheweibo_->logIn();
}

void CommenShare::loginXingheWeiBo() {
    // A client is built only when none exists, and its delegate is pointed here before login.
    if (!xingheweibo_) initXinghe();
    xingheweibo_->setDelegate(self());
    xingheweibo_->logIn();
}

bool CommenShare::isLoginXingheWeiBo() const { return xingheweibo_ && xingheweibo_->isAuthValid(); }

void CommenShare::logoutXingheWeiBo() {
    // Without a client there is nothing to log out of.
    if (!xingheweibo_) return;
    xingheweibo_->setDelegate(self());
    xingheweibo_->logOut();
}

void CommenShare::xingheweiboDidLogIn(const std::shared_ptr<XingheWeibo>&) {
    // Credentials are saved before the held share is sent.
    storeAuthData();
    if (!pendingXinghe_) return;
    PendingShare share = std::move(*pendingXinghe_);
    // The pending share is cleared before sending; if the login is still not valid, the send holds
    // the share again and starts another login.
    pendingXinghe_.reset();
    sendXingheWeiBoWithImage(share.image, share.content);
}

void CommenShare::xingheweiboDidLogOut(const std::shared_ptr<XingheWeibo>&) {
    NSLog("xingheweiboDidLogOut");
    removeAuthData();
}

void CommenShare::xingheweiboLogInDidCancel(const std::shared_ptr<XingheWeibo>&) {
    NSLog("xingheweiboLogInDidCancel");
    // A cancelled login drops the held share.
    pendingXinghe_.reset();
}

void CommenShare::xingheweibo_logInDidFailWithError(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>& error) {
    NSLog("xingheweibo logInDidFailWithError %@", error ? error->description() : std::string("(null)"));
    // A failed login drops the held share as well.
    pendingXinghe_.reset();
}

void CommenShare::xingheweibo_accessTokenInvalidOrExpired(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>& error) {
    NSLog("xingheweiboAccessTokenInvalidOrExpired %@", error ? error->description() : std::string("(null)"));
    // Only the stored credentials are removed; the client itself is left as it is.
    removeAuthData();
}

void CommenShare::request_didFinishLoadingWithResult(const std::shared_ptr<XingheWeiboRequest>& request, const Value& result) {
    if (!request) return;
    const std::string& url = request->url();
    // User details and timeline statuses are cached, posts end in a success alert, and any other
    // URL is ignored.
    if (endsWith(url, "users/show.json")) {
        userInfo_ = result;
    } else if (endsWith(url, "statuses/user_timeline.json")) {
        statuses_ = result["statuses"];
    } else if (endsWith(url, "statuses/update.json")) {
        shareAlert("星河微博", "发送消息成功!", "确定");
    } else if (endsWith(url, "statuses/upload.json")) {
        shareAlert("星河微博", "发送图片成功!", "确定");
    }
}

void CommenShare::request_didFailWithError(const std::shared_ptr<XingheWeiboRequest>& request, const std::shared_ptr<NSError>& error) {
    if (!request) return;
    const std::string& url = request->url();
    if (endsWith(url, "users/show.json")) {
        userInfo_ = Value();
    } else if (endsWith(url, "statuses/user_timeline.json")) {
        statuses_ = Value();
    } else if (endsWith(url, "statuses/update.json") || endsWith(url, "statuses/upload.json")) {
        shareAlert("星河微博", endsWith(url, "statuses/update.json") ? "发送消息失败!" : "发送图片失败!", "确定");
        NSLog("Post status failed with error : %@", error ? error->description() : std::string("(null)"));
    }
}

// --- Chirp

bool CommenShare::canOpenChirp() {
    // Shows an install alert as a side effect when the chirp scheme cannot be opened.
    if (UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("chirp://"))) return true;
    shareAlert("啾啾分享", "您还没安装啾啾！", "确定");
    return false;
}

void CommenShare::sendJJWithImage(const std::shared_ptr<UIImage>& image, const std::string& content, const std::string& url) {
    // An empty link is only logged; the send still goes ahead, as text.
    if (url.empty()) NSLog("Url is empty !");
    if (!canOpenChirp()) return;
    auto req = std::make_shared<SendMessageToJJReq>();
    // A web page message needs both a picture and a link; the content is used as both title and
    // description.
    if (image && !url.empty()) {
        auto message = JJMediaMessage::message();
        message->title = content;
        message->description = content;
        message->setThumbImage(image);
        auto page = JJWebpageObject::object();
        page->webpageUrl = url;
        message->mediaObject = page;
        req->bText = false;
        req->message = message;
    } else {
        // a picture without a link cannot be a web page: the text goes alone
        req->bText = true;
        req->text = content;
    }
    // Every message is sent with scene 1.
    req->scene = 1;
    // A false return from sendReq shows a failure alert; otherwise the outcome arrives later in
    // onResp.
    if (!JJApi::sendReq(req)) shareAlert("分享啾啾好友", "发送消息失败", "OK");
}

void CommenShare::onResp(const std::shared_ptr<BaseResp>& resp) {
    if (!std::dynamic_pointer_cast<SendMessageToJJResp>(resp)) return;
    // Only send responses are reported; an error code of 0 counts as success.
    shareAlert("分享啾啾好友", resp->errCode() == 0 ? "发送消息成功" : "发送消息失败", "OK");
}

void CommenShare::onReq(const std::shared_ptr<BaseReq>& req) {
    // Only show-message requests are handled; any other request is ignored.
    if (auto show = std::dynamic_pointer_cast<ShowMessageFromJJReq>(req)) onShowMediaMessage(show->message);
}

void CommenShare::onShowMediaMessage(const std::shared_ptr<JJMediaMessage>& message) { viewContent(message); }

void CommenShare::viewContent(const std::shared_ptr<JJMediaMessage>& message) {
    if (!message) return;
    auto ext = std::dynamic_pointer_cast<JJAppExtendObject>(message->mediaObject);
    // Extra info is filled in only when the media object is an app extension object, and the
    // thumbnail size is 0 bytes when there is no thumbnail data.
    std::string text = stringWithFormat("标题：%@ \n内容：%@ \n附带信息：%@ \n缩略图:%u bytes\n\n", message->title,
                                        message->description, ext ? ext->extInfo : std::nullopt,
                                        static_cast<unsigned>(message->thumbData ? message->thumbData->size() : 0));
    shareAlert("消息来自啾啾", text, "OK");
}
