#pragma once
// The Chirp client: sharing to the Chirp application and receiving its answers. There is no
// network: records travel on named pasteboards (AppCommunicate.h) while URLs open the other
// side; Chirp answers by opening this application's own scheme, "<application id>://".
#include <map>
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

    // Takes the record Chirp left for this application and hands the request or response it
    // stands for to the delegate. Only Chirp (the application named by setChirpBundleIdentifier)
    // is listened to, and a send answer only while this application's send waits for it; a URL
    // from anyone else, or without a known source, answers NO and leaves the record alone.
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<JJApiDelegate>& delegate,
                              const std::optional<std::string>& sourceApplication);
    static bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<JJApiDelegate>& delegate) {
        return handleOpenURL(url, delegate, std::nullopt);
    }

    // Stores the request for Chirp and opens it; NO (and nothing opened) for a request that
    // cannot be sent.
    static bool sendReq(const std::shared_ptr<BaseReq>& req);
    // The same for the answer to a request of Chirp.
    static bool sendResp(const std::shared_ptr<BaseResp>& resp);

    static bool isJJAppInstalled();
    static bool isJJAppSupportApi();
    static std::string getJJAppInstallUrl();
    static std::string getApiVersion() { return "1.4.2"; }
    static bool openJJApp();
    // "a=1&b=2" -> {a: 1, b: 2}.
    static std::map<std::string, std::string> parseURLParams(const std::string& query);

    static std::optional<std::string> registeredAppId();
    // "account" of the last record received, attached to the next record sent.
    static std::optional<std::string> conversationAccount();
    // The bundle identifier of the Chirp application: the only source whose URLs are taken.
    static void setChirpBundleIdentifier(std::optional<std::string> bundleId);
    // Whether a send waits for Chirp's answer.
    static bool isSendPending();

    // Forgets the registration, the conversation and a pending send (tests).
    static void reset();
};
