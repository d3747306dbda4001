#pragma once
// Threads with their own run loops, and cross-thread calls.
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"

class NSThread : public NSObject {
public:
    // Starts a thread running `body`; the thread has a run loop that body may run.
    static std::shared_ptr<NSThread> detachNew(std::string name, Fn body);
    // Before the process exits: returns once the body of every thread made by detachNew has
    // ended (threads that loop for ever are stopped first by their owners).
    static void waitForDetachedThreads();
    static std::shared_ptr<NSThread> current();
    static std::shared_ptr<NSThread> mainThread();
    static bool isMainThread();
    static void sleepForTimeInterval(TimeInterval seconds);  // real time

    RunLoop& runLoop();                 // valid once the thread has started
    std::string name() const;
    void setName(std::string name);
    bool isFinished() const;
    bool isCancelled() const;
    void cancel();
    void join();                        // waits for the body to return (not on itself)

    // performSelector:onThread:withObject:waitUntilDone:modes: — runs fn on this thread's run
    // loop in one of `modes`; with wait, blocks until it has run (runs at once when the
    // caller is this thread).
    void perform(Fn fn, bool wait, const std::vector<std::string>& modes = {kRunLoopCommonModes});
    // performSelectorOnMainThread:withObject:waitUntilDone:
    static void performOnMainThread(Fn fn, bool wait);

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Locks as the platform offers them.
class NSLock {
public:
    NSLock();
    ~NSLock();
    void lock();
    void unlock();
    bool tryLock();
    bool lockBeforeDate(double date);
    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

class NSRecursiveLock {
public:
    NSRecursiveLock();
    ~NSRecursiveLock();
    void lock();
    void unlock();
    bool tryLock();
    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

class NSCondition {
public:
    NSCondition();
    ~NSCondition();
    void lock();
    void unlock();
    void wait();
    bool waitUntilDate(double date);   // false on time-out (real time)
    void signal();
    void broadcast();
    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

// RAII guard for any of the locks above.
template <class L>
class LockGuard {
public:
    explicit LockGuard(L& l) : l_(l) { l_.lock(); }
    ~LockGuard() { l_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
private:
    L& l_;
};
