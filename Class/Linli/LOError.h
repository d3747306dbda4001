#pragma once
// The Linli client's errors and results.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

inline const std::string kLinliOpenPlatformErrorDomain = "Linli Open-platform";
inline const std::string kLinliErrDomain = "linliErrDomain";

class LOError : public NSError {
public:
    LOError(std::string domain, long code, Value userInfo) : NSError(std::move(domain), code, std::move(userInfo)) {}
    // An OAuth reply: "error" -> "error_code" (its integer value is the code), "error_description"
    // -> "error_msg", "error_url" -> "error_url".
    static std::shared_ptr<LOError> errorWithOAuthResult(const Value& result);
    // A REST error dictionary (or the one under "error_response"): code from "error_code".
    static std::shared_ptr<LOError> errorWithRestInfo(const Value& info);
    static std::shared_ptr<LOError> errorWithNSError(const std::shared_ptr<NSError>& error);
    static std::shared_ptr<LOError> errorWithCode(long code, std::optional<std::string> message);
    // "error_msg" (or "未知错误") in the client's own domain; the platform's text otherwise.
    std::string localizedDescription() const;
    // The "value" of the first "request_args" entry whose "key" is "method".
    std::optional<std::string> methodForRestApi() const;
};

class LORequestParam;

class LOResponse : public NSObject {
public:
    static std::shared_ptr<LOResponse> responseWithRootObject(Value root);
    static std::shared_ptr<LOResponse> responseWithError(std::shared_ptr<LOError> error);
    Value rootObject;                        // null when none
    std::shared_ptr<LOError> error;
    std::shared_ptr<LORequestParam> param;
};
