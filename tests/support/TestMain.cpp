#include <gtest/gtest.h>
#include <csignal>

int main(int argc, char** argv) {
    // Sockets closed by a peer must surface as errors, never kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
