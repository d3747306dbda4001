#pragma once
// One value type for property lists, JSON, preferences and user-information dictionaries:
// null, boolean, number (keeping its type code, or an exact decimal), string, data, date,
// array, insertion-ordered dictionary, and a reference to any object (for user information
// that carries an object, such as an image view or an underlying error).
//
// Values have value semantics: copying a Value copies the whole tree.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class NSObject;
class Value;

using Bytes = std::vector<std::uint8_t>;
// Appends the text's bytes (a request body built from text and data).
inline void appendBytes(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Insertion-ordered string-keyed dictionary. Replacing a key keeps its position.
class ValueDictionary {
public:
    using Entry = std::pair<std::string, Value>;

    ValueDictionary() = default;
    ValueDictionary(std::initializer_list<Entry> entries);
    ValueDictionary(const ValueDictionary&);
    ValueDictionary(ValueDictionary&&) noexcept;
    ValueDictionary& operator=(const ValueDictionary&);
    ValueDictionary& operator=(ValueDictionary&&) noexcept;
    ~ValueDictionary();

    // Defined below Value: counting entries needs the complete entry type.
    std::size_t size() const;
    bool empty() const;
    bool contains(std::string_view key) const;
    const Value* get(std::string_view key) const;   // nullptr when absent
    Value* get(std::string_view key);
    void set(std::string key, Value value);
    bool remove(std::string_view key);               // false when absent
    void clear();
    std::vector<std::string> keys() const;

    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::vector<Entry>::iterator begin() { return entries_.begin(); }
    std::vector<Entry>::iterator end() { return entries_.end(); }

    bool operator==(const ValueDictionary& other) const;  // same keys and equal values, any order

private:
    void reindex();
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

using ValueArray = std::vector<Value>;

class Value {
public:
    enum class Type { Null, Bool, Number, String, Data, Date, Array, Dictionary, Object };

    // A number as the platform keeps it: the C type code it was made from
    // ('c' char/BOOL, 'i' int, 'l' long, 'q' long long, 'Q' unsigned long long, 'f' float, 'd' double)
    // or an exact decimal kept as its canonical text (decimal == true, typeCode 'd').
    struct Number {
        char typeCode = 'i';
        bool decimal = false;
        std::int64_t i = 0;        // integer codes (for 'Q' the bit pattern of the unsigned value)
        double d = 0;              // 'f', 'd', and the approximate value of a decimal
        std::string decimalText;   // canonical text of a decimal, e.g. "12.5", "-3", "1e+400"
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int n) : v_(Number{'i', false, n, double(n), {}}) {}
    Value(long n) : v_(Number{'l', false, n, double(n), {}}) {}
    Value(long long n) : v_(Number{'q', false, n, double(n), {}}) {}
    Value(unsigned n) : v_(Number{'q', false, std::int64_t(n), double(n), {}}) {}
    Value(unsigned long n) : v_(Number{'Q', false, std::int64_t(n), double(n), {}}) {}
    Value(unsigned long long n) : v_(Number{'Q', false, std::int64_t(n), double(n), {}}) {}
    Value(float f) : v_(Number{'f', false, 0, double(f), {}}) {}
    Value(double f) : v_(Number{'d', false, 0, f, {}}) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(ValueArray a) : v_(std::move(a)) {}
    Value(ValueDictionary d) : v_(std::move(d)) {}
    Value(std::shared_ptr<NSObject> o);
    template <class T, class = std::enable_if_t<std::is_base_of_v<NSObject, T>>>
    Value(std::shared_ptr<T> o) : Value(std::shared_ptr<NSObject>(std::move(o))) {}

    static Value number(Number n) { Value v; v.v_ = std::move(n); return v; }
    static Value charNumber(int c);                     // type code 'c' (not a BOOL)
    static Value data(Bytes bytes) { Value v; v.v_ = DataBox{std::move(bytes)}; return v; }
    static Value date(double secondsSince1970) { Value v; v.v_ = DateBox{secondsSince1970}; return v; }
    // An exact decimal from number text ("-12.50e3"); nullopt when the text is not a number.
    static std::optional<Value> decimal(std::string_view text);
    static Value array(std::initializer_list<Value> items) { return Value(ValueArray(items)); }
    static Value dictionary(std::initializer_list<ValueDictionary::Entry> entries) {
        return Value(ValueDictionary(entries));
    }

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number || type() == Type::Bool; }  // BOOLs are numbers
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }
    bool isDecimal() const;

    // Type code of a number ('c' for BOOLs); 0 for non-numbers.
    char typeCode() const;

    // Direct access; nullptr when the value is of another type.
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    std::string* asString() { return std::get_if<std::string>(&v_); }
    const ValueArray* asArray() const { return std::get_if<ValueArray>(&v_); }
    ValueArray* asArray() { return std::get_if<ValueArray>(&v_); }
    const ValueDictionary* asDictionary() const { return std::get_if<ValueDictionary>(&v_); }
    ValueDictionary* asDictionary() { return std::get_if<ValueDictionary>(&v_); }
    const Bytes* asData() const;
    std::optional<double> asDate() const;
    const Number* asNumber() const { return std::get_if<Number>(&v_); }
    std::shared_ptr<NSObject> asObject() const;
    template <class T>
    std::shared_ptr<T> asObject() const { return std::dynamic_pointer_cast<T>(asObject()); }

    // The platform's conversions (NSNumber and NSString rules): texts convert by their
    // leading number (0 when there is none); other types give 0 / NO / "".
    int intValue() const;
    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    double doubleValue() const;
    float floatValue() const { return float(doubleValue()); }
    bool boolValue() const;
    // A string's own text, a number's stringValue ("1", "2.5", "1" for YES); "" otherwise.
    std::string stringValue() const;

    // Lookups that never fail: a missing key, an index out of range or a value of another
    // type gives a null value.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return (*this)[std::size_t(index < 0 ? SIZE_MAX : index)]; }
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    // Element count of an array or a dictionary, length in bytes of data, 0 otherwise.
    std::size_t count() const;

    // Mutation helpers: set turns a null value into a dictionary, append into an array.
    void set(std::string key, Value value);
    void append(Value value);

    // Deep equality as the platform's isEqual: numbers (and BOOLs) compare by value,
    // dictionaries regardless of order, objects by identity.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // The platform's description: strings unquoted at top level, dictionaries as
    // "{\n    key = value;\n}", arrays as "(\n    a,\n    b\n)", data as "<0a0b>".
    std::string description() const;

    static const Value& null();

private:
    struct DataBox { Bytes bytes; bool operator==(const DataBox&) const = default; };
    struct DateBox { double t; };
    struct ObjectBox { std::shared_ptr<NSObject> o; };
    std::variant<std::monostate, bool, Number, std::string, DataBox, DateBox, ValueArray, ValueDictionary,
                 ObjectBox>
        v_;
    void describe(std::string& out, int indent, bool top) const;
};

inline std::size_t ValueDictionary::size() const { return entries_.size(); }
inline bool ValueDictionary::empty() const { return entries_.empty(); }

// The platform's leading-number conversions of text (NSString intValue & co):
// optional leading white space, optional sign, digits; 0 when no digits; int clamps.
int stringIntValue(std::string_view s);
long long stringLongLongValue(std::string_view s);
double stringDoubleValue(std::string_view s);
// YES for "Y"/"y"/"T"/"t" or a leading non-zero digit (after white space, sign and zeros).
bool stringBoolValue(std::string_view s);
// The platform's stringValue of a double: the fewest digits that read back, laid out as "%.17g"
// lays them out: plain up to 16 digits before the point ("100", "1500", "0.0001"), exponent form
// beyond ("1e+17", "1e-05").
std::string formatDouble(double d);
// The same for a float, laid out as "%.9g" (3.14f gives "3.14", 1e9f "1e+09").
std::string formatFloat(float f);
