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

    // Proxies are what a test sets itself: the caller's proxy variables would send the tests'
    // requests to 127.0.0.1 through a proxy somewhere else (also in the executables they start).
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();

    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return rc;
}
