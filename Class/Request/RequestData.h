#pragma once
// The JSON-RPC client of the portal's services. A caller makes one per purpose with itself as
// the delegate and keeps it:
//
//   auto client = RequestData::clientFor(weak_from_this_as_RequestDelegates);
//   client->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getAqi",
//                              Value::array({Value::dictionary({{"area", "浦东"}})}), "1");
//
// The body is {"method": ..., "params": ..., "id": <request id as a number>} in UTF-8, POSTed
// with 30 s for the whole call; a reply over 16 MB (as sent or inflated) fails it. Every call
// ends in exactly one report: a reply that decodes to a dictionary reaches requestSuccess
// (whatever the HTTP status); any other reply (not JSON, an error page, another JSON value, an
// empty, cut or non-UTF-8 body) reaches requestFailed with kNotADictionaryReply; a transport
// failure or the timeout reaches requestFailed with null. A screen that shows a load can
// therefore always end it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Request/PortalHosts.h"
#include "HXHTTPRequest/HXHTTPRequestDelegate.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class HXHTTPRequest;

class RequestData : public NSObject, public HXHTTPRequestDelegate {
public:
    RequestData() = default;
    ~RequestData() override;   // clears the delegate and cancels every request it holds
    void init() {}

    static std::shared_ptr<RequestData> sharedInstance();
    // A new client that reports to `delegate`.
    static std::shared_ptr<RequestData> clientFor(std::weak_ptr<RequestDelegates> delegate);

    std::weak_ptr<RequestDelegates> delegates() const { return delegates_; }
    void setDelegates(std::weak_ptr<RequestDelegates> d) { delegates_ = std::move(d); }

    const std::shared_ptr<HXHTTPRequest>& requests() const { return requests_; }
    const std::shared_ptr<HXHTTPRequest>& requests1() const { return requests1_; }

    // POSTs the call asynchronously; the previous asynchronous request keeps running and still
    // reports here.
    void requestAsynWithUrl(const std::string& url, const std::string& method, const Value& parameters,
                            const std::string& requestId);
    // Joins one-member dictionaries into one (the first key and value of each; a later key wins;
    // an empty dictionary adds nothing) and answers its JSON text, or nullopt when it ended up
    // empty.
    static std::optional<std::string> dataJson(const ValueArray& dictionaries);

    // A synchronous / asynchronous POST of dataJson(...) to the news service.
    void requestSyn(const ValueArray& dictionaries);
    void requestAsyn(const ValueArray& dictionaries);

    // The HTTP library's callbacks (main thread).
    void requestFinished(const std::shared_ptr<HXHTTPRequest>& request) override;
    void requestFailed(const std::shared_ptr<HXHTTPRequest>& request) override;

    // The call's JSON text as it may be logged: values of secret parameters (passwords, tokens,
    // check codes; see LogRedaction.h) replaced by "******".
    static std::string loggableJSON(const std::string& method, const Value& parameters, const Value& id);

    // Alerts: a titled "  " alert with one "confirm" button; one with no button that goes
    // after 1.5 s.
    static void ShowNormalAlert(const std::string& message);
    static void ShowAlert(const std::string& message);
    // The first entry of the preference "AppleLanguages".
    static std::optional<std::string> getPreferredLanguage();

private:
    std::shared_ptr<HXHTTPRequest> post(const std::string& url, const std::optional<std::string>& body, double timeout);
    // The envelope of the "dictionaries" forms, logged without secrets and posted to the news service.
    std::shared_ptr<HXHTTPRequest> postDictionaries(const ValueArray& dictionaries, double timeout);
    void forget(const std::shared_ptr<HXHTTPRequest>& request);

    std::weak_ptr<RequestDelegates> delegates_;
    std::shared_ptr<HXHTTPRequest> requests_;
    std::shared_ptr<HXHTTPRequest> requests1_;
    // Asynchronous requests that a newer call replaced and that are still running; they still
    // report here, and they are cancelled with the client.
    std::vector<std::shared_ptr<HXHTTPRequest>> replaced_;
};
