#pragma once
// How the portal's replies to posting calls are judged. The posts (comments, microblog posts,
// feedback, the push setting) and the account calls (login, registration, password change)
// share the first test: a reply fails with a non-null "error" or without a "result" that is
// neither null nor false. A post's text "result" is the service's word of thanks; an account
// call's text "result" is its refusal.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

struct ReplyOutcome {
    bool success = false;
    // What the server said about a failure: for a post the "error" text (or its "message"), for
    // an account call its text "result"; nullopt when it said nothing.
    std::optional<std::string> refusal;
};

// A post: any "result" that is neither null nor false, text included, and no error.
ReplyOutcome checkPostingReply(const Value& reply);
// An account call: the post's test, and the "result" must be a dictionary of more than 3
// entries; a text "result" is the refusal shown to the reader.
ReplyOutcome checkAccountReply(const Value& reply);
