#pragma once
// Texts of a content record as a screen shows them. The record itself is never changed.
#include <optional>
#include <string>

// The text without carriage returns and without the line breaks it starts with.
std::string displaySummary(const std::optional<std::string>& text);
// The article's summary: the text without carriage returns and, when it then starts with a line
// feed, without its first two characters (the feed and the first of the indent that follows it).
std::string articleSummary(const std::optional<std::string>& text);
// The text without carriage returns.
std::string displayBody(const std::optional<std::string>& text);

