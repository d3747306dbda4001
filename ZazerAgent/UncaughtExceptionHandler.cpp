#include "ZazerAgent/UncaughtExceptionHandler.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "ZazerAgent/ZARecords.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
const char* const kMarkerMagic = "ZAZER-CRASH";

// Everything the signal handler touches: prepared at install, never changed while installed,
// and never destroyed, since a signal may come while the process's statics are being destroyed.
struct Prepared {
    int fd = -1;
    std::string head;                   // the marker's first lines: the mark and the version
    std::string marker[kSignalCount];   // the crash text per handled signal
    // Steps asked of the create queue that have not run: the records they carry reach the
    // journal before the marker is written.
    const std::atomic<int>* createStepsPending = nullptr;
    struct sigaction previous[kSignalCount];
    NSUncaughtExceptionHandler previousHandler = nullptr;
    bool installed = false;
};
Prepared& gPrepared = *new Prepared;
std::atomic_flag gCrashing = ATOMIC_FLAG_INIT;

std::string signalName(int sig) {
    switch (sig) {
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGTRAP: return "SIGTRAP";
    default: return "(null)";
    }
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= std::size_t(n);
    }
}

// The moment as "<seconds>.<milliseconds>\n", without the C library's formatting (a signal
// handler may call neither printf nor malloc). Gives the length.
std::size_t formatTime(double when, char* out) {
    long long ms = when > 0 ? static_cast<long long>(when * 1000.0 + 0.5) : 0;
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + ms % 10);
        ms /= 10;
    } while (ms > 0 || n < 4);
    std::size_t len = 0;
    for (int i = n - 1; i >= 0; --i) {
        out[len++] = digits[i];
        if (i == 3) out[len++] = '.';
    }
    out[len++] = '\n';
    return len;
}

// The marker: the mark, the version, the crash time, the crashed session (when known), the crash
// text.
void writeMarker(double when, std::string_view session, std::string_view text) {
    char time[32];
    std::size_t n = formatTime(when, time);
    writeAll(gPrepared.fd, gPrepared.head.data(), gPrepared.head.size());
    writeAll(gPrepared.fd, time, n);
    writeAll(gPrepared.fd, session.data(), session.size());
    writeAll(gPrepared.fd, "\n", 1);
    writeAll(gPrepared.fd, text.data(), text.size());
    ::fsync(gPrepared.fd);
}

// Async-signal-safe: the records already asked for reach the journal (waiting at most 1 s for
// the create queue, unless it is the crashing thread), the prepared marker with the crash time,
// the default action, the signal again.
void onSignal(int sig) {
    double when = Clock::now();
    int index = -1;
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) index = i;
    if (index >= 0 && !gCrashing.test_and_set() && gPrepared.fd >= 0) {
        if (gPrepared.createStepsPending && !ZazerAgentInternal::isCreateQueueThread()) {
            struct timespec pause {0, 2'000'000};
            for (int i = 0; i < 500 && gPrepared.createStepsPending->load() > 0; ++i) ::nanosleep(&pause, nullptr);
        }
        // The session is the journal's: the marker names none.
        writeMarker(when, {}, gPrepared.marker[index]);
    }
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void onException(const NSException& exception) {
    auto handler = std::make_shared<UncaughtExceptionHandler>();
    handler->handleException(exception);
}


std::string hexBytes(const unsigned char* p, std::size_t n) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += hex[p[i] >> 4];
        out += hex[p[i] & 15];
    }
    return out;
}

struct ImageScan {
    ValueDictionary info;
};

int scanImage(struct dl_phdr_info* info, size_t, void* data) {
    // The first object is the running executable.
    auto* scan = static_cast<ImageScan*>(data);
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, std::size_t(n)) : std::string();
    std::string name = std::filesystem::path(path).filename().string();
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(info->dlpi_addr));
    std::string base = buf;
    std::string slide, uuid;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && slide.empty()) {
            std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(ph.p_vaddr));
            slide = buf;
        }
        if (ph.p_type == PT_NOTE && uuid.empty()) {
            const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
            const auto* end = p + ph.p_memsz;
            while (p + sizeof(ElfW(Nhdr)) <= end) {
                const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                const unsigned char* nameStart = p + sizeof(ElfW(Nhdr));
                const unsigned char* desc = nameStart + ((note->n_namesz + 3) & ~3u);
                if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(nameStart, "GNU", 4) == 0 &&
                    note->n_descsz >= 16) {
                    std::string hex = hexBytes(desc, 16);
                    uuid = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                           hex.substr(16, 4) + "-" + hex.substr(20, 12);
                    break;
                }
                p = desc + ((note->n_descsz + 3) & ~3u);
            }
        }
    }
    scan->info.set("image_name", name);
    scan->info.set("image_base_address", base);
    if (!slide.empty()) scan->info.set("binary_slide_address", slide);
    if (!uuid.empty()) scan->info.set("binary_uuid", uuid);
#if defined(__x86_64__)
    scan->info.set("cpu_arch", "x86_64");
#elif defined(__i386__)
    scan->info.set("cpu_arch", "i386");
#elif defined(__arm__)
    scan->info.set("cpu_arch", "arm-unknown");
#elif defined(__powerpc__)
    scan->info.set("cpu_arch", "powerpc");
#else
    scan->info.set("cpu_arch", "???");
#endif
    return 1;   // the executable alone
}

std::string infoText(const ValueDictionary& d, const char* key) {
    auto v = d.get(key);
    return v && v->isString() ? v->stringValue() : std::string("(null)");
}

}  // namespace

ValueDictionary UncaughtExceptionHandler::signals() {
    ValueDictionary d;
    for (int sig : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP}) d.set(std::to_string(sig), signalName(sig));
    return d;
}

ValueDictionary UncaughtExceptionHandler::binaryImageInfo() {
    ImageScan scan;
    dl_iterate_phdr(scanImage, &scan);
    return scan.info;
}

std::string UncaughtExceptionHandler::crashContext(const std::string& crashText, const ValueDictionary& info) {
    return crashText + "\n\ndSYM UUID: " + infoText(info, "binary_uuid") + "\nCPU Type: " + infoText(info, "cpu_arch") +
           "\nSlide Address: " + infoText(info, "slide_address") + "\nBinary Image: " + infoText(info, "image_name") +
           "\nBase Address: " + infoText(info, "image_base_address") + "\n";
}

std::string UncaughtExceptionHandler::crashText(const NSException& exception) {
    std::string addresses = "(null)";
    if (auto v = exception.userInfo()[UncaughtExceptionHandlerAddressesKey]; !v.isNull()) addresses = v.description();
    std::string stack = "(\n";
    for (const auto& line : exception.callStackSymbols()) stack += "    " + line + "\n";
    stack += ")";
    return exception.reason() + "\n" + addresses + "\n" + stack;
}

std::string UncaughtExceptionHandler::markerPath() { return ZazerAgentInternal::clientFilePath("_zazer_crash"); }

std::optional<UncaughtExceptionHandler::Marker> UncaughtExceptionHandler::takeMarker() {
    std::string path = markerPath();
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream all;
    all << in.rdbuf();
    in.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::string text = all.str();
    std::string head = std::string(kMarkerMagic) + "\n";
    if (text.compare(0, head.size(), head) != 0) return std::nullopt;   // empty: no crash
    // Lines: the version, the crash time, the crashed session, then the crash text.
    std::string lines[3];
    std::size_t at = head.size();
    for (auto& line : lines) {
        auto eol = text.find('\n', at);
        if (eol == std::string::npos) return std::nullopt;
        line = text.substr(at, eol - at);
        at = eol + 1;
    }
    Marker m;
    m.version = lines[0];
    char* end = nullptr;
    m.time = std::strtod(lines[1].c_str(), &end);
    if (lines[1].empty() || *end != '\0' || !std::isfinite(m.time)) return std::nullopt;
    m.sessionId = lines[2];
    m.context = text.substr(at);
    return m;
}

void UncaughtExceptionHandler::recordMarkerOfLastRun() {
    std::optional<ZazerAgentInternal::LastRunCrash> crash;
    if (auto marker = takeMarker()) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(marker->version), "ZAAppVersion");
        defaults->synchronize();
        crash = ZazerAgentInternal::LastRunCrash{marker->time, marker->sessionId, marker->context};
    }
    // The crashed session's records, from its journal, and the crash record into the cache file.
    auto internal = ZazerAgent::sharedInternal();
    internal->onCreateQueue([internal, crash] { internal->recoverLastRun(crash); });
}

void UncaughtExceptionHandler::installUncaughtExceptionHandler() {
    if (gPrepared.installed) return;
    auto info = binaryImageInfo();
    if (auto internal = ZazerAgent::sharedInternal()) {
        internal->onCreateQueue([internal, info] { internal->error_support_info = info; });
    }
    gPrepared.head = std::string(kMarkerMagic) + "\n" + ZAUtil::appVersionString() + "\n";
    for (int i = 0; i < kSignalCount; ++i) {
        std::string text = "Application received signal " + signalName(kSignals[i]) + "\n(null)\n(null)";
        gPrepared.marker[i] = crashContext(text, info);
    }
    gPrepared.createStepsPending = &ZazerAgent::sharedInternal()->createStepsPending;
    Clock::now();   // the clock's first reading is made here, not in the signal handler
    gPrepared.fd = ::open(markerPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    gCrashing.clear();
    gPrepared.previousHandler = NSGetUncaughtExceptionHandler();
    NSSetUncaughtExceptionHandler(onException);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa{};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        sigaction(kSignals[i], &sa, &gPrepared.previous[i]);
    }
    gPrepared.installed = true;
}

void UncaughtExceptionHandler::uninstallUncaughtExceptionHandler() {
    if (!gPrepared.installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrepared.previous[i], nullptr);
    if (NSGetUncaughtExceptionHandler() == onException) NSSetUncaughtExceptionHandler(gPrepared.previousHandler);
    if (gPrepared.fd >= 0) ::close(gPrepared.fd);
    gPrepared.fd = -1;
    gPrepared.installed = false;
}

bool UncaughtExceptionHandler::isInstalled() { return gPrepared.installed; }

void UncaughtExceptionHandler::handleException(const NSException& exception) {
    if (gCrashing.test_and_set()) return;
    // The marker first, on this thread: the crash time, the session, the crash text.
    if (gPrepared.fd >= 0) writeMarker(Clock::now(), ZazerAgent::sessionID(), crashContext(crashText(exception), binaryImageInfo()));
    // The handlers off: the abort that follows takes its default course.
    NSSetUncaughtExceptionHandler(nullptr);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(kSignals[i], &dfl, nullptr);
    }
    gPrepared.installed = false;
    // The session end and its cache write, never waiting on another thread for more than 2 s.
    ZazerAgent::setAppCrashed();
    ZazerAgent::log("crash: " + exception.reason());
    ZazerAgent::stopSessionWithin(2.0);
}
