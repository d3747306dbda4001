// The listeners' worker pool: threads only for connections being served, never past the limit,
// every job run, every thread joined at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "tools/demoportal/GrowingThreadPool.h"

namespace {

// Jobs that hold their worker until released, counting how many run at once.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int running = 0, finished = 0, peak = 0;
    bool open = false;

    std::function<void()> job() {
        return [this] {
            std::unique_lock<std::mutex> lock(m);
            ++running;
            peak = std::max(peak, running);
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
            --running;
            ++finished;
            cv.notify_all();
        };
    }
    void waitRunning(int n) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return running == n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(GrowingThreadPool, StartsAThreadOnlyForAJobThatFindsNoIdleWorker) {
    demoportal::GrowingThreadPool pool(64);
    EXPECT_EQ(pool.threadCount(), 0u);

    Gate gate;
    for (int i = 0; i < 3; ++i) pool.enqueue(gate.job());
    gate.waitRunning(3);   // three held jobs run at once, each on a thread of its own
    EXPECT_EQ(pool.threadCount(), 3u);
    gate.release();
    {
        std::unique_lock<std::mutex> lock(gate.m);
        gate.cv.wait(lock, [&] { return gate.finished == 3; });
    }

    // Later jobs one at a time reuse the idle workers.
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        pool.enqueue([&] {
            std::lock_guard<std::mutex> lock(m);
            ++done;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done == i + 1; });
    }
    EXPECT_EQ(pool.threadCount(), 3u);
}

TEST(GrowingThreadPool, JobsPastTheLimitWaitAndShutdownRunsThemBeforeJoining) {
    Gate gate;
    {
        demoportal::GrowingThreadPool pool(2);
        for (int i = 0; i < 5; ++i) pool.enqueue(gate.job());
        gate.waitRunning(2);
        EXPECT_EQ(pool.threadCount(), 2u);
        gate.release();
        pool.shutdown();   // returns once the waiting jobs have run and the workers are joined
        EXPECT_EQ(pool.threadCount(), 0u);
    }
    EXPECT_EQ(gate.finished, 5);
    EXPECT_EQ(gate.peak, 2);
}

}  // namespace
