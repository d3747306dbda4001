#pragma once
// Operations, operation queues and dispatch queues.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"

class NSOperationQueue;

class NSOperation : public NSObject {
public:
    enum QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    NSOperation();
    ~NSOperation() override;

    // Non-concurrent operations: the queue calls start(), which runs main() and finishes.
    // Concurrent operations (isConcurrent() true) override start(), set themselves executing,
    // and later announce "isFinished" with didChangeValueForKey; the queue then frees its slot.
    virtual void start();
    virtual void main() {}
    virtual bool isConcurrent() const { return false; }
    // A concurrent operation whose start() only hands its work to a thread of its own and
    // returns at once, taking no lock its queue's callers may hold: its queue starts it on the
    // thread that schedules it instead of passing it to a worker thread first.
    virtual bool startsWithoutBlocking() const { return false; }
    // Runs a scheduling pass of this operation's queue, asked for when the operation announces
    // its end or its cancellation, outside whatever locks the announcing code holds: by default on
    // a worker thread. An operation that announces on a thread whose run loop serves it for good
    // may run the pass there, after the call in progress, sparing the hop to a worker.
    virtual void performQueuePass(Fn pass);
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isCancelled() const;
    virtual void cancel();
    bool isReady() const;                       // every dependency has finished

    void addDependency(const std::shared_ptr<NSOperation>& op);
    void removeDependency(const std::shared_ptr<NSOperation>& op);
    std::vector<std::shared_ptr<NSOperation>> dependencies() const;

    QueuePriority queuePriority() const;
    void setQueuePriority(QueuePriority p);
    void setCompletionBlock(Fn fn);             // runs once the operation has finished
    void waitUntilFinished();                   // blocks (real time)

    // Key-value notices of state changes ("isExecuting", "isFinished", "isReady").
    virtual void willChangeValueForKey(const std::string& key);
    virtual void didChangeValueForKey(const std::string& key);

    struct Impl;
    std::shared_ptr<Impl> impl_;

protected:
    // For concurrent operations that keep no state of their own: each sends the will/did
    // notices for "isExecuting" or "isFinished" around the change.
    void setExecuting(bool executing);
    void setFinished(bool finished);
};

class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(Fn fn);
    void main() override;
private:
    Fn block_;
};

class NSOperationQueue : public NSObject {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // as many as the system chooses

    NSOperationQueue();
    ~NSOperationQueue() override;
    static std::shared_ptr<NSOperationQueue> mainQueue();   // runs operations on the main run loop
    // Before the process exits: waits until every background queue's operation that has been
    // handed to a worker has run, then ends the worker threads. Work added later makes new ones.
    static void endWorkerThreads();
    // The name the worker threads carry (as debuggers and /proc show it).
    static constexpr const char* kWorkerThreadName = "queue worker";

    // Throws std::invalid_argument for an operation that is already in a queue or finished.
    virtual void addOperation(const std::shared_ptr<NSOperation>& op);
    void addOperationWithBlock(Fn fn);
    std::vector<std::shared_ptr<NSOperation>> operations() const;   // not yet finished, in order added
    std::size_t operationCount() const;
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int n);    // takes effect at once
    bool isSuspended() const;
    virtual void setSuspended(bool suspended);
    virtual void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();       // blocks (real time)
    std::string name() const;
    void setName(std::string name);

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Dispatch queues: the main queue (the main run loop), concurrent global queues, and serial
// queues of one's own.
class DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();
    explicit DispatchQueue(std::string label);      // serial
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(Fn fn);
    void sync(Fn fn);                               // on main from main: runs at once
    void after(TimeInterval delay, Fn fn);          // clock-driven on main; real time elsewhere
    const std::string& label() const;
    // Before the process exits: ends the thread that hands delayed calls to background queues
    // (the calls not yet due are dropped); a later `after` starts it again.
    static void endDelayedCalls();
    // The name that thread carries (as debuggers and /proc show it).
    static constexpr const char* kDelayedCallsThreadName = "delayed calls";

    struct Impl;
private:
    explicit DispatchQueue(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};
