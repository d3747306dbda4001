#pragma once
// What the services of the demo portal see and give: one request, one reply, and the routes
// they register by host name.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace demoportal {

// One request as a service sees it.
struct Request {
    std::string host;                                      // the host name of the route that took it
    std::string httpMethod;                                // "GET", "POST"
    std::string path;                                      // decoded, without the query
    std::multimap<std::string, std::string> query;         // decoded query parameters
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The parts of a multipart form body (the body stays as it came).
    struct Part { std::string name, filename, contentType, content; };
    std::vector<Part> parts;
    std::string remoteAddress;
    // The JSON-RPC envelope, when the body is one.
    bool envelope = false;
    std::string method;
    Value params;                                          // the first parameter dictionary (null when none)
    Value id;
    // Set by a route's identify step: the picture file a picture request is about.
    std::string picture;
    // A named document variant chosen by a fault ("" when none).
    std::string variant;

    std::string queryValue(const std::string& key) const;  // "" when absent
    std::string headerValue(const std::string& name) const;   // the first with that name, any case; "" when absent
};

// One reply. The body's "{{BASE}}" placeholders become the portal's base address when it is sent.
struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string note;                                      // added to the request's record line
    std::vector<std::pair<std::string, std::string>> headers;   // further response headers ("Location")
    double delay = 0;                                      // seconds before the headers go out (cut at stop)

    static Reply text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Reply json(const Value& value, int status = 200);
};

// A route: an exact path, or a prefix when the path ends with "*".
struct Route {
    std::string host;
    std::string path;
    std::function<Reply(Request&)> answer;
    std::function<void(Request&)> identify = {};           // optional: fills Request::picture
};

// A JSON-RPC method: the "result" for the parameters; may add a note to the record. A method
// refuses a call by throwing MethodError: the reply is then {"error": {"message": ...}, "id": ...}.
struct MethodError {
    std::string message;
};
using Method = std::function<Value(const Request&, std::string& note)>;

class Services {
public:
    virtual ~Services() = default;
    virtual void addRoute(Route route) = 0;
    // A JSON-RPC service path of a host, with its methods; unknown methods answer a null result.
    virtual void addMethods(const std::string& host, const std::string& path,
                            std::map<std::string, Method> methods) = 0;
    virtual std::string baseURL() const = 0;
    // A listener of its own for a host, on another loopback address (plain or https), which
    // takes only that host's routes. `alsoPlays` names further settings it answers for.
    virtual void addListener(const std::string& host, const std::string& address, bool https,
                             std::vector<std::string> alsoPlays = {}) = 0;
    // The base address of a host's own listener ("" before start or for other hosts).
    virtual std::string listenerURL(const std::string& host) const = 0;
};

// Reading helpers shared by the services.
std::string textParam(const Value& params, const char* key);  // a text or number parameter as text
// An array's elements; an empty list for any other value.
const ValueArray& arrayOf(const Value& value);
// Standard Base64 with "=" padding; decoding is strict (nullopt for any other text).
std::optional<std::string> base64Decode(const std::string& text);
std::string base64Encode(const std::string& bytes);
// That many random bytes as lower-case hexadecimal digits.
std::string randomHex(int bytes);
// "%XX" escapes replaced by their bytes (malformed escapes stay as they are).
std::string percentDecode(const std::string& text);
// The "application/x-www-form-urlencoded" pairs of a body (or a query), in order.
std::vector<std::pair<std::string, std::string>> formPairs(const std::string& body);
// The parts of a multipart body with that boundary, read leniently: LF or CRLF line ends,
// `name="x"` or `name = "x"`; parts without a name are skipped.
std::vector<Request::Part> multipartParts(const std::string& body, const std::string& boundary);

}  // namespace demoportal
