/*
 * Keeps the client's state in file-scope globals: the registered id, the conversation account, the
 * expected Chirp bundle id and whether a send waits for an answer. Sending builds an
 * AppCommunicateData record, stores it with AppCommunicate::store, clears the account and opens a
 * Chirp URL. Receiving checks the URL, the source and the id, fetches (and so consumes) the record
 * and passes it to the delegate by command. registerApp has to run first, because sends and
 * receives refuse to work without a stored id.
 */
#include "JJApi/JJApi.h"

#include "JJApi/AppCommunicate.h"
#include "JJApi/JJApiRegister.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
std::optional<std::string> gAppId;
std::optional<std::string> gAccount;
std::optional<std::string> gChirpBundleId;
// Set only after a SendMessageToJJReq has opened Chirp; cleared when the matching answer is
// delivered or by reset, so a second answer is refused.
bool gSendPending = false;

// path is appended to Chirp's URL for the registered id; false when no URL is built or it fails to
// open.
bool openChirp(const char* path) {
    auto url = ChirpApiUtil::getChirpUrl(gAppId, path);
    return url && UIApplication::sharedApplication()->openURL(url);
}
}  // namespace

void JJMediaMessage::setThumbImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return;
    // Quality 0.6; when JPEG encoding fails the previous thumbData stays.
    if (auto jpeg = UIImageJPEGRepresentation(image, 0.6)) thumbData = *jpeg;
}

bool JJApi::registerApp(const std::optional<std::string>& appId) { return registerApp(appId, std::nullopt); }

bool JJApi::registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description) {
    // A nil id leaves any earlier registration untouched.
    if (!appId) return false;
    gAppId = appId;
    return JJApiRegister::registerApp(appId, description);
}

bool JJApi::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<JJApiDelegate>& delegate,
                          const std::optional<std::string>& sourceApplication) {
    if (!delegate || !url || !gAppId) return false;
    if (!ChirpApiUtil::isAppOpenUrl(url, gAppId)) return false;
    // An unset bundle id rejects every URL, so setChirpBundleIdentifier must come before
    // receiving; these checks run before fetch, so a rejected URL leaves the record on the
    // pasteboard.
    if (!gChirpBundleId || sourceApplication != gChirpBundleId) return false;
    auto data = AppCommunicate::fetch(gAppId);
    if (!data) return false;
    // A record without an account keeps the previous one.
    if (data->conversationAccount()) gAccount = data->conversationAccount();
    switch (data->command()) {
    case kJJCommandMediaMessage:
    case kJJCommandGetReq:
    case kJJCommandLaunch: {
        auto req = data->DataToReq();
        if (!req) return false;
        delegate->onReq(req);
        return true;
    }
    case kJJCommandSendResp:
    case kJJCommandSendRespReturn: {
        if (!gSendPending) return false;   // an answer nobody asked for
        auto resp = data->DataToResp();
        if (!resp) return false;
        gSendPending = false;
        delegate->onResp(resp);
        return true;
    }
    default:
        // Other commands are accepted, with the record already consumed, but never reach the
        // delegate.
        return true;
    }
}

bool JJApi::sendReq(const std::shared_ptr<BaseReq>& req) {
    if (!req || !gAppId) return false;
    auto data = std::make_shared<AppCommunicateData>();
    data->setConversationAccount(gAccount);
    if (!data->ReqToData(req)) return false;
    if (!AppCommunicate::store(data, gAppId)) return false;
    // Cleared once stored, even if opening Chirp then fails.
    gAccount.reset();
    bool opened = openChirp("sendreq/?");
    // Only message requests wait for an answer; the flag stays unset when Chirp does not open.
    if (opened && std::dynamic_pointer_cast<SendMessageToJJReq>(req)) gSendPending = true;
    return opened;
}

bool JJApi::sendResp(const std::shared_ptr<BaseResp>& resp) {
    if (!resp || !gAppId) return false;
    auto data = std::make_shared<AppCommunicateData>();
    data->setConversationAccount(gAccount);
    data->setReturnFromApp(true);
    // The response's error code replaces the default result 1.
    data->setResult(resp->errCode());
    if (!data->RespToData(resp)) return false;
    if (!AppCommunicate::store(data, gAppId)) return false;
    gAccount.reset();
    return openChirp("sendresp/?");
}

bool JJApi::isJJAppInstalled() {
    auto url = ChirpApiUtil::getChirpUrl(gAppId);
    return url && UIApplication::sharedApplication()->canOpenURL(url);
}

bool JJApi::isJJAppSupportApi() { return ChirpApiUtil::isJJAppSupportApi(); }

std::string JJApi::getJJAppInstallUrl() { return "https://apps.example.com/app/jiujiu/id414478124"; }

bool JJApi::openJJApp() {
    gAccount.reset();
    auto url = ChirpApiUtil::getChirpUrl(gAppId);
    return url && UIApplication::sharedApplication()->openURL(url);
}

std::map<std::string, std::string> JJApi::parseURLParams(const std::string& query) {
    std::map<std::string, std::string> out;
    for (const auto& pair : componentsSeparatedByString(query, "&")) {
        auto kv = componentsSeparatedByString(pair, "=");
        // "a=1&b" gives {a: "1", b: ""}; a repeated key keeps its last value, and "a=1=2" keeps
        // only "1".
        out[kv[0]] = kv.size() > 1 ? kv[1] : "";
    }
    return out;
}

std::optional<std::string> JJApi::registeredAppId() { return gAppId; }
std::optional<std::string> JJApi::conversationAccount() { return gAccount; }
void JJApi::setChirpBundleIdentifier(std::optional<std::string> bundleId) { gChirpBundleId = std::move(bundleId); }
bool JJApi::isSendPending() { return gSendPending; }

void JJApi::reset() {
    gAppId.reset();
    gAccount.reset();
    gSendPending = false;
    ChirpApiUtil::resetCaches();
}
