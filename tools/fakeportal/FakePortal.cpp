/*
 * Plays a JSON-RPC portal for tests by converting between nlohmann JSON and the project's Value
 * type with a nesting bound, reading request bodies as envelopes and building replies. The HTTP
 * server calls answer for each request, and answer records a Call under lock_. It then picks a
 * script by the exact "path method" key, else by the any-path " method" key, and runs it outside
 * the lock. Result replies get the call's id and a JSON content type filled in; every other reply
 * is sent as built. Scripts and recorded calls live in lock_-guarded vectors shared by test
 * threads and server threads, and baseURL is empty until start has created the server.
 */
#include "tools/fakeportal/FakePortal.h"
#include "tests/support/Patience.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

namespace fakeportal {

namespace {
using json = nlohmann::ordered_json;

// Nesting deeper than the project's JSON codec allows is refused before it is converted (the
// conversion below is recursive, so an outside body must not choose its depth).
constexpr int kMaxDepth = 512;
// A distinct exception type thrown from the parser callback so that parsing aborts; callers catch
// it next to json::exception.
struct TooDeep {};

// The callback sees the depth at every parse event. Returning true keeps every value, and a depth
// above kMaxDepth throws out of json::parse.
json parseBounded(const std::string& text) {
    return json::parse(text, [](int depth, json::parse_event_t, json&) {
        if (depth > kMaxDepth) throw TooDeep{};
        return true;
    });
}

// Recursive, so its depth is bounded only by parseBounded. Signed and unsigned integers stay
// apart, so 18446744073709551615 arrives as unsigned long long. Any other JSON type becomes null.
Value fromJson(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return Value();
        case json::value_t::boolean: return Value(j.get<bool>());
        case json::value_t::number_integer: return Value(j.get<long long>());
        case json::value_t::number_unsigned: return Value(j.get<unsigned long long>());
        case json::value_t::number_float: return Value(j.get<double>());
        case json::value_t::string: return Value(j.get<std::string>());
        case json::value_t::array: {
            ValueArray a;
            for (auto& e : j) a.push_back(fromJson(e));
            return Value(std::move(a));
        }
        case json::value_t::object: {
            ValueDictionary d;
            for (auto& [k, v] : j.items()) d.set(k, fromJson(v));
            return Value(std::move(d));
        }
        default: return Value();
    }
}

// Numbers are written by their type code: a decimal from its decimalText parsed as JSON, 'c' as a
// JSON bool of i != 0 (i = 0 gives false), 'f' and 'd' as double, 'Q' as unsigned and everything
// else as signed.
json toJson(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return v.boolValue();
        case Value::Type::Number: {
            const auto* n = v.asNumber();
            if (n->decimal) return json::parse(n->decimalText);
            if (n->typeCode == 'c') return n->i != 0;
            if (n->typeCode == 'f' || n->typeCode == 'd') return n->d;
            if (n->typeCode == 'Q') return static_cast<unsigned long long>(n->i);
            return static_cast<long long>(n->i);
        }
        case Value::Type::String: return *v.asString();
        case Value::Type::Array: {
            json a = json::array();
            for (auto& e : *v.asArray()) a.push_back(toJson(e));
            return a;
        }
        case Value::Type::Dictionary: {
            json o = json::object();
            for (auto& [k, e] : *v.asDictionary()) o[k] = toJson(e);
            return o;
        }
        // Any other Value type is written as a JSON string holding its description.
        default: return v.description();
    }
}
}  // namespace

// Both malformed text and nesting deeper than kMaxDepth give nullopt; no partial value is
// returned.
std::optional<Value> parseJSON(const std::string& text) {
    try {
        return fromJson(parseBounded(text));
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

std::string writeJSON(const Value& value) { return toJson(value).dump(); }

// Any parse failure, or an object without a string "method" such as {"method": 3}, leaves ok false
// and the other fields at their defaults. params and id are copied only when present, and
// idIsNumber tells 7 from "7".
Envelope readEnvelope(const std::string& body) {
    Envelope e;
    try {
        auto j = parseBounded(body);
        if (j.is_object() && j.contains("method") && j["method"].is_string()) {
            e.ok = true;
            e.method = j["method"].get<std::string>();
            if (j.contains("params")) e.params = fromJson(j["params"]);
            if (j.contains("id")) {
                e.id = fromJson(j["id"]);
                e.idIsNumber = j["id"].is_number();
            }
        }
    } catch (const json::exception&) {
    } catch (const TooDeep&) {
    }
    return e;
}

// The id is echoed as the call sent it, which is null when the call had none.
std::string resultBody(const Value& result, const Value& id) {
    return writeJSON(Value::dictionary({{"result", result}, {"id", id}}));
}

// The response stays default; answer fills in the body and content type for each call.
Reply Reply::result(Value result) {
    Reply r;
    r.resultValue = std::move(result);
    return r;
}

Reply Reply::json(const Value& body, int status) { return raw(writeJSON(body), status); }

// Content-Type is always set, so answer's default JSON type never applies to raw or json replies.
Reply Reply::raw(std::string body, int status, std::string contentType) {
    Reply r;
    r.response.status = status;
    r.response.body = std::move(body);
    r.response.header("Content-Type", std::move(contentType));
    return r;
}

// Returns *this so it chains, e.g. Reply::result(v).delayed(2).
Reply& Reply::delayed(double seconds) {
    response.headerDelay = seconds;
    return *this;
}

// resultValue stays empty, so answer passes this response through unchanged.
Reply Reply::silent() {
    Reply r;
    r.response.neverAnswer = true;
    return r;
}

FakePortal::FakePortal() = default;
// Stopping here keeps the server from calling a handler that captures a destroyed `this`.
FakePortal::~FakePortal() { stop(); }

bool FakePortal::start(int port) {
    testhttp::ServerOptions options;
    options.port = port;
    // The handler captures `this`; the class is non-copyable, so the pointer does not move to
    // another object.
    server_ = std::make_unique<testhttp::TestHTTPServer>(
        [this](const testhttp::RecordedRequest& request) { return answer(request); }, options);
    return server_->start();
}

void FakePortal::stop() {
    if (server_) server_->stop();
}

std::string FakePortal::baseURL() const { return server_ ? server_->baseURL() : std::string(); }
std::string FakePortal::url(const std::string& path) const { return baseURL() + path; }

void FakePortal::script(const std::string& method, Reply reply) {
    script(std::string(), method, std::move(reply));
}
void FakePortal::script(const std::string& method, Script s) { script(std::string(), method, std::move(s)); }
void FakePortal::script(const std::string& path, const std::string& method, Reply reply) {
    // A fixed Reply is copied into a script that returns the same reply for every call. The
    // overloads without a path pass an empty one, meaning any path.
    script(path, method, Script([reply](const Call&) { return reply; }));
}
void FakePortal::script(const std::string& path, const std::string& method, Script s) {
    std::lock_guard<std::mutex> guard(lock_);
    // An empty path yields the key " method", which answer tries as the fallback. The erase keeps
    // at most one script per key, so a later script replaces an earlier one.
    std::string key = path + " " + method;
    std::erase_if(scripts_, [&](auto& e) { return e.first == key; });
    scripts_.emplace_back(key, std::move(s));
}
void FakePortal::clearScripts() {
    std::lock_guard<std::mutex> guard(lock_);
    scripts_.clear();
}

std::vector<Call> FakePortal::calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

// Filters a snapshot; the lock is taken once, inside calls().
std::vector<Call> FakePortal::calls(const std::string& method) const {
    std::vector<Call> out;
    for (auto& c : calls())
        if (c.method == method) out.push_back(c);
    return out;
}

void FakePortal::clearCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

// Polls every 5 ms. The final check after the deadline still counts a call that arrived during the
// last sleep.
bool FakePortal::waitForCalls(std::size_t n, double seconds) const {
    auto until = testsupport::waitDeadline(seconds);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (calls_.size() >= n) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> guard(lock_);
    return calls_.size() >= n;
}

testhttp::Response FakePortal::answer(const testhttp::RecordedRequest& request) {
    Call call;
    call.path = request.path();
    call.body = request.body;
    call.request = request;
    Envelope envelope = readEnvelope(request.body);
    call.envelope = envelope.ok;
    call.method = envelope.method;
    call.params = envelope.params;
    call.id = envelope.id;
    call.idIsNumber = envelope.idIsNumber;
    Script chosen;
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
        // The path-specific key is tried first, and `chosen` is only set while empty, so it wins.
        // For a call on /a with scripts "/a m" and " m", "/a m" runs.
        for (const std::string& key : {call.path + " " + call.method, " " + call.method})
            for (auto& [k, s] : scripts_)
                if (!chosen && k == key) chosen = s;
    }
    // The script runs outside the lock, so it may call calls() or script() itself. An unscripted
    // call gets {"result": null, "id": <id>}.
    Reply reply = chosen ? chosen(call) : Reply::result(Value());
    // A result reply keeps the script's status, headers and delay, and only its body is replaced.
    if (reply.resultValue) {
        testhttp::Response r = reply.response;
        r.body = resultBody(*reply.resultValue, call.id);
        if (!r.hasHeader("Content-Type")) r.header("Content-Type", "application/json;charset=UTF-8");
        return r;
    }
    return reply.response;
}

}  // namespace fakeportal
