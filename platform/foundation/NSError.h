#pragma once
// Errors (NSError) and exceptions (NSException) as the platform has them.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

inline const std::string& NSLocalizedDescriptionKey = *new std::string("NSLocalizedDescription");
inline const std::string& NSUnderlyingErrorKey = *new std::string("NSUnderlyingError");

class NSError : public NSObject {
public:
    static std::shared_ptr<NSError> errorWithDomain(std::string domain, long code, Value userInfo = Value());
    NSError(std::string domain, long code, Value userInfo);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const Value& userInfo() const { return userInfo_; }
    // userInfo[NSLocalizedDescriptionKey], else "The operation couldn’t be completed. (<domain> error <code>.)"
    std::string localizedDescription() const;
    std::shared_ptr<NSError> underlyingError() const;   // userInfo[NSUnderlyingErrorKey]
    std::string description() const override;           // "Error Domain=<d> Code=<c> \"<desc>\" UserInfo=..."

private:
    std::string domain_;
    long code_;
    Value userInfo_;
};

// Thrown as a C++ exception; carries the call stack captured where it was made.
class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason, Value userInfo = Value());
    [[noreturn]] static void raise(std::string name, std::string reason, Value userInfo = Value());

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const Value& userInfo() const { return userInfo_; }
    const std::vector<std::string>& callStackSymbols() const { return callStack_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    Value userInfo_;
    std::vector<std::string> callStack_;
};

inline const std::string& NSInvalidArgumentException = *new std::string("NSInvalidArgumentException");
inline const std::string& NSInternalInconsistencyException = *new std::string("NSInternalInconsistencyException");
inline const std::string& NSRangeException = *new std::string("NSRangeException");
inline const std::string& NSGenericException = *new std::string("NSGenericException");

// The one uncaught-exception handler slot. Setting a handler replaces the previous one (no
// chaining). An exception that escapes to std::terminate is handed to the handler (a C++
// exception of another type as an NSException named "std::exception" with its what()), and
// the process then aborts.
using NSUncaughtExceptionHandler = void (*)(const NSException&);
void NSSetUncaughtExceptionHandler(NSUncaughtExceptionHandler handler);
NSUncaughtExceptionHandler NSGetUncaughtExceptionHandler();
