#include "platform/foundation/NSOperation.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/foundation/NSThread.h"
#include "platform/foundation/runtime_internal.h"

namespace {

// Calls handed to a background queue after a delay: one thread sleeps until the next is due.
class DelayedCalls {
public:
    static DelayedCalls& shared() {
        static auto* calls = new DelayedCalls;  // never destroyed: its thread reads it
        return *calls;
    }
    void add(TimeInterval delay, std::shared_ptr<NSOperationQueue> queue, Fn fn) {
        auto due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(std::min(delay, 1e9)));
        std::lock_guard lock(m_);
        due_.emplace(due, Call{std::move(queue), std::move(fn)});
        if (!thread_.joinable() && !ending_) {
            // Named here, before it can run (it waits for this lock): it carries its name at once.
            thread_ = std::thread([this] { run(); });
            pthread_setname_np(thread_.native_handle(), DispatchQueue::kDelayedCallsThreadName);
        } else {
            wake_.notify_one();
        }
    }
    // Wakes the thread and joins it; the calls not yet due are dropped, as at the process's end.
    void end() {
        std::thread ending;
        {
            std::lock_guard lock(m_);
            ending_ = true;
            wake_.notify_all();
            ending.swap(thread_);
        }
        if (ending.joinable()) ending.join();
        std::multimap<std::chrono::steady_clock::time_point, Call> dropped;
        std::lock_guard lock(m_);
        dropped.swap(due_);
        ending_ = false;
    }

private:
    struct Call {
        std::shared_ptr<NSOperationQueue> queue;
        Fn fn;
    };
    void run() {
        std::unique_lock lock(m_);
        while (!ending_) {
            if (due_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto next = due_.begin();
            if (next->first > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, next->first);
                continue;
            }
            Call call = std::move(next->second);
            due_.erase(next);
            lock.unlock();
            call.queue->addOperationWithBlock(std::move(call.fn));
            call = {};
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, Call> due_;
    std::thread thread_;
    bool ending_ = false;
};

// How many operations a queue left at the default limit runs at once.
constexpr int kSystemConcurrency = 64;

// Worker threads shared by every background queue. A thread is made when no idle one can
// take a task, and ends after a while without work.
class WorkerPool {
public:
    static WorkerPool& shared() {
        static auto* pool = new WorkerPool;  // never destroyed: workers may outlive main()
        return *pool;
    }
    void submit(Fn task) {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(task));
        if (static_cast<int>(tasks_.size()) > idle_) {
            // Named, or it would carry the name of the thread that made it; named here, before
            // it can run (it waits for this lock), so that it carries the name once this returns.
            std::thread worker([this] { work(); });
            pthread_setname_np(worker.native_handle(), NSOperationQueue::kWorkerThreadName);
            worker.detach();
            ++idle_;  // the new thread counts as idle until it takes its task
            ++threads_;
        } else {
            cv_.notify_one();
        }
    }
    // Lets the workers finish the tasks waiting and running, then end; returns when all have.
    void endWorkers() {
        std::unique_lock lock(m_);
        ++ending_;
        cv_.notify_all();
        ended_.wait(lock, [&] { return threads_ == 0; });
        --ending_;
    }

private:
    void work() {
        std::unique_lock lock(m_);
        for (;;) {
            if (tasks_.empty() &&
                (ending_ || !cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !tasks_.empty() || ending_; }) ||
                 tasks_.empty())) {
                --idle_;
                if (--threads_ == 0) ended_.notify_all();
                return;
            }
            Fn task = std::move(tasks_.front());
            tasks_.pop_front();
            --idle_;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            ++idle_;
        }
    }
    std::mutex m_;
    std::condition_variable cv_, ended_;
    std::deque<Fn> tasks_;
    int idle_ = 0;
    int threads_ = 0;   // workers alive
    int ending_ = 0;    // callers of endWorkers waiting
};

}  // namespace

// ================================================================ NSOperation

struct NSOperation::Impl {
    mutable std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> executing{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finishHandled{false};
    std::atomic<int> priority{NSOperation::Normal};
    std::vector<std::shared_ptr<NSOperation>> dependencies;  // guarded by m
    std::vector<std::weak_ptr<NSOperation>> dependents;      // guarded by m
    Fn completion;                                           // guarded by m
    bool inQueue = false;                                    // guarded by m
    std::weak_ptr<NSOperationQueue::Impl> queue;             // guarded by m
};

struct NSOperationQueue::Impl : std::enable_shared_from_this<NSOperationQueue::Impl> {
    struct Entry {
        std::shared_ptr<NSOperation> op;
        std::uint64_t seq;
        bool started = false;
    };
    mutable std::mutex m;
    std::condition_variable cv;      // signalled when an operation leaves the queue
    std::vector<Entry> entries;      // not yet finished, in the order added
    std::uint64_t nextSeq = 1;
    int maxConcurrent = NSOperationQueue::kDefaultMaxConcurrentOperationCount;
    bool suspended = false;
    int running = 0;
    bool onMain = false;
    bool schedulePending = false;
    std::string name;
    // Holds the queue while it has work to do, so that dropping the last outside reference
    // does not drop operations already added.
    std::shared_ptr<Impl> keepAlive;

    int limit() const { return maxConcurrent < 0 ? (onMain ? 1 : kSystemConcurrency) : maxConcurrent; }

    // Expects m held; returns the reference to drop once m is released.
    std::shared_ptr<Impl> updateKeepAlive() {
        bool busy = running > 0 || (!entries.empty() && !suspended);
        if (busy && !keepAlive) keepAlive = shared_from_this();
        if (!busy && keepAlive) return std::move(keepAlive);
        return nullptr;
    }

    void schedule();
    // A scheduling pass where `by` runs it (NSOperation::performQueuePass): for callers that may
    // hold an operation's locks (an end or a cancellation announced by the operation itself).
    void scheduleLater(NSOperation& by);
    void dispatch(const std::shared_ptr<NSOperation>& op);
    void operationFinished(NSOperation* op);
};

void NSOperationQueue::Impl::schedule() {
    for (;;) {
        // Readiness is asked of the operations without the queue's lock: an operation may
        // take its own locks in isCancelled or isFinished, and announce its end while holding
        // them.
        std::vector<std::pair<std::shared_ptr<NSOperation>, std::uint64_t>> waiting;
        {
            std::lock_guard lock(m);
            if (suspended || running >= limit()) return;
            for (auto& e : entries)
                if (!e.started) waiting.emplace_back(e.op, e.seq);
        }
        // The first ready operation of the highest priority; the search ends at one of the
        // highest priority waiting, so that a long queue is not asked through on every pass.
        int highest = std::numeric_limits<int>::min();
        for (auto& entry : waiting) highest = std::max(highest, entry.first->impl_->priority.load());
        std::shared_ptr<NSOperation> best;
        std::uint64_t bestSeq = 0;
        int bestPriority = 0;
        for (auto& [op, seq] : waiting) {
            int p = op->impl_->priority;
            if (best && p <= bestPriority) continue;
            if (!op->isCancelled() && !op->isReady()) continue;
            best = op;
            bestSeq = seq;
            bestPriority = p;
            if (p == highest) break;
        }
        if (!best) return;
        {
            std::lock_guard lock(m);
            if (suspended || running >= limit()) return;
            auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.seq == bestSeq; });
            if (it == entries.end() || it->started) continue;  // taken or finished meanwhile
            it->started = true;
            ++running;
        }
        dispatch(best);
    }
}

void NSOperationQueue::Impl::scheduleLater(NSOperation& by) {
    {
        std::lock_guard lock(m);
        if (schedulePending) return;
        schedulePending = true;
    }
    by.performQueuePass([self = shared_from_this()] {
        {
            std::lock_guard lock(self->m);
            self->schedulePending = false;
        }
        self->schedule();
    });
}

void NSOperationQueue::Impl::dispatch(const std::shared_ptr<NSOperation>& op) {
    auto self = shared_from_this();
    if (!onMain && op->isConcurrent() && op->startsWithoutBlocking()) {
        op->start();
        return;
    }
    Fn task = [self, op] { op->start(); };
    if (onMain)
        RunLoop::main().perform(std::move(task), {kRunLoopCommonModes});
    else
        WorkerPool::shared().submit(std::move(task));
}

void NSOperationQueue::Impl::operationFinished(NSOperation* op) {
    std::shared_ptr<Impl> drop;
    std::shared_ptr<NSOperation> removed;
    bool waiting = false;
    {
        std::lock_guard lock(m);
        auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.op.get() == op; });
        if (it == entries.end()) return;
        if (it->started) --running;
        removed = std::move(it->op);
        entries.erase(it);
        drop = updateKeepAlive();
        cv.notify_all();
        // Only operations not yet started need a scheduling pass; one added later gets its own.
        waiting = std::any_of(entries.begin(), entries.end(), [](auto& e) { return !e.started; });
    }
    if (waiting) scheduleLater(*op);
}

NSOperation::NSOperation() : impl_(std::make_shared<Impl>()) {}
NSOperation::~NSOperation() = default;

void NSOperation::start() {
    if (isFinished() || isExecuting()) return;
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    main();
    willChangeValueForKey("isExecuting");
    willChangeValueForKey("isFinished");
    impl_->executing = false;
    impl_->finished = true;
    didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
}

bool NSOperation::isExecuting() const { return impl_->executing; }
bool NSOperation::isFinished() const { return impl_->finished; }
bool NSOperation::isCancelled() const { return impl_->cancelled; }

void NSOperation::cancel() {
    if (impl_->cancelled) return;
    willChangeValueForKey("isCancelled");
    impl_->cancelled = true;
    didChangeValueForKey("isCancelled");
    // A cancelled operation is ready at once: its queue starts it, and start() ends it.
    std::shared_ptr<NSOperationQueue::Impl> queue;
    {
        std::lock_guard lock(impl_->m);
        queue = impl_->queue.lock();
    }
    if (queue) queue->scheduleLater(*this);
}

bool NSOperation::isReady() const {
    std::vector<std::shared_ptr<NSOperation>> deps;
    {
        std::lock_guard lock(impl_->m);
        deps = impl_->dependencies;
    }
    for (auto& d : deps)
        if (!d->isFinished()) return false;
    return true;
}

void NSOperation::addDependency(const std::shared_ptr<NSOperation>& op) {
    if (!op || op.get() == this) return;
    {
        std::lock_guard lock(impl_->m);
        auto& deps = impl_->dependencies;
        if (std::find(deps.begin(), deps.end(), op) != deps.end()) return;
        deps.push_back(op);
    }
    std::weak_ptr<NSObject> me = weak_from_this();
    if (auto self = std::dynamic_pointer_cast<NSOperation>(me.lock())) {
        std::lock_guard lock(op->impl_->m);
        op->impl_->dependents.push_back(self);
    }
}

void NSOperation::removeDependency(const std::shared_ptr<NSOperation>& op) {
    if (!op) return;
    {
        std::lock_guard lock(impl_->m);
        auto& deps = impl_->dependencies;
        deps.erase(std::remove(deps.begin(), deps.end(), op), deps.end());
    }
    {
        std::lock_guard lock(op->impl_->m);
        auto& ds = op->impl_->dependents;
        ds.erase(std::remove_if(ds.begin(), ds.end(),
                                [&](auto& w) { auto p = w.lock(); return !p || p.get() == this; }),
                 ds.end());
    }
    std::shared_ptr<NSOperationQueue::Impl> queue;
    {
        std::lock_guard lock(impl_->m);
        queue = impl_->queue.lock();
    }
    if (queue) queue->scheduleLater(*this);
}

std::vector<std::shared_ptr<NSOperation>> NSOperation::dependencies() const {
    std::lock_guard lock(impl_->m);
    return impl_->dependencies;
}

NSOperation::QueuePriority NSOperation::queuePriority() const {
    return static_cast<QueuePriority>(impl_->priority.load());
}

void NSOperation::setQueuePriority(QueuePriority p) { impl_->priority = static_cast<int>(p); }

void NSOperation::setCompletionBlock(Fn fn) {
    std::lock_guard lock(impl_->m);
    impl_->completion = std::move(fn);
}

void NSOperation::waitUntilFinished() {
    std::unique_lock lock(impl_->m);
    impl_->cv.wait(lock, [&] { return impl_->finishHandled.load(); });
}

void NSOperation::performQueuePass(Fn pass) { WorkerPool::shared().submit(std::move(pass)); }

void NSOperation::willChangeValueForKey(const std::string&) {}

void NSOperation::didChangeValueForKey(const std::string& key) {
    if (key != "isFinished" || !isFinished()) return;
    if (impl_->finishHandled.exchange(true)) return;
    std::shared_ptr<NSOperationQueue::Impl> queue;
    std::vector<std::weak_ptr<NSOperation>> dependents;
    Fn completion;
    {
        std::lock_guard lock(impl_->m);
        queue = impl_->queue.lock();
        impl_->queue.reset();
        impl_->inQueue = false;
        dependents = impl_->dependents;
        completion = std::move(impl_->completion);
    }
    // Keep this operation alive until the notices are done: its queue may hold the last reference.
    std::shared_ptr<NSObject> keep = weak_from_this().lock();
    if (queue) queue->operationFinished(this);
    for (auto& w : dependents) {
        auto d = w.lock();
        if (!d) continue;
        std::shared_ptr<NSOperationQueue::Impl> q;
        {
            std::lock_guard lock(d->impl_->m);
            q = d->impl_->queue.lock();
        }
        if (q) q->scheduleLater(*this);
    }
    // Like the platform, the completion block runs on a thread of its own choosing, never
    // inside whatever locks the announcing code holds.
    if (completion) WorkerPool::shared().submit(std::move(completion));
    {
        std::lock_guard lock(impl_->m);
        impl_->cv.notify_all();
    }
}

void NSOperation::setExecuting(bool executing) {
    willChangeValueForKey("isExecuting");
    impl_->executing = executing;
    didChangeValueForKey("isExecuting");
}

void NSOperation::setFinished(bool finished) {
    willChangeValueForKey("isFinished");
    impl_->finished = finished;
    didChangeValueForKey("isFinished");
}

// ================================================================ NSBlockOperation

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(Fn fn) {
    auto op = std::make_shared<NSBlockOperation>();
    op->block_ = std::move(fn);
    return op;
}

void NSBlockOperation::main() {
    if (block_) block_();
}

// ================================================================ NSOperationQueue

NSOperationQueue::NSOperationQueue() : impl_(std::make_shared<Impl>()) {}

NSOperationQueue::~NSOperationQueue() = default;

void NSOperationQueue::endWorkerThreads() { WorkerPool::shared().endWorkers(); }

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    static auto* q = [] {
        auto* p = new std::shared_ptr<NSOperationQueue>(std::make_shared<NSOperationQueue>());
        (*p)->impl_->onMain = true;
        (*p)->impl_->maxConcurrent = 1;
        (*p)->impl_->name = "NSOperationQueue Main Queue";
        return p;
    }();
    return *q;
}

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& op) {
    if (!op) return;
    {
        std::lock_guard lock(op->impl_->m);
        if (op->impl_->inQueue) throw std::invalid_argument("operation is already enqueued on a queue");
        if (op->impl_->finishHandled || op->impl_->finished || op->impl_->executing)
            throw std::invalid_argument("operation is finished or executing and cannot be enqueued");
        op->impl_->inQueue = true;
        op->impl_->queue = impl_;
    }
    std::shared_ptr<Impl> drop;
    {
        std::lock_guard lock(impl_->m);
        impl_->entries.push_back({op, impl_->nextSeq++, false});
        drop = impl_->updateKeepAlive();
    }
    impl_->schedule();
}

void NSOperationQueue::addOperationWithBlock(Fn fn) { addOperation(NSBlockOperation::blockOperationWithBlock(std::move(fn))); }

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    std::lock_guard lock(impl_->m);
    std::vector<std::shared_ptr<NSOperation>> out;
    for (auto& e : impl_->entries) out.push_back(e.op);
    return out;
}

std::size_t NSOperationQueue::operationCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->entries.size();
}

int NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->maxConcurrent;
}

void NSOperationQueue::setMaxConcurrentOperationCount(int n) {
    {
        std::lock_guard lock(impl_->m);
        impl_->maxConcurrent = n < 0 ? kDefaultMaxConcurrentOperationCount : n;
    }
    impl_->schedule();
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard lock(impl_->m);
    return impl_->suspended;
}

void NSOperationQueue::setSuspended(bool suspended) {
    std::shared_ptr<Impl> drop;
    {
        std::lock_guard lock(impl_->m);
        impl_->suspended = suspended;
        drop = impl_->updateKeepAlive();
    }
    impl_->schedule();
}

void NSOperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    if (impl_->onMain && NSThread::isMainThread()) {
        // The main queue's operations run on this very thread: serve them.
        while (operationCount() > 0) RunLoop::main().runInMode(kDefaultRunLoopMode, 0.05, true);
        return;
    }
    std::unique_lock lock(impl_->m);
    impl_->cv.wait(lock, [&] { return impl_->entries.empty(); });
}

std::string NSOperationQueue::name() const {
    std::lock_guard lock(impl_->m);
    return impl_->name;
}

void NSOperationQueue::setName(std::string name) {
    std::lock_guard lock(impl_->m);
    impl_->name = std::move(name);
}

// ================================================================ DispatchQueue

struct DispatchQueue::Impl {
    std::string label;
    bool onMain = false;
    std::shared_ptr<NSOperationQueue> queue;  // background queues
};

DispatchQueue::DispatchQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DispatchQueue::DispatchQueue(std::string label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    impl_->queue = std::make_shared<NSOperationQueue>();
    impl_->queue->setMaxConcurrentOperationCount(1);
    impl_->queue->setName(impl_->label);
}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
    static auto* q = [] {
        auto impl = std::make_shared<Impl>();
        impl->label = "main";
        impl->onMain = true;
        return new DispatchQueue(impl);
    }();
    return *q;
}

DispatchQueue& DispatchQueue::global() {
    static auto* q = [] {
        auto impl = std::make_shared<Impl>();
        impl->label = "global";
        impl->queue = std::make_shared<NSOperationQueue>();
        impl->queue->setName(impl->label);
        return new DispatchQueue(impl);
    }();
    return *q;
}

void DispatchQueue::async(Fn fn) {
    if (!fn) return;
    if (impl_->onMain)
        RunLoop::main().perform(std::move(fn), {kRunLoopCommonModes});
    else
        impl_->queue->addOperationWithBlock(std::move(fn));
}

void DispatchQueue::sync(Fn fn) {
    if (!fn) return;
    if (impl_->onMain) {
        NSThread::performOnMainThread(std::move(fn), true);
        return;
    }
    auto op = NSBlockOperation::blockOperationWithBlock(std::move(fn));
    impl_->queue->addOperation(op);
    op->waitUntilFinished();
}

void DispatchQueue::after(TimeInterval delay, Fn fn) {
    if (!fn) return;
    if (impl_->onMain) {
        RunLoop::main().performAfterDelay(delay, std::move(fn), nullptr, {kRunLoopCommonModes});
        return;
    }
    auto queue = impl_->queue;
    if (!(delay > 0)) {
        queue->addOperationWithBlock(std::move(fn));
        return;
    }
    DelayedCalls::shared().add(delay, std::move(queue), std::move(fn));
}

void DispatchQueue::endDelayedCalls() { DelayedCalls::shared().end(); }

const std::string& DispatchQueue::label() const { return impl_->label; }
