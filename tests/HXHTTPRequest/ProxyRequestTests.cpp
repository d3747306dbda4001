// Requests behind proxies: the system settings, proxy scripts fetched over HTTP or read from disk,
// and the scripts that must not hold a request up.
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/network/PACScript.h"
#include "platform/network/ProxySettings.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"
#include "tools/httpserver/ForwardProxy.h"
#include "tools/httpserver/LibraryRoutes.h"

namespace {

namespace fs = std::filesystem;
using testhttp::Response;

class ProxyRequestTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        ASSERT_TRUE(proxy.start());
        server.route("/list", Response::text(200, "list body"));
        testhttp::addPACRoutes(server, proxy.port());
        dir = fs::temp_directory_path() / ("hx-proxy-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        resetTimedOutPACScripts();
    }
    void TearDown() override {
        setSystemProxySettings(std::nullopt);
        proxy.stop();
        fs::remove_all(dir);
        RequestTest::TearDown();
    }
    void useSettings(SystemProxySettings s) { setSystemProxySettings(std::move(s)); }
    void usePAC(const std::string& url) {
        SystemProxySettings s;
        s.pacURL = url;
        useSettings(s);
    }
    // How the request went: its body, and whether it went through the proxy.
    std::string outcome(const std::shared_ptr<HXHTTPRequest>& r) {
        if (r->error()) return "error " + std::to_string(r->error()->code()) + ": " + r->error()->localizedDescription();
        bool viaProxy = false;
        for (auto& rec : proxy.records()) viaProxy |= rec.target == r->url()->absoluteString();
        return r->responseString().value_or("") + (viaProxy ? " via proxy" : " direct");
    }
    std::string fetchSync(const std::string& path = "/list", double timeout = 10) {
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url(path)));
        r->setTimeOutSeconds(timeout);
        r->startSynchronous();
        return outcome(r);
    }
    std::string fetchAsync(const std::string& path = "/list", double timeout = 10) {
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(path);
        r->setTimeOutSeconds(timeout);
        runAsync(r, 20);
        return outcome(r);
    }
    std::string file(const std::string& name, const std::string& contents) {
        std::string path = (dir / name).string();
        writeDataToFile(bytes(contents), path, false);
        return path;
    }

    // A TLS server with a self-signed certificate, answering "/secure".
    std::unique_ptr<testhttp::TestHTTPServer> startTLS() {
        auto certs = testhttp::TestCertificates::generate((dir / "certs").string());
        if (!certs) return nullptr;
        testhttp::ServerOptions o;
        o.tls = testhttp::TLSOptions{certs->selfSignedCertificate, certs->selfSignedKey, ""};
        auto tls = std::make_unique<testhttp::TestHTTPServer>(o);
        tls->route("/secure", Response::text(200, "over tls"));
        if (!tls->start()) return nullptr;
        return tls;
    }

    testhttp::ForwardProxy proxy;
    fs::path dir;
};

namespace {

// Answers the proxy's password question with the account it holds.
struct ProxyAccountDelegate : RecordingDelegate {
    int asked = 0;
    bool respondsToSelector(const std::string& selector) const override {
        return selector == kHXSelProxyAuthenticationNeeded || RecordingDelegate::respondsToSelector(selector);
    }
    void proxyAuthenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& r) override {
        ++asked;
        r->setProxyUsername("jo");
        r->setProxyPassword("s3cret");
        r->retryUsingSuppliedCredentials();
    }
};

void clearProxySession() {
    std::lock_guard<std::recursive_mutex> l(HXHTTPRequest::sessionCredentialsLock());
    HXHTTPRequest::sessionProxyCredentialsStore().clear();
}

}  // namespace

TEST_F(ProxyRequestTest, SystemSettingsChooseTheProxy) {
    SystemProxySettings s;
    s.httpProxy = "http://127.0.0.1:" + std::to_string(proxy.port());
    useSettings(s);
    EXPECT_EQ(fetchSync(), "list body via proxy");
    ASSERT_EQ(proxy.records().size(), 1u);
    EXPECT_EQ(proxy.records()[0].method, "GET");
    EXPECT_EQ(proxy.records()[0].target, server.url("/list"));   // absolute form

    proxy.clearRecords();
    s.noProxy = "localhost, 127.0.0.1";
    useSettings(s);
    EXPECT_EQ(fetchAsync(), "list body direct");

    // A setting that cannot be read fails the request, unless it has a proxy of its own.
    s.noProxy.reset();
    s.httpProxy = "http://no such host:1";
    useSettings(s);
    EXPECT_EQ(fetchSync(), "error 6: Unable to obtain information on proxy servers needed for request");
    auto own = HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url("/list")));
    own->setProxyHost(std::string("127.0.0.1"));
    own->setProxyPort(proxy.port());
    own->startSynchronous();
    EXPECT_EQ(outcome(own), "list body via proxy");
}

TEST_F(ProxyRequestTest, HTTPSGoesThroughATunnel) {
    auto tls = startTLS();
    ASSERT_TRUE(tls);
    SystemProxySettings s;
    s.httpsProxy = "127.0.0.1:" + std::to_string(proxy.port());
    useSettings(s);
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(tls->url("/secure")));
    r->setValidatesSecureCertificate(false);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(r->responseString(), "over tls");
    ASSERT_EQ(proxy.records().size(), 1u);
    EXPECT_EQ(proxy.records()[0].method, "CONNECT");
    EXPECT_EQ(proxy.records()[0].target, "127.0.0.1:" + std::to_string(tls->port()));
}

// A proxy from the system settings asking for its password, for http (absolute form) and https
// (its 407 answers the CONNECT): no account anywhere ends with "Authentication needed"; the
// delegate's account signs in; the next request sends the session's account at once.
TEST_F(ProxyRequestTest, PasswordProxySignsInOnceForHTTPAndHTTPS) {
    proxy.requireBasic("jo", "s3cret", "Proxy Realm");
    auto tls = startTLS();
    ASSERT_TRUE(tls);
    SystemProxySettings s;
    s.httpProxy = s.httpsProxy = "127.0.0.1:" + std::to_string(proxy.port());
    useSettings(s);
    const std::string account = "Basic am86czNjcmV0";
    struct Case { std::string url, method, body; };
    const Case cases[] = {{server.url("/list"), "GET", "list body"}, {tls->url("/secure"), "CONNECT", "over tls"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        clearProxySession();
        proxy.clearRecords();
        auto request = [&](const std::shared_ptr<HXHTTPRequestDelegate>& d) {
            auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(c.url));
            r->setValidatesSecureCertificate(false);
            r->setDelegate(d);
            return r;
        };

        auto none = request(nullptr);
        none->startSynchronous();
        ASSERT_TRUE(none->error());
        EXPECT_EQ(none->error()->code(), HXAuthenticationErrorType);
        EXPECT_EQ(none->error()->localizedDescription(), "Authentication needed");

        auto asking = std::make_shared<ProxyAccountDelegate>();
        delegate = asking;
        auto signedIn = request(asking);
        proxy.clearRecords();
        runAsync(signedIn);
        ASSERT_FALSE(signedIn->error()) << signedIn->error()->localizedDescription();
        EXPECT_EQ(signedIn->responseString(), c.body);
        EXPECT_EQ(asking->asked, 1);
        auto records = proxy.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].method, c.method);
        EXPECT_EQ(records[0].status, 407);
        EXPECT_FALSE(records[0].proxyAuthorization);
        EXPECT_EQ(records[1].method, c.method);
        EXPECT_EQ(records[1].proxyAuthorization, account);
        EXPECT_EQ(records[1].status, 0);

        // A new connection (a kept-alive tunnel would need no CONNECT at all).
        HTTPConnectionPoolCloseAll();
        proxy.clearRecords();
        auto next = request(nullptr);
        next->startSynchronous();
        ASSERT_FALSE(next->error()) << next->error()->localizedDescription();
        EXPECT_EQ(next->responseString(), c.body);
        records = proxy.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].proxyAuthorization, account);
        EXPECT_EQ(records[0].status, 0);
    }
    clearProxySession();
}

// A proxy that answers 407 as soon as it has read a request's head and closes without reading
// the body: the challenge that arrived is answered and the request goes again with its whole
// body, small or large (a large one is still being written when the connection is reset).
TEST_F(ProxyRequestTest, APostChallengedBeforeItsBodyWasReadGoesAgainWithItsBody) {
    proxy.requireBasic("jo", "s3cret", "Proxy Realm");
    proxy.challengeBeforeReadingBody(true);
    server.route("/echo", [](const testhttp::RecordedRequest& r) {
        return Response::text(200, r.method + " " + std::to_string(r.body.size()) + " " + r.body.substr(0, 4));
    });
    SystemProxySettings s;
    s.httpProxy = "127.0.0.1:" + std::to_string(proxy.port());
    useSettings(s);
    for (std::size_t size : {std::size_t(100), std::size_t(64) << 10, std::size_t(8) << 20}) {
        SCOPED_TRACE(size);
        clearProxySession();
        proxy.clearRecords();
        auto asking = std::make_shared<ProxyAccountDelegate>();
        delegate = asking;
        auto r = make("/echo");
        r->setRequestMethod("POST");
        r->appendPostData(Bytes(size, 'p'));
        runAsync(r, 30);
        ASSERT_FALSE(r->error()) << r->error()->description();
        EXPECT_EQ(r->responseString(), "POST " + std::to_string(size) + " pppp");
        EXPECT_EQ(asking->asked, 1);
        auto records = proxy.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].status, 407);
        EXPECT_EQ(records[1].proxyAuthorization, "Basic am86czNjcmV0");
        EXPECT_EQ(records[1].status, 0);
    }
    clearProxySession();
}

TEST_F(ProxyRequestTest, ScriptsFetchedOverHTTP) {
    struct Case { const char* script; const char* outcome; };
    const Case cases[] = {
        {"/pac/proxy.pac", "list body via proxy"},
        {"/pac/latin1.pac", "list body via proxy"},       // not UTF-8, run as ISO Latin-1
        {"/pac/socks-first.pac", "list body via proxy"},  // the SOCKS entry is skipped
        {"/pac/loop.pac", "list body direct"},
        {"/pac/alloc.pac", "list body direct"},
        {"/pac/huge.pac", "list body direct"},            // 2 MiB: not fetched to the end
        {"/pac/trickle.pac", "list body direct"},         // never ends: the fetch's deadline
        {"/pac/missing.pac", "list body direct"},
    };
    int width = HXHTTPRequest::sharedQueue()->maxConcurrentOperationCount();
    // The scripts are bounded by the request's own timeout: were any of them bounded by the
    // default one instead, or not at all, the fetch would not end while the test waits.
    double defaultTimeout = HXHTTPRequest::defaultTimeOutSeconds();
    HXHTTPRequest::setDefaultTimeOutSeconds(3600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        usePAC(server.url(c.script));
        EXPECT_EQ(fetchAsync("/list", 2), c.outcome);
        EXPECT_EQ(HXHTTPRequest::sharedQueue()->maxConcurrentOperationCount(), width);
        proxy.clearRecords();
    }
    HXHTTPRequest::setDefaultTimeOutSeconds(defaultTimeout);
    usePAC(server.url("/pac/proxy.pac"));
    EXPECT_EQ(fetchSync(), "list body via proxy");
    proxy.clearRecords();
    usePAC(server.url("/pac/loop.pac"));
    EXPECT_EQ(fetchSync("/list", 2), "list body direct");
}

TEST_F(ProxyRequestTest, ScriptsReadFromDisk) {
    struct Case { std::string path; const char* outcome; };
    const Case cases[] = {
        {file("proxy.pac", testhttp::proxyScript(proxy.port())), "list body via proxy"},
        {file("latin1.pac", "// caf\xE9\n" + testhttp::proxyScript(proxy.port())), "list body via proxy"},
        {file("huge.pac", "// " + std::string(2 * 1024 * 1024, 'x') + "\n" + testhttp::proxyScript(proxy.port())),
         "list body direct"},
        {"/dev/zero", "list body direct"},
        {(dir / "missing.pac").string(), "list body direct"},
        {dir.string(), "list body direct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        usePAC(NSURL::fileURLWithPath(c.path)->absoluteString());
        EXPECT_EQ(fetchSync(), c.outcome);
        EXPECT_EQ(fetchAsync(), c.outcome);
        proxy.clearRecords();
    }
}

// A script read from a pipe is taken as its bytes arrive, however slowly, while other requests
// go on; one that has not ended within the request's timeout leaves the request direct.
TEST_F(ProxyRequestTest, ScriptsFromAPipeAreReadAsTheyArriveWithinTheTimeout) {
    const std::string fifo = (dir / "proxy.pac").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    usePAC(NSURL::fileURLWithPath(fifo)->absoluteString());
    const std::string script = testhttp::proxyScript(proxy.port());
    for (bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the script ends" : "the script never ends");
        proxy.clearRecords();
        int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);   // a writer before the reader comes
        ASSERT_GE(writer, 0);
        auto write = [&](std::string_view piece) {
            ASSERT_EQ(::write(writer, piece.data(), piece.size()), long(piece.size()));
        };
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make("/list");
        r->setTimeOutSeconds(ends ? 10 : 1);
        r->startAsynchronous();
        write(std::string_view(script).substr(0, script.size() / 2));
        // The network thread is not held: a request with a proxy of its own goes through meanwhile.
        auto otherDelegate = std::make_shared<RecordingDelegate>();
        auto other = HXHTTPRequest::requestWithURL(NSURL::URLWithString(server.url("/list?other")));
        other->setProxyHost("127.0.0.1");
        other->setProxyPort(proxy.port());
        other->setDelegate(otherDelegate);
        other->startAsynchronous();
        ASSERT_TRUE(pumpUntil([&] { return otherDelegate->done(); }));
        EXPECT_EQ(outcome(other), "list body via proxy");
        if (ends) {
            EXPECT_FALSE(delegate->done());
            write(std::string_view(script).substr(script.size() / 2));
            ::close(writer);
        }
        ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }));
        EXPECT_EQ(outcome(r), ends ? "list body via proxy" : "list body direct");
        if (!ends) ::close(writer);
    }
}

TEST_F(ProxyRequestTest, CancellingTheOwnerCancelsTheFetchAndRestoresTheQueue) {
    Response slow = Response::text(200, testhttp::proxyScript(proxy.port()));
    slow.headerDelay = 2;
    server.route("/pac/slow.pac", slow);
    usePAC(server.url("/pac/slow.pac"));
    auto queue = HXHTTPRequest::sharedQueue();
    int width = queue->maxConcurrentOperationCount();
    auto r = make("/list");
    r->startAsynchronous();
    ASSERT_TRUE(pumpUntil([&] { return r->PACFileRequest() != nullptr; }, 5));
    auto fetch = r->PACFileRequest();
    // The request thread shows the fetch first and widens the queue just after.
    EXPECT_TRUE(pumpUntil([&] { return queue->maxConcurrentOperationCount() == width + 1; }, 5));
    r->cancel();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done() && fetch->isCancelled(); }, 5));
    ASSERT_TRUE(pumpUntil([&] { return queue->maxConcurrentOperationCount() == width; }, 5));
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_TRUE(proxy.records().empty());
}

}  // namespace
