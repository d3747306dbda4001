/*
 * Cleans content texts for display, without touching the record: the body loses its carriage
 * returns, and a summary also loses the blank characters it starts with.
 */
#include "Class/Utility/DisplayText.h"

#include <algorithm>
#include <string_view>

std::string displayBody(const std::optional<std::string>& text) {
    // A missing text gives "".
    std::string out = text.value_or("");
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

std::string displaySummary(const std::optional<std::string>& text) {
    std::string out = displayBody(text);
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";   // U+3000
    std::size_t start = 0;
    while (start < out.size()) {
        char c = out[start];
        if (c == '\n' || c == ' ' || c == '\t') ++start;
        else if (std::string_view(out).substr(start, kIdeographicSpace.size()) == kIdeographicSpace) start += kIdeographicSpace.size();
        else break;
    }
    out.erase(0, start);
    return out;
}
