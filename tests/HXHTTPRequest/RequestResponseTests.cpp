/*
 * Exercises HXHTTPRequest end to end against a local test server: redirects, persistent
 * connections and retries, gzip inflation, response text encodings, cookies and headers, progress
 * reporting, body size limits, file downloads and resumes, and TLS. Each test registers canned or
 * computed replies with server.route, builds requests with make, runs them with runAsync, and then
 * checks the request's state, the calls its RecordingDelegate recorded and the requests the server
 * logged. Tests that send several requests assign a fresh delegate before each one, so recorded
 * calls and counters describe only that request. RequestTLSTest adds a second server that presents
 * a freshly generated self-signed certificate.
 */
#include <filesystem>

#include "HXHTTPRequest/HXDataDecompressor.h"
#include <filesystem>
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"

using testhttp::RecordedRequest;
using testhttp::Response;

namespace {

// ------------------------------------------------------------------------------- redirects

TEST_F(RequestTest, RedirectMatrixForAPost) {
    // The target echoes method and body, so "GET:" means the redirect turned the POST into a
    // bodiless GET and "POST:data" means method and body were kept.
    server.route("/target", [](const RecordedRequest& r) { return Response::text(200, r.method + ":" + r.body); });
    struct Case {
        int status;
        bool rfc;
        std::string expected;
    } cases[] = {
        {301, false, "GET:"}, {302, false, "GET:"}, {303, false, "GET:"}, {307, false, "POST:data"},
        {302, true, "POST:data"}, {303, true, "GET:"},
    };
    for (auto& c : cases) {
        // Re-routing /from on each pass replaces the previous redirect, so one request walks every
        // status in turn.
        server.route("/from", Response::redirect(c.status, "/target"));
        // A new delegate per case keeps calls.front() equal to the "started" of this request and
        // not of an earlier one.
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make("/from");
        r->setShouldUseRFC2616RedirectBehaviour(c.rfc);
        r->appendPostData(bytes("data"));
        runAsync(r);
        EXPECT_EQ(*r->responseString(), c.expected) << c.status << (c.rfc ? " rfc" : "");
        EXPECT_EQ(r->redirectCount(), 1);
        EXPECT_EQ(r->url()->absoluteString(), server.url("/target"));
        // After a redirect url() holds the final address while originalURL() still holds the first
        // one.
        EXPECT_EQ(r->originalURL()->absoluteString(), server.url("/from"));
        EXPECT_EQ(delegate->calls.front(), "started");
        EXPECT_NE(std::find(delegate->calls.begin(), delegate->calls.end(), "redirected"), delegate->calls.end());
    }
    // The GET that follows a 302 carries no body headers.
    auto last = server.requests();
    // The loop ends with the RFC 303 case, which turned the POST into a GET, so the last logged
    // request is that GET and must not claim a body length.
    EXPECT_FALSE(last[last.size() - 1].hasHeader("Content-Length"));
}

TEST_F(RequestTest, BodyStreamedFromDiskAcrossRedirects) {
    server.route("/target", [](const RecordedRequest& r) {
        // The ":chunked" suffix shows whether the body read from disk was sent with chunked
        // transfer encoding rather than a declared length.
        return Response::text(200, r.method + ":" + r.body + (r.hasHeader("Transfer-Encoding") ? ":chunked" : ""));
    });
    for (int status : {303, 307}) {
        server.route("/from", Response::redirect(status, "/target"));
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make("/from");
        r->setShouldStreamPostDataFromDisk(true);
        r->appendPostData(bytes("from disk"));
        // The path is read before the run, because the check afterwards is that this temporary
        // file is gone after both the 303 and the 307 case.
        std::string file = *r->postBodyFilePath();
        runAsync(r);
        EXPECT_EQ(*r->responseString(), status == 303 ? "GET:" : "POST:from disk") << status;
        EXPECT_FALSE(std::filesystem::exists(file)) << "the temporary body file is removed at the end";
    }
}

TEST_F(RequestTest, RelativeLocationsAndTheSixthHop) {
    // Each hop redirects to the relative location "i+1", which resolves against /hop/i, so /hop/0
    // leads to /hop/1 and so on.
    for (int i = 0; i < 7; ++i)
        server.route("/hop/" + std::to_string(i), Response::redirect(302, std::to_string(i + 1)));
    // Overriding /hop/5 makes the chain end after exactly five redirects (0 to 1 up to 4 to 5),
    // the most that still succeeds.
    server.route("/hop/5", Response::text(200, "arrived"));
    auto ok = make("/hop/0");
    runAsync(ok);
    EXPECT_EQ(*ok->responseString(), "arrived");
    EXPECT_EQ(ok->redirectCount(), 5);

    // Now /hop/5 redirects to /hop/6, which redirects again; that sixth redirect is one too many,
    // and the request fails instead of following it.
    server.route("/hop/5", Response::redirect(302, "/hop/6"));
    delegate = std::make_shared<RecordingDelegate>();
    auto tooMany = make("/hop/0");
    runAsync(tooMany);
    ASSERT_TRUE(tooMany->error());
    EXPECT_EQ(tooMany->error()->code(), HXTooMuchRedirectionErrorType);
    EXPECT_EQ(tooMany->error()->localizedDescription(), "The request failed because it redirected too many times");
    // Exceeding the redirect limit reaches the delegate as a failure, not as a finish.
    EXPECT_EQ(delegate->failed, 1);
}

TEST_F(RequestTest, RedirectsNeverCarryCredentialsElsewhere) {
    testhttp::ServerOptions other;
    other.host = "127.0.0.2";
    testhttp::TestHTTPServer elsewhere(other);
    elsewhere.route("/landing", Response::text(200, "landed"));
    ASSERT_TRUE(elsewhere.start());
    server.route("/same", Response::text(200, "same"));
    server.route("/to-same", Response::redirect(307, "/same"));
    server.route("/to-other", Response::redirect(307, elsewhere.url("/landing")));

    auto same = make("/to-same");
    same->addRequestHeader("Authorization", "Bearer token");
    runAsync(same);
    // A same-host 307 keeps the caller's Authorization header on the follow-up request.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer token");

    delegate = std::make_shared<RecordingDelegate>();
    auto away = make("/to-other");
    away->addRequestHeader("Authorization", "Bearer token");
    // Username, password and the Basic scheme are set as well, so no credential source may rebuild
    // the header for the other host either.
    away->setUsername(std::string("jo"));
    away->setPassword(std::string("pw"));
    away->setAuthenticationScheme(kCFHTTPAuthenticationSchemeBasic);
    runAsync(away);
    EXPECT_EQ(*away->responseString(), "landed");
    // The first hop to the original server still carried the header; only the request to the other
    // host must lack it.
    EXPECT_TRUE(server.requests().back().hasHeader("Authorization"));
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Authorization"));
}

TEST_F(RequestTest, RedirectsThatKeepTheHeadersSendOnlyTheNewAddressesCookies) {
    testhttp::ServerOptions other;
    other.host = "127.0.0.2";
    testhttp::TestHTTPServer elsewhere(other);
    elsewhere.route("/landing", Response::text(200, "landed"));
    ASSERT_TRUE(elsewhere.start());
    server.route("/login", Response::text(200, "in").header("Set-Cookie", "sid=secret; Path=/"));
    server.route("/same", Response::text(200, "same"));
    server.route("/to-same", Response::redirect(307, "/same"));
    server.route("/to-other", Response::redirect(307, elsewhere.url("/landing")));
    // This first request only stores the cookie sid=secret in the shared cookie store for the main
    // host.
    runAsync(make("/login"));

    delegate = std::make_shared<RecordingDelegate>();
    auto same = make("/to-same");
    runAsync(same);
    EXPECT_EQ(server.requests().back().header("Cookie"), "sid=secret") << "stored cookies follow on the same host";

    delegate = std::make_shared<RecordingDelegate>();
    auto away = make("/to-other");
    // The POST body makes the cross-host 307 keep its body and headers, which the check further
    // down confirms with "kept", while stored cookies are still chosen for the new address.
    away->appendPostData(bytes("kept"));
    runAsync(away);
    EXPECT_EQ(*away->responseString(), "landed");
    EXPECT_EQ(server.requests().back().header("Cookie"), "sid=secret");
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Cookie")) << "another host's cookies stay at home";
    EXPECT_EQ(elsewhere.requests()[0].body, "kept");
}

TEST_F(RequestTest, OnlyHTTPRedirectsAreFollowed) {
    // A Location with a non-HTTP scheme is not followed: the 302 itself completes the request.
    server.route("/file", Response::redirect(302, "file:///etc/passwd"));
    auto r = make("/file");
    runAsync(r);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(r->responseStatusCode(), 302);
    EXPECT_EQ(r->redirectCount(), 0);
}

TEST_F(RequestTest, ALocationThatIsNoAddressFailsWithCode5) {
    // Each location fails to parse as a URL, so the redirect cannot build its next request.
    for (const char* location : {"//b:c:/", "http://a b/", "http://[::1/"}) {
        SCOPED_TRACE(location);
        server.route("/bad", Response::redirect(302, location));
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make("/bad");
        runAsync(r);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), HXUnableToCreateRequestErrorType);
        EXPECT_EQ(r->error()->localizedDescription(), "Unable to create request (bad url?)");
        // The parse failure happens before any hop, so the delegate sees one failure, no finish,
        // and the redirect count stays at zero.
        EXPECT_EQ(delegate->failed, 1);
        EXPECT_EQ(delegate->finished, 0);
        EXPECT_EQ(r->redirectCount(), 0);
    }
}

TEST_F(RequestTest, AuthenticationAndRedirectFailuresKeepTheConnectionRecord) {
    // Same chain as the hop test but with no end point, so /loop/0 always fails on its sixth
    // redirect.
    for (int i = 0; i < 7; ++i)
        server.route("/loop/" + std::to_string(i), Response::redirect(302, std::to_string(i + 1)));
    // The 401 with a Basic challenge and no credentials on the request ends in an authentication
    // error.
    server.route("/private", Response::text(401, "who are you").header("WWW-Authenticate", "Basic realm=\"r\""));
    struct Case {
        std::string path;
        long code;
    } cases[] = {{"/loop/0", HXTooMuchRedirectionErrorType}, {"/private", HXAuthenticationErrorType}};
    for (auto& c : cases) {
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        runAsync(r);
        ASSERT_TRUE(r->error()) << c.path;
        EXPECT_EQ(r->error()->code(), c.code) << c.path;
        auto id = r->connectionID();
        ASSERT_TRUE(id) << c.path;
        // Scans the shared pool records for the failed request's connection ID; failing for these
        // reasons must not drop the connection from the pool.
        bool inPool = false;
        for (auto& record : HXHTTPRequest::persistentConnectionRecords())
            inPool = inPool || record.get("id")->unsignedLongLongValue() == *id;
        EXPECT_TRUE(inPool) << c.path;
    }
}

TEST_F(RequestTest, DelegateConfirmsRedirect) {
    server.route("/from", Response::redirect(302, "/to"));
    server.route("/to", Response::text(200, "confirmed"));
    // With answerWillRedirect set, the delegate is told of the redirect and its new URL; the
    // request must still reach /to.
    delegate->answerWillRedirect = true;
    auto r = make("/from");
    runAsync(r);
    EXPECT_EQ(*r->responseString(), "confirmed");
    EXPECT_NE(std::find(delegate->calls.begin(), delegate->calls.end(), "willRedirect " + server.url("/to")),
              delegate->calls.end());
}

// ------------------------------------------------------------------------------- connections

TEST_F(RequestTest, KeepAliveVariants) {
    // reused is whether the first response leaves the connection reusable; timeout is the
    // keep-alive lifetime in seconds the request reports, 60 when no usable Keep-Alive timeout
    // applies.
    struct Case {
        std::string path;
        std::string keepAlive, connection, version;
        bool reused;
        double timeout;
    } cases[] = {
        {"/ka", "timeout=15, max=100", "", "HTTP/1.1", true, 15},
        {"/few", "timeout=15, max=5", "", "HTTP/1.1", false, 60},
        {"/plain", "", "", "HTTP/1.1", true, 60},
        {"/close", "", "close", "HTTP/1.1", false, 60},
        {"/old", "", "", "HTTP/1.0", false, 60},
        {"/oldka", "", "keep-alive", "HTTP/1.0", true, 60},
    };
    for (auto& c : cases) {
        Response r = Response::text(200, "x");
        r.version = c.version;
        if (!c.keepAlive.empty()) r.header("Keep-Alive", c.keepAlive);
        if (!c.connection.empty()) r.header("Connection", c.connection);
        server.route(c.path, r);
        // Closing the pool and clearing the server log makes the connection count below cover only
        // this case's two requests.
        HTTPConnectionPoolCloseAll();   // no connection left over from the case before
        server.clearLog();
        std::shared_ptr<HXHTTPRequest> first;
        for (int i = 0; i < 2; ++i) {
            delegate = std::make_shared<RecordingDelegate>();
            auto req = make(c.path);
            runAsync(req);
            EXPECT_EQ(delegate->finished, 1) << c.path;
            if (i == 0) {
                EXPECT_EQ(req->connectionCanBeReused(), c.reused) << c.path;
                EXPECT_EQ(req->persistentConnectionTimeoutSeconds(), c.timeout) << c.path;
                first = req;
            } else if (c.reused) {
                // Reuse means the second request runs on the very connection ID the first one got.
                EXPECT_EQ(req->connectionID(), first->connectionID()) << c.path;
            }
        }
        // Two requests over one reused connection give a count of 1; without reuse each opens its
        // own, giving 2.
        EXPECT_EQ(server.connectionCount(), c.reused ? 1 : 2) << c.path;
    }
}

TEST_F(RequestTest, DeadKeptAliveConnectionIsRetriedOnce) {
    std::atomic<int> n{0};
    server.route("/twice", [&](const RecordedRequest& r) {
        Response resp = Response::text(200, "fresh");
        // The second request on the first connection finds it dying.
        if (r.connectionId == 1 && r.indexOnConnection == 1) resp.closeWithoutAnswer = true;
        ++n;
        return resp;
    });
    auto first = make("/twice");
    runAsync(first);
    delegate = std::make_shared<RecordingDelegate>();
    auto second = make("/twice");
    runAsync(second);
    // "started" appears twice because the retry on a new connection starts again, yet the delegate
    // sees one headers and one finish and no failure.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"started", "started", "headers", "finished"}));
    EXPECT_EQ(*second->responseString(), "fresh");
    EXPECT_EQ(second->retryCount(), 1);
    // Two server connections: the first, kept alive and then dropped, and the new one the retry
    // opened.
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(RequestTest, APostIsNeverSentTwice) {
    Response dying;
    // Every request to /post gets its connection closed with no reply.
    dying.closeWithoutAnswer = true;
    server.route("/post", dying);
    auto r = make("/post");
    r->appendPostData(bytes("once"));
    // Even with persistent connections requested, a POST whose connection dies is not resent: one
    // logged request and a connection failure.
    r->setShouldAttemptPersistentConnection(true);
    runAsync(r);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXConnectionFailureErrorType);
    EXPECT_EQ(server.requestCount(), 1u);
}

// ------------------------------------------------------------------------------- body handling

TEST_F(RequestTest, GzipInTinyPiecesInBothInflateModes) {
    std::string plain;
    // About 3000 numbered lines make a body large enough that the gzip stream spans many reads.
    for (int i = 0; i < 3000; ++i) plain += "line " + std::to_string(i) + "\n";
    Response gz = Response::gzipped(plain);
    // These small piece sizes make the compressed body arrive in tiny fragments, so the inflater
    // must work on incomplete input.
    gz.pieces = {1, 2, 3};
    server.route("/gz", gz);
    // wait=true inflates the whole body once received; wait=false inflates as data arrives. Both
    // must yield the same plain text.
    for (bool wait : {true, false}) {
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make("/gz");
        r->setShouldWaitToInflateCompressedResponses(wait);
        runAsync(r, 20);
        ASSERT_EQ(delegate->finished, 1) << wait;
        EXPECT_TRUE(r->isResponseCompressed());
        EXPECT_EQ(text(r->responseData()), plain) << wait;
        if (wait) {
            // Only the waiting mode is checked for keeping the compressed bytes as
            // rawResponseData.
            EXPECT_EQ(text(r->rawResponseData()), gz.body);
        }
        // totalBytesRead counts compressed bytes on the wire, not the inflated length.
        EXPECT_EQ(r->totalBytesRead(), gz.body.size());
    }
}

TEST_F(RequestTest, CorruptOrCutGzipFails) {
    // Half of a valid gzip stream is well formed as far as it goes but ends early, a different
    // failure from data that is not gzip at all.
    std::string good = testhttp::gzipCompress(std::string(5000, 'z') + "tail");
    Response corrupt = Response::text(200, "this is not gzip at all, not even close");
    corrupt.header("Content-Encoding", "gzip");
    Response cut = Response::text(200, good.substr(0, good.size() / 2));
    cut.header("Content-Encoding", "gzip");
    server.route("/corrupt", corrupt);
    server.route("/cut", cut);
    for (const char* path : {"/corrupt", "/cut"}) {
        for (bool wait : {true, false}) {
            delegate = std::make_shared<RecordingDelegate>();
            auto r = make(path);
            r->setShouldWaitToInflateCompressedResponses(wait);
            runAsync(r);
            ASSERT_TRUE(r->error()) << path << wait;
            // Both the corrupt and the truncated body, in either inflate mode, fail with a
            // compression error and a final "failed" delegate call.
            EXPECT_EQ(r->error()->code(), HXCompressionError) << path << wait;
            EXPECT_EQ(delegate->calls.back(), "failed");
            // The connection, taken out of the pool, is closed on the network thread as the request
            // fails, not later by whichever thread lets go of the request.
            auto info = r->connectionInfo();
            ASSERT_TRUE(info) << path << wait;
            const Value* stream = info->get("stream");
            ASSERT_TRUE(stream && stream->asObject<HTTPReadStream>()) << path << wait;
            // The stream stored in the connection info must already be closed when the run
            // returns.
            EXPECT_EQ(stream->asObject<HTTPReadStream>()->status(), NSStreamStatus::Closed) << path << wait;
        }
    }
}

TEST_F(RequestTest, ResponseEncodingFromContentType) {
    // The reply's charset wins; without one, the encoding the caller set before the start, else
    // ISO Latin-1.
    const std::string latin1 = "caf\xe9", utf8 = "caf\xc3\xa9";
    server.route("/latin", Response::text(200, latin1, "text/plain"));
    server.route("/plain-utf8", Response::text(200, utf8, "text/plain"));
    server.route("/utf8", Response::text(200, utf8, "text/plain; charset=utf-8"));
    server.route("/declared-latin", Response::text(200, latin1, "text/plain; charset=iso-8859-1"));
    server.route("/unknown", Response::text(200, latin1, "text/plain; charset=x-no-such-set"));
    struct Case { const char* path; NSStringEncoding set; const char* expected; };
    // A set encoding of 0 means none was set. Trace: /plain-utf8 with no charset and nothing set
    // is read as Latin-1, so each of its two UTF-8 bytes becomes its own character and re-encodes
    // to four bytes. A declared charset overrides the caller's choice, and an unknown charset
    // falls back as if none were declared.
    const Case cases[] = {
        {"/latin", 0, "caf\xc3\xa9"},
        {"/plain-utf8", NSUTF8StringEncoding, "caf\xc3\xa9"},
        {"/plain-utf8", 0, "caf\xc3\x83\xc2\xa9"},
        {"/utf8", NSISOLatin1StringEncoding, "caf\xc3\xa9"},
        {"/declared-latin", NSUTF8StringEncoding, "caf\xc3\xa9"},
        {"/unknown", 0, "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        if (c.set) r->setResponseEncoding(c.set);
        runAsync(r);
        EXPECT_EQ(r->responseString(), std::optional<std::string>(c.expected)) << c.path << " " << c.set;
    }
}

TEST_F(RequestTest, ContentLengthIsDecimal) {
    Response r = Response::text(200, "0123456789");
    // A leading zero must not make the length octal: "010" means ten bytes, not eight.
    r.header("Content-Length", "010");
    server.route("/len", r);
    auto req = make("/len");
    runAsync(req);
    EXPECT_EQ(req->contentLength(), 10u);
    EXPECT_EQ(text(req->responseData()), "0123456789");
}

TEST_F(RequestTest, HeadersAndCookiesBuilt) {
    Response setter = Response::text(200, "set");
    setter.header("Set-Cookie", "a=1; Path=/");
    setter.header("Set-Cookie", "b=2; Path=/; Expires=Wed, 09 Jun 2100 10:18:14 GMT");
    // A cookie for a domain other than the server's host is refused, so two of the three cookies
    // are stored.
    setter.header("Set-Cookie", "evil=1; Domain=example.com");
    server.route("/set", setter);
    server.route("/echo", Response::text(200, "echo"));
    auto first = make("/set");
    runAsync(first);
    EXPECT_EQ(first->responseCookies().size(), 2u);
    delegate = std::make_shared<RecordingDelegate>();
    auto second = make("/echo");
    second->addRequestHeader("User-Agent", "Mine/1.0");
    runAsync(second);
    auto sent = server.requests().back();
    // Stored cookies go back as one Cookie header; the caller's User-Agent replaces the default,
    // and gzip is asked for by default.
    EXPECT_EQ(sent.header("Cookie"), "a=1; b=2");
    EXPECT_EQ(sent.header("User-Agent"), "Mine/1.0");
    EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
    // Without cookie persistence nothing is sent or stored.
    delegate = std::make_shared<RecordingDelegate>();
    auto plain = make("/echo");
    // Turning off cookie persistence here leaves the stored a and b cookies unsent.
    plain->setUseCookiePersistence(false);
    runAsync(plain);
    EXPECT_FALSE(server.requests().back().hasHeader("Cookie"));
}

// The default agent starts with the application's display name: on the wire, the name's own
// UTF-8 bytes.
TEST_F(RequestTest, DefaultUserAgentCarriesTheNamesOwnBytes) {
    auto bundle = NSBundle::mainBundle();
    ASSERT_TRUE(bundle);
    std::string name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName").stringValue();
    // A non-ASCII name would show any second encoding as changed bytes on the wire.
    ASSERT_EQ(name, "岚屿网");   // not ASCII, so a second encoding would show
    // Clearing the default agent string makes the request build the agent from the bundle's
    // display name.
    HXHTTPRequest::setDefaultUserAgentString(std::nullopt);
    server.route("/agent", Response::text(200, "ok"));
    runAsync(make("/agent"));
    auto sent = server.requests().back().header("User-Agent");
    ASSERT_TRUE(sent);
    // Compares the name's UTF-8 bytes plus the space that follows them.
    EXPECT_EQ(sent->substr(0, name.size() + 1), name + " ");
}

TEST_F(RequestTest, ProgressReachesExactlyOne) {
    std::string body(300000, 'd');
    Response r = Response::text(200, body);
    // 300000 bytes sent in 65536-byte pieces give several progress steps before the end.
    r.pieces = {65536};
    server.route("/down", r);
    server.route("/up", Response::text(200, "ok"));
    auto down = make("/down");
    down->setDownloadProgressDelegate(delegate);
    runAsync(down);
    // Drains the main run loop so any progress updates queued there are delivered before the
    // checks.
    RunLoop::main().runUntilIdle();
    ASSERT_FALSE(delegate->progress.empty());
    EXPECT_EQ(delegate->progress.back(), 1.0f);
    // Progress must never go backwards between updates.
    for (std::size_t i = 1; i < delegate->progress.size(); ++i) EXPECT_GE(delegate->progress[i], delegate->progress[i - 1]);

    // Upload progress gets its own delegate so its values are not mixed with download progress.
    auto upDelegate = std::make_shared<RecordingDelegate>();
    delegate = std::make_shared<RecordingDelegate>();
    auto up = make("/up");
    up->setUploadProgressDelegate(upDelegate);
    up->appendPostData(Bytes(1000, 'u'));
    runAsync(up);
    RunLoop::main().runUntilIdle();
    ASSERT_FALSE(upDelegate->progress.empty());
    EXPECT_EQ(upDelegate->progress.back(), 1.0f);
}

TEST_F(RequestTest, DataDelegateReceivesTheBody) {
    struct DataDelegate : RecordingDelegate {
        std::string received;
        bool respondsToSelector(const std::string& s) const override {
            // Announcing the did-receive-data selector routes body bytes to this delegate.
            return s == kHXSelDidReceiveData || RecordingDelegate::respondsToSelector(s);
        }
        void request_didReceiveData(const std::shared_ptr<HXHTTPRequest>&, const Bytes& d) override {
            received.append(d.begin(), d.end());
        }
    };
    auto d = std::make_shared<DataDelegate>();
    delegate = d;
    Response r = Response::text(200, std::string(50000, 'q'));
    // A chunked body in 777-byte pieces reaches the delegate in many calls that must join in
    // order.
    r.framing = Response::Framing::Chunked;
    r.pieces = {777};
    server.route("/data", r);
    auto req = make("/data");
    runAsync(req);
    EXPECT_EQ(d->received, std::string(50000, 'q'));
    // Body data handed to the delegate is not also kept by the request.
    EXPECT_TRUE(!req->rawResponseData() || req->rawResponseData()->empty());
}

// A body held in memory beyond maxBodySize bytes as received, or beyond maxInflatedSize once
// inflated, fails the request with code 12, and so does a body that goes to a file beyond
// maxDownloadFileSize; a body right at a limit is delivered, and the limits of one place do not
// bind a body that goes to the other.
TEST_F(RequestTest, BodySizeLimits) {
    const std::string plain(1000, 'b');
    Response unframed = Response::text(200, plain);
    // An HTTP/1.0 reply framed only by the closing connection has no length up front, so the limit
    // can only be enforced while receiving.
    unframed.framing = Response::Framing::UntilClose;
    unframed.version = "HTTP/1.0";
    server.route("/plain", Response::text(200, plain));
    server.route("/announced", Response::text(200, std::string(5000, 'a')));
    server.route("/unframed", unframed);
    // 4 << 20 is 4194304 zero bytes, which compress to very little and inflate far past the 1 <<
    // 20 = 1048576 byte inflated limit.
    server.route("/bomb", Response::gzipped(std::string(4 << 20, '\0')));
    server.route("/gzplain", Response::gzipped(plain));
    auto dir = std::filesystem::temp_directory_path() / ("hx-limits-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string tooLarge = "The response body is larger than the allowed 999 bytes";
    const std::string inflatedTooLarge = "The inflated response is larger than the allowed 1048576 bytes";
    struct Case {
        const char* path;
        unsigned long long maxBody, maxInflated, maxFile;
        bool wait, toFile;
        const std::string* error;   // nullptr: delivered
    };
    // Trace: /plain at exactly 1000 passes; /announced fails against 999 from its 5000-byte
    // length; /unframed fails against 999 in memory or against a 999 file limit but passes when
    // the 999 memory limit meets a file download. /gzplain inflates to exactly 1000 and passes in
    // both modes, and a 999 inflated limit does not bind a file download. The bomb fails in memory
    // and to a file, in both modes.
    const Case cases[] = {
        {"/plain", 1000, 0, 0, true, false, nullptr},
        {"/announced", 999, 0, 0, true, false, &tooLarge},
        {"/unframed", 999, 0, 0, true, false, &tooLarge},
        {"/unframed", 0, 0, 999, true, true, &tooLarge},
        {"/unframed", 999, 0, 0, true, true, nullptr},
        {"/plain", 0, 0, 999, true, false, nullptr},
        {"/gzplain", 0, 1000, 0, true, false, nullptr},
        {"/gzplain", 0, 1000, 0, false, false, nullptr},
        {"/gzplain", 0, 999, 0, true, true, nullptr},
        {"/bomb", 0, 1 << 20, 0, true, false, &inflatedTooLarge},
        {"/bomb", 0, 1 << 20, 0, false, false, &inflatedTooLarge},
        {"/bomb", 0, 0, 1 << 20, false, true, &inflatedTooLarge},
        {"/bomb", 0, 0, 1 << 20, true, true, &inflatedTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.wait ? " wait" : " on the fly") + (c.toFile ? " to a file" : "") +
                     " limits " + std::to_string(c.maxBody) + "/" + std::to_string(c.maxInflated) + "/" +
                     std::to_string(c.maxFile));
        delegate = std::make_shared<RecordingDelegate>();
        auto r = make(c.path);
        r->setMaxBodySize(c.maxBody);
        r->setMaxInflatedSize(c.maxInflated);
        r->setMaxDownloadFileSize(c.maxFile);
        r->setShouldWaitToInflateCompressedResponses(c.wait);
        // All file cases reuse one path, so each download replaces the previous file.
        if (c.toFile) r->setDownloadDestinationPath((dir / "out").string());
        runAsync(r);
        if (!c.error) {
            EXPECT_EQ(delegate->finished, 1);
            if (c.toFile)
                EXPECT_EQ(text(NSFileManager::defaultManager()->contentsAtPath((dir / "out").string())), plain);
            else
                EXPECT_EQ(text(r->responseData()), plain);
            // Delivered cases skip the failure checks below.
            continue;
        }
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), HXResponseTooLargeErrorType);
        EXPECT_EQ(delegate->failed, 1);
        // The message names the limit that was hit, here 999 or 1048576.
        EXPECT_EQ(r->error()->localizedDescription(), *c.error);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(RequestTest, DownloadToFile) {
    auto dir = std::filesystem::temp_directory_path() / ("hx-download-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string plain(100000, 'f');
    server.route("/file", Response::text(200, plain));
    server.route("/gzfile", Response::gzipped(plain));
    for (const char* path : {"/file", "/gzfile"}) {
        for (bool wait : {true, false}) {
            delegate = std::make_shared<RecordingDelegate>();
            auto r = make(path);
            auto dest = (dir / "out.txt").string();
            r->setDownloadDestinationPath(dest);
            r->setShouldWaitToInflateCompressedResponses(wait);
            runAsync(r);
            ASSERT_EQ(delegate->finished, 1) << path;
            auto data = NSFileManager::defaultManager()->contentsAtPath(dest);
            EXPECT_EQ(text(data), plain) << path << wait;
            // Once the body is in place, no temporary download path is left set.
            EXPECT_FALSE(r->temporaryFileDownloadPath());
        }
    }
    std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------------------------- TLS

class RequestTLSTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        dir = (std::filesystem::temp_directory_path() / ("hx-tls-" + std::to_string(::getpid()))).string();
        // Certificates are written into a temporary folder per process; the fixture cannot
        // continue if generating them failed.
        certs = testhttp::TestCertificates::generate(dir);
        ASSERT_TRUE(certs);
        testhttp::ServerOptions o;
        o.tls = testhttp::TLSOptions{certs->selfSignedCertificate, certs->selfSignedKey, ""};
        tls = std::make_unique<testhttp::TestHTTPServer>(o);
        tls->route("/", Response::text(200, "over tls"));
        ASSERT_TRUE(tls->start());
    }
    void TearDown() override {
        // The TLS server is stopped before its certificate files are removed, and the base
        // teardown runs last.
        tls->stop();
        std::filesystem::remove_all(dir);
        RequestTest::TearDown();
    }
    std::string dir;
    std::optional<testhttp::TestCertificates> certs;
    std::unique_ptr<testhttp::TestHTTPServer> tls;
};

TEST_F(RequestTLSTest, SelfSignedFailsWithTheSSLTextUnlessChecksAreOff) {
    // Certificate checks are on by default, so the self-signed certificate makes the connection
    // fail.
    auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(tls->url("/")));
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code(), HXConnectionFailureErrorType);
    EXPECT_EQ(r->error()->localizedDescription(),
              "A connection failure occurred: SSL problem (Possible causes may include a bad/expired/self-signed "
              "certificate, clock set to wrong date)");
    auto relaxed = HXHTTPRequest::requestWithURL(NSURL::URLWithString(tls->url("/")));
    // With validation off, the same server answers normally.
    relaxed->setValidatesSecureCertificate(false);
    relaxed->startSynchronous();
    EXPECT_FALSE(relaxed->error());
    EXPECT_EQ(*relaxed->responseString(), "over tls");
}

}  // namespace

namespace {

TEST_F(RequestTest, ExpiredKeptAliveRecordIsNeverReused) {
    Response r = Response::text(200, "x");
    // timeout=0 marks the connection reusable but expired at once, so its pool record must not
    // serve the next request.
    r.header("Keep-Alive", "timeout=0, max=100");
    server.route("/expiring", r);
    auto first = make("/expiring");
    runAsync(first);
    EXPECT_TRUE(first->connectionCanBeReused());
    auto firstID = first->connectionID();
    delegate = std::make_shared<RecordingDelegate>();
    auto second = make("/expiring");
    runAsync(second);
    EXPECT_NE(second->connectionID(), firstID);
    EXPECT_EQ(server.connectionCount(), 2);
    for (auto& record : HXHTTPRequest::persistentConnectionRecords())
        EXPECT_NE(record.get("id")->unsignedLongLongValue(), *firstID);
}

TEST_F(RequestTest, ProgressDelegateClearedBeforeTheCallReceivesNothing) {
    server.route("/p", Response::text(200, std::string(1000, 'p')));
    auto r = make("/p");
    r->setDownloadProgressDelegate(delegate);
    r->startAsynchronous();
    // The request completes before the main run loop is pumped, so any progress calls it would
    // make are still pending.
    ASSERT_TRUE(waitOffMain([&] { return r->complete(); }, 5));
    // Clearing the delegate now must stop those pending calls from reaching it.
    r->setDownloadProgressDelegate(std::weak_ptr<HXProgressDelegate>());
    ASSERT_TRUE(pumpUntil([&] { return delegate->done(); }, 5));
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->progress.empty());
}

TEST_F(RequestTest, ResumedDownloadAsksForTheRest) {
    auto dir = std::filesystem::temp_directory_path() / ("hx-resume-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string full(3000, 'r');
    // Letters cycling every 26 bytes make a body whose bytes differ by position, so joining at a
    // wrong offset would change the result.
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = char('a' + i % 26);
    std::string partialPath = (dir / "partial").string();
    // The first 1000 bytes already sit in the partial file, which is why the next request should
    // ask for the rest.
    NSFileManager::defaultManager()->createFileAtPath(partialPath, bytes(full.substr(0, 1000)));
    server.route("/resume", [&](const RecordedRequest& req) {
        Response resp = Response::text(206, full.substr(1000));
        resp.header("Content-Range", "bytes 1000-2999/3000");
        // Only a request for exactly "bytes=1000-" gets the 206 remainder; anything else gets the
        // full body with 200.
        if (req.header("Range") != "bytes=1000-") resp = Response::text(200, full);
        return resp;
    });
    auto r = make("/resume");
    r->setDownloadDestinationPath((dir / "done").string());
    r->setTemporaryFileDownloadPath(partialPath);
    r->setAllowResumeForFileDownloads(true);
    runAsync(r);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000-");
    // Partial file plus the 2000 remaining bytes must give the full 3000-byte body at the
    // destination.
    EXPECT_EQ(text(NSFileManager::defaultManager()->contentsAtPath((dir / "done").string())), full);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Records the byte count of each received and sent progress call separately, plus every progress
// fraction.
struct ByteCounter : HXProgressDelegate {
    std::vector<long long> received, sent;
    std::vector<float> progress;
    void setProgress(float p) override { progress.push_back(p); }
    void request_didReceiveBytes(const std::shared_ptr<HXHTTPRequest>&, long long n) override { received.push_back(n); }
    void request_didSendBytes(const std::shared_ptr<HXHTTPRequest>&, long long n) override { sent.push_back(n); }
};

TEST_F(RequestTest, CoarseProgress) {
    Response chunked = Response::text(200, std::string(40000, 'c'));
    chunked.framing = Response::Framing::Chunked;
    server.route("/chunked", chunked);
    server.route("/sized", Response::text(200, std::string(40000, 's')));
    // Without a length the download counts as one unit, reported at the end.
    auto counter = std::make_shared<ByteCounter>();
    // A chunked reply has no length, so download progress is counted as one unit, reported once at
    // the end.
    auto r = make("/chunked");
    r->setDownloadProgressDelegate(counter);
    runAsync(r);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(counter->received, (std::vector<long long>{1}));
    EXPECT_FALSE(r->showAccurateProgress());
    // Without accurate progress: one unit each way, only once complete.
    counter = std::make_shared<ByteCounter>();
    delegate = std::make_shared<RecordingDelegate>();
    auto post = make("/sized");
    // Even with a known length, turning off accurate progress counts each direction as one unit.
    post->setShowAccurateProgress(false);
    post->setDownloadProgressDelegate(counter);
    post->setUploadProgressDelegate(counter);
    post->appendPostData(Bytes(100, 'u'));
    runAsync(post);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(counter->received, (std::vector<long long>{1}));
    EXPECT_EQ(counter->sent, (std::vector<long long>{1}));
}

TEST_F(RequestTest, SmallBodyUploadReportedInOneStep) {
    server.route("/up", Response::text(200, "ok"));
    auto counter = std::make_shared<ByteCounter>();
    auto r = make("/up");
    r->setUploadProgressDelegate(counter);
    r->appendPostData(Bytes(1000, 'u'));
    runAsync(r);
    RunLoop::main().runUntilIdle();
    // 1000 bytes go out in one step, reported as a single call of 1000.
    EXPECT_EQ(counter->sent, (std::vector<long long>{1000}));
    EXPECT_EQ(counter->progress.back(), 1.0f);
}

}  // namespace

namespace {

TEST_F(RequestTLSTest, KeptAliveOverTLS) {
    // Three synchronous requests run one after another against the TLS server.
    for (int i = 0; i < 3; ++i) {
        auto r = HXHTTPRequest::requestWithURL(NSURL::URLWithString(tls->url("/")));
        r->setValidatesSecureCertificate(false);
        r->startSynchronous();
        EXPECT_EQ(r->responseString(), std::optional<std::string>("over tls"));
    }
    // One connection means the TLS connection was kept alive and reused by the second and third
    // requests.
    EXPECT_EQ(tls->connectionCount(), 1);
}

}  // namespace
