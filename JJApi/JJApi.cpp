#include "JJApi/JJApi.h"

#include <cmath>

#include "JJApi/AppCommunicate.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"

namespace {
std::optional<std::string> gAppId;
std::optional<std::string> gAccount;

std::string secondsText() {
    return std::to_string(static_cast<long>(std::floor(Clock::now())));
}
}  // namespace

bool JJApi::registerApp(const std::optional<std::string>& appId) { return registerApp(appId, std::nullopt); }

bool JJApi::registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description) {
    if (!appId) return false;
    gAppId = appId;
    ValueDictionary entry;
    entry.set("appID", *appId);
    auto previous = AppCommunicate::registrationForAppID(*appId);
    const Value* first = previous ? previous->get("firstLaunchTime") : nullptr;
    entry.set("firstLaunchTime", first ? *first : Value(secondsText()));
    entry.set("laststLaunchTime", secondsText());
    if (description) {
        std::size_t n = length(*description);
        if (n >= 1 && n <= 1024) entry.set("appDescriptionSDK", *description);
    }
    return AppCommunicate::setRegistration(entry, *appId);
}

bool JJApi::handleOpenURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<JJApiDelegate>& delegate) {
    if (!delegate || !url || !gAppId) return false;
    if (!hasPrefix(url->absoluteString(), *gAppId + "://")) return false;
    auto record = AppCommunicate::propertyListForAppID(*gAppId);
    if (!record) return false;
    const Value* command = record->get("command");
    if (!command) return false;   // a record without a command stands for nothing
    if (const Value* account = record->get("account")) gAccount = account->stringValue();
    switch (command->intValue()) {
    case 2000:
        delegate->onReq(std::make_shared<GetMessageFromJJReq>());
        return true;
    case 2040:
        delegate->onReq(std::make_shared<LaunchFromJJReq>());
        return true;
    case 2010:
    case 2020: {
        auto resp = std::make_shared<SendMessageToJJResp>();
        const Value* result = record->get("result");
        resp->setErrCode(result ? result->intValue() : 0);
        delegate->onResp(resp);
        return true;
    }
    case 1010:
        // A shown message must carry an application-extension object; the media decoding that
        // would find one is not part of this client yet, so nothing can be made.
        return false;
    default:
        return true;
    }
}

std::optional<std::string> JJApi::registeredAppId() { return gAppId; }
std::optional<std::string> JJApi::conversationAccount() { return gAccount; }

void JJApi::reset() {
    gAppId.reset();
    gAccount.reset();
    AppCommunicate::clear();
}
