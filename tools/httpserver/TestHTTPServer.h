#pragma once
// A small scripted HTTP/1.x server for tests and local stand-in services.
//
// It listens on 127.0.0.1 (or another loopback address) on an ephemeral port, optionally with TLS,
// hands every request to a handler (or a route) that returns a scripted Response, records every
// request, and counts the connections it accepted. Each connection is served by its own thread,
// which closes the socket as soon as the connection ends; every wait is bounded and stop() (also
// run by the destructor) closes everything. Short of file handles, it waits to accept until one
// is free.
//
//   testhttp::TestHTTPServer server;
//   server.route("/hello", [](const testhttp::RecordedRequest&) { return testhttp::Response::text(200, "hi"); });
//   ASSERT_TRUE(server.start());
//   std::string url = server.url("/hello");   // "http://127.0.0.1:<port>/hello"
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testhttp {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
    int connectionId = 0;       // 1 for the first accepted connection, and so on
    int indexOnConnection = 0;  // 0 for the first request on its connection
    std::string method;
    std::string target;         // as sent: "/path?query" (or an absolute URL through a proxy)
    std::string version;        // "HTTP/1.1"
    HeaderList headers;         // in the order and case received
    std::string body;           // chunked bodies are joined
    bool tls = false;

    // Value of the first header of that name (any case); nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
    std::string path() const;   // target without its query
    std::string query() const;  // after '?', "" when none
};

// The request line and headers of a head (without its closing blank line); nullopt when the
// request line is malformed.
std::optional<RecordedRequest> parseRequestHead(const std::string& head);

// A scripted answer.
struct Response {
    enum class Framing { ContentLength, Chunked, UntilClose, None };

    int status = 200;
    std::string reason;                 // "" = the usual text for the status
    std::string version = "HTTP/1.1";
    HeaderList headers;                 // sent as given, in order
    std::string body;
    // A large body shared between answers instead of `body` (not copied per request).
    std::shared_ptr<const std::string> sharedBody;
    Framing framing = Framing::ContentLength;  // Content-Length is added unless a header of that name is set
    // Sizes of the pieces the body is written in (the last size repeats); empty = one write.
    std::vector<std::size_t> pieces;
    double headerDelay = 0;             // seconds to wait before the status line
    double pieceDelay = 0;              // seconds to wait before each body piece
    std::vector<Response> informational;  // 1xx answers sent before this one

    bool neverAnswer = false;           // read the request, then keep the socket silent until stop
    bool closeWithoutAnswer = false;    // read the request, then close the connection
    bool close = false;                 // close the connection after this answer
    long resetAfterBodyBytes = -1;      // write this many body bytes, then reset the connection
    std::optional<std::string> raw;     // bytes written as they are instead of the fields above

    Response& header(std::string name, std::string value);
    bool hasHeader(std::string_view name) const;

    static Response text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Response redirect(int status, std::string location);
    // The body gzip-compressed with "Content-Encoding: gzip".
    static Response gzipped(std::string plain, std::string contentType = "text/plain");
};

using Handler = std::function<Response(const RecordedRequest&)>;

struct TLSOptions {
    std::string certificateFile;        // PEM: the server certificate (followed by its chain)
    std::string privateKeyFile;         // PEM
    std::string clientCAFile;           // when set, a client certificate signed by it is required
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;                       // 0 = ephemeral
    std::optional<TLSOptions> tls;
    double idleTimeout = 30;            // an idle kept-alive connection is closed after this many seconds
    double ioTimeout = 15;              // a request must arrive in full within this many seconds
};

class TestHTTPServer {
public:
    explicit TestHTTPServer(ServerOptions options = {});
    explicit TestHTTPServer(Handler handler, ServerOptions options = {});
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    bool start();                       // false when the address cannot be bound (or TLS set-up fails)
    void stop();                        // closes every socket and joins every thread; idempotent
    bool isRunning() const;

    // Requests whose path (without query) equals `path` go to that route; others to the handler;
    // without one the answer is 404. Thread-safe; may be changed while running.
    void route(const std::string& path, Handler handler);
    void route(const std::string& path, Response fixed);
    void setHandler(Handler handler);

    const std::string& host() const;
    int port() const;
    std::string scheme() const;         // "http" or "https"
    std::string baseURL() const;        // "http://127.0.0.1:1234"
    std::string url(const std::string& pathAndQuery) const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    int connectionCount() const;        // accepted so far
    int openConnectionCount() const;    // currently open
    int maxConcurrentRequests() const;  // most requests being answered at one time
    void clearLog();                    // forgets the requests and resets the counters
    // Waits until at least n requests have arrived, for a step of about `seconds`: the limit is a
    // generous multiple of it, scaled for a loaded machine and the build (testsupport::waitLimit).
    bool waitForRequests(std::size_t n, double seconds) const;
    // Closes the connections that are waiting for their next request.
    void closeIdleConnections();
    // Waits until every connection accepted so far has ended and its thread has been joined (a
    // step of about `seconds`, as waitForRequests); false when one is still open at the limit.
    bool waitUntilIdle(double seconds);

    struct Impl;
private:
    std::shared_ptr<Impl> impl_;
};

// Compression helpers for scripted bodies.
std::string gzipCompress(std::string_view data);
std::string zlibCompress(std::string_view data);    // "deflate" with a zlib header
std::string rawDeflate(std::string_view data);      // "deflate" without a header

// Certificates made at test time into a folder: a test CA, a server certificate for 127.0.0.1 /
// localhost signed by it, one for another host name signed by it, a self-signed one, an expired
// one signed by the CA, and a client certificate signed by the CA. All files are PEM.
struct TestCertificates {
    std::string directory;
    std::string caCertificate, caKey;
    std::string serverCertificate, serverKey;          // names localhost, 127.0.0.1-127.0.0.9
    std::string wrongHostCertificate, wrongHostKey;    // name wrong.example
    std::string selfSignedCertificate, selfSignedKey;  // names localhost, 127.0.0.1-127.0.0.9
    std::string expiredCertificate, expiredKey;        // names localhost, 127.0.0.1-127.0.0.9; expired
    std::string clientCertificate, clientKey;          // CN "test client"

    // Generates everything into `directory` (created when missing); nullopt on failure.
    static std::optional<TestCertificates> generate(const std::string& directory);
};

}  // namespace testhttp
