#pragma once
// The portal played on 127.0.0.1 from sample content: the news, comment, vote and push
// services, the microblog's account endpoint, the picture-resize service and the weather and
// geocoding documents. Services are registered by host name on one listener; every host's base
// address is the listener's own. Faults can be scripted per method, path, host or picture, and
// every request is recorded.
//
//   demoportal::DemoPortal portal({.port = 0});
//   std::string error;
//   if (!portal.start(&error)) ...;
//   portal.control("fault getContentList?top=1 silent times=1");
//   std::string api = portal.hosts().at("api");
#include <map>
#include <memory>
#include <string>

namespace demoportal {

class DemoPortal {
public:
    // dataDir empty: the "tools/demoportal/data" folder found walking up from the executable,
    // else the source tree's folder compiled in.
    // https: the portal's own listener speaks TLS with the demo authority's certificate (its
    // hosts' addresses are then "https://127.0.0.1:<port>").
    struct Options { int port = 8410; std::string dataDir; bool https = false; };
    DemoPortal();
    explicit DemoPortal(Options options);
    ~DemoPortal();                                   // stops
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    // Loads the content and listens on 127.0.0.1:port (0 picks a free port). False with a
    // message when the data cannot be read or the port is taken.
    bool start(std::string* error = nullptr);
    // Never waits for silent or delayed replies: they are cut.
    void stop();
    int port() const;
    std::string baseURL() const;                     // "http://127.0.0.1:<port>" (https with Options::https)
    // The PEM file of the demo certificate authority that signed the https listeners'
    // certificate (made at start, for localhost and 127.0.0.1-127.0.0.9); "" before start and
    // when no listener speaks https. A client trusts the portal by trusting this file.
    std::string caCertificatePath() const;
    // The hosts it plays, by setting name ("api", "blog", "weather", "geocode"), each a base URL
    // without a trailing slash.
    std::map<std::string, std::string> hosts() const;

    // The control commands, as the loopback control route takes them:
    //   "fault TARGET KIND [ARG...] [times=N]", "clear", "print [METHOD]", "expect METHOD [key=value...]"
    // TARGET: a method ("getContentList"), narrowed by parameters ("getContentList?top=1&currentPage=2"),
    // a path ("/wmaps/xml/shanghai.xml", a trailing "*" matches a prefix), "host:NAME" or
    // "picture:FILE" ("*" for every picture). KIND: see faultHelp().
    struct ControlResult { bool ok; std::string text; };  // text: what `print` prints, or why a command failed
    ControlResult control(const std::string& command);
    static std::string faultHelp();

    int inFlight() const;                            // requests being answered right now
    // One line per request (optionally only those of a method or path), oldest first.
    std::string recordText(const std::string& method = "") const;
    bool writeRecord(const std::string& path) const;

    // The data folder in use (after start, or as it would be found).
    std::string dataDir() const;
    // The scanner's camera frames (960 x 540 PNGs holding the codes of the portal's pages, its
    // video and a few texts), made on first ask in a folder of their own and removed at stop.
    std::string scannerFramesDir() const;
    // Every sample picture on one PNG, with its file name and size.
    bool writeContactSheet(const std::string& path, std::string* error = nullptr);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace demoportal
