#pragma once
// The Chirp client: sharing to the Chirp application and receiving its answers. There is no
// network: records travel through the exchange store (AppCommunicate.h) while URLs open the
// other side; Chirp answers by opening this application's own scheme, "<application id>://".
#include <memory>
#include <optional>
#include <string>

#include "JJApi/JJApiObject.h"
#include "platform/foundation/NSURL.h"

// Receives Chirp's requests and responses; both operations are optional.
class JJApiDelegate {
public:
    virtual ~JJApiDelegate() = default;
    virtual void onReq(const std::shared_ptr<BaseReq>& req) { (void)req; }
    virtual void onResp(const std::shared_ptr<BaseResp>& resp) { (void)resp; }
};

class JJApi {
public:
    // Keeps the id and writes the registration record; NO for a nil id.
    static bool registerApp(const std::optional<std::string>& appId);
    static bool registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description);

    // NO at once for a nil delegate or a URL that is not "<registered id>://..."; otherwise reads
    // (and consumes) the record Chirp left for this application, hands the request or response
    // it stands for to the delegate, and answers YES.
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<JJApiDelegate>& delegate);

    static std::optional<std::string> registeredAppId();
    static std::string getApiVersion() { return "1.4.2"; }
    // "account" of the last record received, attached to the next record sent.
    static std::optional<std::string> conversationAccount();

    // Forgets the registration and the conversation (tests).
    static void reset();
};
