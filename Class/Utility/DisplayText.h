#pragma once
// Texts of a content record as a screen shows them. The record itself is never changed.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The text without carriage returns and without the line breaks it starts with.
std::string displaySummary(const std::optional<std::string>& text);
// The text without carriage returns.
std::string displayBody(const std::optional<std::string>& text);

// A posting reply counts as a success when it carries a "result" that is neither null nor false
// and no "error".
bool replySucceeded(const Value& reply);
// The server's own words about a failed reply: the "error" text (or its "message"), or a text
// "result"; "" when it sends none.
std::string replyFailureText(const Value& reply);
