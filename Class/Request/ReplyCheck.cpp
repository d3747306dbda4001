#include "Class/Request/ReplyCheck.h"

ReplyOutcome checkPostingReply(const Value& reply) {
    ReplyOutcome out;
    const ValueDictionary* d = reply.asDictionary();
    if (!d) return out;
    if (const Value* error = d->get("error"); error && !error->isNull()) return out;
    const Value* result = d->get("result");
    if (!result || result->isNull()) return out;
    if (result->isBool() && !result->boolValue()) return out;
    if (result->isString()) {
        out.refusal = result->stringValue();
        return out;
    }
    out.success = true;
    return out;
}

ReplyOutcome checkAccountReply(const Value& reply) {
    ReplyOutcome out = checkPostingReply(reply);
    if (!out.success) return out;
    const ValueDictionary* result = reply["result"].asDictionary();
    if (!result || result->size() <= 3) out.success = false;
    return out;
}
