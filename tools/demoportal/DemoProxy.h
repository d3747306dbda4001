#pragma once
// The demo's forward proxy and its proxy scripts, on 127.0.0.1 beside the demo portal.
//
// The proxy asks for the demo account's password (Basic) and passes requests to loopback
// addresses only; its record shows every request it was sent. The script server answers
// "/proxy.pac" (every URL through the proxy, else direct) and "/loop.pac" (a script that never
// returns, so a request goes direct once the script's time is up).
//
//   demoportal::DemoProxy proxy;
//   std::string error;
//   if (!proxy.start(&error)) ...;
//   setSystemProxySettings(... proxy.proxyAddress() ... proxy.scriptURL(false) ...);
#include <memory>
#include <string>
#include <vector>

namespace testhttp {
class ForwardProxy;
class TestHTTPServer;
}

namespace demoportal {

class DemoProxy {
public:
    // The demo account the proxy asks for (the sign-in dialog's user name and password).
    struct Options {
        std::string user = "demo";
        std::string password = "lanyu";
        std::string realm = "Lanyu demo proxy";
    };
    DemoProxy();
    explicit DemoProxy(Options options);
    ~DemoProxy();   // stops
    DemoProxy(const DemoProxy&) = delete;
    DemoProxy& operator=(const DemoProxy&) = delete;

    bool start(std::string* error = nullptr);   // both servers on free ports
    void stop();
    std::string proxyAddress() const;           // "127.0.0.1:<port>"
    std::string scriptURL(bool looping) const;  // ".../proxy.pac" or ".../loop.pac"
    const Options& options() const { return options_; }
    // One line per request the proxy was sent: method, target, whether it carried
    // Proxy-Authorization (never its value) and the proxy's own answer (407) if any.
    std::vector<std::string> recordLines() const;

private:
    Options options_;
    std::unique_ptr<testhttp::ForwardProxy> proxy_;
    std::unique_ptr<testhttp::TestHTTPServer> scripts_;
};

}  // namespace demoportal
