#pragma once
// Reachability: whether a host, an address, the internet or the local Wi-Fi link can be reached
// now, and by which kind of link; posts "NetworkReachabilityChangedNotification" on changes once
// its notifier has been started.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/network/SCNetworkReachability.h"

inline const std::string& kReachabilityChangedNotification = *new std::string("NetworkReachabilityChangedNotification");

enum NetworkStatus : long {
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

class Reachability : public NSObject {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    // An IPv4 address in host byte order (0x7f000001 is 127.0.0.1).
    static std::shared_ptr<Reachability> reachabilityWithAddress(std::uint32_t ipv4HostOrder);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    static std::string makeAddressKey(std::uint32_t ipv4HostOrder);
    static bool accessInstanceVariablesDirectly() { return false; }

    Reachability() = default;
    ~Reachability() override;
    void initWithReachabilityRef(std::shared_ptr<SCNetworkReachability> ref);

    bool startNotifier();
    void stopNotifier();
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    SCNetworkReachabilityFlags reachabilityFlags() const;
    NetworkStatus networkStatusForFlags(SCNetworkReachabilityFlags flags) const;
    bool isEqual(const Reachability& other) const;

    std::string key() const;
    void setKey(std::string key);

private:
    std::shared_ptr<SCNetworkReachability> reachabilityRef_;
    std::string key_;
    bool notifying_ = false;
    mutable std::mutex keyLock_;
};
