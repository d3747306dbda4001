/*
 * Builds LOError values from the shapes an error can arrive in: an OAuth reply, a REST error
 * dictionary, an existing NSError, or a bare code with an optional message. All but the NSError
 * path use kLinliOpenPlatformErrorDomain and keep the details in userInfo under keys such as
 * "error_code" and "error_msg". localizedDescription and methodForRestApi read those keys back
 * later. LOResponse carries either a decoded root object or an error for one request.
 */
#include "Class/Linli/LOError.h"

#include <cstdlib>

namespace {
// Reads an error code that may arrive as text or as a number. Text is parsed with atol, so "42"
// gives 42 and "abc" gives 0. Any other kind of value also gives 0.
long integerValue(const Value& v) {
    if (v.isString()) return std::atol(v.asString()->c_str());
    return v.isNumber() ? long(v.longLongValue()) : 0;
}
}  // namespace

std::shared_ptr<LOError> LOError::errorWithOAuthResult(const Value& result) {
    ValueDictionary info;
    if (!result["error"].isNull()) info.set("error_code", result["error"]);
    if (!result["error_description"].isNull()) info.set("error_msg", result["error_description"]);
    if (!result["error_url"].isNull()) info.set("error_url", result["error_url"]);
    return std::make_shared<LOError>(kLinliOpenPlatformErrorDomain, integerValue(result["error"]), Value(std::move(info)));
}

std::shared_ptr<LOError> LOError::errorWithRestInfo(const Value& info) {
    // A REST reply may nest its error under "error_response". When that key holds a dictionary it
    // is used; otherwise the reply itself is taken as the error dictionary. The chosen dictionary
    // becomes userInfo whole.
    const Value& d = info["error_response"].isDictionary() ? info["error_response"] : info;
    return std::make_shared<LOError>(kLinliOpenPlatformErrorDomain, integerValue(d["error_code"]), d);
}

std::shared_ptr<LOError> LOError::errorWithNSError(const std::shared_ptr<NSError>& error) {
    // A null error maps to a null result, so an absent failure passes straight through.
    if (!error) return nullptr;
    return std::make_shared<LOError>(error->domain(), error->code(), error->userInfo());
}

std::shared_ptr<LOError> LOError::errorWithCode(long code, std::optional<std::string> message) {
    ValueDictionary info;
    // The code goes into userInfo as text as well as becoming the numeric error code.
    info.set("error_code", std::to_string(code));
    if (message) info.set("error_msg", *message);
    return std::make_shared<LOError>(kLinliOpenPlatformErrorDomain, code, Value(std::move(info)));
}

std::string LOError::localizedDescription() const {
    if (domain() == kLinliOpenPlatformErrorDomain) {
        const Value& msg = userInfo()["error_msg"];
        return msg.isString() ? *msg.asString() : std::string("未知错误");
    }
    return NSError::localizedDescription();
}

std::optional<std::string> LOError::methodForRestApi() const {
    // A missing or non-array "request_args" is read as an empty array, so the result is nullopt.
    for (const auto& arg : userInfo()["request_args"].isArray() ? *userInfo()["request_args"].asArray() : ValueArray{})
        if (arg["key"].stringValue() == "method") return arg["value"].stringValue();
    return std::nullopt;
}

std::shared_ptr<LOResponse> LOResponse::responseWithRootObject(Value root) {
    auto r = std::make_shared<LOResponse>();
    r->rootObject = std::move(root);
    return r;
}

std::shared_ptr<LOResponse> LOResponse::responseWithError(std::shared_ptr<LOError> error) {
    auto r = std::make_shared<LOResponse>();
    r->error = std::move(error);
    return r;
}
