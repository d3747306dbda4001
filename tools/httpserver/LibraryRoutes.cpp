/*
 * Adds test-server routes and the helpers behind them. Cache routes answer with fixed validators
 * and caching headers while counting hits. A form echo parses URL-encoded or multipart bodies
 * strictly and reports what it read. Download routes give a generated body or an unanswered close.
 * Proxy auto-config scripts include some that never finish or are very large. The cache routes
 * share one HitCounter, which the caller gets back to check how often each path was reached.
 */
#include "tools/httpserver/LibraryRoutes.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace testhttp {

void HitCounter::hit(const std::string& path) {
    std::lock_guard<std::mutex> l(mu_);
    // Counts per exact path, under the mutex.
    ++hits_[path];
}

int HitCounter::hits(const std::string& path) const {
    std::lock_guard<std::mutex> l(mu_);
    // A path never hit reads 0 without adding an entry.
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

void HitCounter::clear() {
    std::lock_guard<std::mutex> l(mu_);
    hits_.clear();
}

// ------------------------------------------------------------------------------ cache routes

namespace {
// Fixed validators: a request that sends back either one exactly gets 304.
const char* kETag = "\"v1\"";
const char* kLastModified = "Mon, 07 Dec 2026 08:00:00 GMT";
}  // namespace

const std::vector<CacheRoute>& cacheRoutes() {
    static const std::vector<CacheRoute> routes{
        {"/cache/max-age", {{"Cache-Control", "max-age=60"}}},
        {"/cache/no-store", {{"Cache-Control", "no-store"}}},
        {"/cache/private-no-store", {{"Cache-Control", "private, no-store"}}},
        {"/cache/no-cache", {{"Cache-Control", "no-cache"}}},
        {"/cache/no-cache-max-age", {{"Cache-Control", "no-cache, max-age=3600"}}},
        {"/cache/private-no-cache", {{"Cache-Control", "private, no-cache"}}},
        {"/cache/expires-ahead", {{"Expires", "Fri, 01 Jan 2100 00:00:00 GMT"}}},
        {"/cache/expires-past", {{"Expires", "Thu, 01 Jan 2015 00:00:00 GMT"}}},
        {"/cache/pragma-no-cache", {{"Pragma", "no-cache"}}},
        {"/cache/none", {}},
    };
    return routes;
}

std::shared_ptr<HitCounter> addCacheRoutes(TestHTTPServer& server) {
    auto counter = std::make_shared<HitCounter>();
    for (const auto& route : cacheRoutes()) {
        // route is captured by value, so each handler keeps its own path and headers.
        server.route(route.path, [counter, route](const RecordedRequest& req) {
            // Counted before answering, so conditional requests that get 304 count too.
            counter->hit(route.path);
            Response r;
            // Exact string match only: a list of tags or any other date in If-Modified-Since gives
            // 200.
            if (req.header("If-None-Match") == kETag || req.header("If-Modified-Since") == kLastModified) {
                r.status = 304;
            } else {
                r = Response::text(200, "body of " + route.path);
            }
            // Validators and the route's own headers go on 304 and 200 alike.
            r.header("Etag", kETag).header("Last-Modified", kLastModified);
            for (auto& [name, value] : route.headers) r.header(name, value);
            return r;
        });
    }
    server.route("/cache/not-found", [counter](const RecordedRequest&) {
        counter->hit("/cache/not-found");
        return Response::text(404, "no such page");
    });
    server.route("/cache/found", [counter](const RecordedRequest&) {
        counter->hit("/cache/found");
        // Both routes share the counter, so a client following this redirect raises the hits of
        // both paths.
        return Response::redirect(302, "/cache/max-age");
    });
    return counter;
}

// ------------------------------------------------------------------------------ form echo

namespace {

// '+' becomes a space and %XX one byte; a '%' without two hex digits after it fails, so "a%2" is
// refused and "a%2Bb" gives "a+b".
std::optional<std::string> percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || !std::isxdigit((unsigned char)s[i + 1]) || !std::isxdigit((unsigned char)s[i + 2]))
                return std::nullopt;
            out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// The URL-encoded form: pairs separated by '&', each "name=value", only unreserved characters and
// escapes; anything else is refused.
std::optional<std::string> echoURLEncoded(const std::string& body, std::string* why) {
    std::string out;
    // An empty body is a valid empty form and echoes as empty text.
    if (body.empty()) return out;
    std::size_t start = 0;
    while (true) {
        auto amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto eq = pair.find('=');
        // A trailing or doubled '&' leaves an empty pair, refused here; "=x" is refused for having
        // no name.
        if (eq == std::string::npos || eq == 0) {
            *why = "field without a name or '=': " + pair;
            return std::nullopt;
        }
        // Checked before decoding, so escapes such as %26 can carry characters not allowed raw.
        for (char c : pair) {
            bool ok = std::isalnum((unsigned char)c) || std::string_view("-._~%=+").find(c) != std::string_view::npos;
            if (!ok) {
                *why = std::string("unescaped character '") + c + "'";
                return std::nullopt;
            }
        }
        // Only the first '=' splits; later ones stay in the value, so "a=1&b=x%3Dy" echoes "value
        // a=1" and "value b=x=y".
        auto name = percentDecode(pair.substr(0, eq)), value = percentDecode(pair.substr(eq + 1));
        if (!name || !value) {
            *why = "bad escape in " + pair;
            return std::nullopt;
        }
        out += "value " + *name + "=" + *value + "\n";
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// One quoted parameter of a Content-Disposition line: name="..." (no quote inside).
std::optional<std::string> quotedParameter(const std::string& line, const std::string& name) {
    // The leading "; " keeps "name" from matching inside "; filename=".
    std::string key = "; " + name + "=\"";
    auto p = line.find(key);
    if (p == std::string::npos) return std::nullopt;
    p += key.size();
    auto end = line.find('"', p);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(p, end - p);
}

std::optional<std::string> echoMultipart(const std::string& contentType, const std::string& body, std::string* why) {
    // The boundary is everything after "boundary=" to the end of the type, so quotes or later
    // parameters become part of it.
    auto b = contentType.find("boundary=");
    if (b == std::string::npos) {
        *why = "no boundary";
        return std::nullopt;
    }
    std::string boundary = contentType.substr(b + 9);
    std::string open = "--" + boundary + "\r\n", separator = "\r\n--" + boundary + "\r\n",
                close = "\r\n--" + boundary + "--\r\n";
    // The body must begin with "--B" CRLF and end with CRLF "--B--" CRLF; the size check keeps the
    // compare from running past the front.
    if (body.rfind(open, 0) != 0 || body.size() < open.size() + close.size() ||
        body.compare(body.size() - close.size(), close.size(), close) != 0) {
        *why = "body does not open and close with the boundary";
        return std::nullopt;
    }
    std::string inner = body.substr(open.size(), body.size() - open.size() - close.size());
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        // Splitting on CRLF "--B" CRLF leaves each part as header lines, blank line and content;
        // an empty inner section yields one empty part, refused below.
        auto p = inner.find(separator, start);
        parts.push_back(inner.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + separator.size();
    }
    std::string out;
    for (auto& part : parts) {
        auto headEnd = part.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            *why = "part without a blank line";
            return std::nullopt;
        }
        std::string head = part.substr(0, headEnd), content = part.substr(headEnd + 4);
        std::vector<std::string> lines;
        for (std::size_t s = 0;;) {
            auto e = head.find("\r\n", s);
            lines.push_back(head.substr(s, e == std::string::npos ? std::string::npos : e - s));
            if (e == std::string::npos) break;
            s = e + 2;
        }
        const std::string prefix = "Content-Disposition: form-data";
        // lines always holds at least one entry, so lines[0] exists even for an empty head.
        if (lines[0].rfind(prefix, 0) != 0) {
            *why = "part without Content-Disposition: " + lines[0];
            return std::nullopt;
        }
        auto name = quotedParameter(lines[0], "name");
        auto fileName = quotedParameter(lines[0], "filename");
        // Exactly the parameters expected, nothing after the last quote.
        std::string expected = prefix + "; name=\"" + name.value_or("") + "\"" +
                               (fileName ? "; filename=\"" + *fileName + "\"" : "");
        // Rebuilding the line and comparing rejects other parameters, another order, other spacing
        // or text after the last quote.
        if (!name || lines[0] != expected) {
            *why = "malformed Content-Disposition: " + lines[0];
            return std::nullopt;
        }
        if (fileName) {
            if (lines.size() != 2 || lines[1].rfind("Content-Type: ", 0) != 0) {
                *why = "file part needs exactly one Content-Type line";
                return std::nullopt;
            }
            // substr(14) skips "Content-Type: "; a text file part gives, say, "file doc a.txt
            // text/plain hello".
            out += "file " + *name + " " + *fileName + " " + lines[1].substr(14) + " " + content + "\n";
        } else {
            if (lines.size() != 1) {
                *why = "value part with extra header lines";
                return std::nullopt;
            }
            out += "value " + *name + "=" + content + "\n";
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> formEcho(const std::string& type, const std::string& body, std::string* why) {
    // Chosen by prefix, so parameters after the type, such as the boundary, are allowed.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) return echoURLEncoded(body, why);
    if (type.rfind("multipart/form-data", 0) == 0) return echoMultipart(type, body, why);
    *why = "unexpected Content-Type: " + type;
    return std::nullopt;
}

void addFormEchoRoute(TestHTTPServer& server) {
    server.route("/form/echo", [](const RecordedRequest& req) {
        std::string why;
        auto echo = formEcho(req.header("Content-Type").value_or(""), req.body, &why);
        // The reason becomes the 400 body, so a test can read why a form was refused.
        if (!echo) return Response::text(400, why);
        return Response::text(200, *echo);
    });
    server.route("/form/raw", [](const RecordedRequest& req) {
        // Echoes the type, a blank line and the body unchanged.
        return Response::text(200, req.header("Content-Type").value_or("") + "\n\n" + req.body);
    });
}

// ------------------------------------------------------------------------------ downloads

void addDownloadRoutes(TestHTTPServer& server) {
    server.route("/download", [](const RecordedRequest& req) {
        std::string q = req.query();
        // Only a query beginning with "bytes=" sets the size, and strtoull stops at the first
        // non-digit: "bytes=12&x=1" gives "012345678901", any other query an empty body.
        std::size_t n = q.rfind("bytes=", 0) == 0 ? std::strtoull(q.c_str() + 6, nullptr, 10) : 0;
        std::string body(n, '0');
        for (std::size_t i = 0; i < n; ++i) body[i] = char('0' + i % 10);
        return Response::text(200, std::move(body), "application/octet-stream");
    });
    Response fail;
    // Built once and registered as a fixed response whose closeWithoutAnswer flag is set.
    fail.closeWithoutAnswer = true;
    server.route("/fail", fail);
}

// ------------------------------------------------------------------------------ proxy scripts

std::string proxyScript(int proxyPort) {
    // Lists the proxy first and DIRECT after it.
    return "function FindProxyForURL(url, host) {\n  return \"PROXY 127.0.0.1:" + std::to_string(proxyPort) +
           "; DIRECT\";\n}\n";
}

void addPACRoutes(TestHTTPServer& server, int proxyPort) {
    const std::string type = "application/x-ns-proxy-autoconfig";
    // Each script is served as text with the proxy auto-config type.
    auto script = [type](std::string body) {
        Response r = Response::text(200, std::move(body), type);
        return r;
    };
    server.route("/pac/proxy.pac", script(proxyScript(proxyPort)));
    // The same script behind a comment holding bytes outside ASCII.
    server.route("/pac/latin1.pac", script("// caf\xE9 \xA9 proxy\n" + proxyScript(proxyPort)));
    // A SOCKS entry at port 1 comes before the working proxy.
    server.route("/pac/socks-first.pac",
                 script("function FindProxyForURL(url, host) { return \"SOCKS 127.0.0.1:1; PROXY 127.0.0.1:" +
                        std::to_string(proxyPort) + "\"; }\n"));
    // The function never returns; the next one keeps growing an array without end.
    server.route("/pac/loop.pac", script("function FindProxyForURL(url, host) { while (true) {} }\n"));
    server.route("/pac/alloc.pac", script("function FindProxyForURL(url, host) {\n"
                                          "  var a = []; while (true) a.push(new Array(1000).join('x') + a.length);\n}\n"));
    // More than 2 MiB of comment before the script.
    server.route("/pac/huge.pac", script("// " + std::string(2 * 1024 * 1024, 'x') + "\n" + proxyScript(proxyPort)));
    // One megabyte of spaces in sharedBody, chunked framing, with `pieces` {8} and `pieceDelay`
    // 0.05 passed to the server.
    Response trickle = Response::text(200, "", type);
    trickle.sharedBody = std::make_shared<const std::string>(1024 * 1024, ' ');
    trickle.framing = Response::Framing::Chunked;
    trickle.pieces = {8};
    trickle.pieceDelay = 0.05;
    server.route("/pac/trickle.pac", trickle);
}

}  // namespace testhttp
