#pragma once
// Where the portal and the outside services live. Each is a setting: set by start-up (or a
// test), else taken from the environment ("LANYU_API_HOST", "LANYU_BLOG_HOST",
// "LANYU_WEATHER_HOST", "LANYU_GEOCODE_HOST"), else the local demo portal.
#include <string>

class PortalHosts {
public:
    // Scheme, host and port without a trailing slash, e.g. "http://127.0.0.1:8410".
    static std::string apiHost();    // the news, comment, vote and push services
    static std::string blogHost();   // the microblog's endpoint
    static void setApiHost(std::string host);
    static void setBlogHost(std::string host);
    static std::string weatherHost();   // the weather documents
    static std::string geocodeHost();   // the reverse geocoding
    static void setWeatherHost(std::string host);
    static void setGeocodeHost(std::string host);

    // Service paths.
    static constexpr const char* kNewsService = "/news/service/iphone/jsonrpc";
    static constexpr const char* kCommentService = "/comment/service/jsonrpc";
    static constexpr const char* kVoteService = "/vote/service/jsonrpc";
    static constexpr const char* kPushService = "/push/apns/service/jsonrpc";
    static constexpr const char* kBlogService = "/api/Service_for_Cms.php";
};
