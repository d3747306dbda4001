#include "Class/Request/PortalHosts.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex lock;
std::string apiHostSetting, blogHostSetting, weatherHostSetting, geocodeHostSetting;

std::string fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : "http://127.0.0.1:8410";
}

std::string withoutTrailingSlash(std::string host) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}
}  // namespace

std::string PortalHosts::apiHost() {
    std::lock_guard<std::mutex> guard(lock);
    return apiHostSetting.empty() ? withoutTrailingSlash(fromEnvironment("LANYU_API_HOST")) : apiHostSetting;
}

std::string PortalHosts::blogHost() {
    std::lock_guard<std::mutex> guard(lock);
    return blogHostSetting.empty() ? withoutTrailingSlash(fromEnvironment("LANYU_BLOG_HOST")) : blogHostSetting;
}

void PortalHosts::setApiHost(std::string host) {
    std::lock_guard<std::mutex> guard(lock);
    apiHostSetting = withoutTrailingSlash(std::move(host));
}

void PortalHosts::setBlogHost(std::string host) {
    std::lock_guard<std::mutex> guard(lock);
    blogHostSetting = withoutTrailingSlash(std::move(host));
}

std::string PortalHosts::weatherHost() {
    std::lock_guard<std::mutex> guard(lock);
    return weatherHostSetting.empty() ? withoutTrailingSlash(fromEnvironment("LANYU_WEATHER_HOST")) : weatherHostSetting;
}

std::string PortalHosts::geocodeHost() {
    std::lock_guard<std::mutex> guard(lock);
    return geocodeHostSetting.empty() ? withoutTrailingSlash(fromEnvironment("LANYU_GEOCODE_HOST")) : geocodeHostSetting;
}

void PortalHosts::setWeatherHost(std::string host) {
    std::lock_guard<std::mutex> guard(lock);
    weatherHostSetting = withoutTrailingSlash(std::move(host));
}

void PortalHosts::setGeocodeHost(std::string host) {
    std::lock_guard<std::mutex> guard(lock);
    geocodeHostSetting = withoutTrailingSlash(std::move(host));
}
