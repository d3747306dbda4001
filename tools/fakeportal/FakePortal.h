#pragma once
// The portal's JSON-RPC services played on 127.0.0.1 for tests and the demo.
//
// Every POST to a service path is read as the JSON-RPC envelope {"method", "params", "id"} and
// recorded; the answer is what a script gives for that method (on that path, or on any path),
// else {"result": null, "id": <id>}.
//
//   fakeportal::FakePortal portal;
//   portal.script("getAqi", fakeportal::Reply::result(Value::dictionary({{"aqi", 42}})));
//   ASSERT_TRUE(portal.start());
//   std::string url = portal.url("/news/service/iphone/jsonrpc");
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace fakeportal {

// One call as the portal received it.
struct Call {
    std::string path;                 // the service path, e.g. "/comment/service/jsonrpc"
    std::string body;                 // the raw request body
    bool envelope = false;            // the body is a JSON object with a string "method"
    std::string method;               // "" unless envelope
    Value params;                     // as sent (null when missing)
    Value id;                         // as sent (null when missing)
    bool idIsNumber = false;          // "id" was a JSON number, not text
    testhttp::RecordedRequest request;
};

// A scripted answer.
struct Reply {
    testhttp::Response response;

    // {"result": result, "id": <the call's id>} with status 200.
    static Reply result(Value result);
    // Any JSON value as the whole body (an array, the literal null, an object ...), with a status.
    static Reply json(const Value& body, int status = 200);
    // Bytes as they are (malformed text, bytes that are not UTF-8, an empty body).
    static Reply raw(std::string body, int status = 200, std::string contentType = "application/json");
    // The same reply after `seconds`.
    Reply& delayed(double seconds);
    // Never answers (the client's timeout decides).
    static Reply silent();

    // For result replies the id is filled in per call.
    std::optional<Value> resultValue;
};

using Script = std::function<Reply(const Call&)>;

class FakePortal {
public:
    FakePortal();
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool start(int port = 0);
    void stop();
    std::string baseURL() const;                    // "http://127.0.0.1:<port>"
    std::string url(const std::string& path) const;

    // Replies for a method on any path, or on one path (which wins). Later scripts replace earlier ones.
    void script(const std::string& method, Reply reply);
    void script(const std::string& method, Script script);
    void script(const std::string& path, const std::string& method, Reply reply);
    void script(const std::string& path, const std::string& method, Script script);
    void clearScripts();

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& method) const;
    void clearCalls();
    // Waits until at least n calls have arrived, for a step of about `seconds`: the limit is a
    // generous multiple of it, scaled for a loaded machine and the build (testsupport::waitLimit).
    bool waitForCalls(std::size_t n, double seconds) const;

    testhttp::TestHTTPServer& server() { return *server_; }

private:
    testhttp::Response answer(const testhttp::RecordedRequest& request);

    std::unique_ptr<testhttp::TestHTTPServer> server_;
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, Script>> scripts_;   // key "path method" or " method"
    std::vector<Call> calls_;
};

// JSON and the JSON-RPC envelope, shared with the demo portal and tests.
// The JSON text as a value; nullopt when it is not JSON.
std::optional<Value> parseJSON(const std::string& text);
std::string writeJSON(const Value& value);

// A request body read as {"method", "params", "id"}; ok is false unless it is a JSON object with
// a string "method".
struct Envelope {
    bool ok = false;
    std::string method;
    Value params;            // as sent (null when missing)
    Value id;                // as sent (null when missing)
    bool idIsNumber = false;
};
Envelope readEnvelope(const std::string& body);
// The reply body {"result": result, "id": id}.
std::string resultBody(const Value& result, const Value& id);

}  // namespace fakeportal
