#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/Patience.h"

namespace {

const std::string kCustomMode = "HXHTTPRequestRunLoopMode";

// Runs the main loop until `done` or `seconds` of real time have passed.
template <class Pred>
bool runMainUntil(Pred done, double seconds = 5.0) {
    auto end = testsupport::waitDeadline(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class RuntimeRunLoop : public ::testing::Test {
protected:
    void SetUp() override { Clock::useTestClock(1000.0); }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        Clock::useRealClock();
    }
    std::vector<std::string> log;
    std::shared_ptr<Timer> record(const std::string& name, TimeInterval after, bool repeats = false,
                                  const std::string& mode = kDefaultRunLoopMode) {
        auto t = Timer::make(after, repeats, [this, name](Timer&) { log.push_back(name); });
        RunLoop::main().addTimer(t, mode);
        return t;
    }
};

TEST_F(RuntimeRunLoop, TimersAndDelayedCallsFollowTheTestClock) {
    auto& loop = RunLoop::main();
    record("b1", 0.5);
    loop.performAfterDelay(0.5, [&] { log.push_back("b2"); });
    record("a", 0.2);
    record("b3", 0.5);
    auto rep = record("r", 0.3, true);
    auto gone = record("x", 0.1);
    gone->invalidate();

    loop.runUntilIdle();
    EXPECT_TRUE(log.empty()) << "nothing fires before the clock moves";

    loop.advanceAndRun(0.5);
    // Date order; the three due at 0.5 in the order they were added.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "r", "b1", "b2", "b3"}));
    EXPECT_DOUBLE_EQ(Clock::now(), 1000.5);

    log.clear();
    loop.advanceAndRun(1.0);  // the repeating timer fires at 0.6, 0.9, 1.2, 1.5
    EXPECT_EQ(log, (std::vector<std::string>{"r", "r", "r", "r"}));
    rep->invalidate();
    log.clear();
    loop.advanceAndRun(1.0);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(gone->isValid());
}

TEST_F(RuntimeRunLoop, ModesDecideWhatIsServed) {
    auto& loop = RunLoop::main();
    record("custom", 0.1, false, kCustomMode);
    record("common", 0.1, false, kRunLoopCommonModes);
    loop.perform([&] { log.push_back("perform-custom"); }, {kCustomMode});

    loop.advanceAndRun(0.2);  // default mode
    EXPECT_EQ(log, (std::vector<std::string>{"common"}));

    log.clear();
    loop.runUntilIdle(kCustomMode);
    EXPECT_EQ(log, (std::vector<std::string>{"perform-custom", "custom"}));

    // A mode marked common serves common-mode entries; a plain custom mode does not.
    log.clear();
    record("common2", 0.1, false, kRunLoopCommonModes);
    Clock::advance(0.1);
    loop.runUntilIdle("Other");
    EXPECT_TRUE(log.empty());
    loop.addCommonMode("Tracking");
    loop.runUntilIdle("Tracking");
    EXPECT_EQ(log, (std::vector<std::string>{"common2"}));
}

TEST_F(RuntimeRunLoop, PerformsRunInOrderAndCancelByTarget) {
    auto& loop = RunLoop::main();
    int a = 0, b = 0;
    loop.perform([&] {
        log.push_back("1");
        loop.perform([&] { log.push_back("3"); });  // next turn, after those already queued
    });
    loop.perform([&] { log.push_back("2"); });
    loop.performAfterDelay(0.2, [&] { log.push_back("a1"); }, &a);
    loop.performAfterDelay(0.3, [&] { log.push_back("a2"); }, &a);
    loop.performAfterDelay(0.2, [&] { log.push_back("b"); }, &b);
    loop.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));

    // Debounce: cancel, then schedule again.
    loop.cancelPreviousPerforms(&a);
    loop.performAfterDelay(0.5, [&] { log.push_back("a3"); }, &a);
    log.clear();
    loop.advanceAndRun(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a3"}));
}

TEST_F(RuntimeRunLoop, DelayedCallOnAWeakTargetIsSkippedOnceItHasGone) {
    struct Screen {
        int loads = 0;
        void loadDataFromDB() { ++loads; }
    };
    auto kept = std::make_shared<Screen>();
    auto dropped = std::make_shared<Screen>();
    RunLoop::main().performAfterDelay(0.1, std::weak_ptr<Screen>(kept), [](Screen& s) { s.loadDataFromDB(); });
    RunLoop::main().performAfterDelay(0.1, std::weak_ptr<Screen>(dropped), [](Screen& s) { s.loadDataFromDB(); });
    std::weak_ptr<Screen> watch = dropped;
    dropped.reset();
    RunLoop::main().advanceAndRun(0.1);
    EXPECT_EQ(kept->loads, 1);
    EXPECT_TRUE(watch.expired());
}

TEST_F(RuntimeRunLoop, PerformWithWaitAcrossThreads) {
    // From the main thread with wait: at once.
    bool direct = false;
    NSThread::performOnMainThread([&] { direct = true; }, true);
    EXPECT_TRUE(direct);

    // From a background thread with wait: the caller resumes only after main has run it.
    std::atomic<int> stage{0};
    int seenByWorker = -1;
    auto worker = NSThread::detachNew("worker", [&] {
        int value = 0;
        NSThread::performOnMainThread([&] { value = 42; EXPECT_TRUE(NSThread::isMainThread()); }, true);
        seenByWorker = value;
        stage = 1;
    });
    ASSERT_TRUE(runMainUntil([&] { return stage == 1; }));
    worker->join();
    EXPECT_EQ(seenByWorker, 42);

    // Main waits for a call on a thread that runs its own loop (as the network thread does).
    std::atomic<bool> quit{false};
    auto net = NSThread::detachNew("net", [&] {
        RunLoop::current().addSource(std::make_shared<RunLoopSource>(Fn{}), kDefaultRunLoopMode);
        while (!quit) RunLoop::current().runInMode(kDefaultRunLoopMode, 1e10, true);
    });
    std::thread::id ranOn;
    net->perform([&] { ranOn = std::this_thread::get_id(); }, true);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_NE(ranOn, std::thread::id());
    net->perform([&] { quit = true; }, false);
    net->join();
    EXPECT_TRUE(net->isFinished());
    net->perform([] { FAIL() << "an ended thread runs nothing"; }, true);  // returns at once
}

TEST_F(RuntimeRunLoop, DescriptorsAndSourcesWakeTheLoopUnderTheTestClock) {
    auto& loop = RunLoop::main();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    auto h = loop.addFd(fds[0], POLLIN, [&](short revents) {
        char buf[16];
        ssize_t n = (revents & POLLIN) ? ::read(fds[0], buf, sizeof buf) : 0;
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(::write(fds[1], "hi", 2), 2);
    });
    // The test clock stands still, yet real I/O wakes the loop.
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 10.0, true), RunLoop::RunResult::HandledSource);
    writer.join();
    EXPECT_EQ(got, "hi");
    ASSERT_EQ(::write(fds[1], "!", 1), 1);
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 0, true), RunLoop::RunResult::HandledSource)
        << "a zero-length run still polls";
    EXPECT_EQ(got, "hi!");
    loop.removeFd(h);
    ASSERT_EQ(::write(fds[1], "?", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(got, "hi!") << "a removed descriptor is not called";

    auto fired = std::make_shared<int>(0);
    auto source = std::make_shared<RunLoopSource>([fired] { ++*fired; });
    loop.addSource(source, kCustomMode);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source->signal();
    });
    EXPECT_EQ(loop.runInMode(kCustomMode, 10.0, true), RunLoop::RunResult::HandledSource);
    signaller.join();
    EXPECT_EQ(*fired, 1);
    EXPECT_FALSE(source->isSignalled());
    loop.removeSource(source, kCustomMode);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(RuntimeRunLoop, RunResults) {
    auto& loop = RunLoop::main();
    EXPECT_EQ(loop.runInMode("Empty", 10.0, false), RunLoop::RunResult::Finished);
    EXPECT_FALSE(loop.runMode("Empty", Clock::now() + 10));

    // Stopped from another thread; the clock is moved by yet another. Each acts once it sees the
    // loop running, however late the main thread gets there.
    auto whenRunning = [&loop](auto act) {
        return std::thread([&loop, act] {
            while (loop.currentMode() != kDefaultRunLoopMode) std::this_thread::yield();
            act();
        });
    };
    auto keep = record("far", 100.0);
    std::thread stopper = whenRunning([] { RunLoop::main().stop(); });
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 50.0, false), RunLoop::RunResult::Stopped);
    stopper.join();

    // The clock jumps past the limit and past a timer's date in one step: the timer still fires
    // before the run ends.
    record("due", 30.0);
    std::thread advancer = whenRunning([] { Clock::advance(60.0); });
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 50.0, false), RunLoop::RunResult::TimedOut);
    advancer.join();
    EXPECT_EQ(log, (std::vector<std::string>{"due"}));
    keep->invalidate();

    // Under the real clock a short run times out in real time and reports its mode meanwhile.
    Clock::useRealClock();
    std::string modeSeen;
    int ticks = 0;
    auto t = Timer::make(0.01, true, [&](Timer&) {
        modeSeen = RunLoop::main().currentMode();
        ++ticks;
    });
    loop.addTimer(t, kCustomMode);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.runInMode(kCustomMode, 0.05, false), RunLoop::RunResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(modeSeen, kCustomMode);
    EXPECT_EQ(loop.currentMode(), "");
    t->invalidate();
    // Once its last timer is gone the mode is empty and a run returns at once.
    EXPECT_EQ(loop.runInMode(kCustomMode, 5.0, false), RunLoop::RunResult::Finished);
}

TEST(RuntimeLocks, ConditionAndTimedLocks) {
    NSCondition cond;
    bool ready = false;
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cond.lock();
        ready = true;
        cond.signal();
        cond.unlock();
    });
    cond.lock();
    while (!ready) ASSERT_TRUE(cond.waitUntilDate(Clock::now() + 5));
    cond.unlock();
    t.join();
    cond.lock();
    EXPECT_FALSE(cond.waitUntilDate(Clock::now() + 0.01));
    cond.unlock();

    NSLock lock;
    lock.lock();
    std::thread other([&] { EXPECT_FALSE(lock.lockBeforeDate(Clock::now() + 0.01)); });
    other.join();
    lock.unlock();

    NSRecursiveLock rec;
    rec.lock();
    EXPECT_TRUE(rec.tryLock());
    rec.unlock();
    rec.unlock();
}

}  // namespace

// Calls sent from another thread, one by one, several at once, or queued first and woken for
// afterwards, while the loop sleeps or is busy: each wakes the loop when needed (none waits for a
// timeout) and they run in order.
TEST(RuntimeRunLoopWakeUps, CallsFromAnotherThreadAlwaysWakeTheLoopAndKeepTheirOrder) {
    auto& loop = RunLoop::main();
    auto keep = std::make_shared<RunLoopSource>(Fn{});
    loop.addSource(keep, kDefaultRunLoopMode);
    constexpr int kCalls = 3000;
    std::vector<int> seen;
    std::atomic<int> count{0};
    auto sender = NSThread::detachNew("sender", [&] {
        for (int i = 0; i < kCalls; i += 4) {
            loop.perform([&, i] { seen.push_back(i); ++count; });
            loop.performAll({[&, i] { seen.push_back(i + 1); ++count; }, [&, i] { seen.push_back(i + 2); ++count; }});
            loop.performAll({[&, i] { seen.push_back(i + 3); ++count; }}, {kRunLoopCommonModes}, false);
            loop.wakeForPerformedCalls();
            // Now and then the loop catches up and goes to sleep before the next call.
            if (i % 60 == 0)
                while (count < i + 4) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Each run ends with a call handled; one that ends by its timeout slept through a call.
    int timedOut = 0;
    for (auto until = testsupport::waitDeadline(2); count < kCalls && std::chrono::steady_clock::now() < until;)
        if (loop.runInMode(kDefaultRunLoopMode, 30.0, true) == RunLoop::RunResult::TimedOut) ++timedOut;
    sender->join();
    loop.removeSource(keep, kDefaultRunLoopMode);
    ASSERT_EQ(count.load(), kCalls);
    EXPECT_EQ(timedOut, 0) << "a call waited for the loop's timeout instead of waking it";
    std::vector<int> expected(kCalls);
    for (int i = 0; i < kCalls; ++i) expected[i] = i;
    EXPECT_EQ(seen, expected);
}
