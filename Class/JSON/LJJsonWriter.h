#pragma once
// Values -> JSON text.
#include <optional>
#include <string>

#include "Class/JSON/LJJsonBase.h"
#include "platform/foundation/Value.h"

// An object (held in a Value) that stands for a JSON value: the writer writes what
// proxyForJson() answers in its place.
class LJJsonProxy {
public:
    virtual ~LJJsonProxy() = default;
    virtual Value proxyForJson() const = 0;
};

class LJJsonWriter : public LJJsonBase {
public:
    // Only a dictionary or an array at the top (or a proxy answering one); else error 4.
    std::optional<std::string> stringWithObject(const Value& value);
    // Any value.
    std::optional<std::string> stringWithFragment(const Value& value);

    bool sortKeys() const { return sortKeys_.load(); }
    void setSortKeys(bool v) { sortKeys_.store(v); }
    bool humanReadable() const { return humanReadable_.load(); }
    void setHumanReadable(bool v) { humanReadable_.store(v); }

private:
    bool appendValue(const Value& value, std::string& out);
    bool appendArray(const ValueArray& array, std::string& out);
    bool appendDictionary(const ValueDictionary& dict, std::string& out);
    void appendString(std::string_view s, std::string& out);
    void appendIndent(std::string& out);

    unsigned proxyHops_ = 0;   // proxies being written inside one another
    std::atomic<bool> sortKeys_{false};
    std::atomic<bool> humanReadable_{false};
};
