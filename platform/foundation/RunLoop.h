#pragma once
// Run loops, timers and the clock.
//
// Every thread may have a run loop (made on first use of RunLoop::current()). A run loop runs
// in one named mode at a time and serves the timers, file-descriptor sources, custom sources
// and performed calls added in that mode or in the common modes.
//
// The clock: every date is seconds since 1970 read from Clock::now(). Tests may install a test
// clock that stands still until advanced; timers and delayed calls then fire only when the
// test advances time (RunLoop::advanceAndRun), in date order, without sleeping.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

using TimeInterval = double;
using Fn = std::function<void()>;

// Never destroyed: threads still running while the process exits compare modes.
inline const std::string& kDefaultRunLoopMode = *new std::string("kCFRunLoopDefaultMode");
inline const std::string& kRunLoopCommonModes = *new std::string("kCFRunLoopCommonModes");

class Clock {
public:
    static double now();                       // seconds since 1970, real or test
    static bool isTestClock();
    static void useTestClock(double start);    // freeze time at `start`
    static void useRealClock();
    static void advance(TimeInterval dt);      // test clock only: move time and wake every run loop
    // Test clock only: jump to a date, forward or back. Timers keep their fire dates, so a jump
    // back delays them and a jump forward makes the passed ones due.
    static void jumpTo(double date);
};

class RunLoop;

class Timer : public NSObject {
public:
    using Callback = std::function<void(Timer&)>;
    // Not scheduled: add it to a run loop with RunLoop::addTimer.
    static std::shared_ptr<Timer> make(TimeInterval interval, bool repeats, Callback fn);
    // Made and added to the current thread's run loop in the default mode.
    static std::shared_ptr<Timer> scheduled(TimeInterval interval, bool repeats, Callback fn);

    void invalidate();                 // never fires again; removed from its run loop
    bool isValid() const;
    void fire();                       // calls the callback now (invalidates a one-shot timer)
    double fireDate() const;
    void setFireDate(double date);
    TimeInterval timeInterval() const;

    // internal
    Timer(TimeInterval interval, bool repeats, Callback fn);
    struct State;
    std::shared_ptr<State> state_;
};

// A custom source: signal() marks it ready and wakes its run loops; perform() then runs on
// the run loop's thread in a mode where the source is added.
class RunLoopSource : public NSObject {
public:
    explicit RunLoopSource(Fn perform);
    void signal();
    void perform();
    bool isSignalled() const;
    void invalidate();

    struct State;
    std::shared_ptr<State> state_;
};

class RunLoop {
public:
    static RunLoop& main();     // the process's main thread's run loop
    static RunLoop& current();  // the calling thread's run loop
    bool isMain() const;

    // --- modes
    // Marks `mode` as one of the common modes: entries added in kRunLoopCommonModes are then
    // served in it too. The default mode is always common.
    void addCommonMode(const std::string& mode);
    // Every mode this loop has run in or had something added in.
    std::vector<std::string> allModes() const;

    // --- timers and sources
    void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode = kDefaultRunLoopMode);
    void addSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode = kDefaultRunLoopMode);
    void removeSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode = kDefaultRunLoopMode);

    // File descriptors (sockets): `events` is a poll mask (POLLIN, POLLOUT); the callback gets
    // the returned events (POLLERR/POLLHUP included) on this run loop's thread. Thread-safe.
    using FdHandle = unsigned long long;
    FdHandle addFd(int fd, short events, std::function<void(short revents)> callback,
                   const std::string& mode = kDefaultRunLoopMode);
    void addFdMode(FdHandle handle, const std::string& mode);
    void removeFdMode(FdHandle handle, const std::string& mode);
    void updateFd(FdHandle handle, short events);
    void removeFd(FdHandle handle);

    // --- performed calls (all thread-safe)
    // On the next turn of this loop in one of `modes`.
    void perform(Fn fn, const std::vector<std::string>& modes = {kRunLoopCommonModes});
    // Several calls at once, each on a turn of its own, in order; the loop is woken once. With
    // `wake` false the calls are queued only: a loop at work still finds them before it waits,
    // and the caller wakes a waiting one later with wakeForPerformedCalls().
    void performAll(std::vector<Fn> fns, const std::vector<std::string>& modes = {kRunLoopCommonModes},
                    bool wake = true);
    // Wakes the loop when it waits (or is about to) and has calls queued; nothing otherwise.
    void wakeForPerformedCalls();
    // After `delay` seconds of the clock, in the default mode. `target` (may be null) is the
    // key that cancelPreviousPerforms uses.
    void performAfterDelay(TimeInterval delay, Fn fn, const void* target = nullptr,
                           const std::vector<std::string>& modes = {kDefaultRunLoopMode});
    // The delayed call of a method on a weakly held target: skipped when the target has gone.
    template <class T, class F>
    void performAfterDelay(TimeInterval delay, std::weak_ptr<T> target, F f) {
        const void* key = nullptr;
        if (auto t = target.lock()) key = t.get();
        performAfterDelay(delay, [target, f]() mutable { if (auto t = target.lock()) f(*t); }, key);
    }
    // Cancels the delayed calls registered for `target` that have not run yet.
    void cancelPreviousPerforms(const void* target);

    // --- running (on this loop's own thread)
    enum class RunResult { Finished, Stopped, TimedOut, HandledSource };
    // Runs in `mode` until `seconds` pass, stop() is called, or (when asked) one source or
    // performed call has been handled. Finished: nothing is added in the mode.
    RunResult runInMode(const std::string& mode, TimeInterval seconds, bool returnAfterSourceHandled);
    // Runs once in `mode` until something is handled (a source, a performed call or a timer)
    // or `limitDate`; false when the mode has nothing in it.
    bool runMode(const std::string& mode, double limitDate);
    void runUntilDate(double date);        // default mode, repeatedly
    void run();                            // default mode until stop()
    void stop();                           // makes the innermost run call return
    void wakeUp();
    std::string currentMode() const;       // "" when not running

    // --- test helpers (main thread)
    // Handles everything that is due now (performed calls, due timers, ready descriptors)
    // without waiting, repeatedly until nothing more is due.
    void runUntilIdle(const std::string& mode = kDefaultRunLoopMode);
    // Test clock: moves time forward by dt, firing the due timers and delayed calls in date
    // order with the clock set to each one's date. Real clock: runs the loop for dt seconds.
    void advanceAndRun(TimeInterval dt, const std::string& mode = kDefaultRunLoopMode);
    // Test clock: moves time to the earliest timer date not after `limit` (to `limit` when no timer
    // is due by then) and handles what is due then. Answers the clock. Real clock: does nothing.
    double advanceToNextTimer(double limit, const std::string& mode = kDefaultRunLoopMode);

    struct Impl;
    explicit RunLoop(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};
