// Class-wide services of HXHTTPRequest (network thread, shared queue, pool, session stores,
// user agent, parsing helpers, throttling), request building, and progress reporting.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "HXHTTPRequest/HXDataCompressor.h"
#include "HXHTTPRequest/HXDataDecompressor.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "HXHTTPRequest/HXInputStream.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIApplication.h"
#include "platform/network/Security.h"
#include "platform/foundation/ExitTime.h"

using hxhttp::globals;
using hxhttp::onMain;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Returns a copy of s without leading or trailing whitespace, so all-space or empty input gives
// "". Each char is cast to unsigned char before std::isspace, because passing a negative char
// value to isspace is undefined.
std::string trimWS(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Builds a path in the temporary directory that is unique within this process, for upload bodies
// and their compressed copies. The name joins the process id, the current clock in microseconds
// written in hex, and a counter. The counter is atomic and pre-incremented, so two calls in the
// same microsecond, even on different threads, still get different names.
std::string uniqueTemporaryPath() {
    static std::atomic<unsigned long long> counter{0};
    char buf[96];
    std::snprintf(buf, sizeof buf, "hxhttp-body-%d-%llx-%llu", int(::getpid()),
                  (unsigned long long)(Clock::now() * 1e6), (unsigned long long)++counter);
    return stringByAppendingPathComponent(NSTemporaryDirectory(), buf);
}

}  // namespace

// =============================================================================== class set-up

namespace hxhttp {

// Built once, on the first call. Function-local static initialisation runs only once even when
// threads race. The object is made with new and never deleted, so it stays usable during exit,
// when stopNetworkThread runs from atexit. The shared queue runs at most four operations at once.
// The fixed errors are built once here and shared by every request that fails with them.
Globals& globals() {
    static Globals* g = [] {
        auto* g = new Globals;
        g->sharedQueue = std::make_shared<NSOperationQueue>();
        g->sharedQueue->setMaxConcurrentOperationCount(4);
        g->timeoutError = requestError(HXRequestTimedOutErrorType, "The request timed out");
        g->authenticationError = requestError(HXAuthenticationErrorType, "Authentication needed");
        g->cancelledError = requestError(HXRequestCancelledErrorType, "The request was cancelled");
        g->unableToCreateRequestError = requestError(HXUnableToCreateRequestErrorType, "Unable to create request (bad url?)");
        g->tooMuchRedirectionError =
            requestError(HXTooMuchRedirectionErrorType, "The request failed because it redirected too many times");
        return g;
    }();
    return *g;
}

// The text becomes the error's localized description. The underlying error is attached only when
// it is non-null, so callers may pass an empty pointer.
std::shared_ptr<NSError> requestError(long code, const std::string& text, const std::shared_ptr<NSError>& underlying) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, text);
    if (underlying) info.set(NSUnderlyingErrorKey, Value(std::shared_ptr<NSObject>(underlying)));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, code, Value(std::move(info)));
}

// The answer is cached per thread on its first call, so later calls cost one thread-local read.
bool isMainThread() {
    thread_local const bool main = NSThread::isMainThread();   // a thread never changes
    return main;
}

namespace {
// Set to true only by the body of the network thread that threadForRequest starts. Every other
// thread keeps false, which is how onMain picks its path.
thread_local bool tOnNetworkThread = false;
// Calls for the main thread made during one turn of the network thread's loop.
LANYU_THREAD_LOCALS_BEGIN
thread_local std::vector<Fn> tForMain;
LANYU_THREAD_LOCALS_END
// Calls were queued on the main thread during this turn without waking it (queueCallsForMain).
thread_local bool tMainToWake = false;

// The end of the network thread's turn: the calls gathered are sent, and the main thread woken
// for them and for those queued earlier in the turn.
void endTurnForMain() {
    // The flag is read and cleared first, so the next turn starts with no pending wake. Gathered
    // calls go out in one performAll. With none left, only the earlier queueCallsForMain batches
    // still need the main thread woken.
    bool wake = tMainToWake;
    tMainToWake = false;
    if (!tForMain.empty()) {
        std::vector<Fn> calls;
        // The swap empties the thread-local batch before it is sent, so a call added while sending
        // starts a fresh batch.
        calls.swap(tForMain);
        RunLoop::main().performAll(std::move(calls), {kRunLoopCommonModes});
    } else if (wake) {
        RunLoop::main().wakeForPerformedCalls();
    }
}

}  // namespace

bool onNetworkThread() { return tOnNetworkThread; }

// Sends the calls gathered so far to the main thread now, with the last argument false, and leaves
// the wake to endTurnForMain. That call is already queued, since it was queued with the first call
// of the batch. After this the batch is empty, so a later onMain in the same turn queues
// endTurnForMain once more.
void queueCallsForMain() {
    if (tForMain.empty()) return;
    std::vector<Fn> calls;
    calls.swap(tForMain);
    RunLoop::main().performAll(std::move(calls), {kRunLoopCommonModes}, false);
    // The end of this turn (queued with the first of these calls) wakes the main thread.
    tMainToWake = true;
}

// Three paths. On the main thread fn runs at once, before onMain returns. On the network thread it
// joins the turn's batch. On any other thread it is handed to performOnMainThread on its own.
void onMain(Fn fn) {
    if (isMainThread()) {
        fn();
    } else if (tOnNetworkThread) {
        // Sent together at the end of the network thread's turn, in order, each still a call of
        // its own on the main thread: the main thread wakes once for a request's reports.
        if (tForMain.empty())
            RunLoop::current().perform(endTurnForMain, {kRunLoopCommonModes, HXHTTPRequestRunLoopMode});
        tForMain.push_back(std::move(fn));
    } else {
        NSThread::performOnMainThread(std::move(fn), false);
    }
}

}  // namespace hxhttp

double HXHTTPRequest::defaultTimeOutSeconds() { return globals().defaultTimeOutSeconds.load(); }
void HXHTTPRequest::setDefaultTimeOutSeconds(double seconds) { globals().defaultTimeOutSeconds = seconds; }

std::shared_ptr<NSOperationQueue> HXHTTPRequest::sharedQueue() { return globals().sharedQueue; }

int HXHTTPRequest::inFlightCount() { return globals().inFlight.load(); }
unsigned long long HXHTTPRequest::startedCount() { return globals().started.load(); }

// The request argument is unused: every request shares the one network thread. The thread is
// created lazily under classMonitor, so callers that race on the first call get the same thread.
// The atexit hook sits inside the same branch, so it is registered once.
std::shared_ptr<NSThread> HXHTTPRequest::threadForRequest(const std::shared_ptr<HXHTTPRequest>&) {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.classMonitor);
    if (!g.networkThread) {
        // The security libraries are set up before the thread that will use them exists.
        SecInitializeLibraries();
        // The thread body marks itself as the network thread, then runs its loop until
        // stopNetworkThread sets networkThreadStopping. The flag is checked again each time
        // runInMode returns.
        g.networkThread = NSThread::detachNew("HXHTTPRequest", [] {
            hxhttp::tOnNetworkThread = true;
            // An empty source keeps the loop from running dry.
            auto keepAlive = std::make_shared<RunLoopSource>([] {});
            // Without any source, runInMode would return at once and the while loop would spin.
            RunLoop::current().addSource(keepAlive, kDefaultRunLoopMode);
            while (!globals().networkThreadStopping) RunLoop::current().runInMode(kDefaultRunLoopMode, 1.0e10, true);
        });
        // Registered after everything made so far, so it runs before those objects are destroyed.
        std::atexit(stopNetworkThread);
    }
    return g.networkThread;
}

// Sets the stop flag under classMonitor, then wakes and joins the thread outside the lock. The
// flag is never cleared, so a network thread created after this call leaves its loop at once.
void HXHTTPRequest::stopNetworkThread() {
    auto& g = globals();
    std::shared_ptr<NSThread> thread;
    {
        std::lock_guard<std::mutex> lock(g.classMonitor);
        g.networkThreadStopping = true;
        thread = g.networkThread;
    }
    // No thread was ever started: there is nothing to wake or join.
    if (!thread) return;
    // The loop leaves after this call; what it holds (streams, timers, requests in flight) stays
    // with the thread object, which the class keeps, so nothing is destroyed on the way out.
    thread->perform([] {}, false);
    // The empty perform wakes runInMode so the while condition sees the flag. join then waits
    // until the loop has left.
    thread->join();
}

// Drops idle pool records (those without a "request" entry) whose "expires" date has passed,
// closing their streams first. Records with no expiry date, and records still bound to a request,
// are kept. The index advances only when nothing was erased, because erase shifts the next record
// into slot i.
void HXHTTPRequest::expirePersistentConnections() {
    auto& g = globals();
    Lock cl(g.connectionsLock);
    double now = Clock::now();
    auto& pool = g.persistentConnectionsPool;
    for (std::size_t i = 0; i < pool.size();) {
        auto& record = *pool[i];
        auto expires = hxhttp::field(record, "expires").asDate();
        if (!record.contains("request") && expires && *expires <= now) {
            if (const Value* s = record.get("stream"))
                if (auto stream = s->asObject<HTTPReadStream>()) stream->close();
            pool.erase(pool.begin() + long(i));
            continue;
        }
        ++i;
    }
}

// Returns copies taken under connectionsLock, so the caller can read them without holding the lock
// while other threads change the pool.
std::vector<ValueDictionary> HXHTTPRequest::persistentConnectionRecords() {
    auto& g = globals();
    Lock cl(g.connectionsLock);
    std::vector<ValueDictionary> out;
    for (auto& r : g.persistentConnectionsPool) out.push_back(*r);
    return out;
}

// =============================================================================== session stores

std::recursive_mutex& HXHTTPRequest::sessionCredentialsLock() { return globals().sessionCredentialsLock; }

// The store is created on first use. The lock taken here is released on return, so callers must
// hold sessionCredentialsLock for as long as they use the reference. The methods below do that,
// and the recursive mutex lets them lock again here.
std::vector<ValueDictionary>& HXHTTPRequest::sessionCredentialsStore() {
    auto& g = globals();
    Lock l(g.sessionCredentialsLock);
    if (!g.sessionCredentials) g.sessionCredentials.emplace();
    return *g.sessionCredentials;
}

std::vector<ValueDictionary>& HXHTTPRequest::sessionProxyCredentialsStore() {
    auto& g = globals();
    Lock l(g.sessionCredentialsLock);
    if (!g.sessionProxyCredentials) g.sessionProxyCredentials.emplace();
    return *g.sessionProxyCredentials;
}

namespace {
// Removes only the first entry whose "Credentials" equal the given value. Nothing happens when
// none match.
void removeEntry(std::vector<ValueDictionary>& store, const Value& credentials) {
    for (auto it = store.begin(); it != store.end(); ++it) {
        if (hxhttp::field((*it), "Credentials") == credentials) {
            store.erase(it);
            return;
        }
    }
}

// A new entry replaces the one with the same credentials.
void storeEntry(std::vector<ValueDictionary>& store, const ValueDictionary& entry) {
    removeEntry(store, hxhttp::field(entry, "Credentials"));
    store.push_back(entry);
}
}  // namespace

void HXHTTPRequest::storeAuthenticationCredentialsInSessionStore(const ValueDictionary& entry) {
    Lock l(globals().sessionCredentialsLock);
    storeEntry(sessionCredentialsStore(), entry);
}

void HXHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(const ValueDictionary& entry) {
    Lock l(globals().sessionCredentialsLock);
    storeEntry(sessionProxyCredentialsStore(), entry);
}

void HXHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const Value& credentials) {
    Lock l(globals().sessionCredentialsLock);
    removeEntry(sessionCredentialsStore(), credentials);
}

void HXHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const Value& credentials) {
    Lock l(globals().sessionCredentialsLock);
    removeEntry(sessionProxyCredentialsStore(), credentials);
}

// An entry whose URL equals the request's URL is returned at once. Otherwise the first entry with
// the same host, port and scheme that passes the filters is kept as a fallback. The realm filter
// applies only when both the request and the entry have a realm. The user/password filter applies
// only when the request has both. Example: store [A on the same host, B with the exact URL] gives
// B. If only A is there, A is returned.
std::optional<ValueDictionary> HXHTTPRequest::findSessionAuthenticationCredentials() {
    Lock l(globals().sessionCredentialsLock);
    auto theURL = url();
    // With no URL there is nothing to match against.
    if (!theURL) return std::nullopt;
    auto realm = authenticationRealm();
    auto user = username(), pass = password();
    std::optional<ValueDictionary> candidate;
    for (auto& entry : sessionCredentialsStore()) {
        auto entryURL = hxhttp::field(entry, "URL").asObject<NSURL>();
        if (!entryURL) continue;
        bool exact = entryURL->isEqual(*theURL) || entryURL->absoluteString() == theURL->absoluteString();
        if (!exact) {
            // Once a fallback is found, other inexact entries are skipped, but exact ones are
            // still checked and win.
            if (candidate) continue;
            if (entryURL->host() != theURL->host() || entryURL->port() != theURL->port() ||
                entryURL->scheme() != theURL->scheme())
                continue;
        }
        if (realm && entry.contains("AuthenticationRealm") && hxhttp::field(entry, "AuthenticationRealm").stringValue() != *realm)
            continue;
        if (user && pass) {
            const Value& c = hxhttp::field(entry, "Credentials");
            if (c[kCFHTTPAuthenticationUsername].stringValue() != *user ||
                c[kCFHTTPAuthenticationPassword].stringValue() != *pass)
                continue;
        }
        if (exact) return entry;
        candidate = entry;
    }
    return candidate;
}

// Returns the first proxy entry whose "Host" and "Port" equal the request's proxy host and port.
// With no proxy host, no entry matches.
std::optional<ValueDictionary> HXHTTPRequest::findSessionProxyAuthenticationCredentials() {
    Lock l(globals().sessionCredentialsLock);
    for (auto& entry : sessionProxyCredentialsStore())
        if (proxyHost() && hxhttp::field(entry, "Host").stringValue() == *proxyHost() && hxhttp::field(entry, "Port").intValue() == proxyPort())
            return entry;
    return std::nullopt;
}

// The first use installs an empty list through setSessionCookies. Nothing is held yet then, so
// nothing is deleted from shared storage. The caller gets a copy of the list.
std::vector<std::shared_ptr<NSHTTPCookie>> HXHTTPRequest::sessionCookies() {
    auto& g = globals();
    Lock l(g.sessionCookiesLock);
    if (!g.sessionCookies) setSessionCookies(std::vector<std::shared_ptr<NSHTTPCookie>>{});
    return *g.sessionCookies;
}

// Each cookie this session held is deleted from the shared cookie storage before the list is
// replaced. Passing nullopt leaves the list unset, and the next sessionCookies call creates an
// empty one.
void HXHTTPRequest::setSessionCookies(std::optional<std::vector<std::shared_ptr<NSHTTPCookie>>> cookies) {
    auto& g = globals();
    Lock l(g.sessionCookiesLock);
    if (g.sessionCookies)
        for (auto& c : *g.sessionCookies) NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookie(c);
    g.sessionCookies = std::move(cookies);
}

// A null cookie is ignored. Calling sessionCookies first makes sure the list exists before it is
// dereferenced. A cookie with the same domain, path and name is replaced, and the new one goes at
// the end. Only the session list changes here, not the shared storage.
void HXHTTPRequest::addSessionCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    auto& g = globals();
    Lock l(g.sessionCookiesLock);
    sessionCookies();
    auto& list = *g.sessionCookies;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->domain() == cookie->domain() && (*it)->path() == cookie->path() && (*it)->name() == cookie->name()) {
            list.erase(it);
            break;
        }
    }
    list.push_back(cookie);
}

// Clears the session credentials and the session cookies, and deletes those cookies from the
// shared storage. Then it empties the default cache's session-duration responses. The proxy
// credentials store is left as it is.
void HXHTTPRequest::clearSession() {
    {
        Lock l(globals().sessionCredentialsLock);
        sessionCredentialsStore().clear();
    }
    setSessionCookies(std::nullopt);
    // A cache folder that cannot be cleared is logged: the session's other stores are cleared all the same.
    if (auto cache = defaultCache()) {
        try {
            cache->clearCachedResponsesForStoragePolicy(HXCacheForSessionDurationCacheStoragePolicy);
        } catch (const NSException& e) {
            NSLog("clearSession: %@: %@", e.name(), e.reason());
        }
    }
}

// =============================================================================== defaults and parsing

std::optional<std::string> HXHTTPRequest::defaultUserAgentString() {
    // The agent is built once and cached under classMonitor, which is held for the whole build.
    // When there is no bundle or no usable name, nullopt is returned and nothing is cached, so a
    // later call tries again.
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.classMonitor);
    if (g.defaultUserAgent) return g.defaultUserAgent;
    auto bundle = NSBundle::mainBundle();
    if (!bundle) return std::nullopt;
    Value nameValue = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    if (!nameValue.isString()) nameValue = bundle->objectForInfoDictionaryKey("CFBundleName");
    if (!nameValue.isString()) return std::nullopt;
    // Header text goes on the wire as its UTF-8 bytes, so the name is kept as it is: the
    // agent carries the name's own UTF-8 bytes.
    std::string appName = nameValue.stringValue();
    // Version text: a short version "1.2" and a build "45" give "1.2 rv:45". If they are equal, or
    // only one is a string, that one is used alone. The full agent reads "App 1.2 rv:45 (model;
    // system version; locale)".
    Value shortVersion = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
    Value version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
    std::string appVersion;
    if (shortVersion.isString() && version.isString() && shortVersion.stringValue() != version.stringValue())
        appVersion = stringWithFormat("%@ rv:%@", shortVersion.stringValue(), version.stringValue());
    else if (shortVersion.isString())
        appVersion = shortVersion.stringValue();
    else if (version.isString())
        appVersion = version.stringValue();
    auto device = UIDevice::currentDevice();
    g.defaultUserAgent = stringWithFormat("%@ %@ (%@; %@ %@; %@)", appName, appVersion, device->model(),
                                          device->systemName(), device->systemVersion(),
                                          NSLocale::currentLocaleIdentifier());
    return g.defaultUserAgent;
}

// Setting nullopt drops the cache, so the next defaultUserAgentString call builds the agent from
// the bundle again.
void HXHTTPRequest::setDefaultUserAgentString(std::optional<std::string> agent) {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.classMonitor);
    g.defaultUserAgent = std::move(agent);
}

// Returns nullopt when the file does not exist. Otherwise the lowercased extension is looked up in
// the built-in table, then in /etc/mime.types, and "application/octet-stream" is the last resort.
std::optional<std::string> HXHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
    if (!NSFileManager::defaultManager()->fileExistsAtPath(path)) return std::nullopt;
    std::string ext = lowercaseASCII(pathExtension(path));
    // The table is made with new and never destroyed, so lookups stay valid even during static
    // destruction at exit.
    static const std::map<std::string, std::string>& known = *new std::map<std::string, std::string>{
        {"txt", "text/plain"},        {"html", "text/html"},         {"htm", "text/html"},
        {"css", "text/css"},          {"js", "application/javascript"}, {"json", "application/json"},
        {"xml", "application/xml"},   {"png", "image/png"},          {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"bmp", "image/bmp"},
        {"tif", "image/tiff"},        {"tiff", "image/tiff"},        {"pdf", "application/pdf"},
        {"zip", "application/zip"},   {"gz", "application/x-gzip"},  {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},         {"mov", "video/quicktime"},    {"m4v", "video/x-m4v"},
        {"wav", "audio/x-wav"},       {"plist", "application/x-plist"}, {"csv", "text/csv"},
        {"rtf", "text/rtf"},          {"svg", "image/svg+xml"},
    };
    if (auto it = known.find(ext); it != known.end()) return it->second;
    // Each line of the system file is a type followed by its extensions, and the first line
    // listing ext wins. An empty extension skips the scan. A file that cannot be opened makes
    // getline fail at once, which falls through to the default.
    std::ifstream types("/etc/mime.types");
    std::string line;
    while (!ext.empty() && std::getline(types, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::string type, e;
        ss >> type;
        while (ss >> e)
            if (e == ext) return type;
    }
    return std::string("application/octet-stream");
}

// Standard base64 with '=' padding, built three input bytes at a time into a 24-bit value v.
// Example: "Ma" (0x4D 0x61) gives v = 0x4D6100, whose 6-bit groups 19, 22 and 4 read "TWE". The
// missing third byte adds "=", giving "TWE=". Empty data gives "".
std::string HXHTTPRequest::base64forData(const Bytes& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes yields four characters: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned v = unsigned(data[i]) << 16;
        if (i + 1 < data.size()) v |= unsigned(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= unsigned(data[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? table[v & 63] : '=';
    }
    return out;
}

// Picks the date pattern from the text itself. A comma adds the "EEE, " weekday prefix, and
// exactly two colons add seconds. A text with a weekday and seconds is read with "EEE, dd MMM yyyy
// HH:mm:ss z". The POSIX English locale makes month and weekday names parse the same whatever the
// user's locale.
std::optional<double> HXHTTPRequest::dateFromRFC1123String(const std::optional<std::string>& text) {
    NSDateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    std::string weekday = (!text || text->find(',') != std::string::npos) ? "EEE, " : "";
    std::string seconds;
    if (text) {
        std::size_t colons = std::count(text->begin(), text->end(), ':');
        if (colons == 2) seconds = ":ss";
    }
    formatter.setDateFormat(weekday + "dd MMM yyyy HH:mm" + seconds + " z");
    if (!text) return std::nullopt;
    return formatter.dateFromString(*text);
}

// An explicit nonzero maxAge wins. Otherwise a max-age in Cache-Control is used, for example
// "public, max-age=600" gives now + 600 seconds. Failing that, the Expires date is used, and with
// none of these the result is nullopt. A max-age of 0, or text strtod cannot read, leaves maxAge
// at 0 and falls through to Expires.
std::optional<double> HXHTTPRequest::expiryDateForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) {
    if (!request) return std::nullopt;
    auto headers = request->responseHeaders().value_or(ValueDictionary());
    if (maxAge == 0) {
        if (const Value* cc = headers.get("Cache-Control")) {
            std::string v = lowercaseASCII(cc->stringValue());
            auto p = v.find("max-age");
            if (p != std::string::npos) {
                auto eq = v.find('=', p);
                if (eq != std::string::npos) maxAge = std::strtod(v.c_str() + eq + 1, nullptr);
            }
        }
    }
    if (maxAge != 0) return Clock::now() + maxAge;
    if (const Value* expires = headers.get("Expires")) return dateFromRFC1123String(expires->stringValue());
    return std::nullopt;
}

// Splits a Content-Type value. For 'text/html; charset="UTF-8"', *mimeType becomes "text/html" and
// the name "UTF-8" (quotes stripped) sets *encoding if it is known. Either out-pointer may be
// null. An unknown or absent charset leaves *encoding untouched. A value starting with ';' is
// taken whole as the MIME type. The "charset=" search is case-sensitive.
void HXHTTPRequest::parseMimeType(std::optional<std::string>* mimeType, NSStringEncoding* encoding,
                                  const std::optional<std::string>& contentType) {
    if (!contentType) return;
    const std::string& ct = *contentType;
    auto semi = ct.find(';');
    if (semi != std::string::npos && semi > 0) {
        if (mimeType) *mimeType = trimWS(ct.substr(0, semi));
        std::string rest = ct.substr(semi + 1);
        auto cs = rest.find("charset=");
        if (cs != std::string::npos) {
            std::string name = rest.substr(cs + 8);
            auto end = name.find(';');
            if (end != std::string::npos) name = name.substr(0, end);
            name = trimWS(name);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            if (auto enc = encodingForIANACharSetName(name)) {
                if (encoding) *encoding = *enc;
            }
        }
    } else if (mimeType) {
        *mimeType = trimWS(ct);
    }
}

// Reads the class-wide cache under classMonitor. It may be null, and clearSession checks for that.
std::shared_ptr<HXCacheDelegate> HXHTTPRequest::defaultCache() {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.classMonitor);
    return g.defaultCache;
}

void HXHTTPRequest::setDefaultCache(std::shared_ptr<HXCacheDelegate> cache) {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.classMonitor);
    g.defaultCache = std::move(cache);
}

// =============================================================================== activity indicator

bool HXHTTPRequest::isNetworkInUse() {
    // Counts as in use while runningRequestCount is above zero, read under connectionsLock.
    auto& g = globals();
    Lock cl(g.connectionsLock);
    return g.runningRequestCount > 0;
}

void HXHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    auto& g = globals();
    Lock cl(g.connectionsLock);
    g.shouldUpdateNetworkActivityIndicator = update;
}

namespace {
// The state is compared and set under the lock, so only real changes reach the main thread. The
// lock is released before onMain, which runs the call inline when already on the main thread.
void setIndicator(bool visible) {
    auto& g = globals();
    {
        Lock cl(g.connectionsLock);
        if (g.activityIndicatorVisible == visible) return;
        g.activityIndicatorVisible = visible;
    }
    // The application object belongs to the main thread.
    onMain([visible] { UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(visible); });
}
}  // namespace

void HXHTTPRequest::showNetworkActivityIndicator() { setIndicator(true); }
void HXHTTPRequest::hideNetworkActivityIndicator() { setIndicator(false); }

// The flag is cleared before the check runs, so a request that ends during or after the check can
// schedule a new one. The check runs on the main loop half a second later.
void HXHTTPRequest::hideNetworkActivityIndicatorAfterDelay() {
    // One pending check at a time: it hides the indicator only if nothing runs by then, so
    // further requests ending meanwhile need no check of their own.
    auto& pending = globals().hideIndicatorPending;
    // exchange sets the flag and returns its old value. True means a check is already pending.
    if (pending.exchange(true)) return;
    RunLoop::main().performAfterDelay(0.5, [] {
        globals().hideIndicatorPending = false;
        hideNetworkActivityIndicatorIfNeeeded();
    });
}

// The count is read under connectionsLock. The indicator is hidden after the lock is released,
// because setIndicator takes the same lock itself.
void HXHTTPRequest::hideNetworkActivityIndicatorIfNeeeded() {
    bool idle;
    {
        Lock cl(globals().connectionsLock);
        idle = globals().runningRequestCount == 0;
    }
    if (idle) hideNetworkActivityIndicator();
}

// Without a device object the answer is false.
bool HXHTTPRequest::isMultitaskingSupported() {
    auto device = UIDevice::currentDevice();
    return device && device->isMultitaskingSupported();
}

// =============================================================================== throttling

bool HXHTTPRequest::isBandwidthThrottled() {
    auto& g = globals();
    std::lock_guard<std::mutex> tl(g.throttlingLock);
    return g.isBandwidthThrottledForWWAN || (!g.shouldThrottleBandwidthForWWANOnly && g.maxBandwidthPerSecond > 0);
}

unsigned long HXHTTPRequest::maxBandwidthPerSecond() {
    std::lock_guard<std::mutex> tl(globals().throttlingLock);
    return globals().maxBandwidthPerSecond;
}

void HXHTTPRequest::setMaxBandwidthPerSecond(unsigned long bytes) {
    std::lock_guard<std::mutex> tl(globals().throttlingLock);
    globals().maxBandwidthPerSecond = bytes;
}

void HXHTTPRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) {
    std::lock_guard<std::mutex> tl(globals().throttlingLock);
    globals().bandwidthUsedInLastSecond += bytes;
}

unsigned long HXHTTPRequest::averageBandwidthUsedPerSecond() {
    std::lock_guard<std::mutex> tl(globals().throttlingLock);
    return globals().averageBandwidthUsedPerSecond;
}

namespace {
// Expects the throttling lock held.
void recordUsageLocked() {
    auto& g = globals();
    double now = Clock::now();
    if (g.bandwidthUsedInLastSecond == 0) {
        g.bandwidthUsageTracker.clear();
    } else {
        // t is the time left in the window that just ended. If the window is already past (t < 0),
        // or no window was ever set, the oldest entries are dropped one per missing second. The
        // history is also cut to five before the push, so it never holds more than six entries.
        double t = g.bandwidthMeasurementDate ? *g.bandwidthMeasurementDate - now : -1;
        while ((t < 0 || g.bandwidthUsageTracker.size() > 5) && !g.bandwidthUsageTracker.empty()) {
            g.bandwidthUsageTracker.pop_front();
            t += 1;
        }
    }
    // Example: history [1000, 2000], 3000 bytes used, and the window ended 0.5 s ago. t = -0.5
    // drops 1000, then t = 0.5 stops the loop. The history becomes [2000, 3000] with an average of
    // 2500. The push means the size is at least 1, so the division never divides by zero.
    g.bandwidthUsageTracker.push_back(g.bandwidthUsedInLastSecond);
    g.bandwidthMeasurementDate = now + 1.0;
    g.bandwidthUsedInLastSecond = 0;
    unsigned long long total = 0;
    for (auto v : g.bandwidthUsageTracker) total += v;
    g.averageBandwidthUsedPerSecond = (unsigned long)(total / g.bandwidthUsageTracker.size());
}
}  // namespace

void HXHTTPRequest::recordBandwidthUsage() {
    std::lock_guard<std::mutex> tl(globals().throttlingLock);
    recordUsageLocked();
}

// Closes the window when it is due. If the open window has already gone over the limit, reads are
// held back until the excess has had time to drain. Example: a limit of 10000 and 15000 bytes used
// give a wake time 0.5 s after the window ends.
void HXHTTPRequest::measureBandwidthUsage() {
    auto& g = globals();
    std::lock_guard<std::mutex> tl(g.throttlingLock);
    // After this line bandwidthMeasurementDate is always set: either it was set and not yet due,
    // or recordUsageLocked set it. That makes the dereference below valid.
    if (!g.bandwidthMeasurementDate || *g.bandwidthMeasurementDate <= Clock::now()) recordUsageLocked();
    bool active = g.isBandwidthThrottledForWWAN || (g.maxBandwidthPerSecond > 0 && !g.shouldThrottleBandwidthForWWANOnly);
    if (active && g.maxBandwidthPerSecond > 0 && g.bandwidthUsedInLastSecond > g.maxBandwidthPerSecond)
        g.throttleWakeUpTime = *g.bandwidthMeasurementDate +
                               double(g.bandwidthUsedInLastSecond - g.maxBandwidthPerSecond) / double(g.maxBandwidthPerSecond);
}

// A read may take a quarter of the limit, but no more than what is left in the current second.
// Example: a limit of 8000 and 7000 bytes used give min(2000, 1000) = 1000. Once the second is
// used up, or its window has passed, reads wait until the window end.
unsigned long HXHTTPRequest::maxUploadReadLength() {
    auto& g = globals();
    std::lock_guard<std::mutex> tl(g.throttlingLock);
    long long toRead = (long long)g.maxBandwidthPerSecond / 4;
    if (g.maxBandwidthPerSecond > 0 && g.bandwidthUsedInLastSecond + toRead > g.maxBandwidthPerSecond)
        toRead = std::max<long long>((long long)g.maxBandwidthPerSecond - (long long)g.bandwidthUsedInLastSecond, 0);
    if (toRead == 0 || !g.bandwidthMeasurementDate || *g.bandwidthMeasurementDate <= Clock::now())
        g.throttleWakeUpTime = g.bandwidthMeasurementDate;
    return (unsigned long)toRead;
}

// true turns on WWAN-only throttling at 14800 bytes per second. false stops watching reachability
// and clears every limit, including one set through setMaxBandwidthPerSecond.
void HXHTTPRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(14800);
        return;
    }
    unsubscribeFromNetworkReachabilityNotifications();
    auto& g = globals();
    std::lock_guard<std::mutex> tl(g.throttlingLock);
    g.maxBandwidthPerSecond = 0;
    g.shouldThrottleBandwidthForWWANOnly = false;
    g.isBandwidthThrottledForWWAN = false;
}

// The throttling lock is released before reachabilityChanged, which takes the same non-recursive
// mutex. Checking reachability at once applies the limit now instead of waiting for the next
// change notification.
void HXHTTPRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
    {
        auto& g = globals();
        std::lock_guard<std::mutex> tl(g.throttlingLock);
        g.shouldThrottleBandwidthForWWANOnly = true;
        g.maxBandwidthPerSecond = limit;
    }
    registerForNetworkReachabilityNotifications();
    reachabilityChanged();
}

// The reachability object is created once and kept in globals. The observer is added only once,
// with observingReachability as the guard, and globals' address as its token, which unsubscribe
// uses to remove it.
void HXHTTPRequest::registerForNetworkReachabilityNotifications() {
    auto& g = globals();
    // The class keeps the reachability object for as long as it observes it.
    if (!g.internetReachability) g.internetReachability = Reachability::reachabilityForInternetConnection();
    if (g.internetReachability) g.internetReachability->startNotifier();
    if (!g.observingReachability) {
        g.observingReachability = true;
        NSNotificationCenter::defaultCenter().addObserver(&g, kReachabilityChangedNotification,
                                                          [](const NSNotification&) { reachabilityChanged(); });
    }
}

// Removes the observer only if one was added, then stops and releases the reachability object, so
// a later register starts with a new one.
void HXHTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
    auto& g = globals();
    if (g.observingReachability) NSNotificationCenter::defaultCenter().removeObserver(&g, kReachabilityChangedNotification);
    g.observingReachability = false;
    if (g.internetReachability) g.internetReachability->stopNotifier();
    g.internetReachability.reset();
}

// Asks a fresh reachability object each time, so the answer does not depend on whether
// notifications are running.
bool HXHTTPRequest::isNetworkReachableViaWWAN() {
    auto r = Reachability::reachabilityForInternetConnection();
    return r && r->currentReachabilityStatus() == ReachableViaWWAN;
}

// Reachability is queried before the lock is taken, so the throttling lock is never held during
// that query.
void HXHTTPRequest::reachabilityChanged() {
    bool wwan = isNetworkReachableViaWWAN();
    std::lock_guard<std::mutex> tl(globals().throttlingLock);
    globals().isBandwidthThrottledForWWAN = wwan;
}

// Runs only while a read stream exists. A wake time in the future takes the stream off the run
// loop, and a past one puts it back. With no wake time, scheduling is left as it is. When
// throttling is off, the stream is always put back if it was off.
void HXHTTPRequest::performThrottling() {
    if (!readStream()) return;
    measureBandwidthUsage();
    if (isBandwidthThrottled()) {
        std::optional<double> wake;
        {
            std::lock_guard<std::mutex> tl(globals().throttlingLock);
            wake = globals().throttleWakeUpTime;
        }
        if (wake) {
            if (*wake > Clock::now()) {
                if (readStreamIsScheduled()) unscheduleReadStream();
            } else if (!readStreamIsScheduled()) {
                scheduleReadStream();
            }
        }
    } else if (!readStreamIsScheduled()) {
        scheduleReadStream();
    }
}

// =============================================================================== building

void HXHTTPRequest::addRequestHeader(const std::string& header, const std::string& value) {
    // Written under propertyLock_, the lock the building code below also uses to read
    // requestHeaders_.
    Lock l(propertyLock_);
    requestHeaders_.set(header, value);
}

// Safe to call repeatedly: each part is made only once. In disk mode the temporary file is named
// and flagged as created by this request, and its write stream is opened. In memory mode an empty
// body is created if none exists.
void HXHTTPRequest::setupPostBody() {
    if (shouldStreamPostDataFromDisk()) {
        if (!postBodyFilePath()) {
            setPostBodyFilePath(uniqueTemporaryPath());
            setDidCreateTemporaryPostDataFile(true);
        }
        if (!postBodyWriteStream()) {
            auto s = NSOutputStream::outputStreamToFileAtPath(*postBodyFilePath(), false);
            s->open();
            setPostBodyWriteStream(s);
        }
    } else {
        Lock l(propertyLock_);
        if (!postBody_) postBody_ = Bytes();
    }
}

// Setup runs even for empty data, so appending nothing still prepares an empty body. Data goes to
// the open file stream or to the end of the in-memory body, depending on
// shouldStreamPostDataFromDisk.
void HXHTTPRequest::appendPostData(const Bytes& data) {
    setupPostBody();
    if (data.empty()) return;
    if (shouldStreamPostDataFromDisk()) {
        postBodyWriteStream()->write(data.data(), data.size());
    } else {
        Lock l(propertyLock_);
        postBody_->insert(postBody_->end(), data.begin(), data.end());
    }
}

// Copies the file in 262144-byte chunks through appendPostData, so it ends up on disk or in memory
// the same way any appended data does. A read returning 0 (end) or less (error) ends the copy.
void HXHTTPRequest::appendPostDataFromFile(const std::string& file) {
    setupPostBody();
    auto in = NSInputStream::inputStreamWithFileAtPath(file);
    in->open();
    Bytes buffer(262144);
    for (;;) {
        long n = in->read(buffer.data(), buffer.size());
        if (n <= 0) break;
        appendPostData(Bytes(buffer.begin(), buffer.begin() + n));
    }
    in->close();
}

namespace {
// The size of the file at path; nullopt with *error set when it cannot be read.
std::optional<unsigned long long> fileSizeAtPath(const std::string& path, std::shared_ptr<NSError>* error) {
    std::shared_ptr<NSError> err;
    auto attributes = NSFileManager::defaultManager()->attributesOfItemAtPath(path, &err);
    if (!attributes) {
        *error = hxhttp::requestError(HXFileManagementError,
                                      stringWithFormat("Failed to get attributes for file at path '%@'", path), err);
        return std::nullopt;
    }
    return hxhttp::field((*attributes), NSFileSize).unsignedLongLongValue();
}
}  // namespace

// Runs once, guarded by haveBuiltPostBody. The flag is set only at the end, so a failed build
// leaves it clear and a later call tries again. The length comes from the file on disk in disk
// mode, and from the bytes in memory otherwise.
void HXHTTPRequest::buildPostBody() {
    if (haveBuiltPostBody()) return;
    if (postBodyFilePath()) {
        // The write stream is closed before the size is read, so every appended byte is in the
        // file when it is measured.
        if (auto s = postBodyWriteStream()) s->close();
        setPostBodyWriteStream(nullptr);
        std::string path;
        if (shouldCompressRequestBody()) {
            // The compressed file is made once. If its path is already set, the existing file is
            // reused as it is.
            if (!compressedPostBodyFilePath()) {
                setCompressedPostBodyFilePath(uniqueTemporaryPath());
                std::shared_ptr<NSError> err;
                if (!HXDataCompressor::compressDataFromFile(*postBodyFilePath(), *compressedPostBodyFilePath(), &err)) {
                    failWithError(err);
                    return;
                }
            }
            path = *compressedPostBodyFilePath();
        } else {
            path = *postBodyFilePath();
        }
        std::shared_ptr<NSError> err;
        auto size = fileSizeAtPath(path, &err);
        if (!size) {
            failWithError(err);
            return;
        }
        setPostLength(*size);
    } else {
        if (shouldCompressRequestBody()) {
            std::shared_ptr<NSError> err;
            auto compressed = postBody() ? HXDataCompressor::compressData(*postBody(), &err) : std::nullopt;
            // Compression failure is detected through err, not through the result: an empty
            // optional with no error means there was no body to compress.
            if (err) {
                failWithError(err);
                return;
            }
            setCompressedPostBody(compressed);
            setPostLength(compressed ? compressed->size() : 0);
        } else {
            // The size read in place: the body is not copied for it.
            Lock l(propertyLock_);
            setPostLength(postBody_ ? postBody_->size() : 0);
        }
    }
    // A body with a nonzero length turns a GET, DELETE or HEAD into POST and adds Content-Length,
    // for example "1024". A zero length leaves both the method and the headers as they are.
    if (postLength() > 0) {
        std::string m = requestMethod();
        if (m == "GET" || m == "DELETE" || m == "HEAD") setRequestMethod("POST");
        addRequestHeader("Content-Length", stringWithFormat("%llu", postLength()));
    }
    setHaveBuiltPostBody(true);
}

// The flag is set before anything else, so a request whose main request is alive is also marked
// built after it copies that request's headers. Such a request gets nothing else: no cookies,
// agent or encoding headers from here.
void HXHTTPRequest::buildRequestHeaders() {
    if (haveBuiltRequestHeaders()) return;
    setHaveBuiltRequestHeaders(true);
    if (auto main = mainRequest().lock()) {
        for (auto& [k, v] : main->requestHeaders()) addRequestHeader(k, v.stringValue());
        return;
    }
    applyCookieHeader();
    bool haveAgent;
    {
        Lock l(propertyLock_);
        haveAgent = requestHeaders_.contains("User-Agent");
    }
    // An explicit User-Agent header wins. Otherwise the request's own agent is used, then the
    // class default. If neither exists, no agent is sent.
    if (!haveAgent) {
        auto agent = userAgent();
        if (!agent) agent = defaultUserAgentString();
        if (agent) addRequestHeader("User-Agent", *agent);
    }
    if (allowCompressedResponse()) addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody()) addRequestHeader("Content-Encoding", "gzip");
    // The resume headers come last, so Range and If-Range reflect the partial file as it is at
    // build time.
    for (const auto& [name, value] : resumeHeaders()) addRequestHeader(name, value);
}

// With cookie persistence on, stored cookies for the URL are merged in, unless the request already
// has one with the same name, domain and path; in that case the request's own cookie wins. The
// header is then built from the main request's cookies when there is one, else from this
// request's. Example: a=1 and b=2 give "a=1; b=2". Null entries are skipped.
void HXHTTPRequest::applyCookieHeader() {
    auto theURL = url();
    if (useCookiePersistence() && theURL) {
        auto stored = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(*theURL);
        if (!stored.empty()) {
            auto list = requestCookies();
            for (auto& c : stored) {
                bool present = std::any_of(list.begin(), list.end(), [&](auto& o) {
                    return o->name() == c->name() && o->domain() == c->domain() && o->path() == c->path();
                });
                if (!present) list.push_back(c);
            }
            setRequestCookies(list);
        }
    }
    auto main = mainRequest().lock();
    auto cookies = main ? main->requestCookies() : requestCookies();
    if (cookies.empty()) return;
    std::string header;
    for (auto& c : cookies) {
        if (!c) continue;
        if (header.empty()) header = stringWithFormat("%@=%@", c->name(), c->value());
        else header = stringWithFormat("%@; %@=%@", header, c->name(), c->value());
    }
    addRequestHeader("Cookie", header);
}

// Runs only when resuming is allowed and both the destination and temporary paths are set. A
// missing temporary file leaves the partial size as it was.
void HXHTTPRequest::updatePartialDownloadSize() {
    if (!allowResumeForFileDownloads() || !downloadDestinationPath() || !temporaryFileDownloadPath()) return;
    auto fm = NSFileManager::defaultManager();
    std::string path = *temporaryFileDownloadPath();
    if (!fm->fileExistsAtPath(path)) return;
    std::shared_ptr<NSError> err;
    auto size = fileSizeAtPath(path, &err);
    if (!size) {
        failWithError(err);
        return;
    }
    setPartialDownloadSize(*size);
}

// =============================================================================== resuming

namespace {

// The file beside a partial download that holds the validator of its first answer.
std::string validatorPathFor(const std::string& partial) { return partial + ".validator"; }

// The longest validator kept; a longer one is not resumed against.
constexpr std::size_t kMaxValidatorLength = 1024;

// The first byte position and the full length from a Content-Range value.
struct ContentRange {
    std::optional<unsigned long long> first;   // none for "*"
    std::optional<unsigned long long> size;    // none for "*"
};

// Digits only: a sign, a space or empty text gives nullopt. At most 19 digits are accepted, and
// any 19-digit number is below 10^19, which fits in unsigned long long, so n cannot overflow.
std::optional<unsigned long long> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    return n;
}

// "bytes first-last/size" or "bytes */size" (either size may be "*"); nullopt for anything else.
std::optional<ContentRange> parseContentRange(const std::string& value) {
    std::string v = trimWS(value);
    if (v.size() < 6 || lowercaseASCII(v.substr(0, 6)) != "bytes ") return std::nullopt;
    std::string_view rest = std::string_view(v).substr(6);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view span = rest.substr(0, slash), total = rest.substr(slash + 1);
    ContentRange r;
    if (total != "*") {
        r.size = decimal(total);
        if (!r.size) return std::nullopt;
    }
    if (span == "*") return r;
    auto dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    r.first = decimal(span.substr(0, dash));
    auto last = decimal(span.substr(dash + 1));
    if (!r.first || !last || *last < *r.first) return std::nullopt;
    return r;
}

}  // namespace

// Refreshes the partial size from disk, then asks for the rest of the file. A 5000-byte partial
// file gives "Range: bytes=5000-". If-Range is added only from the first line of the validator
// file, and only when that line is non-empty, no longer than the cap, and free of '\r'. getline
// already stops at '\n', so the value stays on one header line.
std::vector<std::pair<std::string, std::string>> HXHTTPRequest::resumeHeaders() {
    updatePartialDownloadSize();
    if (partialDownloadSize() == 0) return {};
    std::vector<std::pair<std::string, std::string>> headers{{"Range", stringWithFormat("bytes=%llu-", partialDownloadSize())}};
    std::ifstream in(validatorPathFor(*temporaryFileDownloadPath()), std::ios::binary);
    std::string validator;
    if (in && std::getline(in, validator) && !validator.empty() && validator.size() <= kMaxValidatorLength &&
        validator.find('\r') == std::string::npos)
        headers.emplace_back("If-Range", validator);
    return headers;
}

// A strong ETag is preferred, and Last-Modified is used otherwise. A weak ETag falls back to
// Last-Modified. With neither, or one that is too long, the old file is removed, so a stale
// validator is never sent with a later Range.
void HXHTTPRequest::storeResumeValidator() {
    auto partial = temporaryFileDownloadPath();
    if (!partial) return;
    std::string path = validatorPathFor(*partial);
    // A weak entity tag cannot ask for a range.
    std::optional<std::string> etag = responseHeader("Etag");
    std::string validator = etag && etag->rfind("W/", 0) != 0 ? *etag : responseHeader("Last-Modified").value_or("");
    if (validator.empty() || validator.size() > kMaxValidatorLength) {
        removeFileAtPath(path, nullptr);
        return;
    }
    // The trailing newline matches the getline read in resumeHeaders.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << validator << '\n';
    if (!out.flush()) removeFileAtPath(path, nullptr);   // no validator: the next resume asks without one
}

void HXHTTPRequest::removeResumeValidator() {
    if (auto partial = temporaryFileDownloadPath()) removeFileAtPath(validatorPathFor(*partial), nullptr);
}

// Stays NotAsked unless a Range was actually sent for a non-empty partial file. Then the status
// code and Content-Range decide whether the partial file is extended, kept, replaced or discarded.
void HXHTTPRequest::decideResume() {
    using Resume = Impl::Resume;
    hx_->resume = Resume::NotAsked;
    if (!allowResumeForFileDownloads() || !downloadDestinationPath() || !temporaryFileDownloadPath() ||
        partialDownloadSize() == 0 || !requestHeaders().contains("Range"))
        return;
    auto range = parseContentRange(responseHeader("Content-Range").value_or(""));
    switch (responseStatusCode()) {
    case 206:
        // Only the rest of the file, starting where it ends, continues it.
        hx_->resume = range && range->first == partialDownloadSize() ? Resume::Append : Resume::Again;
        break;
    case 416:
        // Nothing left to send: the file holds the whole body when it is as long as the server's.
        hx_->resume = range && !range->first && range->size == partialDownloadSize() ? Resume::WholeFile : Resume::Again;
        break;
    default:
        // A whole body (the file changed on the server, or ranges are not served): it replaces the file.
        hx_->resume = Resume::FromStart;
        break;
    }
}

// Order matters here. The download streams are closed before the partial file is deleted. The
// partial size is reset to 0 so resumeHeaders adds no Range. Range and If-Range are removed both
// from the stored headers and from the request already built. Only then is the current attempt
// abandoned and a new one started.
void HXHTTPRequest::startAgainWithoutResuming() {
    hx_->resume = Impl::Resume::NotAsked;
    closeDownloadFileStreams();
    removeResumeValidator();
    if (auto partial = temporaryFileDownloadPath()) removeFileAtPath(*partial, nullptr);
    setPartialDownloadSize(0);
    {
        Lock l(propertyLock_);
        requestHeaders_.remove("Range");
        requestHeaders_.remove("If-Range");
    }
    if (hx_->request) {
        hx_->request->setHeaderFieldValue("Range", std::nullopt);
        hx_->request->setHeaderFieldValue("If-Range", std::nullopt);
    }
    abandonAttempt();
    startRequest();
}

// =============================================================================== files

bool HXHTTPRequest::removeFileAtPath(const std::string& path, std::shared_ptr<NSError>* error) {
    auto fm = NSFileManager::defaultManager();
    if (!fm->fileExistsAtPath(path)) return true;
    std::shared_ptr<NSError> err;
    if (!fm->removeItemAtPath(path, &err)) {
        if (error)
            *error = hxhttp::requestError(HXFileManagementError,
                                          stringWithFormat("Failed to delete file at path '%@'", path), err);
        return false;
    }
    return true;
}

namespace {
// Deletes the file at the path get returns, if there is one, and reports failure through fail. set
// runs even when the deletion failed, so the request forgets the path either way. A missing path
// returns true without calling set.
template <class Get, class Set>
bool removeTemporary(HXHTTPRequest& r, Get get, Set set, const std::function<void(std::shared_ptr<NSError>)>& fail) {
    auto path = get();
    if (!path) return true;
    std::shared_ptr<NSError> err;
    bool ok = HXHTTPRequest::removeFileAtPath(*path, &err);
    if (!ok) fail(err);
    set();
    (void)r;
    return ok;
}
}  // namespace

// The validator file is removed first, because it is named after the temporary path that set
// clears.
bool HXHTTPRequest::removeTemporaryDownloadFile() {
    removeResumeValidator();
    return removeTemporary(*this, [&] { return temporaryFileDownloadPath(); },
                           [&] { setTemporaryFileDownloadPath(std::nullopt); },
                           [&](std::shared_ptr<NSError> e) { failWithError(e); });
}

bool HXHTTPRequest::removeTemporaryUncompressedDownloadFile() {
    return removeTemporary(*this, [&] { return temporaryUncompressedDataDownloadPath(); },
                           [&] { setTemporaryUncompressedDataDownloadPath(std::nullopt); },
                           [&](std::shared_ptr<NSError> e) { failWithError(e); });
}

bool HXHTTPRequest::removeTemporaryUploadFile() {
    return removeTemporary(*this, [&] { return postBodyFilePath(); }, [&] { setPostBodyFilePath(std::nullopt); },
                           [&](std::shared_ptr<NSError> e) { failWithError(e); });
}

bool HXHTTPRequest::removeTemporaryCompressedUploadFile() {
    return removeTemporary(*this, [&] { return compressedPostBodyFilePath(); },
                           [&] { setCompressedPostBodyFilePath(std::nullopt); },
                           [&](std::shared_ptr<NSError> e) { failWithError(e); });
}

// =============================================================================== copies

namespace {

// The settings a HEAD request takes from the request it stands for; a full copy takes these too.
void copyConnectionSettings(const HXHTTPRequest& from, HXHTTPRequest& to) {
    to.setRequestHeaders(from.requestHeaders());
    to.setRequestCookies(from.requestCookies());
    to.setUseCookiePersistence(from.useCookiePersistence());
    to.setUseKeychainPersistence(from.useKeychainPersistence());
    to.setUseSessionPersistence(from.useSessionPersistence());
    to.setAllowCompressedResponse(from.allowCompressedResponse());
    to.setUsername(from.username());
    to.setPassword(from.password());
    to.setDomain(from.domain());
    to.setProxyUsername(from.proxyUsername());
    to.setProxyPassword(from.proxyPassword());
    to.setProxyDomain(from.proxyDomain());
    to.setProxyHost(from.proxyHost());
    to.setProxyPort(from.proxyPort());
    to.setProxyType(from.proxyType());
    to.setShouldPresentAuthenticationDialog(from.shouldPresentAuthenticationDialog());
    to.setShouldPresentProxyAuthenticationDialog(from.shouldPresentProxyAuthenticationDialog());
    to.setTimeOutSeconds(from.timeOutSeconds());
    to.setOverallTimeOutSeconds(from.overallTimeOutSeconds());
    to.setMaxBodySize(from.maxBodySize());
    to.setMaxInflatedSize(from.maxInflatedSize());
    to.setMaxDownloadFileSize(from.maxDownloadFileSize());
    to.setLowSpeedBytes(from.lowSpeedBytes());
    to.setLowSpeedSeconds(from.lowSpeedSeconds());
    to.setUseHTTPVersionOne(from.useHTTPVersionOne());
    to.setValidatesSecureCertificate(from.validatesSecureCertificate());
    to.setClientCertificateIdentity(from.clientCertificateIdentity());
    to.setClientCertificates(from.clientCertificates());
    to.setPACurl(from.PACurl());
    to.setShouldPresentCredentialsBeforeChallenge(from.shouldPresentCredentialsBeforeChallenge());
    to.setNumberOfTimesToRetryOnTimeout(from.numberOfTimesToRetryOnTimeout());
    to.setShouldUseRFC2616RedirectBehaviour(from.shouldUseRFC2616RedirectBehaviour());
    to.setShouldAttemptPersistentConnection(from.shouldAttemptPersistentConnection());
    to.setPersistentConnectionTimeoutSeconds(from.persistentConnectionTimeoutSeconds());
}

}  // namespace

// The new request starts from the same URL and then takes every property that copyPropertiesTo
// sets.
std::shared_ptr<HXHTTPRequest> HXHTTPRequest::copy() const {
    auto r = requestWithURL(url());
    copyPropertiesTo(*r);
    return r;
}

void HXHTTPRequest::copyPropertiesTo(HXHTTPRequest& to) const {
    // The delegates, selectors, progress receivers and user info set here are the same ones the
    // original uses, so both requests report to them.
    auto* r = &to;
    r->setDelegate(delegate());
    r->setRequestMethod(requestMethod());
    r->setPostBody(postBody());
    r->setShouldStreamPostDataFromDisk(shouldStreamPostDataFromDisk());
    r->setPostBodyFilePath(postBodyFilePath());
    r->setDownloadDestinationPath(downloadDestinationPath());
    r->setTemporaryFileDownloadPath(temporaryFileDownloadPath());
    r->setUploadProgressDelegate(uploadProgressDelegate());
    r->setDownloadProgressDelegate(downloadProgressDelegate());
    r->setPostLength(postLength());
    r->setHaveBuiltPostBody(haveBuiltPostBody());
    r->setDidStartSelector(didStartSelector());
    r->setDidFinishSelector(didFinishSelector());
    r->setDidFailSelector(didFailSelector());
    r->setShouldResetDownloadProgress(shouldResetDownloadProgress());
    r->setShouldResetUploadProgress(shouldResetUploadProgress());
    r->setShowAccurateProgress(showAccurateProgress());
    r->setDefaultResponseEncoding(defaultResponseEncoding());
    r->setAllowResumeForFileDownloads(allowResumeForFileDownloads());
    r->setUserInfo(userInfo());
    r->setTag(tag());
    r->setShouldRedirect(shouldRedirect());
    // After the method: setting it may turn persistent connections off, and the copy keeps ours.
    copyConnectionSettings(*this, *r);
    r->setAuthenticationScheme(authenticationScheme());
}

// The HEAD request shares this request's connection settings and has this request as its main
// request. Its buildRequestHeaders therefore copies this request's headers and adds none of its
// own. The method is set last, after the settings are copied.
std::shared_ptr<HXHTTPRequest> HXHTTPRequest::HEADRequest() {
    auto r = requestWithURL(url());
    copyConnectionSettings(*this, *r);
    r->setMainRequest(sharedRequest());
    r->setRequestMethod("HEAD");
    return r;
}

// =============================================================================== progress

namespace {

// Calls a progress receiver on the main thread, reading it at the moment of the call.
// Calls with no receiver at all are not sent to the main thread. A receiver present now is still
// read again when the call is made there.
void toProgressDelegate(const std::shared_ptr<HXHTTPRequest>& request, bool upload, const std::string& selector,
                        long long amount) {
    // Skipped at once when no receiver exists. The request is captured as a shared pointer, so it
    // stays alive until the call runs on the main thread. A selector not listed below does
    // nothing.
    if ((upload ? request->uploadProgressDelegate() : request->downloadProgressDelegate()).expired()) return;
    onMain([request, upload, selector, amount] {
        auto d = (upload ? request->uploadProgressDelegate() : request->downloadProgressDelegate()).lock();
        if (!d || !d->respondsToSelector(selector)) return;
        if (selector == "request:didSendBytes:") d->request_didSendBytes(request, amount);
        else if (selector == "request:didReceiveBytes:") d->request_didReceiveBytes(request, amount);
        else if (selector == "request:incrementUploadSizeBy:") d->request_incrementUploadSizeBy(request, amount);
        else if (selector == "request:incrementDownloadSizeBy:") d->request_incrementDownloadSizeBy(request, amount);
    });
}

// No queue means no trip to the main thread. On the main thread, the queue is read again and cast,
// so a queue that is not a progress delegate, or does not answer the selector, receives nothing.
void toQueue(const std::shared_ptr<HXHTTPRequest>& request, const std::string& selector, long long amount) {
    if (!request->queue()) return;
    onMain([request, selector, amount] {
        auto q = std::dynamic_pointer_cast<HXProgressDelegate>(request->queue());
        if (!q || !q->respondsToSelector(selector)) return;
        if (selector == "request:didSendBytes:") q->request_didSendBytes(request, amount);
        else if (selector == "request:didReceiveBytes:") q->request_didReceiveBytes(request, amount);
        else if (selector == "request:incrementUploadSizeBy:") q->request_incrementUploadSizeBy(request, amount);
        else if (selector == "request:incrementDownloadSizeBy:") q->request_incrementDownloadSizeBy(request, amount);
    });
}

}  // namespace

void HXHTTPRequest::updateProgressIndicator(const std::weak_ptr<HXProgressDelegate>& indicator,
                                            unsigned long long progress, unsigned long long total) {
    // 250 of 1000 gives 0.25. A total of 0 gives 0, which avoids a division by zero.
    float fraction = total == 0 ? 0.0f : float(double(progress) / double(total));
    onMain([indicator, fraction] {
        auto d = indicator.lock();
        if (!d || !d->respondsToSelector("setProgress:")) return;
        // progressLock serialises setProgress calls across all requests that share an indicator.
        Lock pl(globals().progressLock);
        d->setProgress(fraction);
    });
}

void HXHTTPRequest::showProgress(bool upload, unsigned long long progress, unsigned long long total) {
    // The progress delegate is read when the call is made on the main thread: one cleared
    // meanwhile receives nothing.
    if ((upload ? uploadProgressDelegate() : downloadProgressDelegate()).expired()) return;
    // Same fraction rule as updateProgressIndicator: a total of 0 gives 0.
    float fraction = total == 0 ? 0.0f : float(double(progress) / double(total));
    auto request = sharedRequest();
    onMain([request, upload, fraction] {
        auto d = (upload ? request->uploadProgressDelegate() : request->downloadProgressDelegate()).lock();
        if (!d || !d->respondsToSelector("setProgress:")) return;
        Lock pl(globals().progressLock);
        d->setProgress(fraction);
    });
}

void HXHTTPRequest::updateProgressIndicators() {
    // A request with a live main request reports no progress of its own. In inaccurate mode, a
    // finished request updates once, and updatedProgress stops repeats.
    if (mainRequest().lock()) return;
    if (showAccurateProgress() || (complete() && !updatedProgress())) {
        updateUploadProgress();
        updateDownloadProgress();
    }
}

template <class Block, class Call>
void HXHTTPRequest::blockOnMain(Block Impl::*field, Call call) {
    {
        Lock l(cancelledLock_);
        // cancelledLock_ guards this first check. The main-thread read below uses propertyLock_,
        // and the block is called after that lock is released.
        if (!(hx_.get()->*field)) return;   // no block: no trip to the main thread
    }
    // The block is read again on the main thread: one released meanwhile
    // (clearDelegatesAndCancel) is not called.
    auto me = sharedRequest();
    onMain([me, field, call] {
        Block block;
        {
            Lock l(me->propertyLock_);
            block = me->hx_.get()->*field;
        }
        if (block) call(block);
    });
}

void HXHTTPRequest::updateUploadProgress() {
    // Nothing is reported for a cancelled request, or before any byte has been sent.
    if (isCancelled() || totalBytesSent() == 0) return;
    // The first report taken before the whole body is sent treats the bytes already sent as
    // buffered, and withdraws them from the upload size. Example: a 100000-byte body with 32768
    // sent sets the buffer to 32768 and shrinks the size by 32768. The bar then shows (sent -
    // 32768) / (100000 - 32768).
    if (uploadBufferSize() == 0 && totalBytesSent() != postLength()) {
        setUploadBufferSize(totalBytesSent());
        incrementUploadSizeBy(-(long long)uploadBufferSize());
    }
    long long amount = 0;
    // In accurate mode the change since the last report is sent, but only once the body is fully
    // sent or an earlier count exists. Otherwise a single unit stands for the whole upload.
    if (showAccurateProgress()) {
        if (totalBytesSent() == postLength() || lastBytesSent() > 0)
            amount = (long long)totalBytesSent() - (long long)lastBytesSent();
    } else {
        amount = 1;
        setUpdatedProgress(true);
    }
    if (amount == 0) return;
    auto me = sharedRequest();
    toQueue(me, "request:didSendBytes:", amount);
    toProgressDelegate(me, true, "request:didSendBytes:", amount);
    showProgress(true, totalBytesSent() - uploadBufferSize(),
                            postLength() - uploadBufferSize());
    unsigned long long total = postLength();
    blockOnMain(&Impl::bytesSentBlock, [amount, total](const HXProgressBlock& b) { b((unsigned long long)amount, total); });
}

void HXHTTPRequest::updateDownloadProgress() {
    // Waits for response headers and stays silent during a redirect. An unknown length (0) is
    // reported only at completion.
    if (!haveResponseHeaders() || needsRedirect()) return;
    if (contentLength() == 0 && !complete()) return;
    // Resumed bytes count as received. A 5000-byte partial file plus 2000 read, with 6000 reported
    // last time, gives an amount of 1000, and a total of the content length plus 5000.
    unsigned long long soFar = totalBytesRead() + partialDownloadSize();
    long long amount;
    if (showAccurateProgress() && contentLength() > 0) {
        amount = (long long)soFar - (long long)lastBytesRead();
    } else {
        amount = 1;
        setUpdatedProgress(true);
    }
    if (amount == 0) return;
    auto me = sharedRequest();
    toQueue(me, "request:didReceiveBytes:", amount);
    toProgressDelegate(me, false, "request:didReceiveBytes:", amount);
    unsigned long long total = contentLength() + partialDownloadSize();
    showProgress(false, soFar, total);
    blockOnMain(&Impl::bytesReceivedBlock, [amount, total](const HXProgressBlock& b) { b((unsigned long long)amount, total); });
    // Recorded after the reports, so the next call sends only bytes read since this one.
    setLastBytesRead(soFar);
}

// Changes the expected upload size by length, which may be negative, in the queue, the upload
// progress receiver and the size block.
void HXHTTPRequest::incrementUploadSizeBy(long long length) {
    auto me = sharedRequest();
    toQueue(me, "request:incrementUploadSizeBy:", length);
    toProgressDelegate(me, true, "request:incrementUploadSizeBy:", length);
    blockOnMain(&Impl::uploadSizeIncrementedBlock, [length](const HXSizeBlock& b) { b(length); });
}

// The download counterpart of incrementUploadSizeBy, reported to the download progress receiver.
void HXHTTPRequest::incrementDownloadSizeBy(long long length) {
    auto me = sharedRequest();
    toQueue(me, "request:incrementDownloadSizeBy:", length);
    toProgressDelegate(me, false, "request:incrementDownloadSizeBy:", length);
    blockOnMain(&Impl::downloadSizeIncrementedBlock, [length](const HXSizeBlock& b) { b(length); });
}

void HXHTTPRequest::removeUploadProgressSoFar() {
    // The negative amount withdraws every byte reported as sent so far, and the bar goes back to 0
    // of the body length.
    long long amount = -(long long)totalBytesSent();
    auto me = sharedRequest();
    toQueue(me, "request:didSendBytes:", amount);
    toProgressDelegate(me, true, "request:didSendBytes:", amount);
    showProgress(true, 0, postLength());
    unsigned long long total = postLength();
    blockOnMain(&Impl::bytesSentBlock, [amount, total](const HXProgressBlock& b) { b((unsigned long long)amount, total); });
}
