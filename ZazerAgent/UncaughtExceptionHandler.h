#pragma once
// Crash capture. Installed by the facade, it replaces the application's own uncaught-exception
// handler (without calling it) and handles SIGABRT, SIGILL, SIGSEGV, SIGFPE and SIGBUS. SIGPIPE is
// never handled: the network layer ignores it.
//
// A crash leaves a marker file behind, written on the crashing thread: for a signal, a text
// prepared at install and the crash time, written to a file opened at install, then the default
// action and the signal again (the session's records are in its journal already); for an
// exception, the marker, then the session end and its cache write (waiting at most 2 s), then
// the process ends. The next install turns the journal and the marker into records of the cache
// file, the error record carrying the crashed session and the crash time, and removes them.
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

inline const std::string& UncaughtExceptionHandlerSignalExceptionName = *new std::string("UncaughtExceptionHandlerSignalExceptionName");
inline const std::string& UncaughtExceptionHandlerSignalKey = *new std::string("UncaughtExceptionHandlerSignalKey");
inline const std::string& UncaughtExceptionHandlerAddressesKey = *new std::string("UncaughtExceptionHandlerAddressesKey");

class UncaughtExceptionHandler : public NSObject {
public:
    bool dismissed = false;

    static void installUncaughtExceptionHandler();
    // Puts back the handlers found at install and closes the marker file (tests).
    static void uninstallUncaughtExceptionHandler();
    static bool isInstalled();

    // Signal number -> name for SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV and SIGTRAP.
    static ValueDictionary signals();
    // The running executable's image facts: "image_name", "image_base_address",
    // "binary_slide_address", "binary_uuid", "cpu_arch".
    static ValueDictionary binaryImageInfo();
    // The error record's context for a crash text.
    static std::string crashContext(const std::string& crashText, const ValueDictionary& imageInfo);
    // "<reason>\n<addresses>\n<call stack>" of an exception.
    static std::string crashText(const NSException& exception);

    // The marker file: ".<bundle id>_zazer_crash" in the caches folder.
    static std::string markerPath();
    // What a marker tells: the application version, the crash time (seconds since 1970), the
    // crashed session (empty for a signal: its journal names it) and the error context.
    struct Marker {
        std::string version;
        double time = 0;
        std::string sessionId;
        std::string context;
    };
    // The marker of the last run, removing the file; nullopt when there is none.
    static std::optional<Marker> takeMarker();
    // Turns what the last run left, when it died, into records of the cache file: its session's
    // journal, and the marker as an error record of the crashed session and the crash time; notes
    // the run's version in "ZAAppVersion" for the next session start.
    static void recordMarkerOfLastRun();

    // The exception path (the uncaught-exception slot): marker, handlers off, session end.
    void handleException(const NSException& exception);
};
