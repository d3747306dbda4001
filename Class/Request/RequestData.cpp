/*
 * A JSON-RPC client. post builds an HXHTTPRequest whose delegate is this client. The asynchronous
 * calls keep the newest request in requests1_ and move an unfinished predecessor into replaced_.
 * requestSyn keeps its request in requests_. The library's callbacks remove the request from
 * replaced_ and pass one report to the delegate.
 */
#include "Class/Request/RequestData.h"

#include <algorithm>

#include "Class/JSON/LJJSON.h"
#include "Class/Request/LogRedaction.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RunLoop.h"

namespace {
constexpr double kTimeout = 30;

// The request id text as the platform reads an unsigned number from text.
Value idNumber(const std::string& requestId) {
    // A negative or unreadable id becomes 0, e.g. "-5" gives 0 and "12" gives 12.
    long long n = stringLongLongValue(requestId);
    return Value(static_cast<unsigned long long>(n < 0 ? 0 : n));
}
}  // namespace

RequestData::~RequestData() {
    // Dropping the delegate first means nothing reaches the caller while the held requests are
    // cancelled.
    delegates_.reset();
    for (auto* held : {&requests_, &requests1_}) {
        if (*held) {
            (*held)->clearDelegatesAndCancel();
            held->reset();
        }
    }
    for (auto& request : replaced_) request->clearDelegatesAndCancel();
    replaced_.clear();
}

std::shared_ptr<RequestData> RequestData::sharedInstance() {
    // Made once on first use; this shared client has no delegate.
    static std::shared_ptr<RequestData> shared = [] {
        auto client = std::make_shared<RequestData>();
        client->init();
        return client;
    }();
    return shared;
}

std::shared_ptr<RequestData> RequestData::clientFor(std::weak_ptr<RequestDelegates> delegate) {
    auto client = std::make_shared<RequestData>();
    client->init();
    client->setDelegates(std::move(delegate));
    return client;
}

std::optional<std::string> RequestData::dataJson(const ValueArray& dictionaries) {
    ValueDictionary joined;
    for (const Value& entry : dictionaries) {
        const ValueDictionary* d = entry.asDictionary();
        // Non-dictionaries and empty dictionaries are skipped, and only the first entry of each is
        // taken; a later duplicate key overwrites.
        if (!d || d->empty()) continue;
        const auto& [key, value] = *d->begin();
        joined.set(key, value);
    }
    if (joined.empty()) return std::nullopt;
    return JSONRepresentation(Value(std::move(joined)));
}

std::string RequestData::loggableJSON(const std::string& method, const Value& parameters, const Value& id) {
    auto text = JSONRepresentation(
        Value::dictionary({{"method", Value(method)}, {"params", redactedForLog(parameters)}, {"id", id}}));
    // "(null)" is logged when the JSON cannot be written.
    return text.value_or("(null)");
}

std::shared_ptr<HXHTTPRequest> RequestData::post(const std::string& url, const std::optional<std::string>& body,
                                                 double timeout) {
    auto request = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    // Null when the address does not parse as a URL.
    if (!request) return nullptr;
    // The timeout bounds the whole call, however the server trickles; the size of the reply is
    // bounded by the limits every request starts with.
    if (timeout > 0) {
        request->setTimeOutSeconds(timeout);
        request->setOverallTimeOutSeconds(timeout);
    }
    request->setDelegate(std::weak_ptr<HXHTTPRequestDelegate>(self<RequestData>()));
    request->setRequestMethod("POST");
    request->setResponseEncoding(NSUTF8StringEncoding);
    // With no body the POST is sent empty.
    if (body) request->appendPostData(Bytes(body->begin(), body->end()));
    return request;
}

void RequestData::requestAsynWithUrl(const std::string& url, const std::string& method, const Value& parameters,
                                     const std::string& requestId) {
    Value id = idNumber(requestId);
    auto body = dataJson({Value::dictionary({{"method", Value(method)}}), Value::dictionary({{"params", parameters}}),
                          Value::dictionary({{"id", id}})});
    // The call is logged without its secrets (passwords travel in the account calls).
    NSLog(" request code: %@", loggableJSON(method, parameters, id));
    auto request = post(url, body, kTimeout);
    if (!request) {
        // An address that is not a URL fails like a request that could not be sent, on the next
        // turn of the main run loop.
        NSLog("Invalid request address: %@", redactedURLForLog(url));
        std::weak_ptr<RequestData> weak = self<RequestData>();
        // Deferring the report keeps it after this call returns, as for a real request.
        RunLoop::main().perform([weak] {
            auto client = weak.lock();
            if (!client) return;
            if (auto delegate = client->delegates_.lock()) delegate->requestFailed(Value(), client);
        });
        return;
    }
    // The previous request keeps running and still reports here.
    if (requests1_ && !requests1_->isFinished()) replaced_.push_back(requests1_);
    requests1_ = request;
    request->startAsynchronous();
}

std::shared_ptr<HXHTTPRequest> RequestData::postDictionaries(const ValueArray& dictionaries, double timeout) {
    auto body = dataJson(dictionaries);
    Value method, params;
    for (const Value& d : dictionaries) {
        // For each key, the last dictionary carrying it wins.
        if (const Value* m = d.asDictionary() ? d.asDictionary()->get("method") : nullptr) method = *m;
        if (const Value* p = d.asDictionary() ? d.asDictionary()->get("params") : nullptr) params = *p;
    }
    NSLog("%@", loggableJSON(method.stringValue(), params, Value(1)));
    return post(PortalHosts::apiHost() + PortalHosts::kNewsService, body, timeout);
}

void RequestData::requestAsyn(const ValueArray& dictionaries) {
    auto request = postDictionaries(dictionaries, kTimeout);
    if (!request) return;
    if (requests1_ && !requests1_->isFinished()) replaced_.push_back(requests1_);
    requests1_ = request;
    request->startAsynchronous();
}

void RequestData::requestSyn(const ValueArray& dictionaries) {
    auto request = postDictionaries(dictionaries, 0);
    if (!request) return;
    // The previous synchronous request loses its delegate and is cancelled before being replaced.
    if (requests_) requests_->clearDelegatesAndCancel();
    requests_ = request;
    request->startSynchronous();
}

void RequestData::forget(const std::shared_ptr<HXHTTPRequest>& request) {
    // Removes every matching entry; nothing happens for a request that was never replaced.
    std::erase(replaced_, request);
}

void RequestData::requestFinished(const std::shared_ptr<HXHTTPRequest>& request) {
    // Holds this client in case the delegate drops its last reference while handling the report.
    auto keepAlive = self<RequestData>();
    forget(request);
    if (auto url = request->url()) NSLog("%@", redactedURLForLog(url->absoluteString()));
    auto data = request->responseData();
    std::optional<std::string> text = data ? stringWithData(*data, NSUTF8StringEncoding) : std::nullopt;
    // A missing body, non-UTF-8 bytes or text that is not JSON all leave no reply.
    std::optional<Value> reply = text ? JSONValue(*text) : std::nullopt;   // no body, or not UTF-8: none
    if (!reply || !reply->isDictionary()) {
        // Any value other than a dictionary is reported with kNotADictionaryReply.
        if (auto delegate = delegates_.lock()) delegate->requestFailed(Value(kNotADictionaryReply), keepAlive);
        return;
    }
    if (auto delegate = delegates_.lock()) delegate->requestSuccess(*reply, keepAlive);
}

void RequestData::requestFailed(const std::shared_ptr<HXHTTPRequest>& request) {
    auto keepAlive = self<RequestData>();
    forget(request);
    // A transport failure or timeout is reported with a null Value.
    if (auto delegate = delegates_.lock()) delegate->requestFailed(Value(), keepAlive);
}
