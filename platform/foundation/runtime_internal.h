#pragma once
// Private plumbing shared by the run loop, thread and queue implementations.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"

class NSThread;

namespace runtime {

pid_t threadId();           // kernel id of the calling thread
bool isMainThread();        // the thread that runs main()
void wakeAllLoops();

// A new run loop, not yet bound to a thread.
std::shared_ptr<RunLoop> makeRunLoop();
// Makes `loop` the calling thread's run loop (and records the thread as its owner).
void bindCurrentRunLoop(const std::shared_ptr<RunLoop>& loop);
// The calling thread's run loop as a shared pointer (made on first use; the main loop for
// the main thread).
std::shared_ptr<RunLoop> currentRunLoopPtr();
// True when the calling thread owns `loop`.
bool isOwnerThread(const RunLoop& loop);

// Test clock: moves the test time to `date` when that is later than now, and wakes every loop.
void setTestClockForward(double date);

}  // namespace runtime

struct Timer::State {
    TimeInterval interval = 0;
    bool repeats = false;
    Callback fn;
    std::atomic<double> fireDate{0};
    std::atomic<bool> valid{true};
    std::mutex m;                            // guards loop
    std::weak_ptr<RunLoop::Impl> loop;
};

struct RunLoopSource::State {
    Fn perform;
    std::atomic<bool> signalled{false};
    std::atomic<bool> valid{true};
    std::mutex m;                            // guards loops
    std::vector<std::weak_ptr<RunLoop::Impl>> loops;
};

struct RunLoop::Impl : std::enable_shared_from_this<RunLoop::Impl> {
    Impl();
    ~Impl();

    mutable std::mutex m;
    std::atomic<pid_t> tid{0};
    bool isMain = false;
    int wakeFd = -1;
    // Set by the write that signals wakeFd, cleared once the loop has read it: further calls
    // queued meanwhile need no write of their own (the loop looks at them before it waits).
    std::atomic<bool> wakePending{false};
    // Set while the loop's thread is about to wait or waiting (from before it looks at its
    // performed calls until its wait returns).
    std::atomic<bool> waiting{false};
    std::atomic<bool> stopRequested{false};

    std::vector<std::string> modeStack;      // the nested run calls, innermost last
    std::set<std::string> commonModes;
    std::set<std::string> knownModes;

    struct TimerEntry {
        std::shared_ptr<Timer> timer;
        std::set<std::string> modes;
        std::uint64_t seq;
    };
    std::vector<TimerEntry> timers;
    std::uint64_t nextTimerSeq = 1;

    struct SourceEntry {
        std::shared_ptr<RunLoopSource> source;
        std::set<std::string> modes;
    };
    std::vector<SourceEntry> sources;

    struct FdEntry {
        int fd;
        short events;
        std::shared_ptr<std::function<void(short)>> callback;
        std::set<std::string> modes;
    };
    std::map<FdHandle, FdEntry> fds;
    FdHandle nextFd = 1;

    struct PerformEntry {
        std::uint64_t seq;
        Fn fn;
        std::vector<std::string> modes;
    };
    std::deque<PerformEntry> performs;
    std::uint64_t nextPerformSeq = 1;

    struct DelayedEntry {
        const void* target;
        std::weak_ptr<Timer> timer;
    };
    std::vector<DelayedEntry> delayed;

    // All of these expect `m` held.
    bool serves(const std::set<std::string>& modes, const std::string& mode) const;
    bool serves(const std::vector<std::string>& modes, const std::string& mode) const;
    bool hasContent(const std::string& mode) const;
    double nextTimerDate(const std::string& mode) const;   // +inf when none

    void wake();
    // For a call just queued (under m): wakes the loop only when it may be waiting; a loop at
    // work sees the call before it next waits. Every other change wakes it with wake().
    void wakeForPerform();
    void removeTimer(const Timer* timer);
    void removeSourceEverywhere(const RunLoopSource* source);
};
