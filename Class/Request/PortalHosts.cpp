/*
 * Resolves service hosts by name through three levels, checked from strongest: values set in the
 * process, environment variables, then the settings' "Hosts" dictionary. The trusted certificate
 * file follows the same order with its own keys. Only the set values are held in memory, guarded
 * by one mutex; the environment and settings are read again on each call.
 */
#include "Class/Request/PortalHosts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "Class/App/AppSettings.h"

namespace {
// This one mutex guards both setHosts and setCertificateFile.
std::mutex lock;
std::map<std::string, std::string> setHosts;
std::string setCertificateFile;

std::string withoutTrailingSlash(std::string host) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

std::optional<std::string> fromEnvironment(const std::string& name) {
    const char* v = std::getenv(PortalHosts::environmentKey(name).c_str());
    // An empty variable counts as unset, so the settings level is consulted.
    if (!v || !*v) return std::nullopt;
    return withoutTrailingSlash(v);
}

std::optional<std::string> fromSettings(const std::string& name) {
    auto hosts = AppSettings::valueForKey("Hosts");
    if (!hosts || !hosts->isDictionary()) return std::nullopt;
    const Value* v = hosts->asDictionary()->get(name);
    // A non-string or empty entry also counts as absent.
    if (!v || !v->isString() || v->stringValue().empty()) return std::nullopt;
    return withoutTrailingSlash(v->stringValue());
}

// The value and its level.
std::pair<std::string, PortalHosts::Source> resolve(const std::string& name) {
    // An unknown name answers empty before any level is read.
    if (!PortalHosts::isName(name)) return {"", PortalHosts::Source::None};
    {
        // The lock covers only the map read; the environment and settings are read unlocked.
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = setHosts.find(name); it != setHosts.end()) return {it->second, PortalHosts::Source::Set};
    }
    if (auto v = fromEnvironment(name)) return {*v, PortalHosts::Source::Environment};
    if (auto v = fromSettings(name)) return {*v, PortalHosts::Source::Settings};
    return {"", PortalHosts::Source::None};
}
}  // namespace

const std::vector<std::string>& PortalHosts::names() {
    static const std::vector<std::string> all = {"api",       "blog",        "weather",          "geocode",
                                                 "xinghe",    "linliGraph",  "linliGraphSecure", "linliWidget",
                                                 "linliRest", "linliPay",    "analytics",        "analyticsFallback",
                                                 "analyticsConfig",         "analyticsConfigFallback",
                                                 "analyticsUpdate",         "analyticsUpdateFallback",
                                                 "store"};
    return all;
}

bool PortalHosts::isName(const std::string& name) {
    const auto& all = names();
    return std::find(all.begin(), all.end(), name) != all.end();
}

std::string PortalHosts::environmentKey(const std::string& name) {
    std::string key = "LANYU_";
    // "linliGraphSecure" gives "LANYU_LINLIGRAPHSECURE_HOST".
    for (char c : name) key += char(std::toupper(static_cast<unsigned char>(c)));
    return key + "_HOST";
}

// Each call resolves afresh, so host and sourceOf called one after the other can disagree if a
// level changes in between.
std::string PortalHosts::host(const std::string& name) { return resolve(name).first; }
PortalHosts::Source PortalHosts::sourceOf(const std::string& name) { return resolve(name).second; }

void PortalHosts::setHost(const std::string& name, std::string url) {
    std::lock_guard<std::mutex> guard(lock);
    // Slashes are stripped before the emptiness test, so "/" clears the set value.
    url = withoutTrailingSlash(std::move(url));
    if (url.empty()) setHosts.erase(name);
    else setHosts[name] = url;
}

void PortalHosts::clearSetHosts() {
    std::lock_guard<std::mutex> guard(lock);
    setHosts.clear();
}

std::string PortalHosts::apiHost() { return host("api"); }
std::string PortalHosts::blogHost() { return host("blog"); }
void PortalHosts::setApiHost(std::string host) { setHost("api", std::move(host)); }
void PortalHosts::setBlogHost(std::string host) { setHost("blog", std::move(host)); }

std::string PortalHosts::trustedCertificateFile() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // An empty set path counts as not set and falls through to the lower levels.
        if (!setCertificateFile.empty()) return setCertificateFile;
    }
    if (const char* v = std::getenv("LANYU_CA_FILE"); v && *v) return v;
    auto file = AppSettings::valueForKey("TrustedCertificateFile");
    // A non-string setting answers "".
    return file && file->isString() ? file->stringValue() : std::string();
}

void PortalHosts::setTrustedCertificateFile(std::string path) {
    std::lock_guard<std::mutex> guard(lock);
    setCertificateFile = std::move(path);
}
