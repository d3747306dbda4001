#pragma once
// What the JSON parser and writer share: the nesting limit and the error trace.
//
// Every error is appended to the trace as an NSError of LJJsonErrorDomain; its user information
// holds the message under NSLocalizedDescriptionKey and, when the trace already held an error,
// that last error under NSUnderlyingErrorKey. The trace is therefore a chain from the first
// cause to the last symptom. A top-level parse or write starts by clearing it.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

inline const std::string LJJsonErrorDomain = "com.lanyu.json.ErrorDomain";

enum LJJsonErrorCode : long {
    LJJsonErrorUnsupported = 1,        // a value or key the writer cannot write
    LJJsonErrorNumber = 2,             // malformed number
    LJJsonErrorSyntax = 3,             // unexpected character, missing ':' or value
    LJJsonErrorFragment = 4,           // a scalar where an array or object is required
    LJJsonErrorControlCharacter = 5,   // raw control byte inside a string
    LJJsonErrorUnicode = 6,            // bad \u escape, surrogate or UTF-8 sequence
    LJJsonErrorDepth = 7,              // nested too deep
    LJJsonErrorEscape = 8,             // unknown escape letter
    LJJsonErrorTrailingComma = 9,
    LJJsonErrorGarbage = 10,           // text after the top-level value
    LJJsonErrorEndOfInput = 11,
    LJJsonErrorNilInput = 12,
};

class LJJsonBase : public NSObject {
public:
    using ErrorTrace = std::vector<std::shared_ptr<NSError>>;

    LJJsonBase() = default;

    // The errors of the last operation, first cause first; nullopt when there was none.
    const std::optional<ErrorTrace>& errorTrace() const { return errorTrace_; }
    // Current nesting while an operation runs.
    unsigned depth() const { return depth_; }
    // 512 by default; 0 turns the limit off.
    unsigned maxDepth() const { return maxDepth_.load(); }
    void setMaxDepth(unsigned value) { maxDepth_.store(value); }

    // Observers of "errorTrace": called after every change of the trace (append or clear).
    void setErrorTraceObserver(std::function<void(const LJJsonBase&)> observer) {
        errorTraceObserver_ = std::move(observer);
    }

    void addErrorWithCode(long code, const std::string& description);
    void clearErrorTrace();

protected:
    unsigned depth_ = 0;

private:
    std::optional<ErrorTrace> errorTrace_;
    std::atomic<unsigned> maxDepth_{512};
    std::function<void(const LJJsonBase&)> errorTraceObserver_;
};

// The trace as the categories log it: one line per error (domain, code and message, without the
// errors chained beneath it); a trace of more than ten errors shows its first nine, how many were
// left out, and its last.
std::string describeErrorTrace(const std::optional<LJJsonBase::ErrorTrace>& trace);
