// lanyu-demoportal as a person runs it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/graphics/CGImage.h"
#include "tests/demoportal/PortalTestSupport.h"

// Passed to posix_spawn so the child runs with the test's environment.
extern char** environ;

namespace {

// The program path is built from LANYU_BINARY_DIR, which must be defined at compile time.
const std::string kProgram = std::string(LANYU_BINARY_DIR) + "/tools/demoportal/lanyu-demoportal";

// A started program; one that is still running when its test ends is killed.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    Child() = default;
    // The source is left with pid -1 and no stream, so its destructor neither kills nor closes
    // what was moved.
    Child(Child&& other) noexcept : pid(std::exchange(other.pid, -1)), out(std::exchange(other.out, nullptr)) {}
    ~Child() {
        if (pid > 0) {
            // A child still running is killed and then reaped with waitpid, so no zombie outlives
            // the test.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out) fclose(out);
    }
};

Child launch(std::vector<std::string> args) {
    int fds[2];
    // If the pipe cannot be made, the Child comes back empty with pid -1 and no stream.
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout is the pipe's write end and the read end is closed. The parent closes
    // its write end below, so fgets sees end of file once the child exits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child run;
    // A failed spawn leaves pid at -1, but the read end is still wrapped in a stream, which then
    // only ever reads end of file.
    if (posix_spawn(&run.pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    run.out = fdopen(fds[0], "r");
    return run;
}

std::string line(FILE* f) {
    char buf[512];
    // A line of up to 511 characters is read and its newline dropped. End of file or a null stream
    // gives an empty string.
    if (!f || !fgets(buf, sizeof buf, f)) return {};
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

int finish(Child& run) {
    int status = 0;
    // After a successful wait, pid is set to -1 so the destructor does not kill an exited process.
    // The result is the exit code, or -1 for a signal, a failed wait or no child.
    if (run.pid <= 0 || waitpid(run.pid, &status, 0) != run.pid) return -1;
    run.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoPortalProgram, RunsAloneOnAFreePortAndStopsOnSignal) {
    Child run = launch({"--port", "0"});
    ASSERT_GT(run.pid, 0);
    std::string first = line(run.out);
    auto at = first.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << first;
    // The first line holds the chosen base URL followed by a space. With port 0 the printed port
    // must be the real one.
    std::string base = first.substr(at, first.find(' ', at) - at);
    EXPECT_NE(base, "http://127.0.0.1:0");
    std::set<std::string> hosts;
    // The next 16 lines are host assignments of the form NAME=URL. They are gathered into a set,
    // so their order does not matter.
    for (int i = 0; i < 16; ++i) hosts.insert(line(run.out));
    for (const auto& shared : {"LANYU_API_HOST=" + base, "LANYU_BLOG_HOST=" + base, "LANYU_GEOCODE_HOST=" + base,
                               "LANYU_WEATHER_HOST=" + base})
        EXPECT_EQ(hosts.count(shared), 1u) << shared;
    // The analytics service and the store on listeners of their own.
    std::set<std::string> ownListeners;
    for (const auto& h : hosts)
        if (h.find("=http://127.0.0.5:") != std::string::npos || h.find("=http://127.0.0.6:") != std::string::npos ||
            h.rfind("LANYU_STORE_HOST=https://127.0.0.1:", 0) == 0)
            ownListeners.insert(h.substr(0, h.find('=')));
    EXPECT_EQ(ownListeners.size(), 7u);
    // The Linli hosts on loopback addresses of their own.
    for (const char* linli : {"LANYU_LINLIGRAPH_HOST=http://127.0.0.2:", "LANYU_LINLIGRAPHSECURE_HOST=https://127.0.0.2:",
                              "LANYU_LINLIWIDGET_HOST=http://127.0.0.3:", "LANYU_LINLIREST_HOST=http://127.0.0.4:",
                              "LANYU_LINLIPAY_HOST=http://127.0.0.7:"})
        EXPECT_EQ(std::count_if(hosts.begin(), hosts.end(), [&](const std::string& h) { return h.rfind(linli, 0) == 0; }), 1) << linli;
    auto res = portalClient(base).Get("/wmaps/xml/shanghai.xml");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // SIGTERM must make the program exit normally with code 0, not die by the signal.
    kill(run.pid, SIGTERM);
    EXPECT_EQ(finish(run), 0);
}

TEST(DemoPortalProgram, ContactSheetAndBadOptions) {
    std::string sheet = std::string(std::getenv("LANYU_HOME")) + "/sheet.png";
    Child run = launch({"--contact-sheet", sheet});
    EXPECT_EQ(finish(run), 0);
    std::ifstream in(sheet, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string png = bytes.str();
    auto image = CGImageDecodePNG(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(image);
    // Only the decoded sheet's width is checked, at more than 800 pixels.
    EXPECT_GT(image->width(), 800u);

    struct Case { std::vector<std::string> args; int code; };
    // Port 99999 is out of range, --port has no value, and --bogus is unknown; all three exit with
    // 2. A missing data folder exits with 1.
    const Case cases[] = {{{"--port", "99999"}, 2}, {{"--port"}, 2}, {{"--bogus"}, 2}, {{"--data", "/nonexistent", "--port", "0"}, 1}};
    for (const Case& c : cases) {
        Child bad = launch(c.args);
        EXPECT_EQ(finish(bad), c.code) << c.args[0];
    }
}

}  // namespace
