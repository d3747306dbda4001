#pragma once
// Everyday entry points for writing: a fresh writer per call.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Compact JSON text of a dictionary or array; nullopt (and a log line with the error trace) on failure.
std::optional<std::string> JSONRepresentation(const Value& value);
// JSON text of any value; nullopt (and a log line) on failure.
std::optional<std::string> JSONFragment(const Value& value);
