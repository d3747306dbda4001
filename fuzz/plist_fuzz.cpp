// Property lists: bytes that read as either form write to both forms, and each reads back equal.
// The XML form cannot hold the control characters XML 1.0 refuses, so its writer may decline texts
// (binary lists can carry them); the binary writer takes whatever was read.
#include "platform/foundation/PropertyList.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

namespace {
// Equal, with dates to the whole second when the list went through the XML form (its dates are
// written to the second), and NaN reals alike.
bool sameList(const Value& a, const Value& b, bool seconds) {
    // A real or date that is not a number reads back as one (and equals nothing, itself included).
    auto nan = [](const Value& v) {
        return v.isDate() ? std::isnan(*v.asDate()) : v.isNumber() && std::isnan(v.doubleValue());
    };
    if (nan(a) && nan(b) && a.isDate() == b.isDate()) return true;
    if (seconds && a.isDate() && b.isDate()) return std::fabs(*a.asDate() - *b.asDate()) < 1.0;
    if (a.isArray() && b.isArray()) {
        if (a.count() != b.count()) return false;
        for (std::size_t i = 0; i < a.count(); ++i)
            if (!sameList(a[i], b[i], seconds)) return false;
        return true;
    }
    if (a.isDictionary() && b.isDictionary()) {
        if (a.count() != b.count()) return false;
        for (const auto& [key, item] : *a.asDictionary()) {
            const Value* other = b.asDictionary()->get(key);
            if (!other || !sameList(item, *other, seconds)) return false;
        }
        return true;
    }
    return a == b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, data + size);
    auto value = NSPropertyListSerialization::propertyListWithData(bytes);
    if (!value) return 0;
    for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        std::string error;
        auto written = NSPropertyListSerialization::dataWithPropertyList(*value, format, &error);
        if (!written && format == NSPropertyListXMLFormat_v1_0 && error.find("control characters") != std::string::npos)
            continue;
        FUZZ_CHECK(written.has_value(), error + "\n" + value->description());
        auto again = NSPropertyListSerialization::propertyListWithData(*written, &error);
        FUZZ_CHECK(again.has_value(), error + "\n" + std::string(written->begin(), written->end()));
        FUZZ_CHECK(sameList(*again, *value, format == NSPropertyListXMLFormat_v1_0), again->description() + "\n---\n" + value->description());
    }
    return 0;
}
