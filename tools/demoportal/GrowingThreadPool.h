// The listeners' workers: one thread per connection being served, started when a connection
// finds no idle worker, up to a limit; beyond it connections wait for a worker. A fixed pool of
// the limit's size started every thread with the listener, and the portal's ten listeners then
// cost a process more to start than its first screen (far more under the sanitizers, where each
// thread sets up its own allocator caches and stacks).
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace demoportal {

class GrowingThreadPool final : public httplib::TaskQueue {
public:
    explicit GrowingThreadPool(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}
    ~GrowingThreadPool() override { shutdown(); }
    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

    void enqueue(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(fn));
        // A worker that was woken but has not yet taken its job still counts as idle, so a
        // second job that comes before it wakes starts a thread of its own.
        if (!shutdown_ && jobs_.size() > idle_ && threads_.size() < limit_) {
            threads_.emplace_back([this] { work(); });
        } else {
            ready_.notify_one();
        }
    }

    // Runs the jobs still waiting, then joins every worker. Called by the server when it stops
    // listening; later calls do nothing.
    void shutdown() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (auto& t : threads) t.join();
    }

    std::size_t threadCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
            --idle_;
            if (jobs_.empty()) return;   // shut down with nothing left to run
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shutdown_ = false;
};

}  // namespace demoportal
