// The round on/off switch and the month picker.
#include <gtest/gtest.h>

#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"
#include "Class/Components/YMMonthPicker/YMMonthPicker.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/harness/UIHarness.h"

namespace round_switch_and_month_picker_tests {
// Each test starts from a reset application, a frozen test clock and a fixed default time zone, so
// dates and animation timing are the same on every run. TearDown undoes these settings once
// pending work has run.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::resetForTesting();
        // This frozen clock is what makes March 2013 the "current" month and year for the picker's
        // colouring below. Because time only moves through advance(), animations end exactly when
        // a test says.
        Clock::useTestClock(1363000000);   // March 2013
        NSTimeZone::setDefaultTimeZone("Asia/Shanghai");
        // Queued work runs before the window is built, so nothing left from an earlier test fires
        // during this one.
        RunLoop::main().runUntilIdle();
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The loop is drained while the test clock and time zone are still in place, so late
        // callbacks run under the same conditions as the test. Only then are the settings reset.
        RunLoop::main().runUntilIdle();
        UIApplication::resetForTesting();
        NSTimeZone::resetDefaultTimeZone();
        Clock::useRealClock();
    }
    // Builds a 70 by 27 switch, the size the layer test checks. The window holds it so the harness
    // can tap and drag it. Every value-changed event adds one to changes, which tests reset before
    // counting.
    std::shared_ptr<RSRoundSwitch> makeSwitch() {
        auto s = std::make_shared<RSRoundSwitch>();
        s->initWithFrame({230, 7, 70, 27});
        s->addTarget([this](const std::shared_ptr<UIControl>&) { ++changes; }, UIControlEventValueChanged);
        window->addSubview(s);
        return s;
    }
    // Moves the main run loop's clock forward by s seconds and runs whatever falls due in that
    // span, with no real waiting.
    void advance(double s) { RunLoop::main().advanceAndRun(s); }
    std::shared_ptr<UIWindow> window;
    int changes = 0;
};

// Records the order of the picker's delegate callbacks. A "did" entry carries the date formatted
// to the minute, so a test can check both the order and the date rebuilt from the wheels.
class DateWatcher : public YMMonthPickerDelegate {
public:
    std::vector<std::string> calls;
    void monthPickerWillChangeDate(const std::shared_ptr<YMMonthPicker>&) override { calls.push_back("will"); }
    void monthPickerDidChangeDate(const std::shared_ptr<YMMonthPicker>& p) override {
        calls.push_back("did " + NSDateFormatter::format(p->date(), "yyyy-MM-dd HH:mm"));
    }
};

using RSRoundSwitchTest = ComponentTest;
using YMMonthPickerTest = ComponentTest;

// Off-state geometry: the toggle layer is 115 wide, wider than the 70-point switch, and sits at x
// = 13.5 - 57.5 = -44. The 29 by 29 knob is two points taller than the switch, hence y = -1. Its x
// works out as -44 + 57.5 - 14.5 = -1. By default no on tint colour is set.
TEST_F(RSRoundSwitchTest, LayersOfASeventyByTwentySevenSwitch) {
    auto s = makeSwitch();
    EXPECT_EQ(s->knobLayer()->frame().size, CGSizeMake(29, 29));
    EXPECT_EQ(s->toggleLayer()->frame(), CGRectMake(13.5 - 57.5, 0, 115, 27));   // off
    EXPECT_EQ(s->outlineLayer()->frame(), CGRectMake(44, 0, 70, 27));
    EXPECT_EQ(s->knobLayer()->frame().origin, CGPointMake(-44 + 57.5 - 14.5, -1));
    EXPECT_EQ(s->onText(), "ON");
    EXPECT_FALSE(s->onTintColor());
}

// A tap sets isOn at once and sets ignoreTap while the slide runs. The value-changed event waits
// for the slide to end: none has fired after 0.014 s, and exactly one has fired 0.25 s later. When
// the slide is over, the toggle rests at x = -1 with no mask.
TEST_F(RSRoundSwitchTest, ValueChangesOncePerChangeWhenTheSlideEnds) {
    auto s = makeSwitch();
    ASSERT_TRUE(UIHarness::tap(s));
    EXPECT_TRUE(s->isOn());
    EXPECT_TRUE(s->ignoreTap());
    advance(0.014);
    EXPECT_EQ(changes, 0);
    advance(0.25);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(s->ignoreTap());
    EXPECT_EQ(s->toggleLayer()->frame().origin.x, -1);
    EXPECT_FALSE(s->toggleLayer()->mask());

    // The cases run in order on one switch that starts on. Case 1 goes on to on with no event.
    // Case 2 goes on to off with ignore set, so it is silent. Case 3 goes off to on without
    // animation and fires one event. Case 4 goes on to off with animation and fires one.
    struct Case { bool on, animated, ignore; int expected; };
    const Case cases[] = {
        {true, true, false, 0},    // the same state: the slide runs, no event
        {false, false, true, 0},   // ignoring control events: silent
        {true, false, false, 1},
        {false, true, false, 1},
    };
    for (auto& c : cases) {
        changes = 0;
        s->setOn(c.on, c.animated, c.ignore);
        advance(0.5);
        EXPECT_EQ(s->isOn(), c.on);
        EXPECT_EQ(changes, c.expected) << c.on << c.animated << c.ignore;
    }
}

// The second tap lands while the first slide is running and is dropped, so only one event fires. A
// drag far to the left ends off at x = -115/2 + 27/2 = -44, the same place as the first test's off
// state. That makes two events in all.
TEST_F(RSRoundSwitchTest, TouchesWhileSlidingAreIgnoredAndDragsStopAtTheEnds) {
    auto s = makeSwitch();
    ASSERT_TRUE(UIHarness::tap(s));
    ASSERT_TRUE(UIHarness::tap(s));   // still sliding: ignored
    advance(0.5);
    EXPECT_TRUE(s->isOn());
    EXPECT_EQ(changes, 1);
    // A drag far to the right while on stays at x = -1; far to the left ends off.
    ASSERT_TRUE(UIHarness::drag(s, {300, 0}));
    EXPECT_EQ(s->toggleLayer()->frame().origin.x, -1);
    advance(0.5);
    EXPECT_TRUE(s->isOn());
    ASSERT_TRUE(UIHarness::drag(s, {-300, 0}));
    advance(0.5);
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(s->toggleLayer()->frame().origin.x, -115 / 2.0 + 27 / 2.0);
    EXPECT_EQ(changes, 2);
}

// The month wheel has 12 * 340 = 4080 rows, so the months repeat along it; turning wrapping off
// leaves 12. With no limits the year wheel has 99999 rows and a year's row is the year minus one,
// so 2013 is row 2012. Limits of 2000 to 2010 are inclusive and give 11 rows.
TEST_F(YMMonthPickerTest, WheelsRowsAndLimits) {
    auto p = std::make_shared<YMMonthPicker>();
    p->init();
    EXPECT_EQ(p->monthStrings().size(), 12u);
    EXPECT_EQ(p->numberOfRowsInComponent(0), 12 * 340);
    EXPECT_EQ(p->numberOfRowsInComponent(1), 99999);
    EXPECT_EQ(p->rowFromYear(2013), 2012);
    p->setWrapMonths(false);
    EXPECT_EQ(p->numberOfRowsInComponent(0), 12);
    p->setWrapMonths(true);

    p->setMinimumYear(2000);
    p->setMaximumYear(2010);
    EXPECT_EQ(p->numberOfRowsInComponent(1), 11);
    // Lowering the maximum below the clock's March 2013 moves the year to 2010 and keeps the
    // month. The date is always the first of the month at midnight.
    EXPECT_EQ(NSDateFormatter::format(p->date(), "yyyy-MM-dd HH:mm"), "2010-03-01 00:00");   // after the maximum
    p->setDate(NSCalendar::currentCalendar().dateWithYear(1990, 7, 20, 15));
    // July 20, 1990 at 15:00 is below the minimum. The year rises to 2000, the month is kept, and
    // the day and hour are dropped.
    EXPECT_EQ(NSDateFormatter::format(p->date(), "yyyy-MM-dd HH:mm"), "2000-07-01 00:00");   // before the minimum

    // Crossed limits are refused: the wheel keeps its rows.
    struct Case { std::optional<int> min, max; long rows; };
    // A minimum of 2020 would pass the maximum of 2010, and a maximum of 1990 would fall below the
    // minimum of 2000. Both calls leave the limits and the row count as they were.
    const Case crossed[] = {{2020, std::nullopt, 11}, {std::nullopt, 1990, 11}};
    for (auto& c : crossed) {
        if (c.min) p->setMinimumYear(c.min);
        if (c.max) p->setMaximumYear(c.max);
        EXPECT_EQ(p->minimumYear(), 2000);
        EXPECT_EQ(p->maximumYear(), 2010);
        EXPECT_EQ(p->numberOfRowsInComponent(1), c.rows);
    }
    // Only the picker itself is its data source and delegate.
    auto other = std::make_shared<YMMonthPicker>();
    other->init();
    // Handing another picker to these setters has no effect, as the next two checks show.
    p->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(other));
    p->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(other));
    EXPECT_EQ(p->dataSource().get(), static_cast<UIPickerViewDataSource*>(p.get()));
    EXPECT_EQ(p->delegate().get(), static_cast<UIPickerViewDelegate*>(p.get()));
}

// Putting the year first makes it component 0. Setting the date in code sends no callbacks; each
// spin of a wheel sends "will" and then "did" with the rebuilt date. After the first spin the
// month is still August; the second spin alone moves it to March.
TEST_F(YMMonthPickerTest, SpinningTheWheelsRebuildsTheDate) {
    auto p = std::make_shared<YMMonthPicker>();
    p->initWithFrame({0, 0, 320, 216});
    p->setYearFirst(true);
    auto watcher = std::make_shared<DateWatcher>();
    p->setMonthPickerDelegate(watcher);
    EXPECT_EQ(p->yearComponent(), 0);
    p->setDate(NSCalendar::currentCalendar().dateWithYear(2011, 8, 9));
    EXPECT_TRUE(watcher->calls.empty());   // setting the date tells no one
    window->addSubview(p);
    // The runner's log callback does nothing. runStep returns an empty string on success and a
    // non-empty one when a step cannot run.
    UIScriptRunner runner([](const std::string&) {});
    p->setTag(4);
    EXPECT_EQ(runner.runStep("pick tag=4 0 +2"), "");     // 2013
    EXPECT_EQ(runner.runStep("pick tag=4 1 -5"), "");     // August - 5 = March
    EXPECT_EQ(watcher->calls, (std::vector<std::string>{"will", "did 2013-08-01 00:00", "will", "did 2013-03-01 00:00"}));
    // Row 99999 is out of range for the year wheel, and the picker has no component 2. Both steps
    // come back with error text.
    EXPECT_NE(runner.runStep("pick tag=4 0 99999"), "");
    EXPECT_NE(runner.runStep("pick tag=4 2 1"), "");
    // The current month and year are coloured, every repetition of the month.
    auto blue = UIColor::colorWithRed(0, 0.35, 0.91, 1);
    auto march = std::dynamic_pointer_cast<UILabel>(p->viewForRow(p->selectedRowInComponent(1), 1));
    auto year = std::dynamic_pointer_cast<UILabel>(p->viewForRow(p->selectedRowInComponent(0), 0));
    ASSERT_TRUE(march && year);
    EXPECT_EQ(year->text(), std::optional<std::string>("2013"));
    EXPECT_TRUE(march->textColor()->isEqual(*blue));
    EXPECT_TRUE(year->textColor()->isEqual(*blue));
    auto april = std::dynamic_pointer_cast<UILabel>(p->viewForRow(p->selectedRowInComponent(1) + 1, 1));
    EXPECT_FALSE(april->textColor()->isEqual(*blue));
}

}  // namespace round_switch_and_month_picker_tests
