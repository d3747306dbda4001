// Runs the demo portal until interrupted:
//   lanyu-demoportal [--port N] [--data DIR] [--contact-sheet FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>
#include <signal.h>

#include "tools/demoportal/DemoPortal.h"

namespace {

// Help (code 0) goes to stdout and errors go to stderr. The code is returned so callers can write
// `return usage(...)`.
int usage(const char* program, int code) {
    std::fprintf(code ? stderr : stdout,
                 "usage: %s [--port N] [--data DIR] [--contact-sheet FILE]\n"
                 "  --port N              listen on 127.0.0.1:N (default 8410; 0 picks a free port)\n"
                 "  --data DIR            the content folder (default: tools/demoportal/data)\n"
                 "  --contact-sheet FILE  draw every sample picture onto one PNG and exit\n"
                 "Control: POST a command to <base>/_portal/control from this machine, e.g.\n"
                 "  fault getContentList?top=1 silent times=1 | clear | print [METHOD] | expect METHOD [key=value...]\n"
                 "Fault kinds: %s\n",
                 program, demoportal::DemoPortal::faultHelp().c_str());
    return code;
}

// Rejects empty text, trailing characters and anything outside 0..65535, and leaves `port`
// untouched on failure. For example, "80x" stops `end` at 'x' and "65536" is over the range, so
// both return false.
bool readPort(const char* text, int& port) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    demoportal::DemoPortal::Options options;
    std::string sheet;
    // An option that takes a value is only matched when a next argument exists. Otherwise it falls
    // through to the unknown-or-incomplete branch, so a lone trailing "--port" exits with status 2
    // and the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        // Help returns at once, so arguments after it are never checked.
        if (arg == "--help" || arg == "-h") return usage(argv[0], 0);
        if (arg == "--port" && hasValue) {
            // Bad usage exits with 2; runtime failures below exit with 1.
            if (!readPort(argv[++i], options.port)) {
                std::fprintf(stderr, "lanyu-demoportal: --port needs a number from 0 to 65535, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--data" && hasValue) {
            options.dataDir = argv[++i];
        } else if (arg == "--contact-sheet" && hasValue) {
            sheet = argv[++i];
        } else {
            std::fprintf(stderr, "lanyu-demoportal: unknown or incomplete option \"%s\"\n", arg.c_str());
            return usage(argv[0], 2);
        }
    }

    demoportal::DemoPortal portal(options);
    std::string error;
    // In contact-sheet mode the portal is built but never started: the sheet is written and the
    // program exits.
    if (!sheet.empty()) {
        if (!portal.writeContactSheet(sheet, &error)) {
            std::fprintf(stderr, "lanyu-demoportal: %s\n", error.c_str());
            return 1;
        }
        std::printf("contact sheet: %s\n", sheet.c_str());
        return 0;
    }
    // The portal's threads inherit a mask that blocks the stop signals, so only sigwait below
    // takes them (a handler could run on any thread and leave the main thread waiting).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // The signal mask is already blocked here, so every thread that start creates inherits it.
    if (!portal.start(&error)) {
        std::fprintf(stderr, "lanyu-demoportal: %s\n", error.c_str());
        return 1;
    }
    std::printf("demo portal on %s (data %s)\n", portal.baseURL().c_str(), portal.dataDir().c_str());
    // Each host is printed as an environment assignment with its name uppercased, e.g. host "news"
    // becomes LANYU_NEWS_HOST=<url>. The cast to unsigned char keeps std::toupper defined for
    // bytes above 127.
    for (const auto& [name, url] : portal.hosts()) {
        std::string upper;
        for (char ch : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::printf("LANYU_%s_HOST=%s\n", upper.c_str(), url.c_str());
    }
    if (!portal.caCertificatePath().empty()) std::printf("LANYU_CA_FILE=%s\n", portal.caCertificatePath().c_str());
    // Flushing makes the printed lines reach a reading parent process before the main thread
    // blocks in sigwait.
    std::fflush(stdout);
    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; `received` holds which one. Only then is the portal
    // stopped.
    sigwait(&stopSignals, &received);
    portal.stop();
    return 0;
}
