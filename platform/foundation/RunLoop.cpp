/*
 * Runs per-thread event loops that serve queued calls, timers, signalled sources and file
 * descriptors in named modes, and keeps a clock that can be switched to a test time. A run call
 * pushes its mode, then goes round: queued calls, due timers, signalled sources, then a poll on
 * the descriptors and an eventfd whose timeout comes from the next timer date. Other threads
 * change a loop's lists under its mutex and then write to that eventfd to wake it. A registry of
 * weak references lets any clock change wake every loop. The main thread's loop is made once; any
 * other thread gets its own loop on first lookup.
 */
#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

#include "platform/foundation/runtime_internal.h"
#include "platform/foundation/ExitTime.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Applied only to repeating timers in the Timer constructor; a one-shot timer keeps its interval,
// which may be 0.
constexpr TimeInterval kMinTimerInterval = 0.0001;  // a repeating timer never spins faster

// ---- the clock
std::atomic<bool> gTestClock{false};
// The time Clock::now returns while gTestClock is set; it is changed under gClockMutex and read
// without it.
std::atomic<double> gTestNow{0};
std::mutex gClockMutex;  // serialises changes of the test time

// ---- every live loop, so that a clock change can wake them all
struct LoopRegistry {
    std::mutex m;
    // Weak references, so the registry never keeps a loop alive; dead entries are pruned each time
    // a loop registers.
    std::vector<std::weak_ptr<RunLoop::Impl>> loops;
};
LoopRegistry& loopRegistry() {
    static auto* r = new LoopRegistry;  // outlives every thread that may still wake loops
    return *r;
}
void registerLoop(const std::shared_ptr<RunLoop::Impl>& impl) {
    auto& r = loopRegistry();
    std::lock_guard lock(r.m);
    // Pruning on each registration keeps the list from growing with loops of threads that have
    // ended.
    r.loops.erase(std::remove_if(r.loops.begin(), r.loops.end(), [](auto& w) { return w.expired(); }),
                  r.loops.end());
    r.loops.push_back(impl);
}

// The loop of each thread other than the main one, set by bindCurrentRunLoop; the main thread's
// loop lives in mainLoopPtr instead.
LANYU_THREAD_LOCALS_BEGIN
thread_local std::shared_ptr<RunLoop> tlsLoop;
LANYU_THREAD_LOCALS_END

std::shared_ptr<RunLoop> makeLoop() {
    // Registered from the start, so a clock change made right after creation already wakes it.
    auto impl = std::make_shared<RunLoop::Impl>();
    registerLoop(impl);
    return std::make_shared<RunLoop>(impl);
}

std::shared_ptr<RunLoop>& mainLoopPtr() {
    // Made once and never freed. The owner id is the process id because on Linux the main thread's
    // id equals it, which is the same test isMainThread uses.
    static auto* loop = [] {
        auto* p = new std::shared_ptr<RunLoop>(makeLoop());
        (*p)->impl_->isMain = true;
        (*p)->impl_->tid = getpid();
        return p;
    }();
    return *loop;
}

// Pops the mode of a run call however it ends.
struct ModeScope {
    RunLoop::Impl& impl;
    // The mode is also recorded as known, so allModes lists any mode a run call has used.
    ModeScope(RunLoop::Impl& i, const std::string& mode) : impl(i) {
        std::lock_guard lock(impl.m);
        impl.modeStack.push_back(mode);
        impl.knownModes.insert(mode);
    }
    ~ModeScope() {
        std::lock_guard lock(impl.m);
        impl.modeStack.pop_back();
    }
};

// ---- one pass over each kind of work; each returns whether it handled anything

// Performed calls queued before the pass began, in FIFO order.
bool runPerforms(RunLoop::Impl& I, const std::string& mode) {
    // The sequence number at the start bounds the pass. Calls queued meanwhile, even by a call of
    // this pass, get a number at or above it and wait for the next pass. For example, with calls 3
    // and 4 queued the limit is 5; if call 3 queues call 5, that call is skipped now. Calls of
    // other modes stay in the queue untouched.
    std::uint64_t limit;
    {
        std::lock_guard lock(I.m);
        limit = I.nextPerformSeq;
    }
    bool handled = false;
    for (;;) {
        Fn fn;
        {
            std::lock_guard lock(I.m);
            auto it = std::find_if(I.performs.begin(), I.performs.end(), [&](const auto& p) {
                return p.seq < limit && I.serves(p.modes, mode);
            });
            // The lock is dropped before each call runs, so a call may queue more calls or change
            // the loop without deadlocking.
            if (it == I.performs.end()) break;
            fn = std::move(it->fn);
            I.performs.erase(it);
        }
        handled = true;
        if (fn) fn();
    }
    return handled;
}

// Timers due now, earliest date first and equal dates in the order they were added; each
// timer fires at most once per pass.
bool fireDueTimers(RunLoop::Impl& I, const std::string& mode) {
    // Each round rescans the list under the lock and takes the earliest due timer. `fired` keeps a
    // repeating timer whose new date is still in the past from firing twice in one pass.
    std::vector<const Timer*> fired;
    bool handled = false;
    for (;;) {
        std::shared_ptr<Timer> timer;
        std::vector<RunLoop::Impl::TimerEntry> garbage;
        {
            std::lock_guard lock(I.m);
            double now = Clock::now();
            const RunLoop::Impl::TimerEntry* best = nullptr;
            double bestDate = kInf;
            for (auto& e : I.timers) {
                if (!e.timer->state_->valid || !I.serves(e.modes, mode)) continue;
                if (std::find(fired.begin(), fired.end(), e.timer.get()) != fired.end()) continue;
                double d = e.timer->state_->fireDate;
                if (d > now) continue;
                // Equal dates are broken by the sequence number given in addTimer, so the timer
                // added first fires first.
                if (!best || d < bestDate || (d == bestDate && e.seq < best->seq)) {
                    best = &e;
                    bestDate = d;
                }
            }
            if (!best) break;
            timer = best->timer;
            auto& st = *timer->state_;
            if (st.repeats) {
                double next = bestDate + st.interval;
                // Missed firings are skipped, not caught up. With interval 1, date 10 and now
                // 13.5: next is 11, which is not after now, so floor(2.5 + 1) = 3 intervals are
                // added and next becomes 14.
                if (next <= now) next += std::floor((now - next) / st.interval + 1) * st.interval;
                st.fireDate = next;
            } else {
                auto it = std::find_if(I.timers.begin(), I.timers.end(),
                                       [&](auto& e) { return e.timer == timer; });
                // A one-shot timer's entry leaves the list under the lock but is destroyed only
                // after the lock is released, by the clear below.
                garbage.push_back(std::move(*it));
                I.timers.erase(it);
            }
        }
        garbage.clear();
        fired.push_back(timer.get());
        handled = true;
        auto& st = *timer->state_;
        // The callback runs without the loop's mutex. A one-shot timer is marked invalid only
        // after its callback returns, so the callback still sees it as valid.
        if (st.fn) st.fn(*timer);
        if (!st.repeats) st.valid = false;
    }
    return handled;
}

bool runSources(RunLoop::Impl& I, const std::string& mode) {
    // Ready sources are collected under the lock and performed outside it. Clearing the signal
    // before perform means a signal sent during perform makes the source ready again for the next
    // pass. An invalidated source has its signal cleared but is not performed.
    std::vector<std::shared_ptr<RunLoopSource>> ready;
    {
        std::lock_guard lock(I.m);
        for (auto& e : I.sources)
            if (e.source->state_->signalled && I.serves(e.modes, mode)) ready.push_back(e.source);
    }
    bool handled = false;
    for (auto& s : ready) {
        if (!s->state_->signalled.exchange(false) || !s->state_->valid) continue;
        handled = true;
        s->perform();
    }
    return handled;
}

// Called with the loop's mutex held. Timers are left out: the poll timeout accounts for them.
// Every queued call of the mode counts, including ones the last pass held back by its sequence
// limit.
bool hasReadyWork(RunLoop::Impl& I, const std::string& mode) {
    for (auto& p : I.performs)
        if (I.serves(p.modes, mode)) return true;
    for (auto& e : I.sources)
        if (e.source->state_->signalled && I.serves(e.modes, mode)) return true;
    return false;
}

// Waits up to `timeoutMs` (-1: no limit) for the wake-up or a descriptor of `mode`, then calls
// the ready descriptors' callbacks.
bool pollOnce(RunLoop::Impl& I, const std::string& mode, int timeoutMs) {
    // Slot 0 of `pfds` is always the wake-up descriptor, so `handles[i - 1]` belongs to `pfds[i]`.
    std::vector<pollfd> pfds;
    std::vector<RunLoop::FdHandle> handles;
    pfds.push_back({I.wakeFd, POLLIN, 0});
    // Set before the performed calls are looked at: a call queued after that look sees it and
    // wakes the loop; one queued before it is seen here (RunLoop::Impl::wakeForPerform).
    I.waiting.store(true);
    {
        std::lock_guard lock(I.m);
        // Work that is already waiting turns the wait into a plain check (timeout 0), so a signal
        // or call that arrived earlier is not left until the timeout.
        if (timeoutMs != 0 && hasReadyWork(I, mode)) timeoutMs = 0;
        for (auto& [h, e] : I.fds) {
            if (!I.serves(e.modes, mode) || e.events == 0) continue;
            pfds.push_back({e.fd, e.events, 0});
            handles.push_back(h);
        }
    }
    // The poll runs without the loop's mutex, so other threads can add work and wake the loop
    // meanwhile.
    int n = ::poll(pfds.data(), pfds.size(), timeoutMs);
    I.waiting.store(false);
    // A failed or interrupted poll counts as nothing handled; runLoop simply goes round again. A
    // wake-up alone never counts as handled.
    if (n <= 0) return false;
    if (pfds[0].revents) {
        std::uint64_t v;
        (void)!::read(I.wakeFd, &v, sizeof v);   // one read takes the whole count
        I.wakePending.store(false);   // after the read: a write skipped meanwhile is seen below
    }
    bool handled = false;
    for (std::size_t i = 1; i < pfds.size(); ++i) {
        if (!pfds[i].revents) continue;
        std::shared_ptr<std::function<void(short)>> cb;
        {
            std::lock_guard lock(I.m);
            // Looked up again by handle, since callbacks earlier in this round may have changed
            // the map.
            auto it = I.fds.find(handles[i - 1]);
            // Removed, or moved out of this mode, by an earlier callback of this round.
            if (it == I.fds.end() || !I.serves(it->second.modes, mode)) continue;
            // The callback is copied as a shared pointer, so a removeFd during the call cannot
            // destroy the function while it runs.
            cb = it->second.callback;
        }
        handled = true;
        if (cb && *cb) (*cb)(pfds[i].revents);
    }
    return handled;
}

// Rounding up keeps poll from returning just before the timer is due: a timer 0.0123 s away gives
// ceil(12.3) = 13 ms. With no timer and an infinite limit, `next` is infinite, the millisecond
// count passes INT_MAX and the wait has no limit (-1).
int timeoutMillis(RunLoop::Impl& I, const std::string& mode, double limit) {
    double next;
    {
        std::lock_guard lock(I.m);
        next = std::min(I.nextTimerDate(mode), limit);
    }
    double now = Clock::now();
    if (next <= now) return 0;
    if (Clock::isTestClock()) return -1;  // only I/O, performs or a clock change wake us
    double ms = std::ceil((next - now) * 1000.0);
    if (ms >= static_cast<double>(INT_MAX)) return -1;
    return static_cast<int>(ms);
}

// How early a run call returns: Nothing only for a stop, the time limit or an empty mode; Source
// also after a queued call, a signalled source or a descriptor callback; SourceOrTimer also after
// a timer fired.
enum class ReturnOn { Nothing, Source, SourceOrTimer };

RunLoop::RunResult runLoop(RunLoop::Impl& I, const std::string& mode, double limit, ReturnOn returnOn,
                           bool finishWhenEmpty) {
    {
        std::lock_guard lock(I.m);
        // Checked before the mode is pushed, so a mode with nothing in it never shows as the
        // current mode.
        if (finishWhenEmpty && !I.hasContent(mode)) return RunLoop::RunResult::Finished;
    }
    // A stop() applies to the run call in progress only. The flag is cleared before the mode
    // shows in currentMode(), so a thread that sees the loop running can always stop it.
    I.stopRequested = false;
    ModeScope scope(I, mode);
    // Set once the limit has passed: one more pass serves what came due during the last wait (a
    // busy machine, or a test clock moved far ahead), then the run ends.
    bool limitPassed = false;
    for (;;) {
        bool source = runPerforms(I, mode);
        // Returning here means the pass ends before timers and sources are looked at; they are
        // served by the next run call.
        if (source && returnOn != ReturnOn::Nothing) return RunLoop::RunResult::HandledSource;
        bool timer = fireDueTimers(I, mode);
        // runSources is evaluated before the `||`, so it runs even when a queued call was already
        // handled.
        source = runSources(I, mode) || source;
        if ((source && returnOn != ReturnOn::Nothing) || (timer && returnOn == ReturnOn::SourceOrTimer))
            return RunLoop::RunResult::HandledSource;
        if (I.stopRequested.exchange(false)) return RunLoop::RunResult::Stopped;
        if (limitPassed) return RunLoop::RunResult::TimedOut;
        {
            std::lock_guard lock(I.m);
            if (finishWhenEmpty && !I.hasContent(mode)) return RunLoop::RunResult::Finished;
        }
        // Descriptors are looked at even when the limit has passed (a zero-length run polls).
        if (pollOnce(I, mode, timeoutMillis(I, mode, limit)) && returnOn != ReturnOn::Nothing)
            return RunLoop::RunResult::HandledSource;
        if (I.stopRequested.exchange(false)) return RunLoop::RunResult::Stopped;
        // Measured after the wait, so a run whose limit has already passed still does one
        // zero-timeout poll and one more full pass before TimedOut.
        limitPassed = Clock::now() >= limit;
    }
}

// Everything due now, without waiting; false when nothing was.
bool runOnePass(RunLoop::Impl& I, const std::string& mode) {
    // Each stage is written first in its `||`, so every stage runs on each pass whatever the
    // earlier ones returned.
    bool any = runPerforms(I, mode);
    any = fireDueTimers(I, mode) || any;
    any = runSources(I, mode) || any;
    any = pollOnce(I, mode, 0) || any;
    return any;
}

// NaN is treated as 0, so the limit is now; an infinite interval gives an infinite limit, and a
// negative one gives a limit already passed.
double limitAfter(TimeInterval seconds) {
    if (std::isnan(seconds)) seconds = 0;
    return Clock::now() + seconds;
}

}  // namespace

// ================================================================ runtime helpers

namespace runtime {

namespace {
// The process id and each thread's id, asked of the kernel once: they are read on every run
// loop lookup and main-thread check. A forked child takes its own process id.
std::atomic<pid_t> gProcessId{0};
// Cached per thread by threadId, so the kernel is asked at most once per thread.
thread_local pid_t tThreadId = 0;

// Registered as the child handler of pthread_atfork, so a forked child stores its own process id
// rather than the parent's.
void takeChildProcessId() { gProcessId.store(::getpid()); }

pid_t processId() {
    pid_t pid = gProcessId.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    // The handler is registered once, on the first lookup that finds no cached id.
    static const bool registered = [] { return ::pthread_atfork(nullptr, nullptr, takeChildProcessId) == 0; }();
    (void)registered;
    pid = ::getpid();
    gProcessId.store(pid);
    return pid;
}
}  // namespace

pid_t threadId() {
    // The kernel thread id, fetched with the raw gettid system call.
    if (tThreadId == 0) tThreadId = static_cast<pid_t>(::syscall(SYS_gettid));
    return tThreadId;
}

// On Linux the main thread's id equals the process id, so this needs no stored thread handle.
bool isMainThread() { return threadId() == processId(); }

void wakeAllLoops() {
    // Strong references are taken under the registry lock and the loops are woken after it is
    // released.
    std::vector<std::shared_ptr<RunLoop::Impl>> live;
    {
        auto& r = loopRegistry();
        std::lock_guard lock(r.m);
        for (auto& w : r.loops)
            if (auto p = w.lock()) live.push_back(std::move(p));
    }
    for (auto& p : live) p->wake();
}

std::shared_ptr<RunLoop> makeRunLoop() { return makeLoop(); }

void bindCurrentRunLoop(const std::shared_ptr<RunLoop>& loop) {
    // The owner id lets wake() skip writes made from the loop's own thread and is what
    // isOwnerThread compares against.
    loop->impl_->tid = threadId();
    tlsLoop = loop;
}

std::shared_ptr<RunLoop> currentRunLoopPtr() {
    // The main thread never uses the thread-local pointer; it always gets the loop made by
    // mainLoopPtr.
    if (isMainThread()) return mainLoopPtr();
    if (!tlsLoop) bindCurrentRunLoop(makeLoop());
    return tlsLoop;
}

bool isOwnerThread(const RunLoop& loop) { return loop.impl_->tid == threadId(); }

// The test time only moves forward here: at 100, a request for 90 leaves it at 100. Loops are
// woken either way. Unlike advance and jumpTo, this does not check whether the test clock is in
// use.
void setTestClockForward(double date) {
    {
        std::lock_guard lock(gClockMutex);
        if (date > gTestNow) gTestNow = date;
    }
    wakeAllLoops();
}

}  // namespace runtime

// ================================================================ Clock

double Clock::now() {
    if (gTestClock) return gTestNow;
    // Wall-clock time at the first reading, advanced by the steady clock: dates stay seconds
    // since 1970, while timers and timeouts never jump or drift with adjustments of the
    // system clock.
    using namespace std::chrono;
    static const double wallAtStart = duration<double>(system_clock::now().time_since_epoch()).count();
    static const steady_clock::time_point steadyAtStart = steady_clock::now();
    return wallAtStart + duration<double>(steady_clock::now() - steadyAtStart).count();
}

bool Clock::isTestClock() { return gTestClock; }

// The time is set before the flag, both under the mutex. Waking every loop makes each wait
// recompute its timeout, since timeoutMillis waits without limit under the test clock.
void Clock::useTestClock(double start) {
    {
        std::lock_guard lock(gClockMutex);
        gTestNow = start;
        gTestClock = true;
    }
    runtime::wakeAllLoops();
}

void Clock::useRealClock() {
    // Every loop is woken so a wait that had no time limit under the test clock now gets a real
    // timeout.
    gTestClock = false;
    runtime::wakeAllLoops();
}

void Clock::advance(TimeInterval dt) {
    // `!(dt > 0)` turns away NaN as well as zero and negative steps.
    if (!gTestClock || !(dt > 0)) return;
    {
        std::lock_guard lock(gClockMutex);
        gTestNow = gTestNow + dt;
    }
    runtime::wakeAllLoops();
}

void Clock::jumpTo(double date) {
    // Unlike setTestClockForward, this may move the test time backward.
    if (!gTestClock || !std::isfinite(date)) return;
    {
        std::lock_guard lock(gClockMutex);
        gTestNow = date;
    }
    runtime::wakeAllLoops();
}

// ================================================================ Timer

Timer::Timer(TimeInterval interval, bool repeats, Callback fn) : state_(std::make_shared<State>()) {
    // NaN or a negative interval becomes 0. The first date uses the interval before the repeating
    // minimum is applied, so a repeating timer made with 0 is due at once and then every 0.0001 s.
    if (std::isnan(interval) || interval < 0) interval = 0;
    state_->interval = repeats ? std::max(interval, kMinTimerInterval) : interval;
    state_->repeats = repeats;
    state_->fn = std::move(fn);
    state_->fireDate = Clock::now() + interval;
}

std::shared_ptr<Timer> Timer::make(TimeInterval interval, bool repeats, Callback fn) {
    return std::make_shared<Timer>(interval, repeats, std::move(fn));
}

// Added to the calling thread's loop, in the default mode only.
std::shared_ptr<Timer> Timer::scheduled(TimeInterval interval, bool repeats, Callback fn) {
    auto t = make(interval, repeats, std::move(fn));
    RunLoop::current().addTimer(t, kDefaultRunLoopMode);
    return t;
}

// Marked invalid before it leaves the loop, so a pass running on another thread skips it. The link
// to the loop is dropped under the timer's mutex; removeTimer then removes the entry for every
// mode.
void Timer::invalidate() {
    state_->valid = false;
    std::shared_ptr<RunLoop::Impl> loop;
    {
        std::lock_guard lock(state_->m);
        loop = state_->loop.lock();
        state_->loop.reset();
    }
    if (loop) loop->removeTimer(this);
}

bool Timer::isValid() const { return state_->valid; }

// Calls the callback directly without touching the fire date, so a repeating timer keeps its
// schedule.
void Timer::fire() {
    if (!state_->valid) return;
    if (state_->fn) state_->fn(*this);
    if (!state_->repeats) invalidate();
}

double Timer::fireDate() const { return state_->fireDate; }

// NaN is ignored. The owning loop is woken so its wait recomputes its timeout from the new date.
void Timer::setFireDate(double date) {
    if (std::isnan(date)) return;
    state_->fireDate = date;
    std::shared_ptr<RunLoop::Impl> loop;
    {
        std::lock_guard lock(state_->m);
        loop = state_->loop.lock();
    }
    if (loop) loop->wake();
}

// A one-shot timer reports 0 even when it was made with a longer delay.
TimeInterval Timer::timeInterval() const { return state_->repeats ? state_->interval : 0; }

// ================================================================ RunLoopSource

RunLoopSource::RunLoopSource(Fn perform) : state_(std::make_shared<State>()) {
    state_->perform = std::move(perform);
}

// Signals to an invalidated source are dropped; otherwise every loop that still holds the source
// is woken.
void RunLoopSource::signal() {
    if (!state_->valid) return;
    state_->signalled = true;
    std::vector<std::shared_ptr<RunLoop::Impl>> loops;
    {
        std::lock_guard lock(state_->m);
        for (auto& w : state_->loops)
            if (auto p = w.lock()) loops.push_back(std::move(p));
    }
    for (auto& l : loops) l->wake();
}

void RunLoopSource::perform() {
    if (state_->perform) state_->perform();
}

bool RunLoopSource::isSignalled() const { return state_->signalled; }

// The list of loops is taken out under the source's mutex and each loop is handled after it is
// released, so that mutex is never held while a loop's mutex is taken.
void RunLoopSource::invalidate() {
    state_->valid = false;
    std::vector<std::weak_ptr<RunLoop::Impl>> loops;
    {
        std::lock_guard lock(state_->m);
        loops.swap(state_->loops);
    }
    for (auto& w : loops)
        if (auto p = w.lock()) p->removeSourceEverywhere(this);
}

// ================================================================ RunLoop::Impl

RunLoop::Impl::Impl() {
    // A non-blocking counter: a write to a full counter fails with EAGAIN instead of blocking, and
    // one read returns the count and resets it to zero.
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The default mode starts as a common mode, so anything added under kRunLoopCommonModes is
    // served in it.
    commonModes.insert(kDefaultRunLoopMode);
    knownModes.insert(kDefaultRunLoopMode);
}

RunLoop::Impl::~Impl() {
    if (wakeFd >= 0) ::close(wakeFd);
}

// A mode is served when listed directly, or when the entry was added under kRunLoopCommonModes and
// the mode is a common mode. An entry added under common modes is served in the default mode, but
// not in a mode never passed to addCommonMode.
bool RunLoop::Impl::serves(const std::set<std::string>& modes, const std::string& mode) const {
    return modes.count(mode) || (modes.count(kRunLoopCommonModes) && commonModes.count(mode));
}

bool RunLoop::Impl::serves(const std::vector<std::string>& modes, const std::string& mode) const {
    for (auto& m : modes)
        if (m == mode || (m == kRunLoopCommonModes && commonModes.count(mode))) return true;
    return false;
}

// Called with the mutex held. Invalid timers do not count, but a source counts whether or not it
// is signalled, and so does any descriptor entry serving the mode.
bool RunLoop::Impl::hasContent(const std::string& mode) const {
    for (auto& e : timers)
        if (e.timer->state_->valid && serves(e.modes, mode)) return true;
    for (auto& e : sources)
        if (serves(e.modes, mode)) return true;
    for (auto& [h, e] : fds)
        if (serves(e.modes, mode)) return true;
    for (auto& p : performs)
        if (serves(p.modes, mode)) return true;
    return false;
}

// Infinity when no valid timer serves the mode, which timeoutMillis turns into a wait without
// limit.
double RunLoop::Impl::nextTimerDate(const std::string& mode) const {
    double next = kInf;
    for (auto& e : timers)
        if (e.timer->state_->valid && serves(e.modes, mode)) next = std::min(next, e.timer->state_->fireDate.load());
    return next;
}

void RunLoop::Impl::wake() {
    // The loop's own thread is not waiting: it looks at every change before it waits again.
    if (tid.load(std::memory_order_relaxed) == runtime::threadId()) return;
    // Only the first wake since the loop last drained the counter writes; pollOnce clears the flag
    // after its read.
    if (wakePending.exchange(true)) return;
    std::uint64_t one = 1;
    ssize_t r = ::write(wakeFd, &one, sizeof one);
    (void)r;  // EAGAIN: the counter is already set, the loop will wake anyway
}

void RunLoop::Impl::wakeForPerform() {
    // A loop that is not waiting looks at its performed calls before it next waits.
    if (!waiting.load()) return;
    wake();
}

void RunLoop::Impl::removeTimer(const Timer* timer) {
    std::vector<TimerEntry> garbage;  // destroyed after the lock: a timer's callback may own anything
    {
        std::lock_guard lock(m);
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->timer.get() == timer) {
                garbage.push_back(std::move(*it));
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Woken so that a wait timed for the removed timer recomputes its timeout.
    wake();
}

void RunLoop::Impl::removeSourceEverywhere(const RunLoopSource* source) {
    std::vector<SourceEntry> garbage;
    {
        std::lock_guard lock(m);
        for (auto it = sources.begin(); it != sources.end();) {
            if (it->source.get() == source) {
                garbage.push_back(std::move(*it));
                it = sources.erase(it);
            } else {
                ++it;
            }
        }
    }
    wake();
}

// ================================================================ RunLoop

RunLoop::RunLoop(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

RunLoop& RunLoop::main() { return *mainLoopPtr(); }

RunLoop& RunLoop::current() { return *runtime::currentRunLoopPtr(); }

bool RunLoop::isMain() const { return impl_->isMain; }

// An empty name or the common-modes marker itself is ignored. Entries added under
// kRunLoopCommonModes are served in the new mode from then on.
void RunLoop::addCommonMode(const std::string& mode) {
    if (mode.empty() || mode == kRunLoopCommonModes) return;
    {
        std::lock_guard lock(impl_->m);
        impl_->commonModes.insert(mode);
        impl_->knownModes.insert(mode);
    }
    impl_->wake();
}

std::vector<std::string> RunLoop::allModes() const {
    std::lock_guard lock(impl_->m);
    return {impl_->knownModes.begin(), impl_->knownModes.end()};
}

// A timer belongs to one loop: adding it to another loop while its owner lives does nothing; once
// that loop is gone it may be added elsewhere. Adding it again in another mode only adds the mode
// and keeps its original order number.
void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
    if (!timer || !timer->state_->valid || mode.empty()) return;
    {
        std::lock_guard lock(timer->state_->m);
        auto owner = timer->state_->loop.lock();
        if (owner && owner != impl_) return;  // a timer belongs to one run loop
        timer->state_->loop = impl_;
    }
    {
        std::lock_guard lock(impl_->m);
        auto it = std::find_if(impl_->timers.begin(), impl_->timers.end(),
                               [&](auto& e) { return e.timer == timer; });
        if (it != impl_->timers.end()) {
            it->modes.insert(mode);
        } else {
            impl_->timers.push_back({timer, {mode}, impl_->nextTimerSeq++});
        }
        // The common-modes marker is not a mode that can run, so it is not listed as known.
        if (mode != kRunLoopCommonModes) impl_->knownModes.insert(mode);
    }
    impl_->wake();
}

// Unlike a timer, a source may be added to several loops; each loop is recorded once in the
// source's list so signal can wake all of them.
void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
    if (!source || !source->state_->valid || mode.empty()) return;
    {
        std::lock_guard lock(source->state_->m);
        auto& loops = source->state_->loops;
        bool known = std::any_of(loops.begin(), loops.end(), [&](auto& w) { return w.lock() == impl_; });
        if (!known) loops.push_back(impl_);
    }
    {
        std::lock_guard lock(impl_->m);
        auto it = std::find_if(impl_->sources.begin(), impl_->sources.end(),
                               [&](auto& e) { return e.source == source; });
        if (it != impl_->sources.end()) {
            it->modes.insert(mode);
        } else {
            impl_->sources.push_back({source, {mode}});
        }
        if (mode != kRunLoopCommonModes) impl_->knownModes.insert(mode);
    }
    impl_->wake();
}

// Removing the last mode drops the entry and the source's link to this loop; removing a mode the
// entry does not have changes nothing.
void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, const std::string& mode) {
    if (!source) return;
    std::vector<Impl::SourceEntry> garbage;
    bool gone = false;
    {
        std::lock_guard lock(impl_->m);
        auto it = std::find_if(impl_->sources.begin(), impl_->sources.end(),
                               [&](auto& e) { return e.source == source; });
        if (it == impl_->sources.end()) return;
        it->modes.erase(mode);
        if (it->modes.empty()) {
            garbage.push_back(std::move(*it));
            impl_->sources.erase(it);
            gone = true;
        }
    }
    if (gone) {
        std::lock_guard lock(source->state_->m);
        auto& loops = source->state_->loops;
        loops.erase(std::remove_if(loops.begin(), loops.end(),
                                   [&](auto& w) { auto p = w.lock(); return !p || p == impl_; }),
                    loops.end());
    }
    impl_->wake();
}

// Handles come from a counter and are not reused within a loop. The descriptor is stored as given;
// events of 0 keep the entry registered but out of the poll.
RunLoop::FdHandle RunLoop::addFd(int fd, short events, std::function<void(short)> callback,
                                 const std::string& mode) {
    FdHandle h;
    {
        std::lock_guard lock(impl_->m);
        h = impl_->nextFd++;
        impl_->fds[h] = {fd, events, std::make_shared<std::function<void(short)>>(std::move(callback)), {mode}};
        if (mode != kRunLoopCommonModes) impl_->knownModes.insert(mode);
    }
    impl_->wake();
    return h;
}

void RunLoop::addFdMode(FdHandle handle, const std::string& mode) {
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->fds.find(handle);
        if (it == impl_->fds.end()) return;
        it->second.modes.insert(mode);
        if (mode != kRunLoopCommonModes) impl_->knownModes.insert(mode);
    }
    impl_->wake();
}

// An entry whose last mode is removed stays in the map, serving no mode, until removeFd.
void RunLoop::removeFdMode(FdHandle handle, const std::string& mode) {
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->fds.find(handle);
        if (it == impl_->fds.end()) return;
        it->second.modes.erase(mode);
    }
    impl_->wake();
}

void RunLoop::updateFd(FdHandle handle, short events) {
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->fds.find(handle);
        if (it == impl_->fds.end()) return;
        it->second.events = events;
    }
    impl_->wake();
}

void RunLoop::removeFd(FdHandle handle) {
    std::shared_ptr<std::function<void(short)>> garbage;
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->fds.find(handle);
        if (it == impl_->fds.end()) return;
        // The callback is destroyed only after the lock is released; a call already running in
        // pollOnce keeps its own reference.
        garbage = std::move(it->second.callback);
        impl_->fds.erase(it);
    }
    impl_->wake();
}

// An empty function or empty mode list is ignored. The write to the eventfd happens only when the
// loop is waiting.
void RunLoop::perform(Fn fn, const std::vector<std::string>& modes) {
    if (!fn || modes.empty()) return;
    {
        std::lock_guard lock(impl_->m);
        impl_->performs.push_back({impl_->nextPerformSeq++, std::move(fn), modes});
    }
    impl_->wakeForPerform();
}

// With `wake` false the calls are only queued; wakeForPerformedCalls can wake the loop later for a
// whole batch.
void RunLoop::performAll(std::vector<Fn> fns, const std::vector<std::string>& modes, bool wake) {
    if (fns.empty() || modes.empty()) return;
    {
        std::lock_guard lock(impl_->m);
        for (auto& fn : fns)
            if (fn) impl_->performs.push_back({impl_->nextPerformSeq++, std::move(fn), modes});
    }
    if (wake) impl_->wakeForPerform();
}

void RunLoop::wakeForPerformedCalls() {
    {
        std::lock_guard lock(impl_->m);
        if (impl_->performs.empty()) return;
    }
    impl_->wakeForPerform();
}

void RunLoop::performAfterDelay(TimeInterval delay, Fn fn, const void* target,
                                const std::vector<std::string>& modes) {
    if (!fn || modes.empty()) return;
    if (std::isnan(delay) || delay < 0) delay = 0;
    // The callback first removes its own entry, and any for dead timers, from the delayed list,
    // then runs the call; a loop already gone only skips the list cleanup.
    auto timer = Timer::make(delay, false, [fn = std::move(fn), weakImpl = std::weak_ptr<Impl>(impl_)](Timer& t) {
        if (auto impl = weakImpl.lock()) {
            std::lock_guard lock(impl->m);
            auto& d = impl->delayed;
            d.erase(std::remove_if(d.begin(), d.end(), [&](auto& e) {
                        auto p = e.timer.lock();
                        return !p || p.get() == &t;
                    }),
                    d.end());
        }
        fn();
    });
    // A null target is not recorded, so cancelPreviousPerforms can never cancel that call.
    if (target) {
        std::lock_guard lock(impl_->m);
        impl_->delayed.push_back({target, timer});
    }
    // One timer shared by all the modes, so the call runs once whichever mode is running when it
    // comes due.
    for (auto& m : modes) addTimer(timer, m);
}

void RunLoop::cancelPreviousPerforms(const void* target) {
    if (!target) return;
    std::vector<std::shared_ptr<Timer>> cancelled;
    {
        std::lock_guard lock(impl_->m);
        auto& d = impl_->delayed;
        for (auto it = d.begin(); it != d.end();) {
            // Entries whose timer has already gone are pruned here as well.
            if (it->target == target || it->timer.expired()) {
                if (auto t = it->timer.lock()) cancelled.push_back(std::move(t));
                it = d.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Invalidated after the lock is released, since invalidate calls removeTimer, which takes the
    // same mutex.
    for (auto& t : cancelled) t->invalidate();
}

RunLoop::RunResult RunLoop::runInMode(const std::string& mode, TimeInterval seconds, bool returnAfterSourceHandled) {
    // NaN seconds become 0 in limitAfter, so such a run polls once and returns.
    return runLoop(*impl_, mode, limitAfter(seconds), returnAfterSourceHandled ? ReturnOn::Source : ReturnOn::Nothing,
                   true);
}

bool RunLoop::runMode(const std::string& mode, double limitDate) {
    if (std::isnan(limitDate)) limitDate = Clock::now();
    // True unless the mode had nothing to serve; it returns after one queued call, source,
    // descriptor or timer.
    return runLoop(*impl_, mode, limitDate, ReturnOn::SourceOrTimer, true) != RunResult::Finished;
}

// runLoop returns TimedOut only once the date has passed, so the loop here ends on any of its
// results.
void RunLoop::runUntilDate(double date) {
    while (Clock::now() < date) {
        auto r = runLoop(*impl_, kDefaultRunLoopMode, date, ReturnOn::Nothing, true);
        if (r == RunResult::Finished || r == RunResult::Stopped) return;
    }
}

void RunLoop::run() {
    for (;;) {
        // With an infinite limit, this returns only when the default mode has nothing left or
        // stop() is called.
        auto r = runLoop(*impl_, kDefaultRunLoopMode, kInf, ReturnOn::Nothing, true);
        if (r == RunResult::Finished || r == RunResult::Stopped) return;
    }
}

void RunLoop::stop() {
    impl_->stopRequested = true;
    impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

std::string RunLoop::currentMode() const {
    std::lock_guard lock(impl_->m);
    // An empty string when no run call is active; during nested runs, the mode of the innermost
    // one.
    return impl_->modeStack.empty() ? std::string() : impl_->modeStack.back();
}

// Never waits: each pass serves only what is due now and polls with a zero timeout. A stop() has
// no effect here.
void RunLoop::runUntilIdle(const std::string& mode) {
    ModeScope scope(*impl_, mode);
    // Bounded so that a call that keeps re-queueing itself cannot hold the caller for ever.
    for (int pass = 0; pass < 100000; ++pass)
        if (!runOnePass(*impl_, mode)) break;
}

void RunLoop::advanceAndRun(TimeInterval dt, const std::string& mode) {
    if (std::isnan(dt) || dt < 0) dt = 0;
    // With the real clock it waits out the whole of `dt` even when the mode is empty
    // (finishWhenEmpty is false), then serves whatever is left.
    if (!Clock::isTestClock()) {
        double end = Clock::now() + dt;
        while (Clock::now() < end) {
            if (runLoop(*impl_, mode, end, ReturnOn::Nothing, false) == RunResult::Stopped) return;
        }
        runUntilIdle(mode);
        return;
    }
    double target = Clock::now() + dt;
    runUntilIdle(mode);
    // Each step jumps the test time to the next timer date or the target, whichever is earlier.
    // Starting at 0 with dt 10 and timers at 3 and 7, the steps reach 3, 7 and then 10, where the
    // loop ends.
    for (int step = 0; step < 1000000; ++step)
        if (advanceToNextTimer(target, mode) >= target) break;
}

double RunLoop::advanceToNextTimer(double limit, const std::string& mode) {
    // With the real clock it moves nothing and only reports the current time.
    if (!Clock::isTestClock()) return Clock::now();
    double next;
    {
        std::lock_guard lock(impl_->m);
        next = std::min(impl_->nextTimerDate(mode), limit);
    }
    // A timer already due leaves the time unchanged, because the test time only moves forward;
    // runUntilIdle then fires it.
    runtime::setTestClockForward(next);
    runUntilIdle(mode);
    return Clock::now();
}
