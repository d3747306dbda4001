#pragma once
// Network reachability of a host name or an address.
//
// On this system the flags come from the machine: a target is reachable when a route leads to it
// (the routing table has a default route, or the target is local), reached directly when it is on a
// local link, and the link-local target (169.254.0.0) is direct when a wireless interface is up.
// A target scheduled on a run loop reads its flags there every kCheckInterval seconds (of the
// run loop's clock) and calls its callback when they differ from the last ones it saw.
// Tests and the harness replace the answer with setFlagsProvider (platform settings);
// notifyReachabilityChanged calls the callbacks at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"

using SCNetworkReachabilityFlags = std::uint32_t;
enum : SCNetworkReachabilityFlags {
    kSCNetworkReachabilityFlagsTransientConnection = 1u << 0,
    kSCNetworkReachabilityFlagsReachable = 1u << 1,
    kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
    kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4,
    kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
    kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
    kSCNetworkReachabilityFlagsIsDirect = 1u << 17,
    kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

struct ReachabilityTarget {
    enum class Kind { HostName, Address } kind = Kind::Address;
    std::string hostName;          // for HostName
    std::uint32_t address = 0;     // IPv4, host byte order, for Address
    int family = 2;                // AF_INET
    int port = 0;
};

class SCNetworkReachability : public NSObject {
public:
    using Callback = std::function<void(SCNetworkReachabilityFlags)>;
    static constexpr double kCheckInterval = 1.0;

    // nullptr for an empty name.
    static std::shared_ptr<SCNetworkReachability> createWithName(const std::string& hostName);
    // nullptr unless the family is IPv4.
    static std::shared_ptr<SCNetworkReachability> createWithAddress(std::uint32_t ipv4HostOrder, int family = 2,
                                                                   int port = 0);
    ~SCNetworkReachability() override;

    // false when the flags cannot be read.
    bool getFlags(SCNetworkReachabilityFlags& flags) const;
    bool setCallback(Callback callback);
    // Starts the periodic check on that run loop, from the flags as they are now.
    bool scheduleWithRunLoop(const RunLoop& runLoop, const std::string& mode);
    bool unscheduleFromRunLoop(const RunLoop& runLoop, const std::string& mode);
    const ReachabilityTarget& target() const { return target_; }

    // --- platform settings
    // Replaces the machine's answer: the provider returns the flags for a target, or nullopt when
    // they cannot be read. An empty provider restores the machine's answer.
    using FlagsProvider = std::function<std::optional<SCNetworkReachabilityFlags>(const ReachabilityTarget&)>;
    static void setFlagsProvider(FlagsProvider provider);
    // Calls the callbacks of every scheduled target, on their run loops, changed or not.
    static void notifyReachabilityChanged();
    // The machine's own answer (ignores the provider).
    static std::optional<SCNetworkReachabilityFlags> systemFlags(const ReachabilityTarget& target);

    struct Impl;
    std::shared_ptr<Impl> impl_;
    ReachabilityTarget target_;
};
