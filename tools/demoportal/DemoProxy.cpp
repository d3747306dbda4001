/*
 * Runs a Basic-auth forward proxy and a second server that serves two proxy scripts, then reports
 * what the proxy was sent. The script routes are added only after the proxy listens, because
 * "/proxy.pac" carries the proxy's port. Addresses and script URLs mean something only after start
 * succeeds.
 */
#include "tools/demoportal/DemoProxy.h"

#include "tools/httpserver/ForwardProxy.h"
#include "tools/httpserver/LibraryRoutes.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace demoportal {

DemoProxy::DemoProxy() : DemoProxy(Options{}) {}

DemoProxy::DemoProxy(Options options)
    : options_(std::move(options)),
      proxy_(std::make_unique<testhttp::ForwardProxy>()),
      scripts_(std::make_unique<testhttp::TestHTTPServer>()) {}

DemoProxy::~DemoProxy() { stop(); }

bool DemoProxy::start(std::string* error) {
    proxy_->requireBasic(options_.user, options_.password, options_.realm);
    if (!proxy_->start()) {
        if (error) *error = "cannot listen for the demo proxy";
        return false;
    }
    const std::string type = "application/x-ns-proxy-autoconfig";
    // Routed after proxy_->start(), so the script names the port actually chosen.
    scripts_->route("/proxy.pac", testhttp::Response::text(200, testhttp::proxyScript(proxy_->port()), type));
    scripts_->route("/loop.pac", testhttp::Response::text(200, "function FindProxyForURL(url, host) { while (true) {} }\n", type));
    if (!scripts_->start()) {
        // A half-started pair is undone so a failed start leaves nothing listening.
        proxy_->stop();
        if (error) *error = "cannot listen for the demo proxy scripts";
        return false;
    }
    return true;
}

void DemoProxy::stop() {
    scripts_->stop();
    proxy_->stop();
}

std::string DemoProxy::proxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_->port()); }

std::string DemoProxy::scriptURL(bool looping) const { return scripts_->url(looping ? "/loop.pac" : "/proxy.pac"); }

std::vector<std::string> DemoProxy::recordLines() const {
    std::vector<std::string> lines;
    for (const auto& r : proxy_->records())
        lines.push_back(r.method + " " + r.target + (r.proxyAuthorization ? " with Proxy-Authorization" : "") +
                        (r.status ? " -> " + std::to_string(r.status) : ""));
    return lines;
}

}  // namespace demoportal
