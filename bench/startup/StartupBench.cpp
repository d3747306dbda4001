// CPU time of the application's start-up: `lanyu` on a warm home (the news list cached, no
// portal, no network) until the root tab screen shows the list, against processes that only
// start and exit: /bin/true, and `lanyu --help`, which loads the same program and libraries and
// runs their initialisers. Every figure is the median of interleaved rounds of the CPU time
// (user and system) the child used, read from wait4; the machine is shared, so wall times are
// shown for information only. Each start stores its session for the analytics service, so every
// round starts on a fresh copy of the prepared home: the figure does not grow with the rounds.
//
//   startup_bench LANYU HOME [ROUNDS]      (bench/startup/run.sh prepares the home)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchShort.h"

namespace {

struct Figure {
    std::vector<double> cpu, wall;   // milliseconds
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs argv with its output thrown away; false when it could not run or did not exit with 0.
bool measure(const std::vector<std::string>& args, Figure& into) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    into.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    into.wall.push_back(wall);
    return true;
}

std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench LANYU HOME [ROUNDS]\n");
        return 1;
    }
    const std::string lanyu = argv[1], prepared = argv[2], home = prepared + ".round";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : benchRounds(15, 2);
    struct Contender {
        const char* name;
        std::vector<std::string> args;
        Figure figure;
    };
    std::vector<Contender> contenders = {
        {"/bin/true", {"/bin/true"}, {}},
        {"lanyu --help", {lanyu, "--help"}, {}},
        {"lanyu to the news list (warm home)",
         {lanyu, "--home", home, "--portal", "none", "--network", "none", "--steps", "settle; expect class=NewsCell"},
         {}},
    };
    std::printf("start-up, load average %s at the start; medians of %d interleaved rounds\n", loadAverage().c_str(), rounds);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            auto& c = contenders[(i + std::size_t(round)) % contenders.size()];
            std::error_code error;
            std::filesystem::remove_all(home, error);
            std::filesystem::copy(prepared, home, std::filesystem::copy_options::recursive, error);
            if (error) {
                std::fprintf(stderr, "cannot copy %s: %s\n", prepared.c_str(), error.message().c_str());
                return 1;
            }
            if (!measure(c.args, c.figure)) {
                std::fprintf(stderr, "%s failed (is the home warm? bench/startup/run.sh prepares it)\n", c.name);
                return 1;
            }
        }
    }
    for (auto& c : contenders)
        std::printf("  %-36s CPU %7.1f ms   wall %7.1f ms\n", c.name, median(c.figure.cpu), median(c.figure.wall));
    double app = median(contenders[2].figure.cpu), loaded = median(contenders[1].figure.cpu),
           bare = median(contenders[0].figure.cpu);
    double startup = app - loaded;
    std::printf("  start-up beyond loading the program    CPU %7.1f ms   goal: under 30 ms  %s\n", startup,
                startup < 30 ? "met" : "MISSED");
    std::printf("  start-up beyond a bare process          CPU %7.1f ms (loading the program and its libraries included)\n",
                app - bare);
    std::filesystem::remove_all(home);
    std::printf("load average %s at the end\n", loadAverage().c_str());
    return startup < 30 || benchShortRun() ? 0 : 2;
}
