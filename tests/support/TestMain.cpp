#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    // Sockets closed by a peer must surface as errors, never kill the test process.
    std::signal(SIGPIPE, SIG_IGN);

    // Every test process gets a home directory of its own, so no suite touches the real one
    // and tests never see each other's preferences or files.
    std::string home;
    if (!std::getenv("LANYU_HOME")) {
        std::string templ = (std::filesystem::temp_directory_path() / "lanyu-test-XXXXXX").string();
        if (char* made = mkdtemp(templ.data())) {
            home = made;
            setenv("LANYU_HOME", made, 1);
        }
    }

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();

    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return rc;
}
