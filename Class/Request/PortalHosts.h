#pragma once
// Where the outside services live. Every host is a setting, by name; the strongest level wins:
//   1. set by start-up (`lanyu --host NAME=URL`, the embedded portal's address) or a test;
//   2. the environment: "LANYU_<NAME>_HOST", the name in upper case ("LANYU_API_HOST",
//      "LANYU_LINLIGRAPHSECURE_HOST");
//   3. the bundle's "Settings.plist", dictionary "Hosts" (name -> base URL).
// Values are scheme, host and port without a trailing slash, e.g. "http://127.0.0.1:8410".
// The libraries below `Class/` cannot read this: start-up hands them their hosts.
#include <string>
#include <vector>

class PortalHosts {
public:
    enum class Source { None, Settings, Environment, Set };

    // The host names, in a fixed order: api, blog, weather, geocode, xinghe, linliGraph,
    // linliGraphSecure, linliWidget, linliRest, linliPay, analytics, analyticsFallback (the
    // analytics log), analyticsConfig, analyticsConfigFallback, analyticsUpdate,
    // analyticsUpdateFallback, store (the application store). A value without a scheme is https.
    static const std::vector<std::string>& names();
    static bool isName(const std::string& name);
    // "LANYU_<NAME>_HOST" for a name.
    static std::string environmentKey(const std::string& name);

    // The host's value at its strongest level; "" when no level has it (or the name is unknown).
    static std::string host(const std::string& name);
    // The level that value comes from.
    static Source sourceOf(const std::string& name);
    // The strongest level; "" clears it.
    static void setHost(const std::string& name, std::string url);
    // Clears every value set with setHost.
    static void clearSetHosts();

    // The certificate authority (a PEM file) that start-up trusts besides the system's, for
    // hosts with certificates of their own, such as the demo portal's https listeners. Levels as
    // for hosts: set, then "LANYU_CA_FILE", then the settings' "TrustedCertificateFile"; "" for none.
    static std::string trustedCertificateFile();
    static void setTrustedCertificateFile(std::string path);

    static std::string apiHost();    // the news, comment, vote and push services
    static std::string blogHost();   // the microblog's endpoint
    static void setApiHost(std::string host);
    static void setBlogHost(std::string host);

    // Service paths.
    static constexpr const char* kNewsService = "/news/service/iphone/jsonrpc";
    static constexpr const char* kCommentService = "/comment/service/jsonrpc";
    static constexpr const char* kVoteService = "/vote/service/jsonrpc";
    static constexpr const char* kPushService = "/push/apns/service/jsonrpc";
    static constexpr const char* kBlogService = "/api/Service_for_Cms.php";
};
