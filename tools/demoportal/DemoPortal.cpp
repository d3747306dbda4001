#include "tools/demoportal/DemoPortal.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "tools/demoportal/Content.h"
#include "tools/demoportal/Faults.h"
#include "tools/demoportal/GrowingThreadPool.h"
#include "tools/demoportal/LinliServices.h"
#include "tools/demoportal/Pictures.h"
#include "tools/demoportal/Service.h"
#include "tools/demoportal/ScannerServices.h"
#include "platform/foundation/NSPathUtilities.h"
#include "tools/fakeportal/FakePortal.h"
#include "tools/httpserver/TestHTTPServer.h"

#ifndef LANYU_DEMOPORTAL_DATA
// The fallback folder when no parent of the executable holds tools/demoportal/data/news.json. It
// is empty unless the build defines it, and then load reports the missing folder.
#define LANYU_DEMOPORTAL_DATA ""
#endif

namespace demoportal {

namespace {

// Passed to GrowingThreadPool for each server's task queue.
constexpr int kWorkers = 64;
constexpr time_t kPeerTimeoutSeconds = 60;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;   // larger bodies are refused with 413
constexpr const char* kControlPath = "/_portal/control";
// Carries a multipart Content-Type past the library. The pre-routing handler sets it, and handle
// turns it back into Content-Type.
constexpr const char* kMultipartTypeHeader = "X-Portal-Multipart-Type";

std::string findDataDir() {
    // Walks up from the running executable found through /proc/self/exe. The first parent whose
    // tools/demoportal/data holds news.json wins, and the walk stops at the root or on any
    // filesystem error.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (auto dir = exe.parent_path(); !ec && !dir.empty(); dir = dir.parent_path()) {
        auto candidate = dir / "tools" / "demoportal" / "data";
        if (std::filesystem::is_regular_file(candidate / "news.json", ec)) return candidate.string();
        if (dir == dir.root_path()) break;
    }
    return LANYU_DEMOPORTAL_DATA;
}

bool isSecretKey(const std::string& key) {
    std::string k = key;
    // Matching ignores case. Any key containing "password" (oldpassword, repeatPassword) is
    // secret, and so is a key equal to "checkcode".
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    return k.find("password") != std::string::npos || k == "checkcode";
}

// Parameters as the record keeps them: passwords and check codes masked.
Value masked(const Value& v) {
    // Only dictionary keys are checked, recursing through nested dictionaries. Arrays and other
    // values come back unchanged.
    if (const ValueDictionary* d = v.asDictionary()) {
        ValueDictionary out;
        for (const auto& [key, value] : *d) out.set(key, isSecretKey(key) ? Value("******") : masked(value));
        return Value(std::move(out));
    }
    return v;
}

bool isLoopback(const std::string& address) {
    return address == "::1" || address.rfind("127.", 0) == 0 || address == "::ffff:127.0.0.1";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::vector<Request::Part> multipartParts(const std::string& body, const std::string& boundary) {
    // Splits the body at each "--boundary". The walk stops at the closing "--boundary--", or when
    // no later mark follows, so text after the last mark never becomes a part. A part without a
    // blank line or without a quoted name is skipped.
    std::vector<Request::Part> out;
    std::string mark = "--" + boundary;
    // The value of the head's line with that header (lower-case name), after its colon.
    auto header = [](const std::string& head, const std::string& name) -> std::optional<std::string> {
        // Scans line by line, splitting at '\n', so a trailing '\r' stays in the value. The name
        // must be followed directly by ':', and it is compared in lower case, so "Content-Type:"
        // matches "content-type".
        for (std::size_t at = 0; at <= head.size();) {
            std::size_t end = std::min(head.find('\n', at), head.size());
            std::string line = head.substr(at, end - at);
            at = end + 1;
            if (line.size() <= name.size() || line[name.size()] != ':') continue;
            std::string lower = line.substr(0, name.size());
            for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (lower == name) return line.substr(name.size() + 1);
        }
        return std::nullopt;
    };
    // A quoted parameter of a header value: `; key="x"`, blanks allowed around "=".
    auto quoted = [](const std::string& value, const std::string& key) -> std::optional<std::string> {
        // A semicolon inside quotes does not start a parameter, and the value must be quoted. For
        // `form-data; name="a"; filename="b.png"`, the key name gives "a" and the key filename
        // gives "b.png".
        bool inQuotes = false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '"') inQuotes = !inQuotes;
            if (value[i] != ';' || inQuotes) continue;
            std::size_t k = value.find_first_not_of(" \t", i + 1);
            if (k == std::string::npos || value.compare(k, key.size(), key) != 0) continue;
            std::size_t eq = value.find_first_not_of(" \t", k + key.size());
            if (eq == std::string::npos || value[eq] != '=') continue;
            std::size_t q1 = value.find_first_not_of(" \t", eq + 1);
            std::size_t q2 = q1 == std::string::npos || value[q1] != '"' ? std::string::npos : value.find('"', q1 + 1);
            if (q2 != std::string::npos) return value.substr(q1 + 1, q2 - q1 - 1);
        }
        return std::nullopt;
    };
    std::size_t at = body.find(mark);
    while (at != std::string::npos) {
        std::size_t start = at + mark.size();
        if (body.compare(start, 2, "--") == 0) break;
        std::size_t next = body.find(mark, start);
        if (next == std::string::npos) break;
        std::string part = body.substr(start, next - start);
        // Drops the line break after the delimiter, whether it is CRLF or a bare LF.
        if (!part.empty() && part[0] == '\r') part.erase(0, 1);
        if (!part.empty() && part[0] == '\n') part.erase(0, 1);
        std::size_t blank = part.find("\n\n");
        std::size_t skip = 2;
        // The head ends at whichever blank line comes first: "\n\n", skipping 2, or "\r\n\r\n",
        // skipping 4.
        if (auto crlf = part.find("\r\n\r\n"); crlf != std::string::npos && (blank == std::string::npos || crlf < blank)) {
            blank = crlf;
            skip = 4;
        }
        if (blank != std::string::npos) {
            std::string head = part.substr(0, blank), value = part.substr(blank + skip);
            // Removes one trailing line break, the one before the next delimiter, whether CRLF or
            // LF.
            if (!value.empty() && value.back() == '\n') value.pop_back();
            if (!value.empty() && value.back() == '\r') value.pop_back();
            std::string disposition = header(head, "content-disposition").value_or("");
            if (auto name = quoted(disposition, "name")) {
                Request::Part p{*name, quoted(disposition, "filename").value_or(""), "", std::move(value)};
                if (auto type = header(head, "content-type")) {
                    std::string v = *type;
                    v.erase(0, v.find_first_not_of(" \t"));
                    // The trim takes off a trailing '\r' too, because header keeps it in the line.
                    v.erase(v.find_last_not_of(" \t\r") + 1);
                    p.contentType = v;
                }
                out.push_back(std::move(p));
            }
        }
        at = next;
    }
    return out;
}

std::string Request::headerValue(const std::string& name) const {
    // Compares names ignoring case, and the first match wins. An absent header gives an empty
    // string, the same as an empty value.
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return v;
    return "";
}

std::string Request::queryValue(const std::string& key) const {
    // An absent key gives an empty string.
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

Reply Reply::text(int status, std::string body, std::string contentType) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

Reply Reply::json(const Value& value, int status) {
    return text(status, fakeportal::writeJSON(value), "application/json;charset=UTF-8");
}

const ValueArray& arrayOf(const Value& value) {
    // A value that is not an array gets a static empty array that lives as long as the program, so
    // the returned reference stays valid.
    static const ValueArray empty;
    const ValueArray* a = value.asArray();
    return a ? *a : empty;
}

std::string textParam(const Value& params, const char* key) {
    // A string comes back as it is and a number as its string form. A missing key or any other
    // type gives empty text.
    const Value& v = params[key];
    if (v.isString()) return *v.asString();
    if (v.isNumber()) return v.stringValue();
    return {};
}

// One recorded request.
struct RecordEntry {
    // The field order matters, since handle's 404 record fills these fields by position.
    std::string host, httpMethod, path, method;
    Value params;
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t size = 0;
    std::string fault;
    int status = 0;
    std::string note;

    // Writes one JSON object per request. Credential headers are masked here, while params were
    // already masked by send. "fault" is always present, and it is null when no fault applied.
    std::string line() const {
        ValueDictionary headerValues;
        for (const auto& [k, v] : headers)
            headerValues.set(k, (k == "Authorization" || k == "Cookie" || k == "Proxy-Authorization") ? "******" : v);
        ValueDictionary d;
        d.set("host", host);
        d.set("request", httpMethod + " " + path);
        if (!method.empty()) d.set("method", method);
        if (!params.isNull()) d.set("params", params);
        d.set("size", static_cast<long long>(size));
        d.set("status", status);
        d.set("fault", fault.empty() ? Value() : Value(fault));
        if (!note.empty()) d.set("note", note);
        d.set("headers", Value(std::move(headerValues)));
        return fakeportal::writeJSON(Value(std::move(d)));
    }
};

// Implements Services, so each register function adds its routes and RPC methods straight into
// routes and rpc. These are filled once, in the constructor, and only read afterwards.
struct DemoPortal::Impl : Services {
    DemoPortal* owner = nullptr;
    Options options;
    std::string dataDir;
    Content content;
    std::string scannerFrames;   // the camera frames made at start
    std::vector<Route> routes;
    struct RpcService { std::string host, path; std::map<std::string, Method> methods; };
    std::vector<RpcService> rpc;

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    // True whenever the shared listener thread is not running. stop uses it to avoid calling
    // server->stop before listen has begun.
    std::atomic<bool> listenerDone{true};
    int boundPort = 0;

    // Hosts with listeners of their own.
    struct Listener {
        std::string host, address;
        bool https = false;
        std::vector<std::string> alsoPlays;
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        std::atomic<bool> done{true};
        int port = 0;
        std::string url() const { return (https ? "https://" : "http://") + address + ":" + std::to_string(port); }
    };
    std::vector<std::unique_ptr<Listener>> listeners;
    std::string certificateDir;   // the https listeners' certificates, made at start
    std::optional<testhttp::TestCertificates> certificates;
    // Counts requests being answered plus streamed replies still being written. inFlight reads it.
    std::atomic<int> busy{0};

    // Stopping wakes every waiting reply.
    mutable std::mutex waitLock;
    std::condition_variable waitCondition;
    // Guarded by waitLock. stop sets it and start clears it.
    bool stopping = false;

    mutable std::mutex lock;   // faults and record
    FaultList faults;
    std::vector<RecordEntry> record;

    // --- Services ---
    void addRoute(Route route) override { routes.push_back(std::move(route)); }
    void addMethods(const std::string& host, const std::string& path, std::map<std::string, Method> methods) override {
        // Services stay in registration order, and rpcFor returns the first one with a matching
        // path.
        rpc.push_back({host, path, std::move(methods)});
    }
    std::string baseURL() const override {
        // Before start, or after a failed bind, the URL shows the requested port, which may be 0.
        return std::string(options.https ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(boundPort ? boundPort : options.port);
    }
    void addListener(const std::string& host, const std::string& address, bool https,
                     std::vector<std::string> alsoPlays) override {
        auto l = std::make_unique<Listener>();
        l->host = host;
        l->address = address;
        l->https = https;
        l->alsoPlays = std::move(alsoPlays);
        listeners.push_back(std::move(l));
    }
    std::string listenerURL(const std::string& host) const override {
        // Gives an empty string until that listener has bound a port.
        for (const auto& l : listeners)
            if (l->host == host && l->port) return l->url();
        return "";
    }
    bool isListenerHost(const std::string& host) const {
        for (const auto& l : listeners)
            if (l->host == host) return true;
        return false;
    }
    void configure(httplib::Server& s, const std::string& listenerHost);
    bool makeCertificates(std::string* error);
    bool startListeners(std::string* error);
    void stopListeners();

    // Waits up to `seconds`; false when stopping cut the wait short.
    bool wait(double seconds) {
        // wait_for returns the predicate, which is true when stopping. The negation makes true
        // mean the full time passed, and a wait that begins after stop returns false at once.
        std::unique_lock<std::mutex> guard(waitLock);
        return !waitCondition.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return stopping; });
    }

    // A listener of its own takes its host's routes only; the shared listener takes the others.
    const Route* routeFor(const std::string& path, const std::string& listenerHost) const {
        for (const auto& r : routes) {
            if (listenerHost.empty() ? isListenerHost(r.host) : r.host != listenerHost) continue;
            bool prefix = !r.path.empty() && r.path.back() == '*';
            if (prefix ? path.rfind(r.path.substr(0, r.path.size() - 1), 0) == 0 : path == r.path) return &r;
        }
        return nullptr;
    }
    const RpcService* rpcFor(const std::string& path) const {
        for (const auto& s : rpc)
            if (s.path == path) return &s;
        return nullptr;
    }

    // The registration order is the lookup order used by routeFor and rpcFor.
    void registerAll() {
        registerNewsServices(*this, content);
        registerBlogService(*this, content);
        registerPictureService(*this, content);
        registerMapServices(*this, content);
        registerAnalyticsServices(*this, content);
        registerLinliServices(*this, content);
        registerVideoServices(*this, content);
        registerScannerService(*this);
        registerXingheServices(*this, content);
    }

    void handle(const httplib::Request& hreq, httplib::Response& hres, const std::string& listenerHost = "");
    void send(const Request& request, Reply reply, const Fault* fault, httplib::Response& hres);
    void cut(httplib::Response& hres) {
        // Headers promise a byte that never comes: the client sees a broken transfer.
        hres.set_content_provider(1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    }
    Reply answer(Request& request, const Route* route, const RpcService* service);
};

Reply DemoPortal::Impl::answer(Request& request, const Route* route, const RpcService* service) {
    // A method the service does not have is not an error: the result is null. A MethodError
    // becomes an error object carrying the id. Other exceptions are not caught here.
    if (service) {
        if (request.httpMethod != "POST") return Reply::text(405, "POST a JSON-RPC envelope\n");
        if (!request.envelope) return Reply::json(Value::dictionary({{"result", Value()}, {"error", "not a JSON-RPC envelope"}}), 400);
        std::string note;
        Value result;
        auto it = service->methods.find(request.method);
        if (it != service->methods.end()) {
            try {
                result = it->second(request, note);
            } catch (const MethodError& refused) {
                Reply r = Reply::json(Value::dictionary({{"error", Value::dictionary({{"message", refused.message}})}, {"id", request.id}}));
                r.note = "refused: " + refused.message;
                return r;
            }
        }
        Reply r = Reply::text(200, fakeportal::resultBody(result, request.id), "application/json;charset=UTF-8");
        r.note = note;
        return r;
    }
    return route->answer(request);
}

void DemoPortal::Impl::handle(const httplib::Request& hreq, httplib::Response& hres, const std::string& listenerHost) {
    Request request;
    request.httpMethod = hreq.method;
    request.path = hreq.path;
    // The query of the address only (the library also files form bodies among its parameters).
    auto mark = hreq.target.find('?');
    std::string query = mark == std::string::npos ? "" : hreq.target.substr(mark + 1);
    for (std::size_t start = 0; start < query.size();) {
        std::size_t amp = std::min(query.find('&', start), query.size());
        std::string pair = query.substr(start, amp - start);
        std::replace(pair.begin(), pair.end(), '+', ' ');
        auto eq = pair.find('=');
        if (!pair.empty())
            request.query.emplace(percentDecode(pair.substr(0, eq)), eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1)));
        start = amp + 1;
    }
    // The library's own entries for the connection's addresses are not headers.
    bool multipart = hreq.has_header(kMultipartTypeHeader);
    for (const auto& [k, v] : hreq.headers) {
        if (k == "LOCAL_ADDR" || k == "LOCAL_PORT" || k == "REMOTE_ADDR" || k == "REMOTE_PORT") continue;
        // Drops the octet-stream type that stood in for multipart. The carried multipart type is
        // restored under Content-Type on the next line.
        if (multipart && k == "Content-Type") continue;
        request.headers.emplace_back(k == kMultipartTypeHeader ? "Content-Type" : k, v);
    }
    request.body = hreq.body;
    if (multipart) {
        std::string type = hreq.get_header_value(kMultipartTypeHeader);
        if (auto b = type.find("boundary="); b != std::string::npos) {
            std::string boundary = type.substr(b + 9);
            // A quoted boundary loses its quotes, so boundary="xyz" gives xyz.
            if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') boundary = boundary.substr(1, boundary.size() - 2);
            request.parts = multipartParts(request.body, boundary);
        }
    }
    request.remoteAddress = hreq.remote_addr;

    // The control path is answered before routing. It is not recorded and does not count as busy.
    if (request.path == kControlPath) {
        if (!isLoopback(request.remoteAddress)) {
            hres.status = 403;
            hres.set_content("the control route answers loopback callers only\n", "text/plain; charset=utf-8");
            return;
        }
        // POST takes the command from the body, and other methods take it from the query's
        // "command". Trailing line breaks are trimmed.
        std::string command = request.httpMethod == "POST" ? request.body : request.queryValue("command");
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
        ControlResult result = owner->control(command);
        hres.status = result.ok ? 200 : 400;
        hres.set_content(result.text, "text/plain; charset=utf-8");
        return;
    }

    // Counts this request as in flight until handle returns, by whichever path.
    struct Busy {
        std::atomic<int>& n;
        explicit Busy(std::atomic<int>& c) : n(c) { ++n; }
        ~Busy() { --n; }
    } busyGuard(busy);
    // RPC services are served on the shared listener only. A separate listener goes straight to
    // its own host's routes.
    const RpcService* service = listenerHost.empty() ? rpcFor(request.path) : nullptr;
    const Route* route = service ? nullptr : routeFor(request.path, listenerHost);
    if (!service && !route) {
        hres.status = 404;
        hres.set_content("<html><body>404 Not Found</body></html>", "text/html; charset=utf-8");
        std::lock_guard<std::mutex> guard(lock);
        // An unmatched request is recorded with status 404, with no params and no fault, and it
        // consumes no fault.
        RecordEntry e{listenerHost, request.httpMethod, request.path, "", Value(), request.headers, request.body.size(), "", 404, ""};
        record.push_back(std::move(e));
        return;
    }
    request.host = service ? service->host : route->host;
    if (service) {
        auto envelope = fakeportal::readEnvelope(request.body);
        request.envelope = envelope.ok;
        request.method = envelope.method;
        // With positional params, only the first element is used as the parameter object.
        request.params = envelope.params.isArray() ? envelope.params[0] : envelope.params;
        request.id = envelope.id;
    } else if (route->identify) {
        route->identify(request);
    }

    std::optional<Fault> fault;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Faults are taken under the same lock that control uses to add and clear them.
        fault = faults.take(request);
    }
    // A Variant fault sets request.variant before the answer is built, so the service can pick its
    // variant reply.
    if (fault && fault->kind == FaultKind::Variant) request.variant = fault->arg;

    Reply reply;
    if (!fault || !fault->replacesAnswer()) {
        reply = answer(request, route, service);
    } else {
        reply = fault->replacement(request);
    }
    send(request, std::move(reply), fault ? &*fault : nullptr, hres);
}

void DemoPortal::Impl::send(const Request& request, Reply reply, const Fault* fault, httplib::Response& hres) {
    // {{BASE}} is filled in before any fault transform, so a transform sees the final URLs.
    replaceAll(reply.body, "{{BASE}}", baseURL());
    if (fault) fault->transform(reply);
    {
        std::lock_guard<std::mutex> guard(lock);
        RecordEntry e;
        e.host = request.host;
        e.httpMethod = request.httpMethod;
        e.path = request.path;
        // The recorded path gets the decoded query back, in the map's order, not in the encoding
        // the client sent.
        if (!request.query.empty()) {
            e.path += "?";
            bool first = true;
            for (const auto& [k, v] : request.query) {
                e.path += (first ? "" : "&") + k + "=" + v;
                first = false;
            }
        }
        e.method = request.method;
        e.params = masked(request.params);
        e.headers = request.headers;
        e.size = request.body.size();
        e.fault = fault ? fault->describe() : "";
        e.status = fault && fault->kind == FaultKind::Silent ? 0 : reply.status;   // 0: nothing was sent
        e.note = reply.note;
        record.push_back(std::move(e));
    }

    FaultKind kind = fault ? fault->kind : FaultKind::None;
    if (kind == FaultKind::Silent) {
        // A silent fault holds the worker until stop, because wait(3600) stays true after each
        // full hour. Once stopping is set, the connection is cut.
        while (wait(3600)) {
        }
        cut(hres);
        return;
    }
    // The reply's own delay comes first and the fault's delay after it, so the two add up. A stop
    // during either one cuts the reply.
    if (reply.delay > 0 && !wait(reply.delay)) {
        cut(hres);
        return;
    }
    if (kind == FaultKind::Delay && !wait(fault->seconds())) {
        cut(hres);
        return;
    }
    hres.status = reply.status;
    for (const auto& [name, value] : reply.headers) hres.set_header(name, value);
    if (kind == FaultKind::Trickle || kind == FaultKind::Cut) {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        // A cut of N sends at most N bytes. With a 100-byte body and N of 10, cutAt is 10, and the
        // provider then returns false while the promised length is still 100.
        std::size_t cutAt = kind == FaultKind::Cut ? std::min<std::size_t>(fault->count(), body->size()) : body->size();
        double interval = kind == FaultKind::Trickle ? fault->seconds() : 0;
        // A trickle sends one byte per interval. Intervals shorter than a scheduler's tick would
        // make it as slow as the machine's sleeps: those bytes go out as they fall due, every 10 ms.
        constexpr double kTick = 0.01;
        auto started = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        // The release callback below balances this, so inFlight still counts the streaming after
        // handle has returned.
        ++busy;   // the reply is being written until the provider ends
        hres.set_content_provider(
            body->size(), reply.contentType,
            [this, body, cutAt, interval, started](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= cutAt) return false;
                // With an interval of at least 10 ms, each call waits one interval and sends one
                // byte.
                if (interval >= kTick) {
                    if (!wait(interval)) return false;
                    return sink.write(body->data() + offset, 1);
                }
                // With a shorter interval, each call waits 10 ms and sends every byte due since
                // the first call, at least one. With an interval of 0.001, about 10 bytes are due
                // after the first wait, so offsets 0 to 9 go out in one write.
                if (interval > 0) {
                    if (!*started) *started = std::chrono::steady_clock::now();
                    if (!wait(kTick)) return false;
                    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - **started).count();
                    auto due = std::clamp<std::size_t>(static_cast<std::size_t>(elapsed / interval), offset + 1, cutAt);
                    return sink.write(body->data() + offset, due - offset);
                }
                // Without a trickle, the bytes up to cutAt go out at once. The result is false
                // when a cut stopped short of the body size, which breaks the transfer.
                return sink.write(body->data() + offset, cutAt - offset) && cutAt == body->size();
            },
            [this](bool) { --busy; });
        return;
    }
    hres.set_content(reply.body, reply.contentType);
}

DemoPortal::DemoPortal() : DemoPortal(Options{}) {}

DemoPortal::DemoPortal(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->owner = this;
    // Registration happens once per object, not on each start.
    impl_->registerAll();
}

DemoPortal::~DemoPortal() { stop(); }

std::string DemoPortal::dataDir() const {
    // Once started, this is the folder that was loaded; before that, the option if set, otherwise
    // the searched folder.
    if (!impl_->dataDir.empty()) return impl_->dataDir;
    return impl_->options.dataDir.empty() ? findDataDir() : impl_->options.dataDir;
}

bool DemoPortal::start(std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    // A running portal is refused rather than restarted.
    if (impl_->server) return fail("the portal is already running on " + baseURL());
    Impl& d = *impl_;
    d.dataDir = dataDir();
    std::string loadError;
    // Content is loaded before any socket opens, so a failure leaves the portal stopped.
    if (!d.content.load(d.dataDir, &loadError)) return fail(loadError);
    {
        // Cleared so that replies in this run wait again after an earlier stop.
        std::lock_guard<std::mutex> guard(d.waitLock);
        d.stopping = false;
    }

    if (d.options.https) {
        if (!d.makeCertificates(error)) return false;
        d.server = std::make_unique<httplib::SSLServer>(d.certificates->serverCertificate.c_str(),
                                                        d.certificates->serverKey.c_str());
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    d.configure(*d.server, "");

    int requested = d.options.port;
    // A port out of range drops the server already made and reports the range.
    if (requested < 0 || requested > 65535) {
        d.server.reset();
        return fail("the portal's port must be between 0 and 65535, not " + std::to_string(requested));
    }
    if (requested == 0) {
        // Port 0 takes any free port, and boundPort then holds the chosen one. A value of 0 or
        // below means failure.
        d.boundPort = d.server->bind_to_any_port("127.0.0.1");
    } else {
        d.boundPort = d.server->bind_to_port("127.0.0.1", requested) ? requested : -1;
    }
    if (d.boundPort <= 0) {
        d.server.reset();
        d.boundPort = 0;
        return fail("cannot listen on 127.0.0.1:" + std::to_string(requested) +
                    " (the port is taken by another program, or not allowed)");
    }
    // Set before the thread starts, so a stop called at once still waits for listen to be running.
    d.listenerDone = false;
    d.listener = std::thread([&d] {
        d.server->listen_after_bind();
        d.listenerDone = true;
    });
    // If a separate listener fails, everything already started, the shared server included, is
    // stopped.
    if (!d.startListeners(error)) {
        stop();
        return false;
    }
    return true;
}

void DemoPortal::Impl::configure(httplib::Server& s, const std::string& listenerHost) {
    // Each server gets its own pool, and idle keep-alive connections are closed after 2 s.
    s.new_task_queue = [] { return new GrowingThreadPool(kWorkers); };
    s.set_keep_alive_timeout(2);
    // A peer may run as slowly as a loaded machine lets it (the tests' clients share this process):
    // a TLS handshake or a request that comes in pieces is waited for as long as a client waits
    // for its answer, not the library's 5 s.
    s.set_read_timeout(kPeerTimeoutSeconds);
    s.set_write_timeout(kPeerTimeoutSeconds);
    s.set_payload_max_length(kMaxBody);
    // The library's default lets a second listener share the port (SO_REUSEPORT), so a busy port
    // would go unnoticed and requests would be split between two portals: reuse addresses only.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Multipart bodies reach the services as they came: the library would parse them itself, and
    // refuses parts with bare line feeds. Their type waits under a header of the portal's own.
    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The request is const in the handler's signature, but this handler rewrites its headers
        // before routing. Returning Unhandled lets routing carry on.
        auto& r = const_cast<httplib::Request&>(req);
        auto it = r.headers.find("Content-Type");
        if (it != r.headers.end() && it->second.rfind("multipart/form-data", 0) == 0) {
            std::string type = it->second;
            r.headers.erase(it);
            r.headers.emplace("Content-Type", "application/octet-stream");
            r.headers.emplace(kMultipartTypeHeader, type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [this, listenerHost](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, listenerHost);
    };
    // GET, POST, PUT and DELETE on any path all reach handle.
    s.Get(".*", handler);
    if (listenerHost.empty()) {
        s.Post(".*", handler);
    } else {
        // A listener of its own reads form bodies itself: the library refuses forms over 8 kB
        // (an analytics log is often larger) unless the handler reads the content.
        s.Post(".*", [this, listenerHost](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
            // The request is copied so that the body read here can be attached to it.
            httplib::Request whole = req;
            bool fits = true;
            if (req.is_multipart_form_data()) {
                std::size_t total = 0;
                // Each multipart header starts a new entry, and content chunks are appended to the
                // latest one.
                auto current = whole.files.end();
                reader(
                    [&](const httplib::MultipartFormData& part) {
                        current = whole.files.emplace(part.name, part);
                        return true;
                    },
                    [&](const char* data, std::size_t n) {
                        total += n;
                        // Returning false stops the reader once total goes past kMaxBody. The
                        // reply is then 413 with no body.
                        fits = total <= kMaxBody;
                        if (fits && current != whole.files.end()) current->second.content.append(data, n);
                        return fits;
                    });
            } else {
                reader([&](const char* data, std::size_t n) {
                    whole.body.append(data, n);
                    fits = whole.body.size() <= kMaxBody;
                    return fits;
                });
            }
            if (!fits) {
                res.status = 413;
                return;
            }
            handle(whole, res, listenerHost);
        });
    }
    s.Put(".*", handler);
    s.Delete(".*", handler);
}

// The demo authority and the one certificate of every https listener, made once per start.
bool DemoPortal::Impl::makeCertificates(std::string* error) {
    // The certificates stay until stopListeners resets them, so the shared server and every https
    // listener in one run use the same pair.
    if (certificates) return true;
    std::string templ = (std::filesystem::temp_directory_path() / "lanyu-demoportal-XXXXXX").string();
    // mkdtemp fills in the X's in place and creates the folder. If it fails, certificateDir stays
    // empty and no certificate is made.
    if (char* made = mkdtemp(templ.data())) certificateDir = made;
    if (!certificateDir.empty()) certificates = testhttp::TestCertificates::generate(certificateDir);
    if (!certificates) {
        if (error) *error = "cannot make the https certificate";
        if (!certificateDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(certificateDir, ec);
            certificateDir.clear();
        }
        return false;
    }
    return true;
}

// Each listener of its own binds its address on the portal's port (any free port when the portal
// took one); an https listener, on the port 33 up, uses one certificate made at start by the
// portal's own certificate authority.
bool DemoPortal::Impl::startListeners(std::string* error) {
    for (auto& l : listeners) {
        if (l->https) {
            if (!makeCertificates(error)) return false;
            l->server = std::make_unique<httplib::SSLServer>(certificates->serverCertificate.c_str(),
                                                             certificates->serverKey.c_str());
        } else {
            l->server = std::make_unique<httplib::Server>();
        }
        configure(*l->server, l->host);
        // If the portal's port is 8080, an http listener takes 8080 on its own address and an
        // https one takes 8113. With port 0, each listener takes any free port.
        int wanted = options.port == 0 ? 0 : options.port + (l->https ? 33 : 0);
        l->port = wanted == 0 ? l->server->bind_to_any_port(l->address)
                              : (l->server->bind_to_port(l->address, wanted) ? wanted : -1);
        if (l->port <= 0) {
            if (error) *error = "cannot listen on " + l->address + ":" + std::to_string(wanted) + " for " + l->host;
            l->server.reset();
            l->port = 0;
            return false;
        }
        l->done = false;
        Listener* raw = l.get();
        // The Listener stays owned by listeners. stopListeners joins the thread before it resets
        // the server.
        l->thread = std::thread([raw] {
            raw->server->listen_after_bind();
            raw->done = true;
        });
    }
    return true;
}

void DemoPortal::Impl::stopListeners() {
    for (auto& l : listeners) {
        if (!l->server) continue;
        while (!l->done && !l->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        l->server->stop();
        if (l->thread.joinable()) l->thread.join();
        l->server.reset();
    }
    // The certificate folder is removed only after every listener is down.
    if (!certificateDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(certificateDir, ec);
        certificateDir.clear();
    }
    certificates.reset();
}

void DemoPortal::stop() {
    Impl& d = *impl_;
    // Not started, or already stopped, means there is nothing to do, so the destructor does
    // nothing after an explicit stop.
    if (!d.server) return;
    {
        std::lock_guard<std::mutex> guard(d.waitLock);
        d.stopping = true;
    }
    // Every reply blocked in wait wakes and is cut.
    d.waitCondition.notify_all();
    // A stop before the listener runs would be lost: wait until it runs (or has given up).
    while (!d.listenerDone && !d.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.server->stop();
    if (d.listener.joinable()) d.listener.join();
    d.server.reset();
    // The separate listeners stop after the shared server, and then the scanner frames folder is
    // removed.
    d.stopListeners();
    if (!d.scannerFrames.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(d.scannerFrames, ec);
        d.scannerFrames.clear();
    }
}

std::string DemoPortal::scannerFramesDir() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // The frames are written on the first call while running, using this run's base URL. The lock
    // makes concurrent callers share one folder.
    if (impl_->scannerFrames.empty() && impl_->server) impl_->scannerFrames = writeScannerFrames(baseURL(), NSHomeDirectory());
    return impl_->scannerFrames;
}

int DemoPortal::port() const { return impl_->boundPort; }
std::string DemoPortal::baseURL() const { return impl_->baseURL(); }
std::string DemoPortal::caCertificatePath() const {
    return impl_->certificates ? impl_->certificates->caCertificate : std::string();
}

std::map<std::string, std::string> DemoPortal::hosts() const {
    std::map<std::string, std::string> out;
    // Each host maps to one URL. Listener entries are written last, so they win over a shared URL
    // for the same host.
    for (const auto& r : impl_->routes) out[r.host] = baseURL();
    for (const auto& s : impl_->rpc) out[s.host] = baseURL();
    for (const auto& l : impl_->listeners) {
        std::string url = l->port ? l->url() : std::string();
        if (url.empty()) {   // not started: the address it will take
            // Before start, a listener shows the requested port, plus 33 for https.
            int port = impl_->options.port + (l->https ? 33 : 0);
            url = (l->https ? "https://" : "http://") + l->address + ":" + std::to_string(port);
        }
        out[l->host] = url;
        for (const auto& name : l->alsoPlays) out[name] = url;
    }
    return out;
}

int DemoPortal::inFlight() const { return impl_->busy.load(); }

std::string DemoPortal::recordText(const std::string& method) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    std::string out;
    for (const auto& e : impl_->record) {
        std::string plainPath = e.path.substr(0, e.path.find('?'));
        // An empty filter keeps every entry. Otherwise an entry is kept when its RPC method, its
        // path without the query, or its host equals the filter.
        if (!method.empty() && e.method != method && plainPath != method && e.host != method) continue;
        out += e.line() + "\n";
    }
    return out;
}

bool DemoPortal::writeRecord(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << recordText();
    out.close();
    // True only when opening, writing and closing all succeeded.
    return static_cast<bool>(out);
}

bool DemoPortal::writeContactSheet(const std::string& path, std::string* error) {
    Impl& d = *impl_;
    // Without a running server, the data folder is loaded first. While running, the content
    // already loaded is used.
    if (!d.server) {
        d.dataDir = dataDir();
        if (!d.content.load(d.dataDir, error)) return false;
    }
    Value pictures;
    {
        std::lock_guard<std::mutex> guard(d.content.lock);
        pictures = d.content.pictures["pictures"];
    }
    return d.content.drawer.contactSheet(pictures, path, error);
}

std::string DemoPortal::faultHelp() {
    return "status CODE [BODY...], delay SECONDS, silent, trickle [SECONDS], cut N, notjson, empty, notutf8, "
           "error [MESSAGE...], nocharset, gb2312, variant NAME, html STATUS, picturestatus STATUS, truncated [N]";
}

DemoPortal::ControlResult DemoPortal::control(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    // Words split on whitespace. fault and clear change the fault list under the record lock,
    // print returns the record, and expect checks it.
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return {false, "empty command; commands: fault, clear, print, expect\n"};
    const std::string& verb = words[0];
    Impl& d = *impl_;
    if (verb == "fault") {
        std::string why;
        auto fault = Fault::parse(std::vector<std::string>(words.begin() + 1, words.end()), &why);
        if (!fault) return {false, why + "\n"};
        std::lock_guard<std::mutex> guard(d.lock);
        std::string text = "fault " + fault->describeTarget() + " " + fault->describe() + "\n";
        d.faults.add(std::move(*fault));
        return {true, text};
    }
    if (verb == "clear" && words.size() == 1) {
        std::lock_guard<std::mutex> guard(d.lock);
        d.faults.clear();
        return {true, "faults cleared\n"};
    }
    // print takes at most one filter word.
    if (verb == "print" && words.size() <= 2) return {true, recordText(words.size() == 2 ? words[1] : "")};
    // expect returns the first recorded request whose method, or path without the query, equals
    // the name and whose params match every key=value pair. Otherwise the requests with that name
    // are listed. Params are compared in their masked form, so secret keys only match "******".
    if (verb == "expect" && words.size() >= 2) {
        std::vector<std::pair<std::string, std::string>> wanted;
        for (std::size_t i = 2; i < words.size(); ++i) {
            auto eq = words[i].find('=');
            if (eq == std::string::npos) return {false, "expect: \"" + words[i] + "\" is not key=value\n"};
            wanted.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
        }
        std::lock_guard<std::mutex> guard(d.lock);
        std::string seen;
        for (const auto& e : d.record) {
            if (e.method != words[1] && e.path.substr(0, e.path.find('?')) != words[1]) continue;
            bool all = true;
            for (const auto& [k, v] : wanted) all = all && parameterIs(e.params, k, v);
            if (all) return {true, e.line() + "\n"};
            seen += "  " + e.line() + "\n";
        }
        std::string want = words[1];
        for (const auto& [k, v] : wanted) want += " " + k + "=" + v;
        return {false, "expected " + want + "; " + (seen.empty() ? std::string("no such request was received\n") : "received:\n" + seen)};
    }
    return {false, "unknown command \"" + command + "\"; commands: fault TARGET KIND [ARG] [times=N], clear, print [METHOD], expect METHOD [key=value...]\n"};
}

}  // namespace demoportal
