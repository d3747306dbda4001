#pragma once
// Routes of the test server for the request library's cache, form and queue tests.
//
//   testhttp::TestHTTPServer server;
//   auto hits = testhttp::addCacheRoutes(server);     // "/cache/max-age" ... with a hit count
//   testhttp::addFormEchoRoute(server);              // "/form/echo"
//   testhttp::addDownloadRoutes(server);             // "/download?bytes=<n>", "/fail"
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/httpserver/TestHTTPServer.h"

namespace testhttp {

// One cache route: its path and the caching headers of its 200 answer.
struct CacheRoute {
    std::string path;
    HeaderList headers;
};

// Answers of the cache routes that reached the server (200 and 304 alike), by path.
class HitCounter {
public:
    void hit(const std::string& path);
    int hits(const std::string& path) const;
    void clear();

private:
    mutable std::mutex mu_;
    std::map<std::string, int> hits_;
};

// The cache routes, each with the ETag "\"v1\"" and a fixed Last-Modified; a request whose
// If-None-Match or If-Modified-Since matches gets 304. The body is "body of <path>".
// Paths: "/cache/max-age" (max-age=60), "/cache/no-store", "/cache/private-no-store",
// "/cache/no-cache", "/cache/no-cache-max-age" (no-cache, max-age=3600), "/cache/private-no-cache",
// "/cache/expires-ahead", "/cache/expires-past", "/cache/pragma-no-cache", "/cache/none" (no
// caching headers), "/cache/not-found" (404), "/cache/found" (302 to /cache/max-age).
const std::vector<CacheRoute>& cacheRoutes();
std::shared_ptr<HitCounter> addCacheRoutes(TestHTTPServer& server);

// "/form/echo": parses the body strictly by its Content-Type (URL-encoded or multipart form data)
// and answers one line per field: "value <name>=<value>" or "file <name> <filename> <type> <bytes
// as text>", names and values as sent (percent escapes of the URL-encoded format undone). A body
// that does not parse gets 400 with the reason. "/form/raw" answers the Content-Type, a blank line
// and the body as received.
void addFormEchoRoute(TestHTTPServer& server);
// What "/form/echo" answers for a body of that Content-Type: one line per field ("value NAME=VALUE",
// "file NAME FILENAME TYPE CONTENT"); nullopt with the reason when the body does not parse.
std::optional<std::string> formEcho(const std::string& contentType, const std::string& body, std::string* why);

// "/download?bytes=<n>": n bytes ("0123456789" repeated), also for HEAD; "/fail": closes the
// connection without an answer.
void addDownloadRoutes(TestHTTPServer& server);

// A proxy script answering "PROXY 127.0.0.1:<proxyPort>; DIRECT" for every URL.
std::string proxyScript(int proxyPort);

// Proxy scripts, served as "application/x-ns-proxy-autoconfig" without a charset:
// "/pac/proxy.pac" (proxyScript), "/pac/latin1.pac" (the same with an ISO Latin-1 comment that is
// not UTF-8), "/pac/socks-first.pac" ("SOCKS 127.0.0.1:1; PROXY 127.0.0.1:<proxyPort>"),
// "/pac/loop.pac" (loops for ever), "/pac/alloc.pac" (allocates without end), "/pac/huge.pac"
// (2 MiB), "/pac/trickle.pac" (a few bytes at a time, never ending).
void addPACRoutes(TestHTTPServer& server, int proxyPort);

}  // namespace testhttp
