// The process entry. For now it drives the main run loop through a delayed call, a repeating
// timer and calls handed over from a background thread, prints what happened and when, and
// exits.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"

namespace {

double gStart = 0;

void say(const std::string& what) {
    std::printf("[%6.3f s] %s (%s thread)\n", Clock::now() - gStart, what.c_str(),
                NSThread::isMainThread() ? "main" : "background");
    std::fflush(stdout);
}

}  // namespace

int main() {
    gStart = Clock::now();
    auto& loop = RunLoop::main();
    int pending = 3;  // delayed call, timer, background thread
    auto done = [&] {
        if (--pending == 0) loop.stop();
    };

    say("main run loop starting");

    loop.performAfterDelay(0.2, [&] {
        say("delayed call (0.2 s)");
        done();
    });

    int ticks = 0;
    Timer::scheduled(0.1, true, [&](Timer& t) {
        say("timer tick " + std::to_string(++ticks) + " of 3 (every 0.1 s)");
        if (ticks == 3) {
            t.invalidate();
            done();
        }
    });

    auto worker = NSThread::detachNew("worker", [&] {
        NSThread::sleepForTimeInterval(0.05);
        say("background work done");
        NSThread::performOnMainThread([] { say("call performed from the background thread"); }, false);
        NSThread::performOnMainThread([&] {
            say("call performed from the background thread, caller waiting");
            done();
        }, true);
        say("background thread resumed after its waited call");
    });

    // Never wait for ever: give up after 5 s.
    bool timedOut = false;
    loop.performAfterDelay(5.0, [&] {
        timedOut = true;
        loop.stop();
    });

    loop.run();
    worker->join();
    say(timedOut ? "gave up waiting" : "main run loop stopped");
    return timedOut ? 1 : 0;
}
