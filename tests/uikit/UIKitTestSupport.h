/*
 * Provides the base fixture for UIKit tests and makeView, which constructs a view and initialises
 * it with a frame. SetUp resets the application, switches to a test clock and drains the main run
 * loop before making a screen-sized window; the window stays hidden until a test calls show().
 */
#pragma once
// Shared fixture: a fresh application, a test clock and a key window of the screen's size.
#include <gtest/gtest.h>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/harness/UIHarness.h"

template <class T>
std::shared_ptr<T> makeView(CGRect frame) {
    auto v = std::make_shared<T>();
    v->initWithFrame(frame);
    return v;
}

class UIKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::resetForTesting();
        Clock::useTestClock(1000000);
        RunLoop::main().runUntilIdle();
        window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    }
    void TearDown() override {
        // Work still queued by the test runs before the application is reset and the real clock
        // returns.
        RunLoop::main().runUntilIdle();
        UIApplication::resetForTesting();
        Clock::useRealClock();
    }
    void show() { window->makeKeyAndVisible(); }
    void runOnce() { RunLoop::main().runUntilIdle(); }
    void advance(double s) { RunLoop::main().advanceAndRun(s); }
    std::shared_ptr<UIWindow> window;
};
