/*
 * Checks Reachability against flags supplied by a provider registered with
 * SCNetworkReachability::setFlagsProvider: how flag sets map to internet and local Wi-Fi statuses,
 * keys and equality, real loopback reachability, and when the notifier posts
 * kReachabilityChangedNotification. useFlags installs a provider that gives the same flags for
 * every target. TearDown removes the provider and restores the real clock, so no test's flags or
 * frozen time reach the next test.
 */
#include <gtest/gtest.h>

#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "tests/network/NetworkTestSupport.h"

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void TearDown() override {
        SCNetworkReachability::setFlagsProvider(nullptr);
        Clock::useRealClock();
    }
    static void useFlags(std::optional<SCNetworkReachabilityFlags> flags) {
        // The lambda ignores the target and returns the captured value. A nullopt stands for flags
        // that cannot be read.
        SCNetworkReachability::setFlagsProvider([flags](const ReachabilityTarget&) { return flags; });
    }
};

TEST_F(ReachabilityTest, StatusFromFlags) {
    const auto R = kSCNetworkReachabilityFlagsReachable;
    // In these cases local Wi-Fi is ReachableViaWiFi only when both Reachable and IsDirect are
    // set. For the internet object, IsWWAN gives ReachableViaWWAN; TransientConnection or
    // ConnectionRequired alone still counts as reachable, but both together, ConnectionOnTraffic,
    // or InterventionRequired give NotReachable.
    struct Case {
        SCNetworkReachabilityFlags flags;
        NetworkStatus internet;
        NetworkStatus wifi;
    } cases[] = {
        {R | kSCNetworkReachabilityFlagsIsWWAN, ReachableViaWWAN, NotReachable},
        {R, ReachableViaWiFi, NotReachable},
        {R | kSCNetworkReachabilityFlagsTransientConnection | kSCNetworkReachabilityFlagsConnectionRequired, NotReachable,
         NotReachable},
        {R | kSCNetworkReachabilityFlagsConnectionRequired, ReachableViaWiFi, NotReachable},
        {R | kSCNetworkReachabilityFlagsConnectionOnTraffic, NotReachable, NotReachable},
        {R | kSCNetworkReachabilityFlagsInterventionRequired, NotReachable, NotReachable},
        {R | kSCNetworkReachabilityFlagsIsDirect, ReachableViaWiFi, ReachableViaWiFi},
        {R | kSCNetworkReachabilityFlagsIsDirect | kSCNetworkReachabilityFlagsIsWWAN, ReachableViaWWAN, ReachableViaWiFi},
        {kSCNetworkReachabilityFlagsIsWWAN | kSCNetworkReachabilityFlagsIsDirect, NotReachable, NotReachable},
        {R | kSCNetworkReachabilityFlagsTransientConnection, ReachableViaWiFi, NotReachable},
    };
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();
    for (auto& c : cases) {
        useFlags(c.flags);
        // On failure the flags are printed in hex, which shows which bits were set.
        EXPECT_EQ(internet->currentReachabilityStatus(), c.internet) << std::hex << c.flags;
        EXPECT_EQ(wifi->currentReachabilityStatus(), c.wifi) << std::hex << c.flags;
        EXPECT_EQ(internet->isReachable(), c.internet != NotReachable);
        EXPECT_EQ(internet->isReachableViaWWAN(), c.internet == ReachableViaWWAN);
    }
    // Unreadable flags read as 0, so the status is NotReachable and isReachable is false.
    useFlags(std::nullopt);   // the flags cannot be read
    EXPECT_FALSE(internet->isReachable());
    EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);
    EXPECT_EQ(internet->reachabilityFlags(), 0u);
    // These accessors report their flag bits directly, even when the bits are combined with
    // others.
    useFlags(R | kSCNetworkReachabilityFlagsConnectionRequired | kSCNetworkReachabilityFlagsConnectionOnDemand |
             kSCNetworkReachabilityFlagsInterventionRequired);
    EXPECT_TRUE(internet->isConnectionRequired());
    EXPECT_TRUE(internet->isConnectionOnDemand());
    EXPECT_TRUE(internet->isInterventionRequired());
}

TEST_F(ReachabilityTest, KeysAndEquality) {
    // The address is written as a dotted quad, most significant byte first: 0xA9 gives 169 and
    // 0xFE gives 254.
    EXPECT_EQ(Reachability::makeAddressKey(0xA9FE0000u), "169.254.0.0");
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->key(), "LocalWiFiConnection");
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->key(), "InternetConnection");
    EXPECT_EQ(Reachability::reachabilityWithAddress(0x7f000001)->key(), "127.0.0.1");
    EXPECT_TRUE(Reachability::reachabilityWithHostName("example.com")->isEqual(*Reachability::reachabilityWithHostName("example.com")));
    EXPECT_FALSE(Reachability::reachabilityForInternetConnection()->isEqual(*Reachability::reachabilityForLocalWiFi()));
    // An empty host name yields a null pointer instead of an object.
    EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
}

TEST_F(ReachabilityTest, LoopbackIsReachableOnThisMachine) {
    EXPECT_TRUE(Reachability::reachabilityWithHostName("localhost")->isReachable());
    EXPECT_TRUE(Reachability::reachabilityWithAddress(0x7f000001)->isReachable());
}

TEST_F(ReachabilityTest, NotifierPostsUntilStopped) {
    auto r = Reachability::reachabilityForInternetConnection();
    int posts = 0;
    NSNotificationCenter::defaultCenter().addObserver(&posts, kReachabilityChangedNotification,
                                                      [&](const NSNotification& n) {
                                                          // Only notifications whose object is r are counted,
                                                          // so posts from other Reachability objects are
                                                          // ignored.
                                                          if (n.object.get() == r.get()) ++posts;
                                                      });
    ASSERT_TRUE(r->startNotifier());
    SCNetworkReachability::notifyReachabilityChanged();
    EXPECT_TRUE(pumpUntil([&] { return posts == 1; }, 5));
    r->stopNotifier();
    SCNetworkReachability::notifyReachabilityChanged();
    // Draining the run loop gives any post queued by the second announcement a chance to arrive
    // before the count is checked.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(posts, 1);
    NSNotificationCenter::defaultCenter().removeObserver(&posts);
}

// Nobody announces anything here: the notifier sees the flags change by itself, once per change.
TEST_F(ReachabilityTest, NotifierNoticesAChangeByItself) {
    // Freezing a test clock leaves time under the test's control, so each advanceAndRun decides
    // how far the notifier's checks get.
    Clock::useTestClock(Clock::now());
    std::atomic<SCNetworkReachabilityFlags> flags = kSCNetworkReachabilityFlagsReachable;
    SCNetworkReachability::setFlagsProvider(
        [&flags](const ReachabilityTarget&) -> std::optional<SCNetworkReachabilityFlags> { return flags.load(); });
    auto r = Reachability::reachabilityForInternetConnection();
    std::vector<NetworkStatus> seen;
    NSNotificationCenter::defaultCenter().addObserver(&seen, kReachabilityChangedNotification,
                                                      [&](const NSNotification& n) {
                                                          if (n.object.get() == r.get())
                                                              seen.push_back(r->currentReachabilityStatus());
                                                      });
    ASSERT_TRUE(r->startNotifier());
    // Five seconds with unchanged flags must post nothing.
    RunLoop::main().advanceAndRun(5);
    EXPECT_TRUE(seen.empty()) << "nothing changed";
    flags = 0;
    RunLoop::main().advanceAndRun(2);
    flags = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
    RunLoop::main().advanceAndRun(2);
    // Each change gives exactly one post: 0 gives NotReachable, then Reachable with IsWWAN gives
    // ReachableViaWWAN.
    EXPECT_EQ(seen, (std::vector<NetworkStatus>{NotReachable, ReachableViaWWAN}));
    r->stopNotifier();
    flags = kSCNetworkReachabilityFlagsReachable;
    RunLoop::main().advanceAndRun(2);
    EXPECT_EQ(seen.size(), 2u) << "a stopped notifier is silent";
    NSNotificationCenter::defaultCenter().removeObserver(&seen);
}

}  // namespace
