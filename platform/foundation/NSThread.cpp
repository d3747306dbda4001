/*
 * Wraps OS threads as NSThread handles, each tied to a RunLoop, and supplies the lock types
 * declared beside them. detachNew starts a thread that binds its run loop and thread-local handle
 * before running the body, and counts itself in a process-wide tally that waitForDetachedThreads
 * waits to bring to zero. perform and performOnMainThread queue a function on a target run loop
 * through performOn, which can block until the function has run or the target thread has finished.
 * The locks forward to standard mutexes, and their timed waits go through untilDate.
 */
#include "platform/foundation/NSThread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/runtime_internal.h"
#include "platform/foundation/ExitTime.h"

// State shared by the NSThread handle and the running thread's lambda; name is guarded by m, while
// finished and cancelled are atomics read without it.
struct NSThread::Impl {
    mutable std::mutex m;
    std::string name;
    std::thread thread;
    std::shared_ptr<RunLoop> loop;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};

    ~Impl() {
        // Threads run detached unless someone joins them; the last reference may even be
        // dropped by the thread itself.
        if (thread.joinable()) thread.detach();
    }
};

namespace {

LANYU_THREAD_LOCALS_BEGIN
thread_local std::shared_ptr<NSThread> tlsThread;
LANYU_THREAD_LOCALS_END

// Threads made by detachNew whose body has not ended.
struct DetachedThreads {
    std::mutex m;
    std::condition_variable ended;
    // Raised before the std::thread is created and lowered as the body's last step, so a waiter
    // cannot see zero while a started body is still pending.
    int running = 0;
};
DetachedThreads& detachedThreads() {
    // Allocated and never deleted, so a thread that ends while static objects are being destroyed
    // can still lock it.
    static DetachedThreads& d = *new DetachedThreads;
    return d;
}

// The std::thread member stays empty, so join on a handle made only here does nothing.
std::shared_ptr<NSThread> wrapThread(std::shared_ptr<RunLoop> loop, std::string name) {
    auto t = std::make_shared<NSThread>();
    t->impl_ = std::make_shared<NSThread::Impl>();
    t->impl_->loop = std::move(loop);
    t->impl_->name = std::move(name);
    return t;
}

// Shared by a performed call and the thread that waits for it.
struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void finish() {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    }
};

// Queues `fn` on `loop` and, when asked, blocks until it has run. `gone` tells whether the
// target thread has ended, in which case nothing will ever run it and the wait ends.
void performOn(RunLoop& loop, Fn fn, bool wait, const std::vector<std::string>& modes,
               const std::function<bool()>& gone) {
    if (!fn) return;
    if (!wait) {
        loop.perform(std::move(fn), modes);
        return;
    }
    auto c = std::make_shared<Completion>();
    loop.perform(
        [fn = std::move(fn), c] {
            // The destructor marks completion even when fn throws, so an exception never leaves
            // the waiter blocked.
            struct Done {
                Completion& c;
                ~Done() { c.finish(); }
            } done{*c};
            fn();
        },
        modes);
    std::unique_lock lock(c->m);
    while (!c->done) {
        // Polls every 50 ms so that a target thread which ends with fn still queued is noticed
        // through gone instead of being waited for for ever.
        if (c->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return c->done; })) break;
        if (gone && gone()) break;
    }
}

}  // namespace

std::shared_ptr<NSThread> NSThread::detachNew(std::string name, Fn body) {
    auto t = wrapThread(runtime::makeRunLoop(), std::move(name));
    // Linux limits a thread name to 15 characters plus the terminator, so the OS gets a cut name
    // while name() keeps the full text.
    std::string threadName = t->impl_->name.substr(0, 15);
    auto& detached = detachedThreads();
    {
        std::lock_guard lock(detached.m);
        ++detached.running;
    }
    // The lambda holds t, keeping the handle alive while the body runs; it drops body and then t
    // before lowering the count, so their captures are released first, and the last reference may
    // end here, where ~Impl detaches the thread.
    t->impl_->thread = std::thread([t, body = std::move(body), threadName]() mutable {
        if (!threadName.empty()) pthread_setname_np(pthread_self(), threadName.c_str());
        runtime::bindCurrentRunLoop(t->impl_->loop);
        tlsThread = t;
        if (body) body();
        body = nullptr;
        t->impl_->finished = true;
        tlsThread.reset();
        t.reset();
        auto& detached = detachedThreads();
        std::lock_guard lock(detached.m);
        if (--detached.running == 0) detached.ended.notify_all();
    });
    return t;
}

void NSThread::waitForDetachedThreads() {
    auto& detached = detachedThreads();
    std::unique_lock lock(detached.m);
    detached.ended.wait(lock, [&] { return detached.running == 0; });
}

std::shared_ptr<NSThread> NSThread::current() {
    // Threads not made by detachNew get a handle created on first call and cached per thread.
    if (runtime::isMainThread()) return mainThread();
    if (!tlsThread) tlsThread = wrapThread(runtime::currentRunLoopPtr(), "");
    return tlsThread;
}

std::shared_ptr<NSThread> NSThread::mainThread() {
    // Kept for the life of the process, as the main run loop is.
    static auto* main = new std::shared_ptr<NSThread>(
        wrapThread(std::shared_ptr<RunLoop>(&RunLoop::main(), [](RunLoop*) {}), "main"));
    return *main;
}

bool NSThread::isMainThread() { return runtime::isMainThread(); }

void NSThread::sleepForTimeInterval(TimeInterval seconds) {
    // The negated test also rejects NaN.
    if (!(seconds > 0)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 1e9)));
}

RunLoop& NSThread::runLoop() { return *impl_->loop; }

std::string NSThread::name() const {
    std::lock_guard lock(impl_->m);
    return impl_->name;
}

void NSThread::setName(std::string name) {
    std::lock_guard lock(impl_->m);
    impl_->name = std::move(name);
}

bool NSThread::isFinished() const { return impl_->finished; }
bool NSThread::isCancelled() const { return impl_->cancelled; }
void NSThread::cancel() { impl_->cancelled = true; }

void NSThread::join() {
    // Joining from the thread itself is skipped, since std::thread::join throws in that case.
    if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) impl_->thread.join();
}

void NSThread::perform(Fn fn, bool wait, const std::vector<std::string>& modes) {
    if (!fn) return;
    // Waiting on the caller's own loop would never return, so fn runs inline; without wait it is
    // still queued.
    if (wait && runtime::isOwnerThread(*impl_->loop)) {
        fn();
        return;
    }
    if (impl_->finished) return;  // an ended thread runs nothing more
    auto impl = impl_;
    performOn(*impl_->loop, std::move(fn), wait, modes, [impl] { return impl->finished.load(); });
}

void NSThread::performOnMainThread(Fn fn, bool wait) {
    if (!fn) return;
    if (wait && runtime::isMainThread()) {
        fn();
        return;
    }
    // No gone check, so a waiting caller blocks until the main loop runs fn.
    performOn(RunLoop::main(), std::move(fn), wait, {kRunLoopCommonModes}, nullptr);
}

// ================================================================ locks

namespace {
// Seconds left until a date on Clock's time base; NaN or a past date gives zero, so the try-lock
// or wait returns at once, and the 1e9 cap keeps the conversion in range.
std::chrono::duration<double> untilDate(double date) {
    double left = date - Clock::now();
    if (std::isnan(left) || left < 0) left = 0;
    return std::chrono::duration<double>(std::min(left, 1e9));
}
}  // namespace

struct NSLock::Impl {
    std::timed_mutex m;
};
NSLock::NSLock() : impl_(std::make_unique<Impl>()) {}
NSLock::~NSLock() = default;
void NSLock::lock() { impl_->m.lock(); }
void NSLock::unlock() { impl_->m.unlock(); }
bool NSLock::tryLock() { return impl_->m.try_lock(); }
bool NSLock::lockBeforeDate(double date) { return impl_->m.try_lock_for(untilDate(date)); }

struct NSRecursiveLock::Impl {
    std::recursive_mutex m;
};
NSRecursiveLock::NSRecursiveLock() : impl_(std::make_unique<Impl>()) {}
NSRecursiveLock::~NSRecursiveLock() = default;
void NSRecursiveLock::lock() { impl_->m.lock(); }
void NSRecursiveLock::unlock() { impl_->m.unlock(); }
bool NSRecursiveLock::tryLock() { return impl_->m.try_lock(); }

struct NSCondition::Impl {
    std::mutex m;
    std::condition_variable_any cv;
};
NSCondition::NSCondition() : impl_(std::make_unique<Impl>()) {}
NSCondition::~NSCondition() = default;
void NSCondition::lock() { impl_->m.lock(); }
void NSCondition::unlock() { impl_->m.unlock(); }
// The caller must already hold m through lock().
void NSCondition::wait() { impl_->cv.wait(impl_->m); }
bool NSCondition::waitUntilDate(double date) {
    return impl_->cv.wait_for(impl_->m, untilDate(date)) == std::cv_status::no_timeout;
}
void NSCondition::signal() { impl_->cv.notify_one(); }
void NSCondition::broadcast() { impl_->cv.notify_all(); }
