#include "Class/JSON/LJJsonBase.h"

void LJJsonBase::addErrorWithCode(long code, const std::string& description) {
    Value userInfo = Value::dictionary({{NSLocalizedDescriptionKey, Value(description)}});
    if (errorTrace_ && !errorTrace_->empty()) userInfo.set(NSUnderlyingErrorKey, Value(errorTrace_->back()));
    if (!errorTrace_) errorTrace_.emplace();
    errorTrace_->push_back(NSError::errorWithDomain(LJJsonErrorDomain, code, std::move(userInfo)));
    if (errorTraceObserver_) errorTraceObserver_(*this);
}

void LJJsonBase::clearErrorTrace() {
    bool had = errorTrace_.has_value();
    errorTrace_.reset();
    if (had && errorTraceObserver_) errorTraceObserver_(*this);
}

std::string describeErrorTrace(const std::optional<LJJsonBase::ErrorTrace>& trace) {
    if (!trace) return "(null)";
    std::string out = "(\n";
    for (std::size_t i = 0; i < trace->size(); ++i) {
        out += "    " + (*trace)[i]->description();
        out += i + 1 < trace->size() ? ",\n" : "\n";
    }
    return out + ")";
}
