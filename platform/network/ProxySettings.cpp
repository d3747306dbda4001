/*
 * Decides which proxy, if any, a URL goes through. The process's settings come from one of two
 * slots guarded by one mutex: settings a caller set, which win, and settings read once from the
 * environment and cached until the set ones are dropped. CFNetworkCopyProxiesForURL takes a
 * settings value and prefers its PAC URL. Otherwise it picks the setting for the URL's scheme,
 * checks the host against no_proxy with noProxyEntryMatches, and only then parses the setting with
 * proxyEntryFromSetting.
 */
#include "platform/network/ProxySettings.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/NSString.h"

namespace {

std::mutex& settingsLock() {
    static std::mutex m;
    return m;
}
// Allocated and never freed, like the environment slot, so it stays usable while other statics are
// destroyed at exit; touched only under settingsLock().
std::optional<SystemProxySettings>& setSettings() {
    static std::optional<SystemProxySettings>& s = *new std::optional<SystemProxySettings>;
    return s;
}
// The environment's settings, read when first asked (every request asks) and again after the
// set ones are dropped.
std::optional<SystemProxySettings>& environmentSettings() {
    static std::optional<SystemProxySettings>& s = *new std::optional<SystemProxySettings>;
    return s;
}

std::string trimSpacesAndTabs(const std::string& s) {
    auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool validHost(const std::string& host) {
    // 253 is the longest DNS name. Only letters, digits, '.', '-' and '_' pass, so bracketed or
    // colon-bearing literals are rejected.
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// Does one no_proxy entry cover the host (and port)?
bool noProxyEntryMatches(std::string entry, const std::string& host, int port) {
    entry = lowercaseASCII(trimSpacesAndTabs(entry));
    if (entry.empty()) return false;
    if (entry == "*") return true;
    auto colon = entry.rfind(':');
    // A port is split off only when the entry holds exactly one colon: "example.com:8080" then
    // matches port 8080 alone, while a text with several colons is compared whole.
    if (colon != std::string::npos && entry.find(':') == colon) {
        int entryPort = std::atoi(entry.c_str() + colon + 1);
        if (entryPort != port) return false;
        entry.resize(colon);
    }
    // "*.example.com" becomes ".example.com", which matches "a.example.com" but not "example.com"
    // itself; a bare "example.com" matches both.
    if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
    if (entry.front() == '.') return host.size() > entry.size() && host.ends_with(entry);
    return host == entry || (host.size() > entry.size() && host.ends_with("." + entry));
}

}  // namespace

SystemProxySettings SystemProxySettings::fromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    auto either = [&](const std::string& name) -> std::optional<std::string> {
        std::string upper = name;
        for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& n : {name, upper}) {
            auto v = lookup(n);
            // A blank value counts as unset, so http_proxy=" " falls through to HTTP_PROXY; the
            // value kept is trimmed.
            if (v && !trimSpacesAndTabs(*v).empty()) return trimSpacesAndTabs(*v);
        }
        return std::nullopt;
    };
    SystemProxySettings s;
    s.httpProxy = either("http_proxy");
    s.httpsProxy = either("https_proxy");
    s.noProxy = either("no_proxy");
    return s;
}

SystemProxySettings CFNetworkCopySystemProxySettings() {
    std::lock_guard<std::mutex> l(settingsLock());
    // Set settings win and leave the environment cache untouched. The environment is read at most
    // once, until setSystemProxySettings(nullopt) clears the cache.
    if (setSettings()) return *setSettings();
    auto& environment = environmentSettings();
    if (!environment)
        environment = SystemProxySettings::fromEnvironment([](const std::string& name) -> std::optional<std::string> {
            const char* v = std::getenv(name.c_str());
            return v ? std::optional<std::string>(v) : std::nullopt;
        });
    return *environment;
}

void setSystemProxySettings(std::optional<SystemProxySettings> settings) {
    std::lock_guard<std::mutex> l(settingsLock());
    if (!settings) environmentSettings().reset();
    setSettings() = std::move(settings);
}

std::optional<ValueDictionary> proxyEntryFromSetting(const std::string& setting, const std::string& defaultType) {
    std::string text = trimSpacesAndTabs(setting);
    std::string type = defaultType;
    int defaultPort = 8080;
    auto sep = text.find("://");
    if (sep != std::string::npos) {
        std::string scheme = lowercaseASCII(text.substr(0, sep));
        // Only http and the socks schemes are accepted; any other scheme, https included, makes
        // the setting unreadable. Without a scheme the port defaults to 8080 and the caller's type
        // stays.
        if (scheme == "http") defaultPort = 80;
        else if (scheme == "socks" || scheme == "socks4" || scheme == "socks5" || scheme == "socks5h")
            type = kCFProxyTypeSOCKS, defaultPort = 1080;
        else return std::nullopt;
        text = text.substr(sep + 3);
    }
    if (auto slash = text.find('/'); slash != std::string::npos) {
        if (text.find_first_not_of('/', slash) != std::string::npos) return std::nullopt;
        text.resize(slash);
    }
    if (text.find('@') != std::string::npos) return std::nullopt;   // no credentials in a setting
    std::string host = text;
    int port = defaultPort;
    if (auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        std::string digits = text.substr(colon + 1);
        // At most five digits, so atoi cannot overflow: "proxy:3128" gives port 3128, while
        // "proxy:" or "proxy:99999" give nullopt.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        port = std::atoi(digits.c_str());
        if (port < 1 || port > 65535) return std::nullopt;
    }
    if (!validHost(host)) return std::nullopt;
    ValueDictionary entry;
    entry.set(kCFProxyTypeKey, type);
    entry.set(kCFProxyHostNameKey, host);
    entry.set(kCFProxyPortNumberKey, port);
    return entry;
}

std::optional<ValueArray> CFNetworkCopyProxiesForURL(const NSURL& url, const SystemProxySettings& settings) {
    ValueArray list;
    std::string scheme = lowercaseASCII(url.scheme().value_or(""));
    // Other schemes, or none, go direct, and the PAC URL is not consulted for them.
    if (scheme != "http" && scheme != "https") return list;
    if (settings.pacURL) {
        ValueDictionary entry;
        entry.set(kCFProxyTypeKey, kCFProxyTypeAutoConfigurationURL);
        entry.set(kCFProxyAutoConfigurationURLKey, *settings.pacURL);
        list.push_back(Value(std::move(entry)));
        return list;
    }
    const auto& setting = scheme == "https" ? settings.httpsProxy : settings.httpProxy;
    if (!setting) return list;
    std::string host = lowercaseASCII(url.host().value_or(""));
    // The scheme's default port lets "host:port" entries in no_proxy match URLs that name no port.
    int port = url.port().value_or(scheme == "https" ? 443 : 80);
    if (settings.noProxy) {
        const std::string& all = *settings.noProxy;
        std::size_t start = 0;
        // The <= lets a trailing comma yield one last empty entry, which never matches. The
        // no_proxy check runs before the setting is parsed, so an excluded host goes direct even
        // when the setting is unreadable.
        while (start <= all.size()) {
            auto comma = all.find(',', start);
            if (noProxyEntryMatches(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start), host, port))
                return list;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    auto entry = proxyEntryFromSetting(*setting, scheme == "https" ? kCFProxyTypeHTTPS : kCFProxyTypeHTTP);
    // An unreadable setting gives nullopt rather than a direct connection.
    if (!entry) return std::nullopt;
    list.push_back(Value(std::move(*entry)));
    return list;
}
