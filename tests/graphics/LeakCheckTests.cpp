// The sanitizer build's leak check: a leak of ours fails the process, fontconfig's own do not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProbeRun {
    int status = -1;
    std::string output;
};

ProbeRun runProbe(const std::string& what) {
    std::string command = std::string(LANYU_BINARY_DIR) + "/tests/lanyu_leak_probe " + what + " 2>&1";
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int rc = ::pclose(pipe);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return run;
}

TEST(LeakCheck, OwnLeaksFailTheRunFontconfigLeaksDoNot) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only the sanitizer build checks for leaks";
#endif
    struct Case {
        const char* probe;
        bool reported;
    } cases[] = {{"own", true}, {"fontconfig", false}};
    for (const auto& c : cases) {
        ProbeRun run = runProbe(c.probe);
        EXPECT_EQ(run.status != 0, c.reported) << c.probe << "\n" << run.output;
        EXPECT_EQ(run.output.find("LeakSanitizer") != std::string::npos, c.reported) << c.probe << "\n" << run.output;
    }
}

}  // namespace
