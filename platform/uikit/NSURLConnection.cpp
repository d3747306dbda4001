/*
 * Loads a request's URL for a delegate: file URLs are read whole, and http(s) URLs go through an
 * HTTP read stream driven on the main run loop. start keeps the connection alive and defers
 * startLoad to the run loop. startLoad builds the message and opens a stream whose events reach
 * onEvent, tagged with a generation number. onEvent turns the header into a response, follows
 * redirects by closing the stream and calling startLoad again, and passes body bytes to the
 * delegate. An idle timeout, an overall deadline and a low-speed check can each end the load
 * through fail, and finish tears everything down once.
 */
#include "platform/uikit/NSURLConnection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/HTTPReadStream.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/network/NetworkErrors.h"

namespace {

// Only spaces and tabs are stripped; an empty or all-blank string gives an empty result.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "text/html; charset=UTF-8" -> ("text/html", "utf-8").
void splitContentType(const std::string& value, std::optional<std::string>& mime, std::optional<std::string>& charset) {
    // The MIME type is whatever comes before the first ';', or the whole value if there is none.
    // For "text/html; Charset=\"UTF-8\"" this gives mime "text/html", and the charset is cut to
    // "\"UTF-8\"", unquoted and lowercased to "utf-8". Either output is left untouched when its
    // part is empty.
    std::string type = lowercaseASCII(trim(value.substr(0, value.find(';'))));
    if (!type.empty()) mime = type;
    // The search runs on a lowercased copy so "Charset=" also matches; the value itself is cut
    // from the original and lowercased at the end.
    size_t pos = lowercaseASCII(value).find("charset=");
    if (pos != std::string::npos) {
        std::string cs = value.substr(pos + 8);
        cs = trim(cs.substr(0, cs.find(';')));
        if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
        if (!cs.empty()) charset = lowercaseASCII(cs);
    }
}

// The extension is matched case-insensitively. An unknown or empty extension gives nullopt, so a
// file response then has no MIME type.
std::optional<std::string> mimeForExtension(const std::string& ext) {
    static const std::map<std::string, std::string>& types = *new std::map<std::string, std::string>{
        {"html", "text/html"}, {"htm", "text/html"}, {"txt", "text/plain"}, {"css", "text/css"},
        {"js", "application/javascript"}, {"json", "application/json"}, {"xml", "text/xml"},
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
    };
    auto it = types.find(lowercaseASCII(ext));
    if (it == types.end()) return std::nullopt;
    return it->second;
}

// Supplies the localized description for NSURLErrorMake; any code not listed reads "unknown
// error".
std::string describeCode(long code) {
    switch (code) {
        case NSURLErrorCancelled: return "cancelled";
        case NSURLErrorBadURL: return "bad URL";
        case NSURLErrorTimedOut: return "The request timed out.";
        case NSURLErrorUnsupportedURL: return "unsupported URL";
        case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
        case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
        case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
        case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
        case NSURLErrorBadServerResponse: return "The server returned a bad response.";
        case NSURLErrorFileDoesNotExist: return "The requested URL was not found on this server.";
        case NSURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
        case NSURLErrorSecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case NSURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
        default: return "unknown error";
    }
}

// The URL loading code of a stream error.
long codeForStreamError(const std::shared_ptr<NSError>& e) {
    // Without an error the result is NSURLErrorUnknown, and any domain not handled below gives the
    // same.
    if (!e) return NSURLErrorUnknown;
    // Host lookup failures mean the host could not be found; parse and URL failures keep their own
    // meaning; any other CFNetwork error counts as a lost connection.
    if (e->domain() == kCFErrorDomainCFNetwork) {
        if (e->code() == kCFHostErrorHostNotFound || e->code() == kCFHostErrorUnknown) return NSURLErrorCannotFindHost;
        if (e->code() == kCFErrorHTTPParseFailure) return NSURLErrorBadServerResponse;
        if (e->code() == kCFErrorHTTPBadURL) return NSURLErrorBadURL;
        return NSURLErrorNetworkConnectionLost;
    }
    // Refused, unreachable or down networks and hosts mean the host could not be reached; a socket
    // timeout stays a timeout; any other POSIX error counts as a lost connection.
    if (e->domain() == kNSPOSIXErrorDomain) {
        switch (e->code()) {
            case kPOSIXECONNREFUSED: case kPOSIXEHOSTUNREACH: case kPOSIXENETUNREACH: case kPOSIXEHOSTDOWN:
            case kPOSIXEADDRNOTAVAIL: case kPOSIXENETDOWN:
                return NSURLErrorCannotConnectToHost;
            case kPOSIXETIMEDOUT: return NSURLErrorTimedOut;
            default: return NSURLErrorNetworkConnectionLost;
        }
    }
    // Certificate errors become untrusted-certificate errors; any other TLS status is a failed
    // secure connection.
    if (e->domain() == kNSOSStatusErrorDomain) {
        switch (e->code()) {
            case errSSLCertExpired: case errSSLCertNotYetValid: case errSSLNoRootCert: case errSSLUnknownRootCert:
            case errSSLXCertChainInvalid: case errSSLBadCert: case errSSLHostNameMismatch:
                return NSURLErrorServerCertificateUntrusted;
            default: return NSURLErrorSecureConnectionFailed;
        }
    }
    return NSURLErrorUnknown;
}

// The scheme is compared case-insensitively, and a non-empty host is required, so an http URL with
// no host is not HTTP and startLoad reports it as unsupported.
bool isHTTP(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    auto s = url->scheme();
    if (!s) return false;
    std::string l = lowercaseASCII(*s);
    return (l == "http" || l == "https") && url->host() && !url->host()->empty();
}

bool isFile(const std::shared_ptr<NSURL>& url) { return url && url->isFileURL(); }

}  // namespace

// Every connection error goes through here: the description comes from describeCode, and the
// failing URL and underlying error are added only when given.
std::shared_ptr<NSError> NSURLErrorMake(long code, const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSError>& underlying) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, Value(describeCode(code)));
    if (url) info.set(NSURLErrorFailingURLStringErrorKey, Value(url->absoluteString()));
    if (underlying) info.set(NSUnderlyingErrorKey, Value(underlying));
    return NSError::errorWithDomain(NSURLErrorDomain, code, Value(std::move(info)));
}

// ---------------------------------------------------------------------------------------------
// Requests

NSURLRequest::NSURLRequest() {
    // Every new request, including the blank one that copyInto fills, starts with the default
    // body, overall-time and low-speed limits.
    HTTPLoadLimits limits = HTTPDefaultLoadLimits();
    maxBodySize_ = limits.maxBodySize;
    overallTimeout_ = limits.overallTimeOutSeconds;
    lowSpeedBytes_ = limits.lowSpeedBytes;
    lowSpeedSeconds_ = limits.lowSpeedSeconds;
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    auto r = std::make_shared<NSURLRequest>();
    r->initWithURL(std::move(url));
    return r;
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                           double timeoutInterval) {
    auto r = std::make_shared<NSURLRequest>();
    r->initWithURL(std::move(url), policy, timeoutInterval);
    return r;
}

// A null URL is accepted here; startLoad reports it later as a bad URL.
void NSURLRequest::initWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy, double timeoutInterval) {
    url_ = std::move(url);
    cachePolicy_ = policy;
    timeout_ = timeoutInterval;
}

// Names match case-insensitively, and the first match in insertion order wins.
std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(const std::string& name) const {
    for (const auto& [n, v] : headers_)
        if (lowercaseASCII(n) == lowercaseASCII(name)) return v;
    return std::nullopt;
}

ValueDictionary NSURLRequest::allHTTPHeaderFields() const {
    ValueDictionary d;
    for (const auto& [n, v] : headers_) d.set(n, Value(v));
    return d;
}

// Shared by copy and mutableCopy, so both kinds of copy carry the limits as well as the URL,
// method, headers and body.
void NSURLRequest::copyInto(NSURLRequest& o) const {
    o.url_ = url_;
    o.method_ = method_;
    o.headers_ = headers_;
    o.body_ = body_;
    o.timeout_ = timeout_;
    o.cachePolicy_ = cachePolicy_;
    o.handleCookies_ = handleCookies_;
    o.maxBodySize_ = maxBodySize_;
    o.overallTimeout_ = overallTimeout_;
    o.lowSpeedBytes_ = lowSpeedBytes_;
    o.lowSpeedSeconds_ = lowSpeedSeconds_;
}

std::shared_ptr<NSURLRequest> NSURLRequest::copy() const {
    auto r = std::make_shared<NSURLRequest>();
    copyInto(*r);
    return r;
}

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    auto r = std::make_shared<NSMutableURLRequest>();
    copyInto(*r);
    return r;
}

std::string NSURLRequest::description() const {
    return "<" + className() + " " + (url_ ? url_->absoluteString() : std::string("(null)")) + ">";
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    auto r = std::make_shared<NSMutableURLRequest>();
    r->initWithURL(std::move(url));
    return r;
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url,
                                                                         NSURLRequestCachePolicy policy, double timeoutInterval) {
    auto r = std::make_shared<NSMutableURLRequest>();
    r->initWithURL(std::move(url), policy, timeoutInterval);
    return r;
}

// A nullopt value removes the first case-insensitive match. An existing field is overwritten but
// keeps its original spelling, and a new field is appended at the end.
void NSMutableURLRequest::setValue_forHTTPHeaderField(std::optional<std::string> value, const std::string& name) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return lowercaseASCII(h.first) == lowercaseASCII(name); });
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
    } else if (it != headers_.end()) {
        it->second = *value;
    } else {
        headers_.emplace_back(name, *value);
    }
}

// Appends to an existing field with a comma: adding "b" to a field holding "a" gives "a,b".
void NSMutableURLRequest::addValue_forHTTPHeaderField(const std::string& value, const std::string& name) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return lowercaseASCII(h.first) == lowercaseASCII(name); });
    if (it != headers_.end()) it->second += "," + value;
    else headers_.emplace_back(name, value);
}

// Replaces every header; entries whose value is not a string are dropped.
void NSMutableURLRequest::setAllHTTPHeaderFields(const ValueDictionary& fields) {
    headers_.clear();
    for (const auto& [k, v] : fields)
        if (v.asString()) headers_.emplace_back(k, *v.asString());
}

// ---------------------------------------------------------------------------------------------
// Responses

std::string NSURLResponse::suggestedFilename() const {
    // Without a URL, or when the last path component is empty or "/", the name is "Unknown".
    std::string name = url_ ? url_->lastPathComponent() : std::string();
    if (name.empty() || name == "/") return "Unknown";
    return name;
}

// Codes not listed fall back to their class, so 418 reads "client error". Anything below 200 or
// from 600 up reads "informational".
std::string NSHTTPURLResponse::localizedStringForStatusCode(long code) {
    switch (code) {
        case 200: return "no error";
        case 201: return "created";
        case 204: return "no content";
        case 301: return "moved permanently";
        case 302: return "found";
        case 303: return "see other";
        case 304: return "not modified";
        case 307: return "temporarily redirected";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        default:
            if (code >= 200 && code < 300) return "success";
            if (code >= 300 && code < 400) return "redirected";
            if (code >= 400 && code < 500) return "client error";
            if (code >= 500 && code < 600) return "server error";
            return "informational";
    }
}

// ---------------------------------------------------------------------------------------------
// Connections

namespace {
// Raised once in start and lowered once in finish, guarded by started and !done, so a cancelled or
// failed load is never counted twice.
std::atomic<int> connectionsInFlight{0};   // started and not finished, failed or cancelled
std::atomic<unsigned long long> connectionsStarted{0};
}  // namespace

// Holds a connection's whole load state. keepAlive holds the connection from start until finish,
// so a caller that drops its reference does not end the load.
struct NSURLConnection::Impl {
    std::weak_ptr<NSURLConnection> owner;
    std::shared_ptr<NSURLConnection> keepAlive;   // while loading
    std::shared_ptr<HTTPReadStream> stream;
    std::shared_ptr<Timer> timeout;
    std::shared_ptr<Timer> deadline;              // the whole load's, from its start
    std::shared_ptr<Timer> lowSpeed;              // the end of each low-speed window
    unsigned long long bodyBytes = 0;             // of the current response
    unsigned long long received = 0;              // body bytes of every response of the load
    unsigned long long windowMoved = 0;           // bytes moved when the low-speed window began
    bool started = false, done = false, responseSent = false;
    int redirects = 0;
    unsigned long generation = 0;                 // events of an abandoned stream are ignored

    // Can run more than once: the counter drops only on the first call after start. keepAlive is
    // reset last and may destroy the connection, so each caller holds its own reference first.
    void finish() {
        if (started && !done) --connectionsInFlight;
        done = true;
        closeStream();
        if (timeout) timeout->invalidate();
        timeout.reset();
        if (deadline) deadline->invalidate();
        deadline.reset();
        if (lowSpeed) lowSpeed->invalidate();
        lowSpeed.reset();
        keepAlive.reset();
    }
    // The client is detached before close so the old stream sends no more events. The generation
    // bump makes onEvent ignore any of its events that were already queued.
    void closeStream() {
        if (stream) {
            stream->setClient(0, nullptr);
            stream->close();
            stream.reset();
        }
        ++generation;
    }
    // A timer that fails the load with a timeout after `seconds` (none for 0).
    std::shared_ptr<Timer> timeoutTimer(double seconds) {
        // The timer captures the owner weakly so it never keeps the connection alive. On firing it
        // fails with the current request's URL, which is the redirect target after a redirect.
        if (seconds <= 0) return nullptr;
        std::weak_ptr<NSURLConnection> weak = owner;
        return Timer::scheduled(seconds, false, [weak](Timer&) {
            if (auto c = weak.lock()) c->impl_->fail(NSURLErrorMake(NSURLErrorTimedOut, c->current_ ? c->current_->URL() : nullptr));
        });
    }
    // Re-armed on every stream event, so this bounds the quiet time between events, not the whole
    // load.
    void armTimeout(double seconds) {
        if (timeout) timeout->invalidate();
        timeout = timeoutTimer(seconds);
    }
    // What the current stream has moved: the request it wrote and the bodies read.
    unsigned long long moved() const { return received + (stream ? stream->requestBytesWrittenCount() : 0); }
    // The low-speed rule over the current stream: windows of the request's lowSpeedSeconds from
    // now, each of which must move its lowSpeedBytes.
    void armLowSpeed(const NSURLRequest& request) {
        // Off when either limit is zero. With 1000 bytes per 10 seconds, each 10-second tick fails
        // the load as timed out if moved() grew by less than 1000 since the last tick; otherwise
        // the window restarts from the new count.
        if (lowSpeed) lowSpeed->invalidate();
        lowSpeed.reset();
        if (request.lowSpeedSeconds() <= 0 || request.lowSpeedBytes() == 0) return;
        windowMoved = moved();
        std::weak_ptr<NSURLConnection> weak = owner;
        unsigned long long floor = request.lowSpeedBytes();
        lowSpeed = Timer::scheduled(request.lowSpeedSeconds(), true, [weak, floor](Timer& timer) {
            auto c = weak.lock();
            if (!c || c->impl_->done) return timer.invalidate();
            unsigned long long now = c->impl_->moved();
            if (now - c->impl_->windowMoved < floor)
                return c->impl_->fail(NSURLErrorMake(NSURLErrorTimedOut, c->current_ ? c->current_->URL() : nullptr));
            c->impl_->windowMoved = now;
        });
    }
    // Does nothing once done or after the connection is gone, so the delegate hears of only the
    // first error. finish runs first, so isLoading is already false inside the callback.
    void fail(const std::shared_ptr<NSError>& error) {
        auto c = owner.lock();
        if (!c || done) return;
        finish();
        auto keep = c;   // the delegate may drop its last reference
        if (auto d = c->delegate_.lock()) d->connection_didFailWithError(c, error);
    }
    void startLoad();
    void loadFile();
    void onEvent(CFStreamEventType e, unsigned long gen);
    std::shared_ptr<NSHTTPURLResponse> makeResponse(const std::shared_ptr<HTTPMessage>& head) const;
    bool handleRedirect(const std::shared_ptr<NSHTTPURLResponse>& response);
};

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                                        std::weak_ptr<NSURLConnectionDelegate> delegate) {
    auto c = std::make_shared<NSURLConnection>();
    c->initWithRequest(request, std::move(delegate), true);
    return c;
}

void NSURLConnection::initWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                      std::weak_ptr<NSURLConnectionDelegate> delegate, bool startImmediately) {
    // The request is copied, so later changes to the caller's mutable request do not affect this
    // load. A null request becomes one with no URL, which fails as a bad URL once started.
    original_ = request ? request->copy() : NSURLRequest::requestWithURL(nullptr);
    current_ = original_;
    delegate_ = std::move(delegate);
    impl_ = std::make_shared<Impl>();
    impl_->owner = self<NSURLConnection>();
    if (startImmediately) start();
}

// Detaches and closes any stream and stops the idle and low-speed timers without calling the
// delegate.
NSURLConnection::~NSURLConnection() {
    if (impl_) impl_->closeStream();
    if (impl_ && impl_->timeout) impl_->timeout->invalidate();
    if (impl_ && impl_->lowSpeed) impl_->lowSpeed->invalidate();
}

bool NSURLConnection::canHandleRequest(const std::shared_ptr<NSURLRequest>& request) {
    return request && (isHTTP(request->URL()) || isFile(request->URL()));
}

void NSURLConnection::start() {
    // A second start does nothing, because started stays true even after the load ends.
    if (!impl_ || impl_->started) return;
    impl_->started = true;
    ++connectionsInFlight;
    ++connectionsStarted;
    impl_->keepAlive = self<NSURLConnection>();
    // The whole load, redirects included, ends by the request's overall timeout.
    impl_->deadline = impl_->timeoutTimer(original_->overallTimeoutInterval());
    // Callbacks never run inside the call that starts the load.
    std::weak_ptr<NSURLConnection> weak = impl_->keepAlive;
    // The deferred start checks done, so a cancel between start and this block means no load and
    // no callbacks.
    RunLoop::main().perform([weak] {
        if (auto c = weak.lock()) {
            if (!c->impl_->done) c->impl_->startLoad();
        }
    });
}

// Ends the load without telling the delegate.
void NSURLConnection::cancel() {
    if (impl_ && !impl_->done) impl_->finish();
}

bool NSURLConnection::isLoading() const { return impl_ && impl_->started && !impl_->done; }
int NSURLConnection::inFlightCount() { return connectionsInFlight.load(); }
unsigned long long NSURLConnection::startedCount() { return connectionsStarted.load(); }

// Runs for the first request and again after each redirect, always with current_.
void NSURLConnection::Impl::startLoad() {
    auto c = owner.lock();
    if (!c) return;
    const auto& req = c->current_;
    const auto& url = req->URL();
    if (!url) return fail(NSURLErrorMake(NSURLErrorBadURL, nullptr));
    if (isFile(url)) return loadFile();
    if (!isHTTP(url)) return fail(NSURLErrorMake(NSURLErrorUnsupportedURL, url));

    // An empty method means GET.
    std::string method = req->HTTPMethod().empty() ? std::string("GET") : req->HTTPMethod();
    auto message = HTTPMessage::createRequest(method, url, kHTTPVersion1_1);
    if (!message) return fail(NSURLErrorMake(NSURLErrorBadURL, url));
    // A header the message refuses fails the whole load as a bad URL.
    for (const auto& [n, v] : req->headerList())
        if (!message->setHeaderFieldValue(n, v)) return fail(NSURLErrorMake(NSURLErrorBadURL, url));
    // Stored cookies are added only when the request handles cookies and the caller set no Cookie
    // header itself.
    if (req->HTTPShouldHandleCookies() && !req->valueForHTTPHeaderField("Cookie")) {
        auto cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(*url);
        if (!cookies.empty()) {
            auto fields = NSHTTPCookie::requestHeaderFieldsWithCookies(cookies);
            for (const auto& [k, v] : fields)
                if (v.asString()) message->setHeaderFieldValue(k, *v.asString());
        }
    }
    if (!message->headerFieldValue("Accept")) message->setHeaderFieldValue("Accept", "*/*");
    // A POST or PUT always gets a Content-Length, which is "0" when the body is empty.
    if (!req->HTTPBody().empty() || method == "POST" || method == "PUT") {
        message->setBody(req->HTTPBody());
        message->setHeaderFieldValue("Content-Length", std::to_string(req->HTTPBody().size()));
        // A body without a type goes out as a form, as on the device.
        if (!req->HTTPBody().empty() && !message->headerFieldValue("Content-Type"))
            message->setHeaderFieldValue("Content-Type", "application/x-www-form-urlencoded");
    }
    stream = HTTPReadStream::createForHTTPRequest(message);
    if (!stream) return fail(NSURLErrorMake(NSURLErrorBadURL, url));
    stream->setProperty(kCFStreamPropertyHTTPAttemptPersistentConnection, Value(true));
    // Each stream's callback carries its own generation, so onEvent can tell events of a replaced
    // stream apart.
    unsigned long gen = ++generation;
    std::weak_ptr<NSURLConnection> weak = owner;
    stream->setClient(kCFStreamEventOpenCompleted | kCFStreamEventHasBytesAvailable | kCFStreamEventErrorOccurred |
                          kCFStreamEventEndEncountered,
                      [weak, gen](CFStreamEventType e) {
                          if (auto conn = weak.lock()) conn->impl_->onEvent(e, gen);
                      });
    stream->scheduleWithRunLoop(RunLoop::main(), kRunLoopCommonModes);
    // A timeoutInterval of 0 or less arms no idle timer.
    armTimeout(req->timeoutInterval());
    armLowSpeed(*req);
    if (!stream->open()) fail(NSURLErrorMake(NSURLErrorCannotConnectToHost, url));
}

// Reads the file whole before calling back. finish runs first, so the delegate sees a finished
// connection. The expected length is the file size, and an empty file gets no didReceiveData.
void NSURLConnection::Impl::loadFile() {
    auto c = owner.lock();
    const auto& url = c->current_->URL();
    std::ifstream in(url->path(), std::ios::binary);
    if (!in) return fail(NSURLErrorMake(NSURLErrorFileDoesNotExist, url));
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto response = std::make_shared<NSURLResponse>();
    response->url_ = url;
    response->mime_ = mimeForExtension(url->pathExtension());
    response->expected_ = static_cast<long long>(data.size());
    auto keep = c;
    finish();
    if (auto d = c->delegate_.lock()) d->connection_didReceiveResponse(c, response);
    if (!data.empty())
        if (auto d = c->delegate_.lock()) d->connection_didReceiveData(c, data);
    if (auto d = c->delegate_.lock()) d->connectionDidFinishLoading(c);
}

// A Content-Length that does not parse as a number gives -1; without the header the expected
// length keeps its default.
std::shared_ptr<NSHTTPURLResponse> NSURLConnection::Impl::makeResponse(const std::shared_ptr<HTTPMessage>& head) const {
    auto c = owner.lock();
    auto r = std::make_shared<NSHTTPURLResponse>();
    r->url_ = c->current_->URL();
    r->status_ = head->responseStatusCode();
    r->headers_ = head->allHeaderFields();
    if (auto ct = head->headerFieldValue("Content-Type")) splitContentType(*ct, r->mime_, r->encoding_);
    if (auto cl = head->headerFieldValue("Content-Length")) {
        try {
            r->expected_ = std::stoll(*cl);
        } catch (...) {
            r->expected_ = -1;
        }
    }
    return r;
}

// Follows a redirect; false when the response is to be delivered as the final one.
bool NSURLConnection::Impl::handleRedirect(const std::shared_ptr<NSHTTPURLResponse>& response) {
    // Only these codes redirect. A missing or unparsable Location leaves the response to be
    // delivered as final. A relative Location is resolved against the current URL.
    static const std::set<long>& codes = *new std::set<long>({301, 302, 303, 307, 308});
    if (!codes.count(response->statusCode())) return false;
    const Value* location = response->allHeaderFields().get("Location");
    if (!location || !location->asString()) return false;
    auto c = owner.lock();
    auto target = NSURL::URLWithString(*location->asString(), c->current_->URL());
    if (target) target = target->absoluteURL();
    if (!target) return false;
    // The counter rises before the test, so 16 redirects are followed and the 17th fails.
    if (++redirects > 16) {
        fail(NSURLErrorMake(NSURLErrorHTTPTooManyRedirects, target));
        return true;
    }
    auto next = c->current_->mutableCopy();
    next->setURL(target);
    long code = response->statusCode();
    // A 303 always becomes a GET without a body, and a 301 or 302 does so only for a POST. A 307
    // or 308 keeps the method and body.
    if (code == 303 || ((code == 301 || code == 302) && next->HTTPMethod() == "POST")) {
        next->setHTTPMethod("GET");
        next->setHTTPBody({});
        next->setValue_forHTTPHeaderField(std::nullopt, "Content-Type");
        next->setValue_forHTTPHeaderField(std::nullopt, "Content-Length");
    }
    std::shared_ptr<NSURLRequest> chosen = next;
    auto keep = c;
    // The delegate may return a different request, or null to take this redirect response as the
    // final one.
    if (auto d = c->delegate_.lock()) chosen = d->connection_willSendRequest(c, next, response);
    if (done) return true;   // cancelled from the callback
    if (!chosen) return false;
    // The old stream is closed before the new load, which starts from the run loop rather than
    // inside this event.
    closeStream();
    c->current_ = chosen->copy();
    std::weak_ptr<NSURLConnection> weak = c;
    RunLoop::main().perform([weak] {
        if (auto conn = weak.lock())
            if (!conn->impl_->done) conn->impl_->startLoad();
    });
    return true;
}

void NSURLConnection::Impl::onEvent(CFStreamEventType e, unsigned long gen) {
    // Events after the end, or from a stream that has been replaced or released, are ignored.
    if (done || gen != generation || !stream) return;
    auto c = owner.lock();
    if (!c) return;
    auto keep = c;
    // Any event, even an error, restarts the idle timeout.
    armTimeout(c->current_->timeoutInterval());
    if (e == kCFStreamEventErrorOccurred) {
        auto err = stream->copyError();
        return fail(NSURLErrorMake(codeForStreamError(err), c->current_->URL(), err));
    }
    if (!responseSent) {
        auto head = stream->responseHeader();
        // Without a header yet the load keeps waiting, unless the stream ended, which is a bad
        // server response.
        if (!head) {
            if (e == kCFStreamEventEndEncountered) fail(NSURLErrorMake(NSURLErrorBadServerResponse, c->current_->URL()));
            return;
        }
        auto response = makeResponse(head);
        // Cookies are stored before the redirect check, so redirect responses set cookies too.
        if (c->current_->HTTPShouldHandleCookies() && !head->setCookieLines().empty())
            NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(
                NSHTTPCookie::cookiesWithSetCookieLines(head->setCookieLines(), *c->current_->URL()), *c->current_->URL(),
                nullptr);
        if (handleRedirect(response)) return;
        responseSent = true;
        // bodyBytes counts only the final response's body, while received keeps growing across
        // redirects for the low-speed check.
        bodyBytes = 0;
        if (auto d = c->delegate_.lock()) d->connection_didReceiveResponse(c, response);
        // The delegate may have cancelled inside the callback; nothing more is delivered then.
        if (done || gen != generation) return;
    }
    if (e == kCFStreamEventHasBytesAvailable || e == kCFStreamEventEndEncountered) {
        Bytes data;
        std::uint8_t buf[16384];
        // Reads 16 KiB at a time until nothing is left, so one event gives at most one
        // didReceiveData.
        while (stream && stream->hasBytesAvailable()) {
            long n = stream->read(buf, sizeof buf);
            if (n <= 0) break;
            data.insert(data.end(), buf, buf + n);
        }
        bodyBytes += data.size();
        received += data.size();
        unsigned long long limit = c->current_->maxBodySize();
        // A limit of 0 means none. The test comes before delivery, so the chunk that crosses the
        // limit is never handed to the delegate.
        if (limit > 0 && bodyBytes > limit) return fail(NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, c->current_->URL()));
        if (!data.empty())
            if (auto d = c->delegate_.lock()) d->connection_didReceiveData(c, data);
        if (done || gen != generation) return;
    }
    // finish runs before the callback, so the delegate sees a finished connection.
    if (e == kCFStreamEventEndEncountered) {
        finish();
        if (auto d = c->delegate_.lock()) d->connectionDidFinishLoading(c);
    }
}

// ---------------------------------------------------------------------------------------------
// The completion-handler form

namespace {
// Gathers one response and its body for a completion handler; a new response clears the data
// collected so far.
class CollectingDelegate : public NSURLConnectionDelegate {
public:
    NSURLConnection::CompletionHandler handler;
    std::shared_ptr<NSURLResponse> response;
    Bytes data;
    // The connection holds its delegate weakly, so this self-reference keeps the collector alive
    // until a final callback releases it.
    std::shared_ptr<CollectingDelegate> keep;   // alive until the handler ran
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>& r) override {
        response = r;
        data.clear();
    }
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& d) override {
        data.insert(data.end(), d.begin(), d.end());
    }
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        // Moved into a local so the collector lives through the handler call and is freed when the
        // call returns.
        auto self = std::move(keep);
        if (handler) handler(response, data, nullptr);
    }
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>& e) override {
        auto self = std::move(keep);
        if (handler) handler(nullptr, {}, e);
    }
};
}  // namespace

// Nothing is returned: the connection keeps itself alive until it ends, and the handler gets
// either the response and body or the error.
void NSURLConnection::sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request, CompletionHandler handler) {
    auto d = std::make_shared<CollectingDelegate>();
    d->handler = std::move(handler);
    d->keep = d;
    connectionWithRequest(request, d);
}
