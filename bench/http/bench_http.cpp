// The request library against libcurl's easy API on the local test server:
//   1,000 sequential small GETs over one kept-alive connection, and one 100 MB download.
// Build with -DLANYU_BENCH=ON and run build-<name>/bench/http/bench_http.
#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/RunLoop.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double since(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

// One request started synchronously on this thread, like the easy API's perform.
bool runOursSync(const std::string& url) {
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    r->startSynchronous();
    return !r->error();
}

// One request through the shared queue, reported on the main thread like the application's.
bool runOurs(const std::string& url, std::size_t* size) {
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    bool done = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    while (!done && SteadyClock::now() < deadline) RunLoop::main().runInMode(kDefaultRunLoopMode, 0.05, true);
    if (!done || r->error()) return false;
    if (size) *size = std::size_t(r->totalBytesRead());   // read without copying the body out
    return true;
}

std::size_t appendBody(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

bool runCurl(CURL* curl, const std::string& url, std::string& body) {
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    return curl_easy_perform(curl) == CURLE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";   // "small" or "download" runs one part
    std::signal(SIGPIPE, SIG_IGN);
    const int kRequests = 1000;
    const std::size_t kBig = 100u * 1024 * 1024;
    testhttp::TestHTTPServer server;
    server.route("/small", testhttp::Response::text(200, std::string(100, 's'), "text/plain"));
    testhttp::Response big;
    big.sharedBody = std::make_shared<const std::string>(kBig, 'b');
    big.header("Content-Type", "application/octet-stream");
    server.route("/big", big);
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the local server\n");
        return 1;
    }
    HXHTTPRequest::sharedQueue()->setMaxConcurrentOperationCount(5);
    bool ok = true;

    // Warm-up (threads, first connection) for both sides.
    runOurs(server.url("/small"), nullptr);
    CURL* curl = curl_easy_init();
    std::string body;
    runCurl(curl, server.url("/small"), body);

    double oursSmall = 0, curlSmall = 1, oursBig = 1, curlBig = 1;
    int oursConnections = 0, curlConnections = 0, oursSyncConnections = 0;
    double oursSyncSmall = 0;
    SteadyClock::time_point t;
    if (only != "download") {
    server.clearLog();
    t = SteadyClock::now();
    for (int i = 0; i < kRequests; ++i)
        if (!runOurs(server.url("/small"), nullptr)) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 1;
        }
    oursSmall = since(t);
    oursConnections = server.connectionCount();

    runOursSync(server.url("/small"));
    server.clearLog();
    t = SteadyClock::now();
    for (int i = 0; i < kRequests; ++i)
        if (!runOursSync(server.url("/small"))) {
            std::fprintf(stderr, "synchronous request %d failed\n", i);
            return 1;
        }
    oursSyncSmall = since(t);
    oursSyncConnections = server.connectionCount();

    server.clearLog();
    t = SteadyClock::now();
    for (int i = 0; i < kRequests; ++i)
        if (!runCurl(curl, server.url("/small"), body)) {  // one handle: its connection is kept
            std::fprintf(stderr, "curl request %d failed\n", i);
            return 1;
        }
    curlSmall = since(t);
    curlConnections = server.connectionCount();
    }
    if (only != "small") {
    std::size_t got = 0;
    t = SteadyClock::now();
    ok = runOurs(server.url("/big"), &got);
    oursBig = since(t);
    if (!ok || got != kBig) {
        std::fprintf(stderr, "download failed (%zu bytes)\n", got);
        return 1;
    }
    t = SteadyClock::now();
    ok = runCurl(curl, server.url("/big"), body);
    curlBig = since(t);
    if (!ok || body.size() != kBig) {
        std::fprintf(stderr, "curl download failed\n");
        return 1;
    }
    }
    curl_easy_cleanup(curl);
    (void)ok;

    double mb = double(kBig) / (1024 * 1024);
    if (only != "download") {
    std::printf("%d sequential small GETs (kept-alive):\n", kRequests);
    std::printf("  HXHTTPRequest, synchronous            %8.3f s  (%d new connections)\n", oursSyncSmall, oursSyncConnections);
    std::printf("  HXHTTPRequest, queue + network thread %8.3f s  (%d new connections)\n", oursSmall, oursConnections);
    std::printf("  libcurl easy API                      %8.3f s  (%d new connections)\n", curlSmall, curlConnections);
    std::printf("  time ratio, synchronous    %6.2f  (goal: at most 1.5)\n", oursSyncSmall / curlSmall);
    std::printf("  time ratio, asynchronous   %6.2f\n", oursSmall / curlSmall);
    }
    if (only != "small") {
    std::printf("100 MB download:\n");
    std::printf("  HXHTTPRequest %8.1f MB/s (%.3f s)\n", mb / oursBig, oursBig);
    std::printf("  libcurl       %8.1f MB/s (%.3f s)\n", mb / curlBig, curlBig);
    std::printf("  throughput ratio %5.2f    (goal: at least 0.80)\n", curlBig / oursBig);
    }
    server.stop();
    return 0;
}
