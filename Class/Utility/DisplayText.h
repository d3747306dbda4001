#pragma once
// Texts of a content record as a screen shows them. The record itself is never changed.
#include <optional>
#include <string>

// A summary as the news lists and the article show it: without carriage returns, and without the
// line breaks and indent spaces (ideographic or plain) it starts with. Its first character of
// text is always kept.
std::string displaySummary(const std::optional<std::string>& text);
// The text without carriage returns.
std::string displayBody(const std::optional<std::string>& text);
