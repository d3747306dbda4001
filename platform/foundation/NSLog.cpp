/*
 * Formats each log line with a local-time, millisecond, process-name, pid and thread-id prefix and
 * writes it to standard error, or, when a sink is installed, passes the bare text to that sink
 * instead. One mutex guards both the sink slot and the standard-error write, so lines from
 * separate threads do not interleave.
 */
#include "platform/foundation/NSLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

LogSink& sinkSlot() {
    static LogSink& sink = *new LogSink;
    return sink;
}

std::string processName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "lanyu" : name;
}

// "2026-12-12 18:03:27.123 name[pid:tid] "
std::string prefix() {
    using namespace std::chrono;
    auto now = system_clock::now();
    // Milliseconds within the current second, printed as three digits: 7 ms becomes ".007".
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    static const std::string& name = *new std::string(processName());
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s.%03d %s[%d:%ld] ", date, int(ms), name.c_str(), int(getpid()),
                  long(syscall(SYS_gettid)));
    return buf;
}

}  // namespace

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(logMutex());
    LogSink old = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return old;
}

void NSLogText(std::string_view text) {
    LogSink sink;
    {
        std::lock_guard lock(logMutex());
        // Copied under the lock and called after it, so a sink may itself log or install another
        // sink without deadlock.
        sink = sinkSlot();
        if (!sink) {
            std::string line = prefix();
            line.append(text);
            if (line.empty() || line.back() != '\n') line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            return;
        }
    }
    sink(std::string(text));
}
