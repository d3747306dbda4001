#pragma once
// What of a call may reach the log: values under secret-bearing names and the user information
// of URLs are replaced. Every log line that shows call parameters or request addresses goes
// through these.
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The text that stands in for a hidden value.
inline constexpr std::string_view kRedactedText = "******";

// Whether a parameter name carries a secret: ignoring case, "_" and "-", it contains password,
// passwd, pwd, token, secret, checkcode, verifycode or authcode ("deviceToken", "access_token",
// "client_secret", "newPwd", "verify_code").
bool isSecretName(std::string_view name);

// The value with every dictionary entry under a secret name replaced, at any depth.
Value redactedForLog(const Value& value);

// The address without the user information of its authority ("user:password@"), and with the
// values of query parameters under secret names replaced. Works on any text, URL or not.
std::string redactedURLForLog(std::string_view address);
