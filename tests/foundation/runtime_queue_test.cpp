#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSOperation.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/Patience.h"

namespace {

template <class Pred>
bool waitUntil(Pred done, double seconds = 5.0) {
    auto end = testsupport::waitDeadline(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (NSThread::isMainThread()) RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts what is running at once, across every operation that shares it.
struct Meter {
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    std::atomic<int> started{0};
    std::atomic<int> onMain{0};
    int holdUntilPeak = 0;  // self-finishing operations stay running until this many ran at once
    void enter() {
        ++started;
        if (NSThread::isMainThread()) ++onMain;
        int now = ++active;
        int p = peak;
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
    }
    void leave() { --active; }
};

// A concurrent operation: start() only hands over, and the end is announced later from
// another thread (as a request does from its network thread).
class AsyncOp : public NSOperation {
public:
    AsyncOp(Meter& m, bool autoFinish) : meter_(m), autoFinish_(autoFinish) {}
    bool isConcurrent() const override { return true; }
    void start() override {
        if (isCancelled()) {
            setFinished(true);
            return;
        }
        meter_.enter();
        setExecuting(true);
        if (autoFinish_) {
            auto self = std::static_pointer_cast<AsyncOp>(shared_from_this());
            // However slowly a busy machine starts the others, this one is still running when
            // the queue starts as many as it may (bounded, in case it never does).
            std::thread([self] {
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                do std::this_thread::sleep_for(std::chrono::milliseconds(1));
                while (self->meter_.peak < self->meter_.holdUntilPeak && std::chrono::steady_clock::now() < end);
                self->finish();
            }).detach();
        }
    }
    void finish() {
        meter_.leave();
        setExecuting(false);
        willChangeValueForKey("isFinished");
        finished_ = true;
        didChangeValueForKey("isFinished");
    }
    // Its own end state, as such operations keep it.
    bool isFinished() const override { return finished_ || NSOperation::isFinished(); }

private:
    Meter& meter_;
    bool autoFinish_;
    std::atomic<bool> finished_{false};
};

TEST(RuntimeQueue, ConcurrentOperationsRespectTheLimit) {
    Meter meter;
    meter.holdUntilPeak = 5;
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(5);
    std::vector<std::shared_ptr<AsyncOp>> ops;
    for (int i = 0; i < 20; ++i) {
        ops.push_back(std::make_shared<AsyncOp>(meter, true));
        queue->addOperation(ops.back());
    }
    ASSERT_TRUE(waitUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_EQ(meter.started, 20);
    EXPECT_EQ(meter.peak, 5);
    EXPECT_EQ(meter.onMain, 0) << "start() runs on a worker thread";
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());
}

TEST(RuntimeQueue, LimitChangesAtRunTime) {
    Meter meter;
    NSOperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<AsyncOp>> ops;
    for (int i = 0; i < 6; ++i) {
        ops.push_back(std::make_shared<AsyncOp>(meter, false));
        queue.addOperation(ops.back());
    }
    ASSERT_TRUE(waitUntil([&] { return meter.started == 2; }));
    queue.setMaxConcurrentOperationCount(4);
    ASSERT_TRUE(waitUntil([&] { return meter.started == 4; }));
    queue.setMaxConcurrentOperationCount(1);
    ops[0]->finish();
    ops[1]->finish();
    ops[2]->finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(meter.started, 4) << "a lower limit lets the running ones end first";
    ops[3]->finish();
    ASSERT_TRUE(waitUntil([&] { return meter.started == 5; }));
    ops[4]->finish();
    ASSERT_TRUE(waitUntil([&] { return meter.started == 6; }));
    ops[5]->finish();
    ASSERT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }));
    EXPECT_EQ(meter.peak, 4);
}

TEST(RuntimeQueue, PrioritiesDependenciesAndCancelAll) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](std::string s) {
        return NSBlockOperation::blockOperationWithBlock([&, s] {
            std::lock_guard lock(m);
            order.push_back(s);
        });
    };
    NSOperationQueue serial;
    serial.setMaxConcurrentOperationCount(1);
    serial.setSuspended(true);
    auto low = note("low"), normal = note("normal"), high = note("high"), head = note("head");
    low->setQueuePriority(NSOperation::Low);
    high->setQueuePriority(NSOperation::VeryHigh);
    head->setQueuePriority(static_cast<NSOperation::QueuePriority>(10));
    // "normal" waits for an operation of another queue, which finishes before "low" could run.
    NSOperationQueue other;
    other.setSuspended(true);
    auto elsewhere = note("elsewhere");
    normal->addDependency(elsewhere);
    other.addOperation(elsewhere);
    for (auto& op : {low, normal, high, head}) serial.addOperation(op);
    EXPECT_EQ(serial.operations(), (std::vector<std::shared_ptr<NSOperation>>{low, normal, high, head}));
    EXPECT_THROW(serial.addOperation(low), std::invalid_argument);

    std::atomic<bool> completed{false};
    high->setCompletionBlock([&] { completed = true; });
    serial.setSuspended(false);
    ASSERT_TRUE(waitUntil([&] { return serial.operationCount() == 1; }));  // "normal" still waits
    other.setSuspended(false);
    serial.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"head", "high", "low", "elsewhere", "normal"}));
    ASSERT_TRUE(waitUntil([&] { return completed.load(); }));

    // Cancel-all: nothing not yet started runs its body, and every operation ends.
    order.clear();
    serial.setSuspended(true);
    std::vector<std::shared_ptr<NSOperation>> ops;
    for (int i = 0; i < 5; ++i) {
        ops.push_back(note("never"));
        serial.addOperation(ops.back());
    }
    ops[4]->addDependency(note("unqueued"));  // cancelled operations do not wait for dependencies
    serial.cancelAllOperations();
    serial.setSuspended(false);
    serial.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(order.empty());
    for (auto& op : ops) EXPECT_TRUE(op->isFinished() && op->isCancelled());
}

TEST(RuntimeQueue, DispatchQueues) {
    // A serial queue keeps order and runs off the main thread.
    DispatchQueue serial("test.serial");
    std::mutex m;
    std::vector<int> seen;
    std::atomic<int> onMain{0};
    for (int i = 0; i < 50; ++i)
        serial.async([&, i] {
            if (NSThread::isMainThread()) ++onMain;
            std::lock_guard lock(m);
            seen.push_back(i);
        });
    int last = -1;
    serial.sync([&] { last = static_cast<int>(seen.size()); });
    EXPECT_EQ(last, 50);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(onMain, 0);

    // Background work that hands its result back to the main queue.
    std::atomic<bool> backOnMain{false};
    DispatchQueue::global().async([&] {
        int result = 7;
        DispatchQueue::main().async([&, result] { backOnMain = NSThread::isMainThread() && result == 7; });
    });
    ASSERT_TRUE(waitUntil([&] { return backOnMain.load(); }));

    bool inline_ = false;
    DispatchQueue::main().sync([&] { inline_ = true; });  // on main from main: at once
    EXPECT_TRUE(inline_);

    // The main queue's delayed call follows the test clock.
    Clock::useTestClock(500);
    bool later = false;
    DispatchQueue::main().after(2.0, [&] { later = true; });
    RunLoop::main().advanceAndRun(1.9);
    EXPECT_FALSE(later);
    RunLoop::main().advanceAndRun(0.1);
    EXPECT_TRUE(later);
    Clock::useRealClock();

    // The main operation queue runs on the main thread.
    bool ranOnMain = false;
    NSOperationQueue::mainQueue()->addOperationWithBlock([&] { ranOnMain = NSThread::isMainThread(); });
    NSOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ranOnMain);
}

// An operation that announces its end on a thread whose run loop serves it has its queue's next
// operation started there (after the call in progress), not on a worker thread: an operation
// that starts without blocking is then started on that very thread.
TEST(RuntimeQueue, TheEndingOperationChoosesWhereTheNextIsStarted) {
    struct HandsOver : AsyncOp {
        using AsyncOp::AsyncOp;
        bool startsWithoutBlocking() const override { return true; }
        void performQueuePass(Fn pass) override {
            ++passes;
            RunLoop::main().perform(std::move(pass));
        }
        std::atomic<int> passes{0};
    };
    Meter meter;
    NSOperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto first = std::make_shared<HandsOver>(meter, false), second = std::make_shared<HandsOver>(meter, false);
    queue.addOperation(first);
    queue.addOperation(second);
    ASSERT_EQ(meter.started, 1);   // started at once, on this thread
    first->finish();               // announced here, on the main thread
    EXPECT_EQ(first->passes, 1);
    ASSERT_TRUE(waitUntil([&] { return meter.started == 2; }));
    EXPECT_EQ(meter.onMain, 2) << "the second operation was started where the first asked";
    second->finish();
    ASSERT_TRUE(waitUntil([&] { return queue.operationCount() == 0; }));
}

// How many of this process's threads carry the given name.
int threadsNamed(const std::string& name) {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    return n;
}

// Before the process exits: the work handed to the workers runs to its end, then every worker
// thread has ended. Workers are counted by their name: other tests' threads in this process may
// still be ending.
TEST(RuntimeQueue, EndWorkerThreadsRunsTheWorkThenEndsTheWorkers) {
    const auto workers = [] { return threadsNamed(NSOperationQueue::kWorkerThreadName); };
    NSOperationQueue::endWorkerThreads();   // the workers of earlier tests
    // A worker leaves its loop just before its thread ends: wait for the threads themselves.
    ASSERT_TRUE(waitUntil([&] { return workers() == 0; }));
    auto queue = std::make_shared<NSOperationQueue>();
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i)
        queue->addOperationWithBlock([&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++done;
        });
    EXPECT_GT(workers(), 0) << "a worker carries its name from the moment the queue has it";
    NSOperationQueue::endWorkerThreads();
    EXPECT_EQ(done.load(), 6);
    EXPECT_TRUE(waitUntil([&] { return workers() == 0; }));
    // Work added afterwards still runs.
    queue->addOperationWithBlock([&done] { ++done; });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 7);
    NSOperationQueue::endWorkerThreads();
}

// Calls delayed on a background queue wait on a thread of their own. Before the process exits
// that thread is woken and joined, however far off the next call is (a sleeping thread would
// hold the test for an hour), and the calls not yet due never run.
TEST(RuntimeQueue, EndDelayedCallsWakesAndJoinsTheirThread) {
    // The delayed-call thread is counted by its name: other tests' threads in this process may
    // still be ending, so the process's whole thread count says nothing about this one.
    const auto delayedCallThreads = [] { return threadsNamed(DispatchQueue::kDelayedCallsThreadName); };
    // (An ended thread may linger in /proc for a moment after its join.)
    DispatchQueue::endDelayedCalls();
    ASSERT_TRUE(waitUntil([&] { return delayedCallThreads() == 0; }));
    DispatchQueue queue("delayed");
    std::atomic<bool> soon{false}, late{false};
    queue.after(3600, [&late] { late = true; });
    queue.after(0.01, [&soon] { soon = true; });
    ASSERT_TRUE(waitUntil([&] { return soon.load(); }));
    EXPECT_EQ(delayedCallThreads(), 1);
    DispatchQueue::endDelayedCalls();
    EXPECT_TRUE(waitUntil([&] { return delayedCallThreads() == 0; }));
    EXPECT_FALSE(late.load());
    // A call delayed afterwards still runs.
    std::atomic<bool> again{false};
    queue.after(0.01, [&again] { again = true; });
    EXPECT_TRUE(waitUntil([&] { return again.load(); }));
    DispatchQueue::endDelayedCalls();
    NSOperationQueue::endWorkerThreads();
}

// Before the process exits: the wait returns once every detached thread's body has ended, and
// not before.
TEST(RuntimeQueue, WaitForDetachedThreadsWaitsForEachBody) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i)
        NSThread::detachNew("waited", [&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
            ++ended;
        });
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        NSThread::waitForDetachedThreads();
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(waited.load());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(waited.load());
    EXPECT_EQ(ended.load(), 3);
}

}  // namespace
