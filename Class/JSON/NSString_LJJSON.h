#pragma once
// Everyday entry points for parsing: a fresh parser per call.
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

// The array or object of a JSON text; nullopt (and a log line with the error trace) on failure.
std::optional<Value> JSONValue(std::string_view text);
// Any single JSON value of the text; nullopt (and a log line) on failure.
std::optional<Value> JSONFragmentValue(std::string_view text);
