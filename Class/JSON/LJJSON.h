#pragma once
// The codec's facade: one parser and one writer with shared settings, and the error-pointer forms.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Class/JSON/LJJsonBase.h"
#include "Class/JSON/LJJsonParser.h"
#include "Class/JSON/LJJsonWriter.h"
#include "Class/JSON/NSObject_LJJSON.h"
#include "Class/JSON/NSString_LJJSON.h"

class LJJSON : public LJJsonBase {
public:
    LJJSON();

    const std::shared_ptr<LJJsonWriter>& jsonWriter() const { return jsonWriter_; }
    const std::shared_ptr<LJJsonParser>& jsonParser() const { return jsonParser_; }

    // On failure these keep a copy of the used writer's or parser's trace as their own.
    std::optional<std::string> stringWithObject(const Value& value);
    std::optional<Value> objectWithString(std::optional<std::string_view> text);

    // allowScalar selects the fragment form; on failure the last error of the trace is stored
    // through `error` when one is given.
    std::optional<std::string> stringWithObject(const Value& value, bool allowScalar,
                                                std::shared_ptr<NSError>* error);
    std::optional<Value> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                          std::shared_ptr<NSError>* error);
    std::optional<std::string> stringWithFragment(const Value& value, std::shared_ptr<NSError>* error);
    std::optional<std::string> stringWithObject(const Value& value, std::shared_ptr<NSError>* error);
    std::optional<Value> fragmentWithString(std::optional<std::string_view> text, std::shared_ptr<NSError>* error);
    std::optional<Value> objectWithString(std::optional<std::string_view> text, std::shared_ptr<NSError>* error);

    unsigned maxDepth() const { return jsonParser_->maxDepth(); }
    void setMaxDepth(unsigned value);   // both parser and writer
    bool humanReadable() const { return jsonWriter_->humanReadable(); }
    void setHumanReadable(bool v) { jsonWriter_->setHumanReadable(v); }
    bool sortKeys() const { return jsonWriter_->sortKeys(); }
    void setSortKeys(bool v) { jsonWriter_->setSortKeys(v); }

private:
    void keepTrace(const LJJsonBase& from);
    std::shared_ptr<LJJsonWriter> jsonWriter_;
    std::shared_ptr<LJJsonParser> jsonParser_;
};
