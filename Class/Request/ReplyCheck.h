#pragma once
// The one success test of the portal's posting calls (account calls, posts, feedback, the push
// setting). A reply succeeds when its "error" is absent or null and its "result" is present and
// neither null nor false. A text "result" is a refusal whose text is shown to the reader.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

struct ReplyOutcome {
    bool success = false;
    // The server's own refusal text (a text "result"); nullopt for other failures.
    std::optional<std::string> refusal;
};

ReplyOutcome checkPostingReply(const Value& reply);
// The success test alone, where a text "result" also counts as a success (the comment and
// microblog services answer a text when they accept a post).
bool replyHasResult(const Value& reply);
// The server's own words about a failed reply: the "error" text (or its "message"), or a text
// "result"; "" when it sends none.
std::string replyFailureText(const Value& reply);
// The success test, and a success "result" must be a dictionary of more than 3 entries (the
// account calls: login, registration, password change).
ReplyOutcome checkAccountReply(const Value& reply);
