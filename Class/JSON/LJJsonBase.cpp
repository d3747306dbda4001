/*
 * Records errors for the JSON parser and writer and renders them for logs. addErrorWithCode links
 * each new error to the trace's current last error and only then calls the observer.
 * clearErrorTrace drops the trace and calls the observer only if there was one. describeErrorTrace
 * prints the trace as a parenthesised, comma-separated list with one line per error.
 */
#include "Class/JSON/LJJsonBase.h"

#include "platform/foundation/NSString.h"

void LJJsonBase::addErrorWithCode(long code, const std::string& description) {
    Value userInfo = Value::dictionary({{NSLocalizedDescriptionKey, Value(description)}});
    // The previous last error is read before the push; read after it, the new error would be
    // chained to itself.
    if (errorTrace_ && !errorTrace_->empty()) userInfo.set(NSUnderlyingErrorKey, Value(errorTrace_->back()));
    if (!errorTrace_) errorTrace_.emplace();
    errorTrace_->push_back(NSError::errorWithDomain(LJJsonErrorDomain, code, std::move(userInfo)));
    if (errorTraceObserver_) errorTraceObserver_(*this);
}

void LJJsonBase::clearErrorTrace() {
    bool had = errorTrace_.has_value();
    errorTrace_.reset();
    // Clearing a trace that was already nullopt changes nothing, so the observer is not called.
    if (had && errorTraceObserver_) errorTraceObserver_(*this);
}

namespace {
constexpr std::size_t kLoggedErrors = 10;        // a longer trace keeps its first errors and its last
constexpr std::size_t kLoggedDescription = 200;  // characters of one error's message

// One error on one line: its domain, code and message, without the errors chained beneath it.
std::string errorLine(const NSError& error) {
    std::string message = error.localizedDescription();
    if (message.size() > kLoggedDescription) message = truncateToLength(message, kLoggedDescription) + "...";
    return "    Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" + message + "\"";
}
}  // namespace

std::string describeErrorTrace(const std::optional<LJJsonBase::ErrorTrace>& trace) {
    if (!trace) return "(null)";
    const std::size_t count = trace->size();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        // With 15 errors, entries 0 to 8 are printed, then "... 5 more errors", and i jumps to 14,
        // so only the last error follows.
        if (count > kLoggedErrors && i == kLoggedErrors - 1) {
            lines.push_back("    ... " + std::to_string(count - kLoggedErrors) + " more errors");
            i = count - 1;
        }
        lines.push_back(errorLine(*(*trace)[i]));
    }
    std::string out = "(\n";
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    return out + ")";
}
