/*
 * Judges JSON-RPC replies. hasResult is the test shared by both kinds of call. Posts take the
 * server's text from "error"; account calls also require a large dictionary "result".
 */
#include "Class/Request/ReplyCheck.h"

namespace {

bool hasResult(const Value& reply) {
    const ValueDictionary* d = reply.asDictionary();
    if (!d) return false;
    if (const Value* error = d->get("error"); error && !error->isNull()) return false;
    const Value* result = d->get("result");
    if (!result || result->isNull()) return false;
    // Only a boolean false fails here; a number 0 or an empty text passes.
    return !(result->isBool() && !result->boolValue());
}

std::optional<std::string> errorText(const Value& reply) {
    if (!reply.isDictionary()) return std::nullopt;
    const Value& error = reply["error"];
    // The error may be a text or a dictionary with a "message"; an empty text counts as nothing
    // said.
    if (error.isString() && !error.stringValue().empty()) return error.stringValue();
    if (error.isDictionary() && error["message"].isString() && !error["message"].stringValue().empty())
        return error["message"].stringValue();
    return std::nullopt;
}

}  // namespace

ReplyOutcome checkPostingReply(const Value& reply) {
    if (hasResult(reply)) return {true, std::nullopt};
    return {false, errorText(reply)};
}

ReplyOutcome checkAccountReply(const Value& reply) {
    ReplyOutcome out;
    if (!hasResult(reply)) return out;
    const Value& result = reply["result"];
    if (result.isString()) out.refusal = result.stringValue();
    else if (const ValueDictionary* d = result.asDictionary(); d && d->size() > 3) out.success = true;
    return out;
}
