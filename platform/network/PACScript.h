#pragma once
// Proxy auto-configuration scripts, run in a sandbox.
//
// Each evaluation gets a fresh JavaScript heap with a capped allocator and a wall-clock deadline
// kept in the heap's own data; the script sees the usual helper functions (shExpMatch,
// dnsDomainIs, isInNet, weekdayRange, ...) and nothing that reaches outside: no I/O, no engine
// object, and name look-ups that answer numeric addresses only (dnsResolve("10.0.0.1") is itself,
// dnsResolve("name") is null, myIpAddress() is "127.0.0.1"). A script that ran past its deadline
// is remembered (by its SHA-256) and not run again in this process.
//
//   std::string why;
//   auto proxies = CFNetworkCopyProxiesForAutoConfigurationScript(script, *url, PACLimits{}, &why);
//   // nullopt: the script failed (why says how): connect directly.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

struct PACLimits {
    double seconds = 1.5;                         // wall-clock time for loading and the call
    std::size_t memoryBytes = 8 * 1024 * 1024;    // the heap's allocations at any one time
    std::size_t maxScriptBytes = 1024 * 1024;
    std::size_t maxResultBytes = 4096;
};

// Runs FindProxyForURL(url, host) of the script. The list holds the usable entries in order:
// HTTP proxies ({kCFProxyTypeKey: kCFProxyTypeHTTP, host, port}) and DIRECT ({kCFProxyTypeKey:
// kCFProxyTypeNone}); SOCKS and HTTPS entries are skipped, since the streams cannot use them.
std::optional<ValueArray> CFNetworkCopyProxiesForAutoConfigurationScript(const std::string& script, const NSURL& url,
                                                                         const PACLimits& limits, std::string* error);

// Reads a FindProxyForURL answer strictly: entries separated by ';', each "DIRECT" or a keyword
// (PROXY, HTTP, HTTPS, SOCKS, SOCKS4, SOCKS5) and one host:port. nullopt when any entry is malformed.
std::optional<ValueArray> parsePACResult(std::string_view result);

// Forgets the scripts remembered for running past their deadline (for tests).
void resetTimedOutPACScripts();
