/*
 * Tests the simulated location manager: a static device state (a position, or denied, off or
 * unknown) is reported to the delegate after kCLReportDelay of test-clock time, driven through the
 * main run loop. The simulated system version decides which update callback is used. The fixture
 * installs the test clock, resets the manager's statics and sets version 7.0 before creating the
 * manager, and TearDown restores all three.
 */
#include <gtest/gtest.h>

#include "platform/device/CLLocation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Notes every callback; answers the update callbacks it is told to.
class Recorder : public CLLocationManagerDelegate {
public:
    // Each flag decides whether its callback records the call, and it is also the value returned
    // to the manager.
    bool answersOld = true, answersNew = true;
    std::vector<std::string> calls;
    bool locationManager_didUpdateToLocation_fromLocation(const std::shared_ptr<CLLocationManager>&,
                                                          const std::shared_ptr<CLLocation>& fresh,
                                                          const std::shared_ptr<CLLocation>&) override {
        // Latitude is cut to five characters, so 31.2304, which to_string gives as 31.230400,
        // shows as "31.23".
        if (answersOld) calls.push_back("old " + std::to_string(fresh->coordinate().latitude).substr(0, 5));
        return answersOld;
    }
    bool locationManager_didUpdateLocations(const std::shared_ptr<CLLocationManager>&,
                                            const std::vector<std::shared_ptr<CLLocation>>& list) override {
        if (answersNew) calls.push_back("new " + std::to_string(list.back()->coordinate().latitude).substr(0, 5));
        return answersNew;
    }
    void locationManager_didFailWithError(const std::shared_ptr<CLLocationManager>&, const std::shared_ptr<NSError>& e) override {
        calls.push_back("error " + std::to_string(e->code()));
    }
};

class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useTestClock(1'700'000'000.0);
        CLLocationManager::resetForTesting();
        UIDevice::setSystemVersion("7.0");
        delegate = std::make_shared<Recorder>();
        manager = std::make_shared<CLLocationManager>();
        manager->init();
        manager->setDelegate(delegate);
    }
    void TearDown() override {
        CLLocationManager::resetForTesting();
        UIDevice::setSystemVersion("7.0");
        Clock::useRealClock();
    }
    void pass(double seconds = CLLocationManager::kCLReportDelay) { RunLoop::main().advanceAndRun(seconds); }
    std::shared_ptr<Recorder> delegate;
    std::shared_ptr<CLLocationManager> manager;
};

TEST_F(LocationManagerTest, APositionReachesTheCallbackOfTheSystemVersionAfterTheDelay) {
    struct Case { const char* version; bool answersNew; std::vector<std::string> expected; };
    // Version 5.1 uses only the old callback and 6.0 the new one. On 7.0, with the new callback
    // unanswered, nothing is recorded: the old callback, though answered, is not used instead.
    const Case cases[] = {
        {"5.1", true, {"old 31.23"}},
        {"6.0", true, {"new 31.23"}},
        {"7.0", false, {}},   // the delegate does not answer the new callback: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        UIDevice::setSystemVersion(c.version);
        delegate->calls.clear();
        delegate->answersNew = c.answersNew;
        CLLocationManager::setDeviceLocationState(CLDeviceLocationState::position(31.2304, 121.5066));
        manager->startUpdatingLocation();
        // Half the delay in, nothing has arrived; after a full delay more, the report has been
        // made.
        pass(CLLocationManager::kCLReportDelay / 2);
        EXPECT_TRUE(delegate->calls.empty());
        pass();
        EXPECT_EQ(delegate->calls, c.expected);
        // The location is stored even when no callback answers.
        ASSERT_TRUE(manager->location());
        EXPECT_DOUBLE_EQ(manager->location()->coordinate().longitude, 121.5066);
        manager->stopUpdatingLocation();
    }
}

TEST_F(LocationManagerTest, DeniedOffAndUnknownReportErrorsAndUnknownKeepsTrying) {
    EXPECT_TRUE(CLLocationManager::locationServicesEnabled());
    for (const char* state : {"denied", "off"}) {
        delegate->calls.clear();
        // setDeviceLocationStateFromText returns an empty string when it accepts the text and a
        // non-empty message when it refuses it.
        ASSERT_EQ(CLLocationManager::setDeviceLocationStateFromText(state), "");
        manager->startUpdatingLocation();
        pass();
        // Both denied and off report error code 1 and stop updating, and afterwards location
        // services read as disabled.
        EXPECT_EQ(delegate->calls, std::vector<std::string>{"error 1"}) << state;
        EXPECT_FALSE(manager->isUpdatingLocation());
    }
    EXPECT_FALSE(CLLocationManager::locationServicesEnabled());

    delegate->calls.clear();
    CLLocationManager::setDeviceLocationStateFromText("unknown");
    manager->startUpdatingLocation();
    pass();
    // Unknown reports code 0 but keeps updating, so a position set later still arrives at the next
    // report.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"error 0"});
    EXPECT_TRUE(manager->isUpdatingLocation());
    // A position found later still arrives.
    CLLocationManager::setDeviceLocationStateFromText("30.25 120.17");
    pass();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"error 0", "new 30.25"}));
}

TEST_F(LocationManagerTest, StoppingCancelsThePendingReportAndBadStepTextsAreRefused) {
    CLLocationManager::setDeviceLocationState(CLDeviceLocationState::position(31, 121));
    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    // Stopping before the delay ends cancels the pending report, and no location is stored.
    pass(1);
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_FALSE(manager->location());
    // The refused texts are: empty, a single number, a word for a number, latitude above 90,
    // longitude above 180, NaN, three fields, and a state word in the wrong case.
    for (const char* bad : {"", "31", "north 121", "91 0", "0 181", "nan 0", "31 121 5", "Denied"})
        EXPECT_NE(CLLocationManager::setDeviceLocationStateFromText(bad), "") << bad;
}

}  // namespace
