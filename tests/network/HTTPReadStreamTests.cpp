/*
 * Drives HTTPReadStream end to end against a local TestHTTPServer on the main run loop. It covers
 * body framings, chunked parse failures, mixed in-place and copying reads, the rules for reusing
 * pooled connections, streamed request bodies, error mapping, the end of name lookups, repeated
 * Content-Length, TLS trust and client certificates, and HTTP and HTTPS proxies. Most tests build
 * a stream with get, then run registers a client, schedules the stream, opens it and pumps the
 * loop until the end or an error, gathering the body and the head. The fixture starts a new server
 * for each test, then stops it and closes every pooled connection, so no connection carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/HTTPReadStream.h"
#include "platform/network/NetworkErrors.h"
#include "platform/network/Security.h"
#include "tests/network/NetworkTestSupport.h"
#include "tools/httpserver/TestHTTPServer.h"

using testhttp::Response;
using testhttp::TestHTTPServer;

namespace {

// Holds what run gathers: the body as read, whether the end or an error came, the response head,
// the count of request bytes written, and whether a pooled connection was reused.
struct Result {
    std::string body;
    bool ended = false;
    std::shared_ptr<NSError> error;
    std::shared_ptr<HTTPMessage> head;
    unsigned long long written = 0;
    bool reused = false;
};

// Runs one stream on the main run loop to its end or error.
Result run(const std::shared_ptr<HTTPReadStream>& s, double seconds = 10) {
    Result r;
    // Only these three events are asked for, so any event that is neither bytes nor the end is
    // handled as the error.
    s->setClient(kCFStreamEventHasBytesAvailable | kCFStreamEventEndEncountered | kCFStreamEventErrorOccurred,
                 [&](CFStreamEventType e) {
                     if (e == kCFStreamEventHasBytesAvailable) {
                         std::uint8_t buf[7];   // small reads: the stream must keep handing out the rest
                         long n = s->read(buf, sizeof buf);
                         if (n > 0) r.body.append(reinterpret_cast<char*>(buf), std::size_t(n));
                     } else if (e == kCFStreamEventEndEncountered) {
                         r.ended = true;
                     } else {
                         r.error = s->copyError();
                     }
                 });
    s->scheduleWithRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    EXPECT_TRUE(s->open());
    // The pump gives up after the given seconds; the check then fails, but run still returns what
    // it gathered.
    EXPECT_TRUE(pumpUntil([&] { return r.ended || r.error; }, seconds));
    // The head, the byte count and the reuse flag are read once the loop has stopped pumping.
    r.head = s->responseHeader();
    r.written = s->requestBytesWrittenCount();
    r.reused = s->reusedConnection();
    return r;
}

// Builds an HTTP/1.1 request for the URL and method and wraps it in a read stream.
std::shared_ptr<HTTPReadStream> get(const std::string& url, const std::string& method = "GET") {
    auto m = HTTPMessage::createRequest(method, NSURL::URLWithString(url), kHTTPVersion1_1);
    return HTTPReadStream::createForHTTPRequest(m);
}

class HTTPReadStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override {
        server.stop();
        // Closing every pooled connection after each test keeps connections from one test out of
        // the next.
        HTTPConnectionPoolCloseAll();
    }
    TestHTTPServer server;
};

TEST_F(HTTPReadStreamTest, BodyFramings) {
    // The body cycles through the alphabet, so a lost, doubled or reordered piece changes it.
    std::string big(100000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    Response pieces = Response::text(200, big);
    // Pieces of 1, 3 and 1000 bytes make the stream put the response together from many small
    // reads.
    pieces.pieces = {1, 3, 1000};
    Response chunked = Response::text(200, "chunked body in tiny pieces");
    chunked.framing = Response::Framing::Chunked;
    chunked.pieces = {1};
    Response untilClose = Response::text(200, "until the end");
    untilClose.framing = Response::Framing::UntilClose;
    // HTTP/1.0 with no length: the body ends only when the server closes the connection.
    untilClose.version = "HTTP/1.0";
    server.route("/pieces", pieces);
    server.route("/chunked", chunked);
    server.route("/close", untilClose);
    // A 204 has no body, so the stream must end without waiting for one.
    server.route("/nocontent", Response::text(204, ""));
    server.route("/head", Response::text(200, "not sent"));

    EXPECT_EQ(run(get(server.url("/pieces"))).body, big);
    EXPECT_EQ(run(get(server.url("/chunked"))).body, "chunked body in tiny pieces");
    EXPECT_EQ(run(get(server.url("/close"))).body, "until the end");
    auto noContent = run(get(server.url("/nocontent")));
    EXPECT_TRUE(noContent.ended);
    EXPECT_EQ(noContent.head->responseStatusCode(), 204);
    // A HEAD answer carries the Content-Length of the GET body, 8 for "not sent", but no body, so
    // the stream ends with nothing read.
    auto head = run(get(server.url("/head"), "HEAD"));
    EXPECT_TRUE(head.ended);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.head->headerFieldValue("Content-Length"), "8");
}

TEST_F(HTTPReadStreamTest, BrokenChunkedCodingIsAParseFailure) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Both bodies are sent raw: one carries more data than its size of 3, and one has a
    // 0x-prefixed size. Each must end in a parse error, not in a short or misread body.
    for (const std::string& body : {std::string("3\r\nhello\r\n0\r\n\r\n"), std::string("0x5\r\nhello\r\n0\r\n\r\n")}) {
        SCOPED_TRACE(body);
        Response broken;
        broken.raw = head + body;
        server.route("/broken", broken);
        auto r = run(get(server.url("/broken")));
        EXPECT_FALSE(r.ended);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code(), kCFErrorHTTPParseFailure);
    }
}

TEST_F(HTTPReadStreamTest, BodiesReadInPlaceAndCopiedInUnevenPiecesArriveWhole) {
    // Several receive blocks, taken by a client that mixes in-place reads and copies of uneven
    // sizes, so that unread bytes sit in the stream while it receives more.
    std::string big(3 * kHTTPReadStreamReceiveSize + 12345, 'x');
    // The multiplier of 7 gives a pattern that does not repeat every 26 bytes. At three full
    // receive blocks plus more, the body takes several refills while unread bytes are still
    // waiting.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7) % 26);
    struct Case {
        const char* path;
        Response::Framing framing;
    } cases[] = {{"/length", Response::Framing::ContentLength},
                 {"/chunked", Response::Framing::Chunked},
                 {"/close", Response::Framing::UntilClose}};
    for (const auto& c : cases) {
        Response r = Response::text(200, big);
        r.framing = c.framing;
        r.pieces = {70000, 300000};
        server.route(c.path, r);
        auto s = get(server.url(c.path));
        std::string body;
        bool ended = false, failed = false;
        std::size_t turn = 0;
        // Even turns read in place and odd turns copy, with sizes cycling 1, 100000, 5, 1000000:
        // turn 0 reads 1 byte in place, turn 1 copies up to 100000, turn 2 reads 5 in place, and
        // turn 3 copies up to 1000000.
        const std::size_t sizes[] = {1, 100000, 5, 1000000};
        s->setClient(kCFStreamEventHasBytesAvailable | kCFStreamEventEndEncountered | kCFStreamEventErrorOccurred,
                     [&](CFStreamEventType e) {
                         if (e == kCFStreamEventEndEncountered) ended = true;
                         if (e == kCFStreamEventErrorOccurred) failed = true;
                         if (e != kCFStreamEventHasBytesAvailable) return;
                         std::size_t want = sizes[turn % 4];
                         if (turn++ % 2) {
                             std::vector<std::uint8_t> copy(want);
                             long n = s->read(copy.data(), want);
                             if (n > 0) body.append(reinterpret_cast<char*>(copy.data()), std::size_t(n));
                         } else {
                             const std::uint8_t* bytes = nullptr;
                             long n = s->readInPlace(&bytes, want);
                             if (n > 0) body.append(reinterpret_cast<const char*>(bytes), std::size_t(n));
                         }
                     });
        s->scheduleWithRunLoop(RunLoop::main(), kDefaultRunLoopMode);
        ASSERT_TRUE(s->open());
        ASSERT_TRUE(pumpUntil([&] { return ended || failed; }, 20)) << c.path;
        EXPECT_FALSE(failed) << c.path;
        // Compared with == instead of EXPECT_EQ, so a mismatch prints only the sizes and not two
        // whole bodies.
        EXPECT_TRUE(body == big) << c.path << ": " << body.size() << " bytes of " << big.size();
        s->close();
    }
}

TEST_F(HTTPReadStreamTest, KeptAliveConnectionSharedOnlyBySameStreamID) {
    server.route("/a", Response::text(200, "a"));
    auto make = [&](int id) {
        auto s = get(server.url("/a"));
        // Persistence is asked for, and HXStreamID decides which streams may share a connection.
        s->setProperty(kCFStreamPropertyHTTPAttemptPersistentConnection, true);
        s->setProperty("HXStreamID", id);
        return s;
    };
    auto first = make(1);
    EXPECT_EQ(run(first).body, "a");
    auto second = make(1);
    auto r2 = run(second);
    // The second stream takes the connection the first left idle.
    EXPECT_TRUE(r2.reused);
    first->close();   // the connection now belongs to the second stream
    auto third = make(1);
    EXPECT_TRUE(run(third).reused);
    // So far all three streams used one connection.
    EXPECT_EQ(server.connectionCount(), 1);
    // A different HXStreamID opens a new connection even though one to the same server exists.
    EXPECT_FALSE(run(make(2)).reused);
    EXPECT_EQ(server.connectionCount(), 2);
    // Closing the last user of an idle connection closes it.
    std::size_t idle = HTTPConnectionPoolIdleCount();
    third->close();
    EXPECT_EQ(HTTPConnectionPoolIdleCount(), idle - 1);
}

// A Connection: close answer and an HTTP/1.0 answer each end the connection's use, so all four
// requests open their own connection even with persistence asked for.
TEST_F(HTTPReadStreamTest, ConnectionCloseAndHTTP10AreNotReused) {
    Response closing = Response::text(200, "c");
    closing.header("Connection", "close");
    Response old = Response::text(200, "o");
    old.version = "HTTP/1.0";
    server.route("/close", closing);
    server.route("/old", old);
    for (const char* path : {"/close", "/old"}) {
        for (int i = 0; i < 2; ++i) {
            auto s = get(server.url(path));
            s->setProperty(kCFStreamPropertyHTTPAttemptPersistentConnection, true);
            EXPECT_FALSE(run(s).reused) << path;
        }
    }
    EXPECT_EQ(server.connectionCount(), 4);
}

TEST_F(HTTPReadStreamTest, StreamedBodyIsSentAndCounted) {
    server.route("/echo", [](const testhttp::RecordedRequest& r) { return Response::text(200, r.body); });
    std::string payload(200000, 'p');
    auto m = HTTPMessage::createRequest("POST", NSURL::URLWithString(server.url("/echo")), kHTTPVersion1_1);
    // With a length set, the body goes out under that length, and the written count equals the
    // payload size, so it counts body bytes only.
    m->setHeaderFieldValue("Content-Length", std::to_string(payload.size()));
    auto s = HTTPReadStream::createForStreamedHTTPRequest(
        m, NSInputStream::inputStreamWithData(Bytes(payload.begin(), payload.end())));
    auto r = run(s);
    EXPECT_EQ(r.body.size(), payload.size());
    EXPECT_EQ(r.written, payload.size());
    // Without a length the body goes chunked.
    auto m2 = HTTPMessage::createRequest("POST", NSURL::URLWithString(server.url("/echo")), kHTTPVersion1_1);
    auto s2 = HTTPReadStream::createForStreamedHTTPRequest(m2, NSInputStream::inputStreamWithData(Bytes{'h', 'i'}));
    EXPECT_EQ(run(s2).body, "hi");
    EXPECT_EQ(server.requests().back().header("Transfer-Encoding"), "chunked");
}

TEST_F(HTTPReadStreamTest, ErrorsByMeaning) {
    // Nothing listens on a stopped server's port.
    TestHTTPServer gone;
    ASSERT_TRUE(gone.start());
    std::string url = gone.url("/x");
    gone.stop();
    auto refused = run(get(url));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), kNSPOSIXErrorDomain);
    // A refused connect keeps its POSIX code instead of being mapped to a CFNetwork one.
    EXPECT_EQ(refused.error->code(), kPOSIXECONNREFUSED);

    Response dropped;
    // The server closes without any answer, which maps to connection lost.
    dropped.closeWithoutAnswer = true;
    server.route("/drop", dropped);
    auto lost = run(get(server.url("/drop")));
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->domain(), kCFErrorDomainCFNetwork);
    EXPECT_EQ(lost.error->code(), kCFErrorHTTPConnectionLost);

    Response reset = Response::text(200, std::string(50000, 'r'));
    // The connection is reset after 1000 body bytes. Any error will do here, but the stream must
    // not also report an end.
    reset.resetAfterBodyBytes = 1000;
    server.route("/reset", reset);
    auto cut = run(get(server.url("/reset")));
    ASSERT_TRUE(cut.error);
    EXPECT_FALSE(cut.ended);

    Response badLength = Response::text(200, "x");
    // A prefixed length is no valid Content-Length and fails the parse, like the prefixed chunk
    // size above.
    badLength.header("Content-Length", "0x10");
    server.route("/badlength", badLength);
    auto bad = run(get(server.url("/badlength")));
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->code(), kCFErrorHTTPParseFailure);
}

// Names are looked up on threads of their own. Before the process exits, the end of the look-ups
// returns only once the one running has ended and its thread is joined; its answer still reaches
// the stream.
TEST(HTTPNameLookupTest, TheirEndWaitsForTheLookupRunning) {
    std::mutex m;
    std::condition_variable changed;
    bool inside = false, release = false;
    // The replacement lookup signals that it has begun, blocks until release is set, and then
    // reports that the name was not found.
    setHTTPNameLookup([&](const char*, const char*, const addrinfo*, addrinfo**) {
        std::unique_lock lock(m);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return EAI_NONAME;
    });
    auto letGo = [&] {
        std::lock_guard lock(m);
        release = true;
        changed.notify_all();
    };
    // Its destructor runs on every way out of the test. It releases the lookup before ending the
    // lookups, because ending first would wait forever on the blocked lookup, and then restores
    // the default lookup.
    struct AtEnd {
        std::function<void()> letGo;
        ~AtEnd() {   // also when a check stops the test: no look-up is left waiting
            letGo();
            HTTPEndNameLookups();
            setHTTPNameLookup(nullptr);
        }
    } atEnd{letGo};
    auto s = get("http://lookup.invalid:9/");
    std::shared_ptr<NSError> error;
    s->setClient(kCFStreamEventErrorOccurred, [&](CFStreamEventType) { error = s->copyError(); });
    s->scheduleWithRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    ASSERT_TRUE(s->open());
    {
        std::unique_lock lock(m);
        // Waits up to a second until the lookup is inside the replacement, so that the end is
        // tested while a lookup is running.
        ASSERT_TRUE(changed.wait_until(lock, testsupport::waitDeadline(1), [&] { return inside; }));
    }
    std::atomic<bool> ended{false};
    // The end runs on its own thread because it must block for as long as the lookup is held.
    std::thread ending([&] {
        HTTPEndNameLookups();
        ended = true;
    });
    std::this_thread::sleep_until(testsupport::after(0.2));   // a window in which the end must not come
    EXPECT_FALSE(ended.load());
    letGo();
    ending.join();
    // The answer of the finished lookup still reaches the stream after the end, mapped to host not
    // found.
    EXPECT_TRUE(pumpUntil([&] { return error != nullptr; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kCFHostErrorHostNotFound);
    s->close();
}

// Repeats of Content-Length frame the body only when they agree.
TEST_F(HTTPReadStreamTest, RepeatedContentLengths) {
    struct Case {
        const char* name;
        std::vector<std::string> values;   // one header line each
        bool accepted;
    };
    // Items are compared as numbers, so 010 agrees with 10; an empty item or differing values
    // reject the response.
    const Case cases[] = {
        {"two equal lines", {"10", "10"}, true},
        {"equal list", {"10, 10"}, true},
        {"equal list without spaces", {"10,10,010"}, true},
        {"two differing lines", {"10", "20"}, false},
        {"differing list", {"10, 20"}, false},
        {"empty item", {"10, "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is 20 bytes, but every length here is 10, so an accepted response must yield
        // only the first 10.
        Response r = Response::text(200, "0123456789" + std::string(10, 'x'));
        r.close = true;
        for (const auto& v : c.values) r.header("Content-Length", v);
        server.route("/len", r);
        auto result = run(get(server.url("/len")));
        if (c.accepted) {
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.body, "0123456789");
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code(), kCFErrorHTTPParseFailure);
            // A rejected response hands out no body byte at all.
            EXPECT_EQ(result.body, "");
        }
    }
}

class TLSStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Certificates are made once per suite in a temporary directory named after the process
        // ID, and the directory is removed at the end.
        dir = (std::filesystem::temp_directory_path() / ("tls-stream-" + std::to_string(::getpid()))).string();
        certs = testhttp::TestCertificates::generate(dir);
        ASSERT_TRUE(certs);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
    // Anchors added by a test are removed after it, so the test CA is trusted only where a test
    // installs it.
    void TearDown() override { SecTrustRemoveAllAddedAnchors(); }

    // Starts a TLS server with the given certificate and key that answers / with "secret". A
    // client CA makes the server require a client certificate, as the client-certificate test
    // shows.
    std::unique_ptr<TestHTTPServer> serve(const std::string& cert, const std::string& key, std::string clientCA = "") {
        testhttp::ServerOptions o;
        o.tls = testhttp::TLSOptions{cert, key, clientCA};
        auto s = std::make_unique<TestHTTPServer>(o);
        s->route("/", Response::text(200, "secret"));
        EXPECT_TRUE(s->start());
        return s;
    }
    static inline std::string dir;
    static inline std::optional<testhttp::TestCertificates> certs;
};

TEST_F(TLSStreamTest, TrustedCertificateWorksAndFailuresAreTLSErrors) {
    auto good = serve(certs->serverCertificate, certs->serverKey);
    // Not trusted until the test CA is installed.
    auto untrusted = run(get(good->url("/")));
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->domain(), kNSOSStatusErrorDomain);
    EXPECT_EQ(untrusted.error->code(), errSSLNoRootCert);
    // Installing the test CA as an anchor makes the same server trusted.
    SecTrustAddAnchorCertificateFile(certs->caCertificate);
    EXPECT_EQ(run(get(good->url("/"))).body, "secret");

    // A self-signed certificate, one for another host, and an expired one each fail with their own
    // code.
    struct Case {
        std::string cert, key;
        long code;
    } cases[] = {
        {certs->selfSignedCertificate, certs->selfSignedKey, errSSLNoRootCert},
        {certs->wrongHostCertificate, certs->wrongHostKey, errSSLXCertChainInvalid},
        {certs->expiredCertificate, certs->expiredKey, errSSLCertExpired},
    };
    for (auto& c : cases) {
        auto s = serve(c.cert, c.key);
        auto r = run(get(s->url("/")));
        ASSERT_TRUE(r.error) << c.cert;
        EXPECT_EQ(r.error->domain(), kNSOSStatusErrorDomain);
        EXPECT_EQ(r.error->code(), c.code) << c.cert;
        EXPECT_LE(r.error->code(), -9800);
        EXPECT_GE(r.error->code(), -9818);
        // The settings that turn the checks off let it through.
        auto relaxed = get(s->url("/"));
        ValueDictionary ssl;
        ssl.set(kCFStreamSSLAllowsExpiredCertificates, true);
        ssl.set(kCFStreamSSLAllowsAnyRoot, true);
        ssl.set(kCFStreamSSLValidatesCertificateChain, false);
        ssl.set(kCFStreamSSLPeerName, Value());
        relaxed->setProperty(kCFStreamPropertySSLSettings, Value(ssl));
        EXPECT_EQ(run(relaxed).body, "secret") << c.cert;
    }
}

TEST_F(TLSStreamTest, ClientCertificate) {
    SecTrustAddAnchorCertificateFile(certs->caCertificate);
    auto s = serve(certs->serverCertificate, certs->serverKey, certs->caCertificate);
    // Without a client certificate the request fails.
    EXPECT_TRUE(run(get(s->url("/"))).error);
    auto identity = SecIdentity::identityWithPEMFiles(certs->clientCertificate, certs->clientKey);
    ASSERT_TRUE(identity);
    auto withCert = get(s->url("/"));
    ValueDictionary ssl;
    // The identity goes in as an item of the certificates array in the SSL settings.
    ssl.set(kCFStreamSSLCertificates, Value(ValueArray{Value(std::shared_ptr<NSObject>(identity))}));
    withCert->setProperty(kCFStreamPropertySSLSettings, Value(ssl));
    EXPECT_EQ(run(withCert).body, "secret");
}

}  // namespace

namespace {

// A one-connection tunnelling proxy: answers CONNECT, then relays bytes both ways.
class TunnelProxy {
public:
    // Binds with port 0 so the system picks a free port, which getsockname then reads back. It
    // serves a single connection on its own thread.
    explicit TunnelProxy(int targetPort) : targetPort_(targetPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000001);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Setting stop_ ends the accept wait and the relay loop within one 25 ms poll, so the join
    // returns soon.
    ~TunnelProxy() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }
    // The request line and the whole head of the CONNECT received; the tests read them after their
    // stream has ended.
    std::string connectLine, connectHead;

private:
    void run() {
        pollfd p{listen_, POLLIN, 0};
        // Waits up to 200 polls of 25 ms, about 5 seconds, for the client to connect.
        for (int i = 0; i < 200 && !stop_ && ::poll(&p, 1, 25) <= 0; ++i) {}
        if (stop_) return;
        int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0) return;
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) head += c;
        connectLine = head.substr(0, head.find("\r\n"));
        connectHead = head;
        // The CONNECT target is not read: the proxy always connects to targetPort_.
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000001);
        a.sin_port = htons(uint16_t(targetPort_));
        ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
        std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buf[16384];
        // Relays until either side closes or 400 idle polls, about 10 seconds, pass.
        for (int idle = 0; !stop_ && idle < 400;) {
            if (::poll(fds, 2, 25) <= 0) {
                ++idle;
                continue;
            }
            idle = 0;
            bool closed = false;
            for (int k = 0; k < 2; ++k) {
                // POLLHUP is included so that a closed peer's recv returns 0 and ends the relay.
                if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
                long n = ::recv(fds[k].fd, buf, sizeof buf, 0);
                if (n <= 0) closed = true;
                else ::send(fds[1 - k].fd, buf, std::size_t(n), MSG_NOSIGNAL);
            }
            if (closed) break;
        }
        ::close(client);
        ::close(server);
    }
    int targetPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The test server itself serves as the proxy. The target it receives is the absolute URL, which
// the handler echoes, while Host keeps the origin's name.
TEST_F(HTTPReadStreamTest, ThroughAnHTTPProxy) {
    server.setHandler([](const testhttp::RecordedRequest& r) { return Response::text(200, "proxied " + r.target); });
    auto s = get("http://example.invalid/page?q=1");
    ValueDictionary proxy;
    proxy.set(kCFStreamPropertyHTTPProxyHost, "127.0.0.1");
    proxy.set(kCFStreamPropertyHTTPProxyPort, server.port());
    s->setProperty(kCFStreamPropertyHTTPProxy, Value(proxy));
    EXPECT_EQ(run(s).body, "proxied http://example.invalid/page?q=1");
    EXPECT_EQ(server.requests().back().header("Host"), "example.invalid");
}

TEST_F(TLSStreamTest, ThroughATunnel) {
    SecTrustAddAnchorCertificateFile(certs->caCertificate);
    auto target = serve(certs->serverCertificate, certs->serverKey);
    // The tunnel relays to the TLS server, so the handshake runs through it from end to end.
    TunnelProxy tunnel(target->port());
    auto s = get("https://localhost:" + std::to_string(target->port()) + "/");
    ValueDictionary proxy;
    proxy.set(kCFStreamPropertyHTTPSProxyHost, "127.0.0.1");
    proxy.set(kCFStreamPropertyHTTPSProxyPort, tunnel.port());
    s->setProperty(kCFStreamPropertyHTTPProxy, Value(proxy));
    EXPECT_EQ(run(s).body, "secret");
    // The CONNECT names the origin's host and port.
    EXPECT_EQ(tunnel.connectLine, "CONNECT localhost:" + std::to_string(target->port()) + " HTTP/1.1");

    // Proxy credentials ride on the CONNECT and never reach the server through the tunnel.
    TunnelProxy second(target->port());
    auto m = HTTPMessage::createRequest("GET", NSURL::URLWithString("https://localhost:" + std::to_string(target->port()) + "/"),
                                        kHTTPVersion1_1);
    m->setHeaderFieldValue("Proxy-Authorization", "Basic am86czNjcmV0");
    auto withCredentials = HTTPReadStream::createForHTTPRequest(m);
    proxy.set(kCFStreamPropertyHTTPSProxyPort, second.port());
    withCredentials->setProperty(kCFStreamPropertyHTTPProxy, Value(proxy));
    // The log is cleared so that the count below sees only this request.
    target->clearLog();
    EXPECT_EQ(run(withCredentials).body, "secret");
    EXPECT_NE(second.connectHead.find("\r\nProxy-Authorization: Basic am86czNjcmV0\r\n"), std::string::npos);
    ASSERT_EQ(target->requestCount(), 1u);
    EXPECT_FALSE(target->requests()[0].hasHeader("Proxy-Authorization"));

    // A proxy asking for its password answers the CONNECT with a 407: that head is the stream's
    // response (its body is not the server's), so the request can answer the challenge. Any other
    // refusal of the tunnel is an error of its own.
    for (int status : {407, 403}) {
        SCOPED_TRACE(status);
        TestHTTPServer refusing;
        // The refusing server serves as the proxy and answers the CONNECT with the given status
        // and a challenge. Its body "no" must not become the stream's body.
        refusing.setHandler([status](const testhttp::RecordedRequest&) {
            Response answer = Response::text(status, "no");
            answer.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"Proxy\"");
            return answer;
        });
        ASSERT_TRUE(refusing.start());
        auto r = get("https://localhost:" + std::to_string(target->port()) + "/");
        proxy.set(kCFStreamPropertyHTTPSProxyPort, refusing.port());
        r->setProperty(kCFStreamPropertyHTTPProxy, Value(proxy));
        auto result = run(r);
        // A 407 ends the stream normally, with the proxy's head as the response; a 403 is a proxy
        // connection failure.
        if (status == 407) {
            ASSERT_FALSE(result.error) << result.error->localizedDescription();
            ASSERT_TRUE(result.ended && result.head);
            EXPECT_EQ(result.head->responseStatusCode(), 407);
            EXPECT_EQ(result.head->headerFieldValue("Proxy-Authenticate"), "Basic realm=\"Proxy\"");
            EXPECT_EQ(result.body, "");
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code(), kCFErrorHTTPProxyConnectionFailure);
        }
    }
}

}  // namespace
