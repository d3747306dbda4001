#pragma once
// The system's proxy settings and the list of proxies for a URL.
//
// The settings are the process's own: read from the environment (http_proxy, https_proxy,
// no_proxy, lower case first, then upper case) when first asked, unless a caller set them
// (setSystemProxySettings, as the application's --proxy and --pac options and the tests do).
//
//   auto proxies = CFNetworkCopyProxiesForURL(*url, CFNetworkCopySystemProxySettings());
//   // nullopt: a setting cannot be read; empty: connect directly; else the first entry is the
//   // proxy to use: {kCFProxyTypeKey, kCFProxyHostNameKey, kCFProxyPortNumberKey} or a PAC URL
//   // {kCFProxyTypeKey = kCFProxyTypeAutoConfigurationURL, kCFProxyAutoConfigurationURLKey}.
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

// Proxy types.
inline const std::string& kCFProxyTypeNone = *new std::string("kCFProxyTypeNone");
inline const std::string& kCFProxyTypeHTTP = *new std::string("kCFProxyTypeHTTP");
inline const std::string& kCFProxyTypeHTTPS = *new std::string("kCFProxyTypeHTTPS");
inline const std::string& kCFProxyTypeSOCKS = *new std::string("kCFProxyTypeSOCKS");
inline const std::string& kCFProxyTypeAutoConfigurationURL = *new std::string("kCFProxyTypeAutoConfigurationURL");
// Keys of one proxy entry.
inline const std::string& kCFProxyTypeKey = *new std::string("kCFProxyTypeKey");
inline const std::string& kCFProxyHostNameKey = *new std::string("kCFProxyHostNameKey");
inline const std::string& kCFProxyPortNumberKey = *new std::string("kCFProxyPortNumberKey");
inline const std::string& kCFProxyAutoConfigurationURLKey = *new std::string("kCFProxyAutoConfigurationURLKey");

struct SystemProxySettings {
    std::optional<std::string> httpProxy;    // "host:port" or "http://host:port" (or socks5://...)
    std::optional<std::string> httpsProxy;   // for https URLs
    std::optional<std::string> noProxy;      // "*" or a comma list of hosts, domains (".x" or "x") and host:port
    std::optional<std::string> pacURL;       // a proxy script (file, http or https URL); wins over the rest

    // The settings an environment gives; lookup answers one variable (nullopt when unset).
    static SystemProxySettings fromEnvironment(const std::function<std::optional<std::string>(const std::string&)>& lookup);
};

// The process's settings: those set, else the process environment's.
SystemProxySettings CFNetworkCopySystemProxySettings();
// Replaces the process's settings; nullopt goes back to the environment, read again when next asked.
void setSystemProxySettings(std::optional<SystemProxySettings> settings);

// The proxies to try for a URL, in order: empty for a direct connection (no setting, a host in
// no_proxy, a scheme other than http and https); nullopt when the setting that applies cannot be read.
std::optional<ValueArray> CFNetworkCopyProxiesForURL(const NSURL& url, const SystemProxySettings& settings);

// One proxy entry from a setting's text ("host:port", "http://host:port", "socks5://host:port");
// nullopt when it is not one.
std::optional<ValueDictionary> proxyEntryFromSetting(const std::string& setting, const std::string& defaultType);
