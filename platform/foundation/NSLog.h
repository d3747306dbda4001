#pragma once
// The platform log: one line per call on standard error, "<date> <process>[<pid>:<tid>] <text>".
// Tests capture the lines with setLogSink; the sink receives the text alone (no prefix).
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/NSString.h"

using LogSink = std::function<void(const std::string&)>;

// Installs a sink that receives every logged text instead of standard error; an empty sink
// restores standard error. Returns the sink that was installed before.
LogSink setLogSink(LogSink sink);

// Logs already formatted text as is (never read as a format).
void NSLogText(std::string_view text);

// Logs with the platform's format rules (see stringWithFormat): NSLog("%@ executeQuery: %@", db, sql).
template <class... Args>
void NSLog(std::string_view format, const Args&... args) {
    NSLogText(stringWithFormat(format, args...));
}
