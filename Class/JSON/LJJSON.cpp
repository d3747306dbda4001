/*
 * Wraps one writer and one parser behind a single object, and adds free functions for one-off
 * conversions. The constructor creates both and sets a depth limit of 512 on all three through
 * setMaxDepth. The short methods clear the facade's own trace and, on failure, copy the failing
 * component's trace into it. The error-pointer methods leave the facade's trace alone and hand
 * back only the last error. The free functions each use a fresh writer or parser and log its trace
 * on failure.
 */
#include "Class/JSON/LJJSON.h"

#include "platform/foundation/NSLog.h"

LJJSON::LJJSON() : jsonWriter_(std::make_shared<LJJsonWriter>()), jsonParser_(std::make_shared<LJJsonParser>()) {
    // Going through setMaxDepth keeps the facade, the writer and the parser at the same limit.
    setMaxDepth(512);
}

void LJJSON::setMaxDepth(unsigned value) {
    LJJsonBase::setMaxDepth(value);
    jsonWriter_->setMaxDepth(value);
    jsonParser_->setMaxDepth(value);
}

// Replaces the facade's trace with a copy of each error from the component, in order, keeping each
// error's code and description.
void LJJSON::keepTrace(const LJJsonBase& from) {
    clearErrorTrace();
    if (!from.errorTrace()) return;
    for (const auto& e : *from.errorTrace()) addErrorWithCode(e->code(), e->localizedDescription());
}

std::optional<std::string> LJJSON::stringWithObject(const Value& value) {
    clearErrorTrace();
    auto out = jsonWriter_->stringWithObject(value);
    // On success the trace stays empty, since it was cleared above.
    if (!out) keepTrace(*jsonWriter_);
    return out;
}

std::optional<Value> LJJSON::objectWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    auto out = jsonParser_->objectWithString(text);
    if (!out) keepTrace(*jsonParser_);
    return out;
}

namespace {
void storeLastError(const LJJsonBase& from, std::shared_ptr<NSError>* error) {
    // Only the last error is handed back. An absent or empty trace leaves *error as it was.
    if (error && from.errorTrace() && !from.errorTrace()->empty()) *error = from.errorTrace()->back();
}
}  // namespace

std::optional<std::string> LJJSON::stringWithObject(const Value& value, bool allowScalar,
                                                    std::shared_ptr<NSError>* error) {
    // allowScalar picks the fragment method over the object method.
    auto out = allowScalar ? jsonWriter_->stringWithFragment(value) : jsonWriter_->stringWithObject(value);
    if (!out) storeLastError(*jsonWriter_, error);
    return out;
}

std::optional<Value> LJJSON::objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                              std::shared_ptr<NSError>* error) {
    auto out = allowScalar ? jsonParser_->fragmentWithString(text) : jsonParser_->objectWithString(text);
    if (!out) storeLastError(*jsonParser_, error);
    return out;
}

std::optional<std::string> LJJSON::stringWithFragment(const Value& value, std::shared_ptr<NSError>* error) {
    // Each of these four forms fixes allowScalar and forwards to the matching method above.
    return stringWithObject(value, true, error);
}
std::optional<std::string> LJJSON::stringWithObject(const Value& value, std::shared_ptr<NSError>* error) {
    return stringWithObject(value, false, error);
}
std::optional<Value> LJJSON::fragmentWithString(std::optional<std::string_view> text, std::shared_ptr<NSError>* error) {
    return objectWithString(text, true, error);
}
std::optional<Value> LJJSON::objectWithString(std::optional<std::string_view> text, std::shared_ptr<NSError>* error) {
    return objectWithString(text, false, error);
}

// ---- the categories

std::optional<std::string> JSONRepresentation(const Value& value) {
    // A fresh writer has its default settings, not any facade's depth or formatting; the same
    // holds for the parsers below.
    LJJsonWriter writer;
    auto out = writer.stringWithObject(value);
    if (!out) NSLog("-JSONRepresentation failed. Error trace is: %@", describeErrorTrace(writer.errorTrace()));
    return out;
}

std::optional<std::string> JSONFragment(const Value& value) {
    LJJsonWriter writer;
    auto out = writer.stringWithFragment(value);
    if (!out) NSLog("-JSONFragment failed. Error trace is: %@", describeErrorTrace(writer.errorTrace()));
    return out;
}

std::optional<Value> JSONValue(std::string_view text) {
    LJJsonParser parser;
    auto out = parser.objectWithString(text);
    if (!out) NSLog("-JSONValue failed. Error trace is: %@", describeErrorTrace(parser.errorTrace()));
    return out;
}

std::optional<Value> JSONFragmentValue(std::string_view text) {
    LJJsonParser parser;
    auto out = parser.fragmentWithString(text);
    if (!out) NSLog("-JSONFragmentValue failed. Error trace is: %@", describeErrorTrace(parser.errorTrace()));
    return out;
}
