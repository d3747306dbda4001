// Runs the local portal until stopped: fakeportal_server [--port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "tools/fakeportal/FakePortal.h"

namespace {
// The handler writes the flag and the loop rereads it; volatile sig_atomic_t is the object type a
// signal handler may write.
volatile std::sig_atomic_t stopping = 0;
void onSignal(int) { stopping = 1; }
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }
    fakeportal::FakePortal portal;
    if (!portal.start(port)) {
        std::fprintf(stderr, "fakeportal: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Handlers are installed only after the server listens. The printed base URL tells a caller
    // which port was picked when 0 was asked for.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", portal.baseURL().c_str());
    std::fflush(stdout);
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
