#include "Class/Request/ReplyCheck.h"

bool replyHasResult(const Value& reply) {
    const ValueDictionary* d = reply.asDictionary();
    if (!d) return false;
    if (const Value* error = d->get("error"); error && !error->isNull()) return false;
    const Value* result = d->get("result");
    if (!result || result->isNull()) return false;
    return !(result->isBool() && !result->boolValue());
}

ReplyOutcome checkPostingReply(const Value& reply) {
    ReplyOutcome out;
    if (!replyHasResult(reply)) return out;
    const Value& result = reply["result"];
    if (result.isString()) out.refusal = result.stringValue();
    else out.success = true;
    return out;
}

std::string replyFailureText(const Value& reply) {
    if (!reply.isDictionary()) return "";
    const Value& error = reply["error"];
    if (error.isString()) return error.stringValue();
    if (error.isDictionary() && error["message"].isString()) return error["message"].stringValue();
    if (reply["result"].isString()) return reply["result"].stringValue();
    return "";
}

ReplyOutcome checkAccountReply(const Value& reply) {
    ReplyOutcome out = checkPostingReply(reply);
    if (!out.success) return out;
    const ValueDictionary* result = reply["result"].asDictionary();
    if (!result || result->size() <= 3) out.success = false;
    return out;
}
