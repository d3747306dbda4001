/*
 * Wraps an SCNetworkReachability handle to answer whether a host, an address, the internet or the
 * local link can be reached now, and over which kind of link. The factory functions create the
 * handle and give each object a key: the host name, a dotted address, or one of two fixed keys.
 * That key both selects the special local Wi-Fi rule in networkStatusForFlags and is the only
 * thing isEqual compares. Each query reads the current flags and maps them through
 * networkStatusForFlags. Change notifications arrive only after startNotifier, and the destructor
 * stops them.
 */
#include "HXHTTPRequest/Reachability.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"

namespace {
// Allocated once and never destroyed, so references to these keys stay valid even during static
// destruction.
const std::string& kInternetKey = *new std::string("InternetConnection");
const std::string& kWiFiKey = *new std::string("LocalWiFiConnection");
}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    auto ref = SCNetworkReachability::createWithName(hostName);
    // Returns null when the handle cannot be created.
    if (!ref) return nullptr;
    auto r = std::make_shared<Reachability>();
    r->initWithReachabilityRef(ref);
    r->setKey(hostName);
    return r;
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(std::uint32_t address) {
    auto ref = SCNetworkReachability::createWithAddress(address);
    if (!ref) return nullptr;
    auto r = std::make_shared<Reachability>();
    r->initWithReachabilityRef(ref);
    r->setKey(makeAddressKey(address));
    return r;
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    auto r = reachabilityWithAddress(0);
    // The key is replaced so that isEqual and networkStatusForFlags see the fixed internet key
    // rather than a dotted address.
    if (r) r->setKey(kInternetKey);
    return r;
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    auto r = reachabilityWithAddress(0xA9FE0000u);   // 169.254.0.0
    // With this key, networkStatusForFlags reports reachable only for a direct link.
    if (r) r->setKey(kWiFiKey);
    return r;
}

std::string Reachability::makeAddressKey(std::uint32_t a) {
    return stringWithFormat("%d.%d.%d.%d", int((a >> 24) & 0xff), int((a >> 16) & 0xff), int((a >> 8) & 0xff),
                            int(a & 0xff));
}

Reachability::~Reachability() {
    // The notifier is stopped while the handle still exists, so the run loop drops it before the
    // handle is released.
    stopNotifier();
    reachabilityRef_.reset();
}

void Reachability::initWithReachabilityRef(std::shared_ptr<SCNetworkReachability> ref) { reachabilityRef_ = std::move(ref); }

std::string Reachability::key() const {
    std::lock_guard<std::mutex> lock(keyLock_);
    return key_;
}

void Reachability::setKey(std::string key) {
    std::lock_guard<std::mutex> lock(keyLock_);
    key_ = std::move(key);
}

bool Reachability::startNotifier() {
    if (!reachabilityRef_) return false;
    // The object itself is the context, not retained: a released object is skipped.
    std::weak_ptr<Reachability> weak = std::static_pointer_cast<Reachability>(shared_from_this());
    // The callback holds only a weak pointer and posts the change notification with the object as
    // its sender.
    bool ok = reachabilityRef_->setCallback([weak](SCNetworkReachabilityFlags) {
        auto self = weak.lock();
        if (!self) return;
        NSNotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification, self);
    });
    // Scheduling is skipped when setting the callback failed. Both steps use the current thread's
    // run loop, so stopNotifier undoes this only when it is called on that same thread.
    ok = ok && reachabilityRef_->scheduleWithRunLoop(RunLoop::current(), kDefaultRunLoopMode);
    notifying_ = ok;
    return ok;
}

void Reachability::stopNotifier() {
    if (!reachabilityRef_) return;
    reachabilityRef_->unscheduleFromRunLoop(RunLoop::current(), kDefaultRunLoopMode);
    notifying_ = false;
}

NetworkStatus Reachability::networkStatusForFlags(SCNetworkReachabilityFlags flags) const {
    // rest keeps every flag except reachable, local address and direct. Examples:
    // Reachable|IsDirect on the internet key gives rest 0, so WiFi;
    // Reachable|Transient|ConnectionRequired gives NotReachable;
    // Reachable|ConnectionOnTraffic|ConnectionRequired gives WiFi; Reachable|InterventionRequired
    // gives NotReachable.
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return NotReachable;
    if (key() == kWiFiKey) return (flags & kSCNetworkReachabilityFlagsIsDirect) ? ReachableViaWiFi : NotReachable;
    if (flags & kSCNetworkReachabilityFlagsIsWWAN) return ReachableViaWWAN;
    SCNetworkReachabilityFlags rest = flags & ~SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsReachable |
                                                                          kSCNetworkReachabilityFlagsIsLocalAddress |
                                                                          kSCNetworkReachabilityFlagsIsDirect);
    if (rest == (kSCNetworkReachabilityFlagsTransientConnection | kSCNetworkReachabilityFlagsConnectionRequired))
        return NotReachable;
    if (flags & kSCNetworkReachabilityFlagsTransientConnection) return ReachableViaWiFi;
    if (rest != 0) return (flags & kSCNetworkReachabilityFlagsConnectionRequired) ? ReachableViaWiFi : NotReachable;
    return ReachableViaWiFi;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    SCNetworkReachabilityFlags flags = 0;
    // A handle that is missing, or flags that cannot be read, count as NotReachable; the sibling
    // queries return false or 0 in that case.
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags)) return NotReachable;
    return networkStatusForFlags(flags);
}

bool Reachability::isReachable() const {
    SCNetworkReachabilityFlags flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags)) return false;
    return networkStatusForFlags(flags) != NotReachable;
}

bool Reachability::isReachableViaWWAN() const {
    SCNetworkReachabilityFlags flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags)) return false;
    return networkStatusForFlags(flags) == ReachableViaWWAN;
}

bool Reachability::isReachableViaWiFi() const {
    SCNetworkReachabilityFlags flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags)) return false;
    return networkStatusForFlags(flags) == ReachableViaWiFi;
}

SCNetworkReachabilityFlags Reachability::reachabilityFlags() const {
    SCNetworkReachabilityFlags flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags)) return 0;
    return flags;
}

bool Reachability::isConnectionRequired() const {
    return reachabilityFlags() & kSCNetworkReachabilityFlagsConnectionRequired;
}

bool Reachability::isConnectionOnDemand() const {
    auto f = reachabilityFlags();
    // True only when a connection is required and it would come up on traffic or on demand.
    return (f & kSCNetworkReachabilityFlagsConnectionRequired) &&
           (f & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const {
    auto f = reachabilityFlags();
    return (f & kSCNetworkReachabilityFlagsConnectionRequired) && (f & kSCNetworkReachabilityFlagsInterventionRequired);
}

// Compares keys only, so two objects made for the same host name, or two internet objects, are
// equal.
bool Reachability::isEqual(const Reachability& other) const { return key() == other.key(); }
