#pragma once
// URL loading: requests, responses and the asynchronous URL connection that web views and the
// share clients' pages load through. Connections run over the network layer's HTTP read streams
// (http and https) or read files (file URLs), and call their delegate on the main run loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPLoadLimits.h"

inline const std::string& NSURLErrorDomain = *new std::string("NSURLErrorDomain");
inline const std::string& NSURLErrorFailingURLStringErrorKey = *new std::string("NSErrorFailingURLStringKey");
enum NSURLErrorCode : long {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
};

enum NSURLRequestCachePolicy {
    NSURLRequestUseProtocolCachePolicy = 0,
    NSURLRequestReloadIgnoringLocalCacheData = 1,
    NSURLRequestReturnCacheDataElseLoad = 2,
    NSURLRequestReturnCacheDataDontLoad = 3,
};

// A request: URL (nil allowed, the load then fails), method ("GET" by default), headers in the
// order set (names matched in any case), body, timeout (seconds without progress, 60 by default),
// whether the shared cookie store adds and keeps cookies, and the limits of the whole load (the
// process's HTTPDefaultLoadLimits when the request is made, 0 for none: the body's size as
// received, since a connection's body goes to its delegate's memory; the seconds from its start;
// and the low-speed rule, fewer than lowSpeedBytes moved in lowSpeedSeconds).
class NSURLRequest : public NSObject {
public:
    NSURLRequest();
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                        double timeoutInterval);
    void initWithURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    void initWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy, double timeoutInterval);

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    const std::string& HTTPMethod() const { return method_; }
    const Bytes& HTTPBody() const { return body_; }
    double timeoutInterval() const { return timeout_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    unsigned long long maxBodySize() const { return maxBodySize_; }
    double overallTimeoutInterval() const { return overallTimeout_; }
    unsigned long long lowSpeedBytes() const { return lowSpeedBytes_; }
    double lowSpeedSeconds() const { return lowSpeedSeconds_; }
    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
    // Insertion-ordered; names as set.
    ValueDictionary allHTTPHeaderFields() const;
    const std::vector<std::pair<std::string, std::string>>& headerList() const { return headers_; }

    // Value copies (copy and mutableCopy).
    std::shared_ptr<NSURLRequest> copy() const;
    std::shared_ptr<class NSMutableURLRequest> mutableCopy() const;
    std::string description() const override;   // "<NSURLRequest URL>"

protected:
    std::shared_ptr<NSURL> url_;
    std::string method_ = "GET";
    std::vector<std::pair<std::string, std::string>> headers_;
    Bytes body_;
    double timeout_ = 60;
    NSURLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    bool handleCookies_ = true;
    // The process's limits when the request is made (the constructor).
    unsigned long long maxBodySize_ = 0;
    double overallTimeout_ = 0;
    unsigned long long lowSpeedBytes_ = 0;
    double lowSpeedSeconds_ = 0;
    void copyInto(NSURLRequest& other) const;
};

class NSMutableURLRequest : public NSURLRequest {
public:
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                               double timeoutInterval);
    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    void setHTTPMethod(std::string m) { method_ = std::move(m); }
    void setHTTPBody(Bytes body) { body_ = std::move(body); }
    void setTimeoutInterval(double t) { timeout_ = t; }
    void setCachePolicy(NSURLRequestCachePolicy p) { cachePolicy_ = p; }
    void setHTTPShouldHandleCookies(bool h) { handleCookies_ = h; }
    void setMaxBodySize(unsigned long long bytes) { maxBodySize_ = bytes; }
    void setOverallTimeoutInterval(double seconds) { overallTimeout_ = seconds; }
    void setLowSpeedBytes(unsigned long long bytes) { lowSpeedBytes_ = bytes; }
    void setLowSpeedSeconds(double seconds) { lowSpeedSeconds_ = seconds; }
    // Replaces a header of the same name (any case); nullopt removes it.
    void setValue_forHTTPHeaderField(std::optional<std::string> value, const std::string& name);
    // Appends to a header of the same name with ",".
    void addValue_forHTTPHeaderField(const std::string& value, const std::string& name);
    void setAllHTTPHeaderFields(const ValueDictionary& fields);
};

class NSURLResponse : public NSObject {
public:
    const std::shared_ptr<NSURL>& URL() const { return url_; }
    // From the Content-Type header ("text/html"), or from the file extension; nullopt when unknown.
    const std::optional<std::string>& MIMEType() const { return mime_; }
    const std::optional<std::string>& textEncodingName() const { return encoding_; }
    long long expectedContentLength() const { return expected_; }   // -1 when unknown
    std::string suggestedFilename() const;

    // internal
    std::shared_ptr<NSURL> url_;
    std::optional<std::string> mime_, encoding_;
    long long expected_ = -1;
};

class NSHTTPURLResponse : public NSURLResponse {
public:
    long statusCode() const { return status_; }
    const ValueDictionary& allHeaderFields() const { return headers_; }
    // The reason phrase the platform uses for a status ("not found"); lower-case.
    static std::string localizedStringForStatusCode(long code);

    // internal
    long status_ = 0;
    ValueDictionary headers_;
};

class NSURLConnection;

// The connection's delegate. Every operation is optional.
class NSURLConnectionDelegate {
public:
    virtual ~NSURLConnectionDelegate() = default;
    // A redirect: answer the request to follow (the proposed one by default), or nullptr to stop
    // following: the redirect response then ends the load as the final response.
    virtual std::shared_ptr<NSURLRequest> connection_willSendRequest(const std::shared_ptr<NSURLConnection>&,
                                                                     const std::shared_ptr<NSURLRequest>& request,
                                                                     const std::shared_ptr<NSURLResponse>& /*redirectResponse*/) {
        return request;
    }
    virtual void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) {}
    virtual void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes&) {}
    virtual void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) {}
    virtual void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) {}
};

// One load. The connection keeps itself alive while it loads; the delegate is held weakly (a
// delegate that has gone is skipped). Callbacks arrive on the main run loop, never during the
// call that starts the load. A body beyond the request's maxBodySize fails the load with
// NSURLErrorDataLengthExceedsMaximum, a load past its overall timeout or moving more slowly than
// its low-speed rule with NSURLErrorTimedOut. Redirects are followed (at most 16), with 301/302 after a POST and
// 303 turned into GET without a body. HTTP error statuses are responses, not failures.
class NSURLConnection : public NSObject {
public:
    using CompletionHandler = std::function<void(const std::shared_ptr<NSURLResponse>&, const Bytes&,
                                                 const std::shared_ptr<NSError>&)>;

    static std::shared_ptr<NSURLConnection> connectionWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                                  std::weak_ptr<NSURLConnectionDelegate> delegate);
    void initWithRequest(const std::shared_ptr<NSURLRequest>& request, std::weak_ptr<NSURLConnectionDelegate> delegate,
                         bool startImmediately = true);
    // Loads and hands the whole body to `handler` on the main run loop.
    static void sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request, CompletionHandler handler);
    static bool canHandleRequest(const std::shared_ptr<NSURLRequest>& request);

    ~NSURLConnection() override;
    void start();
    // Stops the load; the delegate hears nothing more.
    void cancel();
    bool isLoading() const;
    // Connections loading now, and started so far, in the whole process.
    static int inFlightCount();
    static unsigned long long startedCount();
    std::shared_ptr<NSURLRequest> originalRequest() const { return original_; }
    // The request being loaded (after redirects).
    std::shared_ptr<NSURLRequest> currentRequest() const { return current_; }

    struct Impl;
private:
    std::shared_ptr<NSURLRequest> original_, current_;
    std::weak_ptr<NSURLConnectionDelegate> delegate_;
    std::shared_ptr<Impl> impl_;
    friend struct Impl;
};

// The platform's error for a failed load, with the failing URL and a description.
std::shared_ptr<NSError> NSURLErrorMake(long code, const std::shared_ptr<NSURL>& url,
                                        const std::shared_ptr<NSError>& underlying = nullptr);
