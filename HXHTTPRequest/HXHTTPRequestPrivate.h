#pragma once
// State shared by the request's source files: the class-wide stores and the request's own
// transfer state. Not part of the library's interface.
#include <atomic>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSString.h"

class Reachability;

namespace hxhttp {

struct Globals {
    std::recursive_mutex connectionsLock;
    std::recursive_mutex progressLock;
    std::recursive_mutex sessionCookiesLock;
    std::recursive_mutex sessionCredentialsLock;
    std::recursive_mutex delegateAuthenticationLock;
    std::mutex throttlingLock;
    std::mutex classMonitor;

    // The persistent-connection pool: records shared with the requests that use them.
    std::vector<std::shared_ptr<ValueDictionary>> persistentConnectionsPool;
    unsigned long long nextConnectionNumberToCreate = 0;
    unsigned long long nextRequestID = 0;
    int runningRequestCount = 0;
    bool shouldUpdateNetworkActivityIndicator = true;
    bool activityIndicatorVisible = false;
    std::atomic<bool> hideIndicatorPending{false};   // a delayed hide check is on its way

    std::shared_ptr<NSOperationQueue> sharedQueue;
    std::shared_ptr<NSThread> networkThread;
    std::atomic<bool> networkThreadStopping{false};   // set once, at process exit
    std::atomic<double> defaultTimeOutSeconds{10.0};
    std::atomic<int> inFlight{0};                     // started requests whose end has not reached the main thread
    std::atomic<unsigned long long> started{0};       // requests counted in inFlight so far

    std::optional<std::vector<ValueDictionary>> sessionCredentials;
    std::optional<std::vector<ValueDictionary>> sessionProxyCredentials;
    std::optional<std::vector<std::shared_ptr<NSHTTPCookie>>> sessionCookies;
    std::optional<std::string> defaultUserAgent;
    std::shared_ptr<HXCacheDelegate> defaultCache;

    // throttling
    unsigned long maxBandwidthPerSecond = 0;
    unsigned long bandwidthUsedInLastSecond = 0;
    std::optional<double> bandwidthMeasurementDate;
    std::optional<double> throttleWakeUpTime;
    std::deque<unsigned long> bandwidthUsageTracker;
    unsigned long averageBandwidthUsedPerSecond = 0;
    bool shouldThrottleBandwidthForWWANOnly = false;
    bool isBandwidthThrottledForWWAN = false;
    std::shared_ptr<Reachability> internetReachability;
    bool observingReachability = false;

    std::shared_ptr<NSError> timeoutError, authenticationError, cancelledError, unableToCreateRequestError,
        tooMuchRedirectionError;
};

Globals& globals();

std::shared_ptr<NSError> requestError(long code, const std::string& text,
                                      const std::shared_ptr<NSError>& underlying = nullptr);

// Runs fn on the main thread: at once when already there, else later without waiting.
void onMain(Fn fn);
// Queues the calls for the main thread that the network thread has gathered during its current
// turn at once (anything announced after this is seen only after they are queued there). The
// main thread is woken for them at the end of the turn, once the caller's locks are released and
// what it announces is done: a main thread at work finds them before that.
void queueCallsForMain();
bool isMainThread();
// The network thread, whose run loop runs until the process exits.
bool onNetworkThread();

}  // namespace hxhttp

struct HXHTTPRequest::Impl {
    bool finished = false;
    bool cancelled = false;
    std::shared_ptr<HTTPMessage> request;            // the message of the current attempt
    std::shared_ptr<Timer> statusTimer;
    std::shared_ptr<SecIdentity> clientCertificateIdentity;
    // The callbacks (the delegates, the queue and the blocks below) are set under both
    // cancelledLock_ and propertyLock_, and read under either: the main thread reads them under
    // propertyLock_, so that its reports never wait for a transfer step that holds cancelledLock_.
    std::weak_ptr<HXHTTPRequestDelegate> delegate;
    std::shared_ptr<NSObject> queue;
    std::weak_ptr<HXProgressDelegate> uploadProgressDelegate;
    std::weak_ptr<HXProgressDelegate> downloadProgressDelegate;
    std::weak_ptr<HXHTTPRequest> mainRequest;
    std::weak_ptr<HXCacheDelegate> downloadCache;
    std::shared_ptr<NSURL> url;
    std::string requestMethod = "GET";
    // The response encoding the caller set before the first start (0: none); a reply whose
    // Content-Type names no charset is read in it.
    unsigned long callerEncoding = 0;
    bool callerEncodingNoted = false;
    std::shared_ptr<NSError> fileError;              // the first file error at the end of the stream
    std::optional<double> startDate;                 // when main() first ran (under cancelledLock_)
    // The low-speed rule's window (under cancelledLock_): its start, and the bytes the attempt had
    // moved (sent and received) then.
    std::optional<double> lowSpeedWindowStart;
    unsigned long long lowSpeedWindowMoved = 0;
    unsigned long backgroundTask = 0;                // the application's task id; 0 when none (main thread only)
    std::optional<RunLoop> requestLoop;              // a synchronous request's own thread (under propertyLock_)
    bool rebuildCookieHeader = false;                // a redirect kept the headers: cookies are for the new address
    bool bodyHandedOn = false;                       // this attempt's body went to a data receiver, not stored
    // How the answer to a resumed download's "Range" is taken (settled with its headers): its body
    // is appended to the partial file, the partial file is already the whole body, the body is
    // written from the file's start, or the request goes again without a range.
    enum class Resume { NotAsked, Append, WholeFile, FromStart, Again } resume = Resume::NotAsked;
    std::atomic<bool> countedInFlight{false};        // counted in Globals::inFlight
    std::atomic<unsigned long long> startNumber{0};  // its place in Globals::started
    std::shared_ptr<HXHTTPRequestDelegate> pacFetchDelegate;  // receives the end of PACFileRequest
    std::shared_ptr<std::atomic<bool>> pacQueuePlace;         // set while the fetch holds an extra place
    struct PACFileRead;                                        // a proxy script being read from a file
    std::shared_ptr<PACFileRead> pacFileRead;
    // Authentication (under cancelledLock_): the objects of the server and proxy challenges, and
    // the challenge response last read.
    std::shared_ptr<HTTPAuthentication> requestAuthentication, proxyAuthentication;
    std::shared_ptr<HTTPMessage> challengeResponse;

    // Callbacks too (set under both locks).
    HXBasicBlock startedBlock, completionBlock, failureBlock, authenticationNeededBlock,
        proxyAuthenticationNeededBlock, requestRedirectedBlock;
    HXHeadersBlock headersReceivedBlock;
    HXProgressBlock bytesReceivedBlock, bytesSentBlock;
    HXSizeBlock downloadSizeIncrementedBlock, uploadSizeIncrementedBlock;
    HXDataBlock dataReceivedBlock;
};

namespace hxhttp {
// The value under a key, or null.
inline const Value& field(const ValueDictionary& d, std::string_view key) {
    const Value* v = d.get(key);
    return v ? *v : Value::null();
}

// The object as a value of user information; null for none.
inline Value objectValue(const std::shared_ptr<NSObject>& o) { return o ? Value(o) : Value(); }
}  // namespace hxhttp
