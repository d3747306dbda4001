/*
 * Tracks whether a host name or IPv4 address can be reached and tells a callback when that
 * changes. Flags come from a process-wide provider when one is installed, else from systemFlags,
 * which reads the routing tables and interface state under /proc and /sys. Scheduling on a run
 * loop adds a repeating timer that runs checkFlags and registers the target in a process-wide weak
 * list. notifyReachabilityChanged walks that list and posts a forced check to each target's run
 * loop. Per-target state sits in Impl under its own mutex, which no code here holds together with
 * the list's mutex.
 */
#include "platform/network/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

struct SCNetworkReachability::Impl {
    std::mutex mu;
    Callback callback;
    // Set only while scheduled. checkFlags drops its result once it is cleared, so a tick or
    // posted check already queued does not call back after unscheduling.
    std::optional<RunLoop> loop;
    std::string mode;
    std::shared_ptr<Timer> check;                           // the periodic check while scheduled
    std::optional<SCNetworkReachabilityFlags> lastFlags;    // the flags seen last (none: unreadable)
};

namespace {

std::mutex providerMutex;
// Never freed, so it stays usable during exit; empty means the machine's answer. Read and replaced
// only under providerMutex.
SCNetworkReachability::FlagsProvider& provider = *new SCNetworkReachability::FlagsProvider;

std::mutex scheduledMutex;
// Held weakly so the list never keeps a target alive; expired entries are pruned on each schedule
// and unschedule.
std::vector<std::weak_ptr<SCNetworkReachability>>& scheduled = *new std::vector<std::weak_ptr<SCNetworkReachability>>;

bool isWireless(const std::string& interface) {
    struct stat st{};
    return ::stat(("/sys/class/net/" + interface + "/wireless").c_str(), &st) == 0 ||
           ::stat(("/sys/class/net/" + interface + "/phy80211").c_str(), &st) == 0;
}

bool interfaceUp(const std::string& interface) {
    std::ifstream in("/sys/class/net/" + interface + "/operstate");
    std::string state;
    in >> state;
    // "unknown" also counts as up. An unreadable file leaves state empty, which counts as down.
    return state == "up" || state == "unknown";
}

// The interface of the IPv4 (or IPv6) default route, if there is one.
std::optional<std::string> defaultRouteInterface() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string iface, dest;
        ss >> iface >> dest;
        if (dest == "00000000" && interfaceUp(iface)) return iface;
    }
    std::ifstream in6("/proc/net/ipv6_route");
    while (std::getline(in6, line)) {
        std::istringstream ss(line);
        std::string dest, plen, src, splen, next, metric, ref, use, flags, iface;
        ss >> dest >> plen >> src >> splen >> next >> metric >> ref >> use >> flags >> iface;
        // The IPv6 table has no header. The default route is the all-zero destination with prefix
        // length 0, and loopback routes are skipped.
        if (dest == std::string(32, '0') && plen == "00" && iface != "lo" && interfaceUp(iface)) return iface;
    }
    return std::nullopt;
}

std::optional<SCNetworkReachabilityFlags> readFlags(const SCNetworkReachability& target) {
    SCNetworkReachabilityFlags flags = 0;
    if (!target.getFlags(flags)) return std::nullopt;
    return flags;
}

// On the target's run loop: reads the flags and calls the callback when they changed since the
// last time (or in any case, for an announced change).
void checkFlags(const std::shared_ptr<SCNetworkReachability>& target, bool announced) {
    // Read before taking the lock, so a slow provider does not hold up setCallback or
    // unscheduling.
    auto flags = readFlags(*target);
    SCNetworkReachability::Callback callback;
    {
        std::lock_guard<std::mutex> lock(target->impl_->mu);
        if (!target->impl_->loop) return;
        // Two unreadable reads compare equal, so repeated failures stay quiet. A move between
        // readable and unreadable counts as a change.
        if (!announced && flags == target->impl_->lastFlags) return;
        target->impl_->lastFlags = flags;
        callback = target->impl_->callback;
    }
    // Called outside the lock, so the callback can call setCallback or unschedule without
    // deadlock; unreadable flags are reported as 0.
    if (callback) callback(flags.value_or(0));
}

bool anyWirelessUp() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    // getifaddrs lists an interface once per address, so one up, running wireless entry suffices.
    // If the list cannot be read, no wireless link is assumed.
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && isWireless(a->ifa_name)) found = true;
    ::freeifaddrs(list);
    return found;
}

}  // namespace

std::optional<SCNetworkReachabilityFlags> SCNetworkReachability::systemFlags(const ReachabilityTarget& target) {
    const SCNetworkReachabilityFlags local = kSCNetworkReachabilityFlagsReachable |
                                             kSCNetworkReachabilityFlagsIsLocalAddress |
                                             kSCNetworkReachabilityFlagsIsDirect;
    if (target.kind == ReachabilityTarget::Kind::HostName) {
        std::string h = target.hostName;
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        in_addr a{};
        if (h == "localhost" || (::inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127))
            return local;
    } else {
        std::uint32_t addr = target.address;
        if ((addr >> 24) == 127) return local;
        if ((addr & 0xffff0000u) == 0xa9fe0000u) {   // 169.254/16: the local link
            return anyWirelessUp() ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsReachable |
                                                                kSCNetworkReachabilityFlagsIsDirect)
                                   : SCNetworkReachabilityFlags(0);
        }
    }
    // Every other target is reachable exactly when an up interface carries a default route. No
    // path here returns nullopt, so getFlags without a provider always succeeds.
    if (!defaultRouteInterface()) return SCNetworkReachabilityFlags(0);
    return SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsReachable);
}

std::shared_ptr<SCNetworkReachability> SCNetworkReachability::createWithName(const std::string& hostName) {
    if (hostName.empty()) return nullptr;
    auto r = std::make_shared<SCNetworkReachability>();
    r->impl_ = std::make_shared<Impl>();
    r->target_.kind = ReachabilityTarget::Kind::HostName;
    r->target_.hostName = hostName;
    return r;
}

std::shared_ptr<SCNetworkReachability> SCNetworkReachability::createWithAddress(std::uint32_t address, int family,
                                                                               int port) {
    if (family != AF_INET) return nullptr;
    auto r = std::make_shared<SCNetworkReachability>();
    r->impl_ = std::make_shared<Impl>();
    r->target_.kind = ReachabilityTarget::Kind::Address;
    r->target_.address = address;
    r->target_.family = family;
    r->target_.port = port;
    return r;
}

SCNetworkReachability::~SCNetworkReachability() {
    // impl_ is null for an object not made by the create functions. Invalidating the timer stops
    // ticks, which hold the target only weakly.
    if (impl_ && impl_->check) impl_->check->invalidate();
}

bool SCNetworkReachability::getFlags(SCNetworkReachabilityFlags& flags) const {
    FlagsProvider p;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        // Copied under the lock and called outside it, so a slow provider does not block
        // setFlagsProvider.
        p = provider;
    }
    auto f = p ? p(target_) : systemFlags(target_);
    if (!f) return false;
    flags = *f;
    return true;
}

bool SCNetworkReachability::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->callback = std::move(callback);
    return true;
}

bool SCNetworkReachability::scheduleWithRunLoop(const RunLoop& runLoop, const std::string& mode) {
    // shared_from_this needs the object owned by a shared_ptr, as the create functions ensure. The
    // timer captures it weakly, so scheduling does not keep the target alive.
    auto self = std::static_pointer_cast<SCNetworkReachability>(const_cast<SCNetworkReachability*>(this)->shared_from_this());
    std::weak_ptr<SCNetworkReachability> weak = self;
    auto check = Timer::make(kCheckInterval, true, [weak](Timer&) {
        if (auto target = weak.lock()) checkFlags(target, false);
    });
    // Stored as lastFlags, so the first tick calls back only if the flags moved since scheduling.
    auto flags = readFlags(*this);
    std::shared_ptr<Timer> previous;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        impl_->loop.emplace(runLoop.impl_);
        impl_->mode = mode;
        impl_->lastFlags = flags;
        // Scheduling again replaces the earlier timer, which is invalidated after the lock is
        // released.
        previous = std::exchange(impl_->check, check);
    }
    if (previous) previous->invalidate();
    RunLoop(runLoop.impl_).addTimer(check, mode);
    std::lock_guard<std::mutex> lock(scheduledMutex);
    // Drops expired entries and this target's earlier entry, so each scheduled target appears
    // once.
    scheduled.erase(std::remove_if(scheduled.begin(), scheduled.end(), [&](auto& w) {
                        auto s = w.lock();
                        return !s || s.get() == this;
                    }),
                    scheduled.end());
    scheduled.push_back(self);
    return true;
}

bool SCNetworkReachability::unscheduleFromRunLoop(const RunLoop& runLoop, const std::string& mode) {
    std::shared_ptr<Timer> check;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        // Fails unless the target is scheduled on this very run loop and mode.
        if (!impl_->loop || impl_->loop->impl_ != runLoop.impl_ || impl_->mode != mode) return false;
        impl_->loop.reset();
        check = std::move(impl_->check);
    }
    if (check) check->invalidate();
    std::lock_guard<std::mutex> lock(scheduledMutex);
    scheduled.erase(std::remove_if(scheduled.begin(), scheduled.end(), [&](auto& w) {
                        auto s = w.lock();
                        return !s || s.get() == this;
                    }),
                    scheduled.end());
    return true;
}

void SCNetworkReachability::setFlagsProvider(FlagsProvider p) {
    std::lock_guard<std::mutex> lock(providerMutex);
    provider = std::move(p);
}

void SCNetworkReachability::notifyReachabilityChanged() {
    std::vector<std::shared_ptr<SCNetworkReachability>> targets;
    {
        std::lock_guard<std::mutex> lock(scheduledMutex);
        for (auto& w : scheduled)
            if (auto s = w.lock()) targets.push_back(s);
    }
    for (auto& t : targets) {
        std::optional<RunLoop> loop;
        std::string mode;
        {
            std::lock_guard<std::mutex> lock(t->impl_->mu);
            // Copied under the target's lock so the post is made without it held. A target
            // unscheduled since the snapshot is skipped.
            loop = t->impl_->loop;
            mode = t->impl_->mode;
        }
        if (!loop) continue;
        std::weak_ptr<SCNetworkReachability> weak = t;
        loop->perform([weak] {
            // announced forces the callback even when the flags are unchanged.
            if (auto self = weak.lock()) checkFlags(self, true);
        }, {mode});
    }
}
