// The request library against libcurl on the local test server, on equal terms:
//   small    1,000 sequential small GETs on one kept-alive connection: the library synchronously
//            against the easy API;
//   queue    the library's shared queue (callbacks on the main thread): 100 small GETs started at
//            once against a multi loop with as many connections as the queue is wide, and 1,000
//            sequential queued GETs against the synchronous ones;
//   download one 100 MB body into memory: both sides reserve the announced length once and
//            receive in blocks of the same size.
// The server runs in a process of its own, so the CPU time measured here is the clients' alone.
// Every figure is the median of interleaved rounds (the contenders take turns, the first one
// changing from round to round), in wall time and in CPU time of this process; the goals are
// judged on CPU time, since other engineers load the machine, and the wall times are shown beside.
//
//   bench/http/run.sh [small|queue|download]
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "bench/http/BenchTiming.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/HTTPReadStream.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using bench::Rounds;

constexpr int kRequests = 1000;
constexpr int kBatch = 100;           // started at once
constexpr int kBatchesPerRound = 10;  // a round of batches is as many requests as the other rounds
constexpr int kQueueWidth = 5;        // the shared queue's width in the application
const int kSmallRounds = benchRounds(9);
const int kDownloadRounds = benchRounds(7);
constexpr std::size_t kBig = 100u * 1024 * 1024;

// ------------------------------------------------------------------ the server's process

// Forks a process serving /small, /big and /connections (how many connections it accepted) on
// 127.0.0.1; returns its base URL, or "" when it cannot start. The server stops when `lifeline`
// (the write end of a pipe kept by this process) closes.
std::string startServerProcess(pid_t* child, int* lifeline) {
    int portPipe[2], lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return "";
    pid_t pid = fork();
    if (pid < 0) return "";
    if (pid == 0) {
        close(portPipe[0]);
        close(lifePipe[1]);
        testhttp::TestHTTPServer server;
        server.route("/small", testhttp::Response::text(200, std::string(100, 's'), "text/plain"));
        testhttp::Response big;
        big.sharedBody = std::make_shared<const std::string>(kBig, 'b');
        big.header("Content-Type", "application/octet-stream");
        server.route("/big", big);
        server.route("/connections", [&server](const testhttp::RecordedRequest&) {
            return testhttp::Response::text(200, std::to_string(server.connectionCount()));
        });
        int port = server.start() ? server.port() : 0;
        (void)!write(portPipe[1], &port, sizeof port);
        close(portPipe[1]);
        char c;
        while (read(lifePipe[0], &c, 1) > 0) {
        }
        server.stop();
        _exit(0);
    }
    close(portPipe[1]);
    close(lifePipe[0]);
    int port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) port = 0;
    close(portPipe[0]);
    *child = pid;
    *lifeline = lifePipe[1];
    return port ? "http://127.0.0.1:" + std::to_string(port) : "";
}

// ------------------------------------------------------------------ the library

// A request for the benchmark: its body is held in memory, like the easy API's, and may be as
// large as the download (a body in memory is otherwise capped at 16 MB).
std::shared_ptr<HXHTTPRequest> benchRequest(const std::string& url) {
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    r->setMaxBodySize(kBig);
    return r;
}

// One request started synchronously on this thread, like the easy API's perform.
bool oursSync(const std::string& url, std::size_t* size = nullptr) {
    auto r = benchRequest(url);
    r->startSynchronous();
    if (r->error() || r->responseStatusCode() != 200) return false;
    if (size) *size = std::size_t(r->totalBytesRead());   // read without copying the body out
    return true;
}

// Runs the main run loop until `done` (bounded); false when it timed out.
bool runMainUntil(const std::function<bool()>& done) {
    auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    while (!done() && SteadyClock::now() < deadline) RunLoop::main().runInMode(kDefaultRunLoopMode, 1.0, true);
    return done();
}

// `count` requests through the shared queue, all started at once, reported on the main thread
// like the application's own requests; true when every one succeeded.
bool oursQueued(const std::string& url, int count, std::size_t* size = nullptr) {
    int left = count;
    bool ok = true;
    std::vector<std::shared_ptr<HXHTTPRequest>> requests;
    for (int i = 0; i < count; ++i) {
        auto r = benchRequest(url);
        r->setCompletionBlock([&] { --left; });
        r->setFailedBlock([&] {
            ok = false;
            --left;
        });
        requests.push_back(r);
        r->startAsynchronous();
    }
    if (!runMainUntil([&] { return left == 0; })) return false;
    for (auto& r : requests) ok = ok && r->responseStatusCode() == 200;
    if (size) *size = std::size_t(requests.front()->totalBytesRead());
    return ok;
}

// ------------------------------------------------------------------ libcurl

struct Body {
    std::string bytes;
    bool reserved = false;
    CURL* handle = nullptr;
};

// Like the library, the body's announced length is reserved once, before its first bytes.
std::size_t appendBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* body = static_cast<Body*>(user);
    if (!body->reserved) {
        body->reserved = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            body->bytes.reserve(std::size_t(length));
    }
    body->bytes.append(data, size * n);
    return size * n;
}

void prepare(CURL* handle, Body& body, const std::string& url) {
    // A body of fresh memory for every response, as each library request has its own (an
    // assignment would keep the last body's memory, already mapped, and spare the page faults).
    std::string().swap(body.bytes);
    body.reserved = false;
    body.handle = handle;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // The same receive block as the library's stream.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, long(kHTTPReadStreamReceiveSize));
}

bool succeeded(CURL* handle, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return code == CURLE_OK && status == 200;
}

struct CurlEasy {
    CURL* handle = curl_easy_init();   // one handle: its connection is kept
    Body body;
    ~CurlEasy() { curl_easy_cleanup(handle); }
    bool get(const std::string& url) {
        prepare(handle, body, url);
        return succeeded(handle, curl_easy_perform(handle));
    }
};

// A multi handle that keeps at most kQueueWidth connections; every request a fresh easy handle,
// as every library request is a fresh object.
struct CurlMulti {
    CURLM* multi = curl_multi_init();
    CurlMulti() {
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(kQueueWidth));
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kQueueWidth));
    }
    ~CurlMulti() { curl_multi_cleanup(multi); }
    bool batch(const std::string& url, int count) {
        std::vector<CURL*> handles(static_cast<std::size_t>(count));
        std::vector<Body> bodies(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            handles[i] = curl_easy_init();
            prepare(handles[i], bodies[i], url);
            curl_multi_add_handle(multi, handles[i]);
        }
        int running = count, done = 0;
        bool ok = true;
        auto deadline = SteadyClock::now() + std::chrono::seconds(120);
        while (done < count && SteadyClock::now() < deadline) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                ok = ok && succeeded(msg->easy_handle, msg->data.result);
                ++done;
            }
            if (done < count) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (CURL* h : handles) {
            curl_multi_remove_handle(multi, h);
            curl_easy_cleanup(h);
        }
        return ok && done == count;
    }
};

// ------------------------------------------------------------------ reporting

// Runs one round of each contender, in turns whose first contender changes every round.
void interleave(int rounds, const std::vector<std::function<void()>>& contenders) {
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < contenders.size(); ++i) contenders[(i + std::size_t(round)) % contenders.size()]();
}

void printRow(const char* name, const Rounds& r, double per, const char* unit) {
    std::printf("  %-44s wall %8.3f %s   CPU %8.3f %s\n", name, r.wallMedian() * per, unit, r.cpuMedian() * per, unit);
}

// Prints "ours / theirs" in CPU and wall time against a goal (at most `goal`); false when missed.
bool printRatio(const char* name, const Rounds& ours, const Rounds& theirs, double goal) {
    double cpu = ours.cpuMedian() / theirs.cpuMedian(), wall = ours.wallMedian() / theirs.wallMedian();
    bool met = cpu <= goal;
    if (goal > 0)
        std::printf("  %-44s CPU %5.2f  wall %5.2f   goal: CPU at most %.1f  %s\n", name, cpu, wall, goal,
                    met ? "met" : "MISSED");
    else
        std::printf("  %-44s CPU %5.2f  wall %5.2f\n", name, cpu, wall);
    return goal <= 0 || met;
}

int connections(CurlEasy& curl, const std::string& base) {
    return curl.get(base + "/connections") ? std::atoi(curl.body.bytes.c_str()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "small" && only != "queue" && only != "download") {
        std::fprintf(stderr, "usage: bench_http [small|queue|download]\n");
        return 1;
    }
    // Before any thread of this process starts: the server's process is a copy of this one.
    pid_t child = 0;
    int lifeline = -1;
    const std::string base = startServerProcess(&child, &lifeline);
    if (base.empty()) {
        std::fprintf(stderr, "cannot start the local server\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    HXHTTPRequest::sharedQueue()->setMaxConcurrentOperationCount(kQueueWidth);
    // The main loop waits for its calls as an application's does, instead of running dry.
    auto keepMainLoop = std::make_shared<RunLoopSource>([] {});
    RunLoop::main().addSource(keepMainLoop, kDefaultRunLoopMode);
    const std::string small = base + "/small", large = base + "/big";
    int status = 0;
    {
        CurlEasy curl;
        CurlMulti multi;
        // Warm-up: threads, and the first connections of each client.
        oursSync(small);
        oursQueued(small, kBatch);
        curl.get(small);
        multi.batch(small, kBatch);
        std::printf("HTTP benchmarks, %s at the start; medians of interleaved rounds\n", bench::loadAverage().c_str());

        if (only.empty() || only == "small" || only == "queue") {
            bool queue = only != "small";
            Rounds sync, easy, queued, batch, multiBatch;
            int before = connections(curl, base);
            std::vector<std::function<void()>> contenders = {
                [&] { sync.run(kRequests, [&] { return oursSync(small); }); },
                [&] { easy.run(kRequests, [&] { return curl.get(small); }); },
            };
            if (queue) {
                contenders.push_back([&] { queued.run(kRequests, [&] { return oursQueued(small, 1); }); });
                contenders.push_back([&] { batch.run(kBatchesPerRound, [&] { return oursQueued(small, kBatch); }); });
                contenders.push_back([&] { multiBatch.run(kBatchesPerRound, [&] { return multi.batch(small, kBatch); }); });
            }
            interleave(kSmallRounds, contenders);
            int opened = connections(curl, base) - before;   // the count is asked on a kept connection
            if (sync.failed || easy.failed || queued.failed || batch.failed || multiBatch.failed) {
                std::fprintf(stderr, "a small request failed\n");
                status = 1;
            } else {
                std::printf("%d sequential small GETs, one kept-alive connection (%d rounds):\n", kRequests, kSmallRounds);
                printRow("HXHTTPRequest, synchronous", sync, 1, "s ");
                printRow("libcurl easy API", easy, 1, "s ");
                if (!printRatio("ratio synchronous / easy", sync, easy, 1.1)) status = 2;
                if (queue) {
                    printRow("HXHTTPRequest, shared queue one at a time", queued, 1, "s ");
                    if (!printRatio("ratio queued / synchronous", queued, sync, 1.5)) status = 2;
                    printRatio("ratio queued / easy", queued, easy, 0);
                    std::printf("%d small GETs started at once, %d connections (%d batches a round):\n", kBatch,
                                kQueueWidth, kBatchesPerRound);
                    printRow("HXHTTPRequest, shared queue", batch, 1000.0 / kBatchesPerRound, "ms");
                    printRow("libcurl multi", multiBatch, 1000.0 / kBatchesPerRound, "ms");
                    if (!printRatio("ratio queue / multi", batch, multiBatch, 1.5)) status = 2;
                }
                std::printf("  new connections during the rounds (both clients): %d\n", opened);
            }
        }
        if (status != 1 && (only.empty() || only == "download")) {
            Rounds sync, queued, easy;
            interleave(kDownloadRounds, {
                [&] { sync.run(1, [&] { std::size_t got = 0; return oursSync(large, &got) && got == kBig; }); },
                [&] { queued.run(1, [&] { std::size_t got = 0; return oursQueued(large, 1, &got) && got == kBig; }); },
                [&] { easy.run(1, [&] { return curl.get(large) && curl.body.bytes.size() == kBig; }); },
            });
            if (sync.failed || queued.failed || easy.failed) {
                std::fprintf(stderr, "a download failed\n");
                status = 1;
            } else {
                double mb = double(kBig) / (1024 * 1024);
                std::printf("100 MB download into memory, length reserved, %zu KB receive blocks (%d rounds):\n",
                            kHTTPReadStreamReceiveSize / 1024, kDownloadRounds);
                auto row = [&](const char* name, const Rounds& r) {
                    std::printf("  %-30s %7.1f MB/s wall (%.3f s)   %7.1f MB per CPU second (%.3f s)\n", name,
                                mb / r.wallMedian(), r.wallMedian(), mb / r.cpuMedian(), r.cpuMedian());
                };
                row("HXHTTPRequest, synchronous", sync);
                row("HXHTTPRequest, shared queue", queued);
                row("libcurl easy API", easy);
                double cpu = easy.cpuMedian() / sync.cpuMedian(), wall = easy.wallMedian() / sync.wallMedian();
                bool met = cpu >= 1.0;
                std::printf("  throughput ratio, synchronous / easy  CPU %5.2f  wall %5.2f   goal: CPU at least 1.0  %s\n",
                            cpu, wall, met ? "met" : "MISSED");
                std::printf("  throughput ratio, queue / easy        CPU %5.2f  wall %5.2f\n",
                            easy.cpuMedian() / queued.cpuMedian(), easy.wallMedian() / queued.wallMedian());
                if (!met) status = 2;
            }
        }
        std::printf("%s at the end\n", bench::loadAverage().c_str());
    }
    close(lifeline);
    int ignored = 0;
    waitpid(child, &ignored, 0);
    curl_global_cleanup();
    return status == 2 && benchShortRun() ? 0 : status;   // a short run holds no goal
}
