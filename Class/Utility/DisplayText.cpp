#include "Class/Utility/DisplayText.h"

#include <algorithm>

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

bool replySucceeded(const Value& reply) {
    if (!reply.isDictionary()) return false;
    if (!reply["error"].isNull()) return false;
    const Value& result = reply["result"];
    if (result.isNull()) return false;
    if (result.isBool() && !result.boolValue()) return false;
    return true;
}

std::string replyFailureText(const Value& reply) {
    if (!reply.isDictionary()) return "";
    const Value& error = reply["error"];
    if (error.isString()) return error.stringValue();
    if (error.isDictionary() && error["message"].isString()) return error["message"].stringValue();
    if (reply["result"].isString()) return reply["result"].stringValue();
    return "";
}
