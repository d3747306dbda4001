#pragma once
// XML property lists: dictionaries, arrays, strings, integers, reals, booleans, dates and data.
//
// A value can be written when it is made of those types only: no null values, no object
// references, texts and keys in valid UTF-8 without control characters other than tab, line
// feed and carriage return (XML cannot hold them). Numbers with an integer type code (and exact
// decimals without a fraction or exponent that fit 64 bits) are written as <integer>, other
// numbers as <real>; BOOLs as <true/> / <false/>; dates in UTC ("2026-01-31T08:00:00Z", with a
// fraction of a second when there is one); data in Base64. Dates lie in the years 1 to 9999 in
// both forms: writers refuse others and readers refuse them (and non-finite ones).
//
// Reading never follows external entities or fetches anything; malformed input fails cleanly.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Whether a value can be written as a property list; `why` (may be null) receives the reason.
bool isPropertyList(const Value& value, std::string* why = nullptr);

// The XML text of a property list; nullopt (and `error`) when the value cannot be written.
std::optional<std::string> propertyListToXML(const Value& value, std::string* error = nullptr);
// The value of an XML property list; nullopt (and `error`) for malformed or unknown content.
std::optional<Value> propertyListFromXML(std::string_view xml, std::string* error = nullptr);

enum NSPropertyListFormat {
    NSPropertyListXMLFormat_v1_0 = 100,
    NSPropertyListBinaryFormat_v1_0 = 200,
};

// Data in either form. The binary form ("bplist00", big-endian object table) holds the same
// types; its texts may hold any character (still valid UTF-8). Reading the binary form checks
// every offset, length and reference, and refuses containers that contain themselves.
class NSPropertyListSerialization {
public:
    static std::optional<Bytes> dataWithPropertyList(const Value& value,
                                                     NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0,
                                                     std::string* error = nullptr);
    // Reads either form (told apart by the binary form's header).
    static std::optional<Value> propertyListWithData(const Bytes& data, std::string* error = nullptr);
    // The same, letting the bytes go as soon as they are parsed (a large file is not held twice).
    static std::optional<Value> propertyListWithData(Bytes&& data, std::string* error = nullptr);
};

// writeToFile:atomically: of dictionaries and arrays (any property list in fact): false when the
// value cannot be written or the file cannot be made.
bool writePropertyListToFile(const Value& value, const std::string& path, bool atomically,
                             std::string* error = nullptr);
// The XML form written atomically to `path` with the given permissions, a piece at a time: what
// is held in memory meanwhile is a piece of the text, not the whole of it. False (and `error`)
// when the value cannot be written or the file cannot be made; the file is then as it was.
bool writePropertyListToFileAtomically(const Value& value, const std::string& path, unsigned mode,
                                       std::string* error = nullptr);
// propertyListWithContentsOfFile: nullopt for a missing, unreadable or malformed file.
std::optional<Value> propertyListWithContentsOfFile(const std::string& path, std::string* error = nullptr);
// dictionaryWithContentsOfFile: / arrayWithContentsOfFile: also fail when the top level is of
// another type.
std::optional<ValueDictionary> dictionaryWithContentsOfFile(const std::string& path, std::string* error = nullptr);
std::optional<ValueArray> arrayWithContentsOfFile(const std::string& path, std::string* error = nullptr);
