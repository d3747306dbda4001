// The request library against libcurl's easy API on the local test server:
//   1,000 sequential small GETs over one kept-alive connection, and one 100 MB download.
// Each figure is the best of several rounds, the contenders taking turns, so that other load on
// the machine does not decide the comparison.
//
//   bench/http/run.sh [small|download]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "bench/http/BenchTiming.h"
#include "platform/foundation/RunLoop.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRequests = 1000;
constexpr int kSmallRounds = 9;   // short rounds: more of them, so that a busy machine decides less
constexpr int kDownloadRounds = 3;
constexpr std::size_t kBig = 100u * 1024 * 1024;

// One request started synchronously on this thread, like the easy API's perform.
bool oursSync(const std::string& url) {
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    r->startSynchronous();
    return !r->error();
}

// One request through the shared queue and the network thread, reported on the main thread like
// the application's own requests.
bool oursAsync(const std::string& url, std::size_t* size = nullptr) {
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

struct Curl {
    CURL* handle = curl_easy_init();   // one handle: its connection is kept
    std::string body;
    ~Curl() { curl_easy_cleanup(handle); }
    bool get(const std::string& url) {
        std::string().swap(body);   // a fresh body per response, as each request has its own
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        return curl_easy_perform(handle) == CURLE_OK;
    }
};

using bench::Best;
using bench::timed;

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string only = argc > 1 ? argv[1] : "";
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
    const std::string small = server.url("/small"), large = server.url("/big");
    Curl curl;
    // Warm-up: threads, and the first connection of each client.
    oursSync(small);
    oursAsync(small);
    curl.get(small);

    int status = 0;
    if (only != "download") {
        Best sync, async, easy;
        server.clearLog();
        for (int round = 0; round < kSmallRounds; ++round) {
            sync.add(timed(kRequests, [&] { return oursSync(small); }));
            async.add(timed(kRequests, [&] { return oursAsync(small); }));
            easy.add(timed(kRequests, [&] { return curl.get(small); }));
        }
        if (sync.failed || async.failed || easy.failed) {
            std::fprintf(stderr, "a small request failed\n");
            return 1;
        }
        std::printf("%d sequential small GETs on kept-alive connections (best of %d rounds):\n", kRequests, kSmallRounds);
        std::printf("  HXHTTPRequest, synchronous            %7.3f s\n", sync.seconds);
        std::printf("  HXHTTPRequest, queue + network thread %7.3f s\n", async.seconds);
        std::printf("  libcurl easy API                      %7.3f s\n", easy.seconds);
        std::printf("  new connections during the rounds: %d\n", server.connectionCount());
        std::printf("  time ratio, synchronous  %5.2f  (goal: at most 1.5)\n", sync.seconds / easy.seconds);
        std::printf("  time ratio, asynchronous %5.2f\n", async.seconds / easy.seconds);
        if (sync.seconds / easy.seconds > 1.5) status = 2;
    }
    if (only != "small") {
        Best ours, easy;
        for (int round = 0; round < kDownloadRounds; ++round) {
            ours.add(timed(1, [&] {
                std::size_t got = 0;
                return oursAsync(large, &got) && got == kBig;
            }));
            easy.add(timed(1, [&] { return curl.get(large) && curl.body.size() == kBig; }));
        }
        if (ours.failed || easy.failed) {
            std::fprintf(stderr, "a download failed\n");
            return 1;
        }
        double mb = double(kBig) / (1024 * 1024);
        std::printf("100 MB download (best of %d rounds):\n", kDownloadRounds);
        std::printf("  HXHTTPRequest    %7.1f MB/s (%.3f s)\n", mb / ours.seconds, ours.seconds);
        std::printf("  libcurl easy API %7.1f MB/s (%.3f s)\n", mb / easy.seconds, easy.seconds);
        std::printf("  throughput ratio %5.2f  (goal: at least 0.80)\n", easy.seconds / ours.seconds);
        if (easy.seconds / ours.seconds < 0.8) status = 2;
    }
    server.stop();
    return status;
}
