/*
 * Checks the ZazerAgent analytics recorder against a fixed clock: page views pair each begin with
 * an end and keep only whole seconds, events are refused when blank or over the byte limit, and
 * start-up keeps key, channel and version and maps a policy number to a reporting mode. Each test
 * starts and ends with a reset, so recorded views and events do not carry over.
 */
#include <gtest/gtest.h>

#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/RunLoop.h"

namespace {

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZazerAgent::reset();
        Clock::useTestClock(1'700'000'000.0);
    }
    void TearDown() override {
        Clock::useRealClock();
        ZazerAgent::reset();
    }
};

TEST_F(AnalyticsTest, PageViewsPairBeginAndEndInWholeSeconds) {
    ZazerAgent::endLogPageView("MainViewController");   // no begin: nothing
    ZazerAgent::beginLogPageView("");                   // refused

    ZazerAgent::beginLogPageView("Short");
    Clock::advance(0.4);
    ZazerAgent::endLogPageView("Short");                 // under a second: nothing

    ZazerAgent::beginLogPageView("MainViewController");
    Clock::advance(3.2);
    // 3.2 seconds are kept as 3 whole seconds; the earlier 0.4 seconds round down to nothing and
    // are dropped.
    ZazerAgent::endLogPageView("MainViewController");
    ZazerAgent::endLogPageView("MainViewController");   // start forgotten: nothing more

    auto views = ZazerAgent::zazerPageViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0][0].stringValue(), "MainViewController");
    EXPECT_EQ(views[0][1].intValue(), 3);
}

TEST_F(AnalyticsTest, EventsTakeTheirIdAsLabelAndRefuseBadIds) {
    ZazerAgent::startWithAppkey("4cfe951e09342393a727de66", 7, "App Store");
    ZazerAgent::event("MainViewController");
    ZazerAgent::event("   ");                              // blank
    std::string longId;
    // Each "新" is 3 UTF-8 bytes, so 43 of them are 129 bytes, one over the limit.
    for (int i = 0; i < 43; ++i) longId += "新";            // 129 bytes
    ZazerAgent::event(longId);
    // 126 bytes of 42 whole characters plus "ab" make exactly 128, the longest id accepted.
    ZazerAgent::event(longId.substr(0, 126) + "ab");         // 128 bytes pass

    auto events = ZazerAgent::events();
    // Only "MainViewController" and the 128-byte id were kept.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["tag"].stringValue(), "MainViewController");
    EXPECT_EQ(events[0]["label"].stringValue(), "MainViewController");
    EXPECT_EQ(events[0]["acc"].intValue(), 1);
    EXPECT_EQ(events[0]["session_id"].stringValue(), ZazerAgent::sessionID());
}

TEST_F(AnalyticsTest, StartKeepsKeyChannelAndMapsThePolicy) {
    ZazerAgent::setAppVersion("1.0");
    ZazerAgent::setAppVersion("");                          // an empty version changes nothing
    ZazerAgent::startWithAppkey("4cfe951e09342393a727de66", 7, "App Store");
    EXPECT_EQ(ZazerAgent::appVersion(), "1.0");
    EXPECT_EQ(ZazerAgent::appKey(), "4cfe951e09342393a727de66");
    EXPECT_EQ(ZazerAgent::channelId(), "App Store");
    // The policy 7 given to startWithAppkey is kept as mode 2.
    EXPECT_EQ(ZazerAgent::reportPolicy(), 2);
    std::string session = ZazerAgent::sessionID();
    ASSERT_EQ(session.size(), 32u);
    // The session id is 32 upper-case hexadecimal characters.
    EXPECT_EQ(session.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // Policies 0, 5 and 9 all end up as mode 1, while 4, 6 and 7 map to 3, 6 and 2.
    const std::pair<int, int> policies[] = {{0, 1}, {4, 3}, {5, 1}, {6, 6}, {7, 2}, {9, 1}};
    for (auto [policy, mode] : policies) {
        ZazerAgent::setReportPolicy(policy);
        EXPECT_EQ(ZazerAgent::reportPolicy(), mode) << "policy " << policy;
    }
}

}  // namespace
