// The request library's download cache and form bodies:
//   cache: 1,000 synchronous requests answered from the download cache (policy 16) against 1,000
//          fresh ones to the local server on a kept-alive connection, for 100 KB (goal: at most
//          half the time) and 1 KB bodies (for information);
//   form:  a 1,000-field form body, URL-encoded and multipart, against a plain std::string build
//          of the same bytes (goals: at most 6x and 4x), and 10,000 fields against 1,000 (at most
//          12x the time).
// Each figure is the best of several rounds, the contenders taking turns.
//
//   bench/http/run.sh [cache|form]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "HXHTTPRequest/HXDownloadCache.h"
#include "HXHTTPRequest/HXFormDataRequest.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "bench/http/BenchTiming.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {


constexpr int kRequests = 1000;
const int kCacheRounds = benchRounds(5);
const int kFormRounds = benchRounds(9);
constexpr int kBuildsPerRound = 10;

using bench::Best;

// Seconds for fn; a negative result when it failed.
double timed(const std::function<bool()>& fn) { return bench::timed(1, fn); }

bool fetch(const std::string& url, const std::shared_ptr<HXDownloadCache>& cache, std::size_t size) {
    auto r = cache ? HXHTTPRequest::requestWithURL(NSURL::URLWithString(url), cache, HXOnlyLoadIfNotCachedCachePolicy)
                   : HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    r->startSynchronous();
    if (r->error() || (cache && !r->didUseCachedResponse())) return false;
    auto body = r->responseData();
    return body && body->size() == size;
}

int benchCache(testhttp::TestHTTPServer& server) {
    auto folder = std::filesystem::temp_directory_path() / ("lanyu-bench-cache-" + std::to_string(::getpid()));
    auto cache = std::make_shared<HXDownloadCache>();
    cache->setStoragePath(folder.string());
    int status = 0;
    std::printf("%d synchronous requests, download cache (policy 16) against fresh ones (best of %d rounds):\n",
                kRequests, kCacheRounds);
    for (std::size_t size : {std::size_t(100 * 1024), std::size_t(1024)}) {
        std::string path = "/body-" + std::to_string(size);
        server.route(path, testhttp::Response::text(200, std::string(size, 'c'), "application/octet-stream"));
        std::string url = server.url(path);
        // Warm-up: the connection, and the stored answer.
        if (!fetch(url, nullptr, size) || !HXHTTPRequest::requestWithURL(NSURL::URLWithString(url), cache)) return 1;
        auto store = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url), cache, HXOnlyLoadIfNotCachedCachePolicy);
        store->startSynchronous();
        if (store->error()) return 1;
        int connections = server.connectionCount();
        Best fresh, cached;
        for (int round = 0; round < kCacheRounds; ++round) {
            fresh.add(timed([&] {
                for (int i = 0; i < kRequests; ++i)
                    if (!fetch(url, nullptr, size)) return false;
                return true;
            }));
            cached.add(timed([&] {
                for (int i = 0; i < kRequests; ++i)
                    if (!fetch(url, cache, size)) return false;
                return true;
            }));
        }
        if (fresh.failed || cached.failed) {
            std::fprintf(stderr, "a request failed\n");
            return 1;
        }
        double ratio = cached.seconds / fresh.seconds;
        std::printf("  %6zu bytes: fresh %7.3f s, from the cache %7.3f s, ratio %5.2f%s\n", size, fresh.seconds,
                    cached.seconds, ratio, size > 1024 ? "  (goal: at most 0.5)" : "  (for information)");
        std::printf("                new connections during the rounds: %d\n", server.connectionCount() - connections);
        if (size > 1024 && ratio > 0.5) status = 2;
    }
    std::filesystem::remove_all(folder);
    return status;
}

// ------------------------------------------------------------------------------ form bodies

std::string fieldValue(int i) { return "value " + std::to_string(i) + " & 岚屿=ok"; }

// The URL-encoded body written by hand: the same escaping rules, one string.
std::string plainURLEncoded(int fields) {
    static const char* hex = "0123456789ABCDEF";
    auto escape = [](std::string& out, const std::string& s) {
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
                out += char(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    };
    std::string out;
    for (int i = 0; i < fields; ++i) {
        escape(out, "field" + std::to_string(i));
        out += '=';
        escape(out, fieldValue(i));
        if (i + 1 < fields) out += '&';
    }
    return out;
}

// The multipart body written by hand with a given boundary.
std::string plainMultipart(int fields, const std::string& boundary) {
    std::string out = "--" + boundary + "\r\n";
    for (int i = 0; i < fields; ++i) {
        out += "Content-Disposition: form-data; name=\"field" + std::to_string(i) + "\"\r\n\r\n" + fieldValue(i);
        if (i + 1 < fields) out += "\r\n--" + boundary + "\r\n";
    }
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

std::vector<std::shared_ptr<HXFormDataRequest>> forms(int count, int fields, int format) {
    std::vector<std::shared_ptr<HXFormDataRequest>> list;
    for (int k = 0; k < count; ++k) {
        auto r = HXFormDataRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1/form"));
        r->setPostFormat(format);
        for (int i = 0; i < fields; ++i) r->addPostValue(Value(fieldValue(i)), "field" + std::to_string(i));
        list.push_back(r);
    }
    return list;
}

// Best seconds for one build of a form body of `fields` fields; checks the bytes against the plain build.
double formBuild(int fields, int format, double* plainSeconds) {
    Best ours, plain;
    std::string expected;
    for (int round = 0; round < kFormRounds; ++round) {
        // Each form is filled just before its build, as a caller fills one; only the builds are timed.
        double total = 0;
        std::shared_ptr<HXFormDataRequest> last;
        for (int k = 0; k < kBuildsPerRound; ++k) {
            last = forms(1, fields, format).front();
            total += timed([&] {
                last->buildPostBody();
                return true;
            });
        }
        ours.add(total);
        auto body = last->postBody().value_or(Bytes());
        std::string boundary;
        if (format != HXURLEncodedPostFormat) {
            std::string type = last->requestHeaders().get("Content-Type")->stringValue();
            boundary = type.substr(type.find("boundary=") + 9);
        }
        std::string built;
        plain.add(timed([&] {
            for (int k = 0; k < kBuildsPerRound; ++k)
                built = format == HXURLEncodedPostFormat ? plainURLEncoded(fields) : plainMultipart(fields, boundary);
            return true;
        }));
        if (std::string(body.begin(), body.end()) != built) {
            std::fprintf(stderr, "the form body differs from the plain build\n");
            return -1;
        }
    }
    if (plainSeconds) *plainSeconds = plain.seconds / kBuildsPerRound;
    return ours.seconds / kBuildsPerRound;
}

int benchForms() {
    int status = 0;
    std::printf("Form bodies, one build (best of %d rounds of %d builds):\n", kFormRounds, kBuildsPerRound);
    struct Kind { const char* name; int format; double goal; };
    for (const Kind& kind : {Kind{"URL-encoded", HXURLEncodedPostFormat, 6}, Kind{"multipart", HXMultipartFormDataPostFormat, 4}}) {
        double plain = 0;
        double ours = formBuild(1000, kind.format, &plain);
        double plain10k = 0;
        double ours10k = formBuild(10000, kind.format, &plain10k);
        if (ours < 0 || ours10k < 0) return 1;
        std::printf("  %-11s 1,000 fields %8.3f ms, plain string %8.3f ms, ratio %5.2f (goal: at most %.0f)\n", kind.name,
                    ours * 1e3, plain * 1e3, ours / plain, kind.goal);
        std::printf("  %-11s 10,000 fields %7.3f ms, %5.2fx the time of 1,000 (goal: at most 12; plain string %5.2fx)\n",
                    kind.name, ours10k * 1e3, ours10k / ours, plain10k / plain);
        if (ours / plain > kind.goal || ours10k / ours > 12) status = 2;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string only = argc > 1 ? argv[1] : "";
    int status = 0;
    if (only != "form") {
        testhttp::TestHTTPServer server;
        if (!server.start()) {
            std::fprintf(stderr, "cannot start the local server\n");
            return 1;
        }
        status = std::max(status, benchCache(server));
        server.stop();
    }
    if (only != "cache") status = std::max(status, benchForms());
    return status == 2 && benchShortRun() ? 0 : status;   // a short run holds no goal
}
