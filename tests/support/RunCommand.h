#pragma once
// Runs a shell command and collects what it writes to standard output and how it ended.
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandRun {
    int status = -1;        // the exit status; -1 when the process did not exit (a signal)
    std::string output;
};

inline CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int rc = ::pclose(pipe);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return run;
}
