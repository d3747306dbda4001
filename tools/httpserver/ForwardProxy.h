#pragma once
// A forward HTTP proxy on 127.0.0.1 for tests and the demo: absolute-form requests are passed to
// their origin (one request per connection to the origin), CONNECT opens a tunnel (to the TLS test
// server, say). It connects to loopback addresses only, records every request it was sent, and
// can ask for a Basic password (407).
//
//   testhttp::ForwardProxy proxy;
//   proxy.requireBasic("demo", "secret", "Lanyu proxy");   // optional
//   ASSERT_TRUE(proxy.start());
//   ... requests through 127.0.0.1:proxy.port() ...
//   proxy.records()[0].target == "http://127.0.0.1:1234/list"
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testhttp {

struct ProxyRecord {
    std::string method;
    std::string target;                                // absolute URL, or host:port for CONNECT
    std::optional<std::string> proxyAuthorization;     // as sent
    int status = 0;                                    // what the proxy itself answered (0 when passed on)
};

class ForwardProxy {
public:
    ForwardProxy();
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    bool start();   // on 127.0.0.1, a port the system picks
    void stop();    // closes everything and joins every thread; idempotent
    int port() const;
    // Requests without "Proxy-Authorization: Basic <user:password>" get 407 with
    // Proxy-Authenticate: Basic realm="<realm>".
    void requireBasic(std::string user, std::string password, std::string realm);
    // The 407 is sent as soon as the head is read, and the connection closed without reading the
    // request's body (so the client's connection is reset), as some proxies do.
    void challengeBeforeReadingBody(bool on);
    std::vector<ProxyRecord> records() const;
    void clearRecords();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace testhttp
