#include "Class/Utility/DisplayText.h"

#include <algorithm>

#include "platform/foundation/NSString.h"

std::string displayBody(const std::optional<std::string>& text) {
    std::string out = text.value_or("");
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

std::string displaySummary(const std::optional<std::string>& text) {
    std::string out = displayBody(text);
    out.erase(0, std::min(out.size(), out.find_first_not_of('\n')));
    return out;
}

std::string articleSummary(const std::optional<std::string>& text) {
    std::string out = displayBody(text);
    return hasPrefix(out, "\n") ? substringFromIndexClamped(out, 2) : out;
}
