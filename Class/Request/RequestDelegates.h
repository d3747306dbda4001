#pragma once
// What a JSON-RPC client reports to its caller. A caller with several clients tells the replies
// apart by the client passed back.
#include <memory>

#include "platform/foundation/Value.h"

class RequestData;

// What requestFailed receives for a reply that is not a JSON dictionary.
inline constexpr const char* kNotADictionaryReply = "not a dictionary reply";

class RequestDelegates {
public:
    virtual ~RequestDelegates() = default;
    // The decoded reply, always a dictionary.
    virtual void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) = 0;
    // Transport failure or timeout: the first argument is the null value. A reply that is not a
    // JSON dictionary: kNotADictionaryReply.
    virtual void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) = 0;
};
