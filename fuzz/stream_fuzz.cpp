// Whole responses as a server sends them, read through a connection: by the read stream alone
// (framed by Content-Length, chunked coding or the end of the connection) and by the request
// library on top of it (redirects, decompression, challenges). The input is a first byte of
// choices, then the responses to the request and to the requests it leads to, apart by "\n@@\n".
// Every stream ends or fails; a body framed by a length has that length, one ended by the close
// is all that came after the head; every request finishes or fails.
#include <chrono>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/network/HTTPReadStream.h"
#include "tools/httpserver/TestHTTPServer.h"
#include "fuzz/FuzzSupport.h"

namespace {
using testhttp::Response;

// The responses of the current input, taken in order by the connections that arrive.
std::mutex gMutex;
std::vector<std::string> gResponses;
std::size_t gNext = 0;

testhttp::TestHTTPServer& server() {
    static testhttp::TestHTTPServer* s = [] {
        testhttp::ServerOptions options;
        options.ioTimeout = 2;
        auto* made = new testhttp::TestHTTPServer(
            [](const testhttp::RecordedRequest&) {
                std::lock_guard<std::mutex> lock(gMutex);
                Response r;
                if (gNext < gResponses.size()) r.raw = gResponses[gNext++];
                else r.closeWithoutAnswer = true;
                r.close = true;
                return r;
            },
            options);
        if (!made->start()) std::abort();
        // Its threads end before the exit handlers registered earlier run.
        std::atexit([] { server().stop(); });
        return made;
    }();
    return *s;
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.02, true);
    }
    return true;
}

// Only digits, as a length the stream must keep to.
std::optional<std::size_t> plainLength(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->size() > 9 || value->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoul(*value);
}

void readStream(const std::string& raw, bool head) {
    auto message = HTTPMessage::createRequest(head ? "HEAD" : "GET", NSURL::URLWithString(server().url("/stream")),
                                              kHTTPVersion1_1);
    auto stream = HTTPReadStream::createForHTTPRequest(message);
    std::string body;
    bool ended = false, failed = false;
    stream->setClient(kCFStreamEventHasBytesAvailable | kCFStreamEventEndEncountered | kCFStreamEventErrorOccurred,
                      [&](CFStreamEventType e) {
                          if (e == kCFStreamEventHasBytesAvailable) {
                              std::uint8_t buffer[4096];
                              long n = stream->read(buffer, sizeof buffer);
                              if (n > 0) body.append(reinterpret_cast<char*>(buffer), std::size_t(n));
                          } else if (e == kCFStreamEventEndEncountered) {
                              ended = true;
                          } else {
                              failed = true;
                          }
                      });
    stream->scheduleWithRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    FUZZ_CHECK(stream->open(), "the stream does not open");
    FUZZ_CHECK(pumpUntil([&] { return ended || failed; }, 8), "the stream neither ended nor failed");
    auto response = stream->responseHeader();
    stream->close();
    FUZZ_CHECK(body.size() <= raw.size(), "more body than was sent");
    if (!ended || !response) return;
    int status = response->responseStatusCode();
    bool bodiless = head || status / 100 == 1 || status == 204 || status == 304;
    if (bodiless) {
        FUZZ_CHECK(body.empty(), "a body where none may be");
        return;
    }
    if (response->headerFieldValue("Transfer-Encoding")) return;
    if (auto length = plainLength(response->headerFieldValue("Content-Length"))) {
        FUZZ_CHECK(body.size() == *length, std::to_string(body.size()) + " body bytes for a length of " +
                                               std::to_string(*length));
        return;
    }
    if (response->headerFieldValue("Content-Length")) return;
    // Until the close: everything after the head (when the head came first, without 1xx before it).
    auto first = HTTPMessage::createEmptyResponse();
    auto used = first->appendBytes(raw);
    if (used && first->isHeaderComplete() && first->responseStatusCode() == status)
        FUZZ_CHECK(body == raw.substr(*used), "the body read until the close differs from what came after the head");
}

void request(bool post) {
    auto request = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://portal.test/news/list"));
    // Every connection, to whatever host a redirect names, goes to the server of the input.
    request->setProxyHost(std::string("127.0.0.1"));
    request->setProxyPort(server().port());
    request->setTimeOutSeconds(3);
    request->setUseCookiePersistence(false);
    request->setShouldPresentAuthenticationDialog(false);
    request->setShouldPresentProxyAuthenticationDialog(false);
    request->setShouldAttemptPersistentConnection(false);
    if (post) {
        request->setRequestMethod("POST");
        std::string json = R"({"method":"getContentList"})";
        request->appendPostData(Bytes(json.begin(), json.end()));
    }
    request->startSynchronous();
    FUZZ_CHECK(request->complete() || request->error(), "a request that neither finished nor failed");
    (void)request->responseString(), (void)request->responseData();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    unsigned choices = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> responses;
    for (std::size_t at = 0;;) {
        auto next = rest.find("\n@@\n", at);
        responses.push_back(rest.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos || responses.size() == 6) break;
        at = next + 4;
    }
    // The server's record of requests is not needed between inputs, and would grow for the whole run.
    server().clearLog();
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gResponses = responses;
        gNext = 0;
    }
    if (choices & 1) request(choices & 2);
    else readStream(responses.front(), choices & 2);
    HTTPConnectionPoolCloseAll();
    // The server is done with this input's connections, their threads joined, before the next
    // input's responses are set: a late request of this one would take them. (Joined, too, for
    // the leak check after an input: a thread that has ended but is not joined keeps its id in
    // the sanitizer's books, and a new thread given the same id by the kernel would go unscanned.)
    server().waitUntilIdle(1);
    return 0;
}
