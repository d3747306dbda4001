/*
 * Implements the value tree declared in Value.h. ValueDictionary keeps its entries in a vector in
 * insertion order, plus a hash map from each key to its position in that vector; the two are kept
 * in step by set, remove and reindex. The free functions turn text into numbers by its leading
 * number, and print reals with the fewest digits that read back. Value's conversions route through
 * longLongValue and doubleValue, with strings handed to the text helpers. Equality and description
 * walk arrays and dictionaries recursively.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/foundation/NSObject.h"

// ---------------------------------------------------------------- ValueDictionary

ValueDictionary::ValueDictionary(std::initializer_list<Entry> entries) {
    // Goes through set, so a key listed twice keeps its first position and takes the later value.
    for (auto& e : entries) set(e.first, e.second);
}
ValueDictionary::ValueDictionary(const ValueDictionary&) = default;
ValueDictionary::ValueDictionary(ValueDictionary&&) noexcept = default;
ValueDictionary& ValueDictionary::operator=(const ValueDictionary&) = default;
ValueDictionary& ValueDictionary::operator=(ValueDictionary&&) noexcept = default;
ValueDictionary::~ValueDictionary() = default;

bool ValueDictionary::contains(std::string_view key) const { return get(key) != nullptr; }

// The returned pointer points into entries_, so a later set that adds a key (the vector may
// reallocate) or any remove can leave it dangling.
const Value* ValueDictionary::get(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

Value* ValueDictionary::get(std::string_view key) {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// An existing key is overwritten in place, which keeps its position. A new key's index is its
// position at the end, taken before the append.
void ValueDictionary::set(std::string key, Value value) {
    if (auto* existing = get(key)) {
        *existing = std::move(value);
        return;
    }
    // The key is copied into the index here, before it is moved into the entry on the next line;
    // swapping the two lines would index an empty key.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

bool ValueDictionary::remove(std::string_view key) {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return false;
    // Erasing shifts every later entry down by one, so the positions stored for them go stale
    // until reindex rebuilds the whole map.
    entries_.erase(entries_.begin() + std::ptrdiff_t(it->second));
    reindex();
    return true;
}

void ValueDictionary::clear() {
    entries_.clear();
    index_.clear();
}

std::vector<std::string> ValueDictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(e.first);
    return out;
}

// Keys are unique on both sides, so equal sizes plus every key found with an equal value means the
// same key set, in any order.
bool ValueDictionary::operator==(const ValueDictionary& other) const {
    if (size() != other.size()) return false;
    for (auto& [k, v] : entries_) {
        auto* o = other.get(k);
        if (!o || !(*o == v)) return false;
    }
    return true;
}

void ValueDictionary::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

// ---------------------------------------------------------------- text to numbers

namespace {
// The same six characters that isspace accepts in the C locale.
std::size_t skipSpace(std::string_view s, std::size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' ||
                            s[i] == '\v'))
        ++i;
    return i;
}
}  // namespace

// Digits accumulate in an unsigned value. The check runs before the multiply, so once it
// overflows, the remaining digits are consumed but ignored. Results saturate:
// "99999999999999999999" gives LLONG_MAX. Text with no digits, such as "" or "-", gives 0.
long long stringLongLongValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    unsigned long long acc = 0;
    bool overflow = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        unsigned digit = unsigned(s[i] - '0');
        if (acc > (ULLONG_MAX - digit) / 10) overflow = true;
        if (!overflow) acc = acc * 10 + digit;
    }
    if (neg) {
        if (overflow || acc > static_cast<unsigned long long>(LLONG_MAX) + 1) return LLONG_MIN;
        // Magnitude 2^63 is only representable as a negative value. Negating it as a long long
        // would overflow, so "-9223372036854775808" maps to LLONG_MIN directly.
        return acc == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(acc);
    }
    if (overflow || acc > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(acc);
}

// Clamps the 64-bit result, so "3000000000" gives INT_MAX rather than a wrapped value.
int stringIntValue(std::string_view s) {
    long long v = stringLongLongValue(s);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

double stringDoubleValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    // Take the longest prefix that looks like a decimal number (no hex, no inf/nan words).
    std::size_t j = i;
    // The prefix is scanned by hand so that strtod never sees hex, "inf" or "nan" forms it would
    // otherwise accept.
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++digits;
    }
    // A lone sign or "." has no digits and gives 0.
    if (digits == 0) return 0.0;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // An exponent counts only when a digit follows it: in "1e+" the scan stops before the 'e',
        // so the value is 1.
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
            j = k;
        }
    }
    // Copied because strtod needs a NUL-terminated string and a string_view need not be one.
    std::string text(s.substr(i, j - i));
    return std::strtod(text.c_str(), nullptr);
}

bool stringBoolValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    if (c == '+' || c == '-') ++i;
    while (i < s.size() && s[i] == '0') ++i;
    // After the sign and leading zeros, the next character must be 1 to 9. So "-007" is true,
    // while "0.5" and "0" are false.
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

namespace {
// The platform prints a real as "%.<precision>g" would, with the fewest digits that read back:
// plain notation while the decimal exponent lies in [-4, precision), exponent form ("1e+20",
// "1.5e-05") outside it.
template <typename Real>
std::string formatShortest(Real r, int precision) {
    if (std::isnan(r)) return "nan";
    if (std::isinf(r)) return r < 0 ? "-inf" : "inf";
    char buf[64];
    // Scientific to_chars with no precision writes the shortest digits that round-trip, for
    // example "1.5e+03" for 1500. The code below re-lays those digits out.
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::size_t e = sci.find('e');
    int exponent = std::atoi(sci.c_str() + e + 1);
    bool negative = sci[0] == '-';
    std::string digits;
    // Collects the significant digits without the sign or the point: "1.5e+03" gives "15" with
    // exponent 3.
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= precision) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        // At least two exponent digits, as "%e" writes them ("1e+20", "5e-324").
        std::string magnitude = std::to_string(std::abs(exponent));
        if (magnitude.size() < 2) magnitude.insert(0, 1, '0');
        // 1e20 gives digits "1" and exponent 20, hence "1e+20". 1.5e-5 gives "1.5e-05".
        return out + 'e' + (exponent < 0 ? '-' : '+') + magnitude;
    }
    // 0.0001 gives exponent -4, so three zeros go after "0." before "1": "0.0001".
    if (exponent < 0) return out + "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    std::size_t whole = std::size_t(exponent) + 1;
    // For 1500, whole is 4 and the digits are "15", so two zeros are padded: "1500".
    if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
    // 12.5 has digits "125" and whole 2, so the point goes after two digits: "12.5".
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}
}  // namespace

// Precision 17 and 9 are where "%.17g" and "%.9g" switch to exponent form for double and float.
std::string formatDouble(double d) { return formatShortest(d, 17); }

std::string formatFloat(float f) { return formatShortest(f, 9); }

// ---------------------------------------------------------------- Value

Value::Value(std::shared_ptr<NSObject> o) {
    // A null object pointer leaves the value null, so an Object value always holds a non-null
    // pointer.
    if (o) v_ = ObjectBox{std::move(o)};
}

Value Value::charNumber(int c) { return number(Number{'c', false, c, double(c), {}}); }

namespace {
constexpr long long kDecimalExponentLimit = 1000000000000000;   // 1e15
}

// Trace of "-12.50e3": the mantissa digits are "1250" with 2 fraction digits, and the exponent 3
// becomes 1 after subtracting them. Stripping the trailing zero gives "125" with exponent 2, and
// the text becomes "-12500".
std::optional<Value> Value::decimal(std::string_view text) {
    // Accept: -?digits[.digits][(e|E)[+-]digits]
    std::size_t i = 0;
    std::string mantissaDigits;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    std::size_t intStart = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) mantissaDigits += text[i++];
    std::size_t intDigits = i - intStart;
    std::size_t fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            mantissaDigits += text[i++];
            ++fracDigits;
        }
    }
    // Text such as "", "-" or "." has no mantissa digits and is rejected.
    if (intDigits + fracDigits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) eneg = text[i++] == '-';
        std::size_t estart = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // Saturates: every exponent past the limit means the same unreachable magnitude.
            if (exponent < kDecimalExponentLimit)
                exponent = std::min(kDecimalExponentLimit, exponent * 10 + (text[i] - '0'));
            ++i;
        }
        // An 'e' with no digits after it, as in "1e" or "1e+", is rejected.
        if (i == estart) return std::nullopt;
        if (eneg) exponent = -exponent;
    }
    // The whole text must be consumed, so surrounding spaces or trailing letters make it invalid.
    if (i != text.size()) return std::nullopt;

    // Canonical form: strip leading zeros of the mantissa and trailing zeros into the exponent.
    exponent -= static_cast<long long>(fracDigits);
    std::size_t first = mantissaDigits.find_first_not_of('0');
    Number n;
    n.decimal = true;
    n.typeCode = 'd';
    // A mantissa of only zeros becomes "0" whatever its sign or exponent, so "-0.00" and "0e99"
    // both give "0".
    if (first == std::string::npos) {
        n.decimalText = "0";
        n.d = 0;
        return number(std::move(n));
    }
    mantissaDigits.erase(0, first);
    while (mantissaDigits.size() > 1 && mantissaDigits.back() == '0') {
        mantissaDigits.pop_back();
        ++exponent;
    }
    std::string out = neg ? "-" : "";
    long long len = static_cast<long long>(mantissaDigits.size());
    // Integers with at most 38 digits are written out in full, zeros included.
    if (exponent >= 0 && len + exponent <= 38) {
        out += mantissaDigits + std::string(std::size_t(exponent), '0');
    } else if (exponent < 0 && -exponent < len) {
        out += mantissaDigits.substr(0, std::size_t(len + exponent)) + "." +
               mantissaDigits.substr(std::size_t(len + exponent));
    } else if (exponent < 0 && -exponent - len <= 38) {
        out += "0." + std::string(std::size_t(-exponent - len), '0') + mantissaDigits;
    } else {
        // Very large or very small: keep scientific notation.
        out += mantissaDigits.substr(0, 1);
        if (len > 1) out += "." + mantissaDigits.substr(1);
        // Kept within the limit the reader accepts exactly, so the text reads back to itself.
        long long shown = std::clamp(exponent + len - 1, -kDecimalExponentLimit / 10, kDecimalExponentLimit / 10);
        out += "e" + std::to_string(shown);
    }
    n.decimalText = out;
    // The double can overflow to infinity or underflow to 0 for extreme exponents. The decimal
    // text stays exact, and equality uses the text.
    n.d = std::strtod(out.c_str(), nullptr);
    // Integer part for integer conversions (clamped).
    n.i = std::isfinite(n.d) && std::fabs(n.d) < 9.2e18 ? static_cast<std::int64_t>(n.d)
                                                         : (n.d < 0 ? INT64_MIN : INT64_MAX);
    return number(std::move(n));
}

Value::Type Value::type() const {
    // The cases follow the order of the alternatives in v_, so reordering the variant requires
    // changing this switch.
    switch (v_.index()) {
        case 0: return Type::Null;
        case 1: return Type::Bool;
        case 2: return Type::Number;
        case 3: return Type::String;
        case 4: return Type::Data;
        case 5: return Type::Date;
        case 6: return Type::Array;
        case 7: return Type::Dictionary;
        default: return Type::Object;
    }
}

bool Value::isDecimal() const {
    auto* n = asNumber();
    return n && n->decimal;
}

char Value::typeCode() const {
    if (isBool()) return 'c';
    if (auto* n = asNumber()) return n->typeCode;
    return 0;
}

const Bytes* Value::asData() const {
    auto* d = std::get_if<DataBox>(&v_);
    return d ? &d->bytes : nullptr;
}

std::optional<double> Value::asDate() const {
    if (auto* d = std::get_if<DateBox>(&v_)) return d->t;
    return std::nullopt;
}

std::shared_ptr<NSObject> Value::asObject() const {
    auto* o = std::get_if<ObjectBox>(&v_);
    return o ? o->o : nullptr;
}

namespace {
bool isIntegerCode(char c) { return c == 'c' || c == 'i' || c == 'l' || c == 'q' || c == 'Q' || c == 's'; }

// NaN gives 0, and values at or beyond ±2^63 saturate, because casting them would be undefined.
long long clampToLongLong(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return LLONG_MAX;
    if (d <= -9.2233720368547758e18) return LLONG_MIN;
    return static_cast<long long>(d);
}
}  // namespace

// Decimals and reals truncate toward zero, so "12.5" as a decimal gives 12. Dates and data give 0
// here, although doubleValue returns a date's seconds.
long long Value::longLongValue() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto* n = asNumber()) {
        if (n->decimal) return clampToLongLong(n->d);
        if (isIntegerCode(n->typeCode)) return n->i;
        return clampToLongLong(n->d);
    }
    if (auto* s = asString()) return stringLongLongValue(*s);
    return 0;
}

unsigned long long Value::unsignedLongLongValue() const {
    // A 'Q' number holds the unsigned bit pattern, so reading it back as unsigned restores values
    // above LLONG_MAX.
    if (auto* n = asNumber(); n && n->typeCode == 'Q' && !n->decimal) return static_cast<unsigned long long>(n->i);
    return static_cast<unsigned long long>(longLongValue());
}

int Value::intValue() const {
    if (auto* s = asString()) return stringIntValue(*s);
    // NSNumber intValue truncates to 32 bits like a C cast.
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(longLongValue())));
}

double Value::doubleValue() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
    if (auto* n = asNumber()) {
        if (!n->decimal && isIntegerCode(n->typeCode))
            return n->typeCode == 'Q' ? double(static_cast<std::uint64_t>(n->i)) : double(n->i);
        return n->d;
    }
    if (auto* s = asString()) return stringDoubleValue(*s);
    if (auto t = asDate()) return *t;
    return 0.0;
}

bool Value::boolValue() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    if (auto* n = asNumber()) {
        // Reals and decimals test the double, so 0.5 is YES even though its integer value is 0.
        if (!n->decimal && isIntegerCode(n->typeCode)) return n->i != 0;
        return n->d != 0.0;
    }
    if (auto* s = asString()) return stringBoolValue(*s);
    return false;
}

std::string Value::stringValue() const {
    if (auto* s = asString()) return *s;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? "1" : "0";
    if (auto* n = asNumber()) {
        if (n->decimal) return n->decimalText;
        if (isIntegerCode(n->typeCode))
            return n->typeCode == 'Q' ? std::to_string(static_cast<std::uint64_t>(n->i)) : std::to_string(n->i);
        // A float is printed at float precision, so 3.14f gives "3.14" instead of the digits of
        // its widened double.
        if (n->typeCode == 'f') return formatFloat(float(n->d));
        return formatDouble(n->d);
    }
    return "";
}

const Value& Value::null() {
    // Every failed lookup returns a reference to this one object.
    static const Value* kNull = new Value;   // never destroyed: any thread may read it while the process exits
    return *kNull;
}

// The returned reference points into this tree and stays valid only while the containing
// collection is unchanged.
const Value& Value::operator[](std::string_view key) const {
    if (auto* d = asDictionary())
        if (auto* v = d->get(key)) return *v;
    return null();
}

const Value& Value::operator[](std::size_t index) const {
    if (auto* a = asArray(); a && index < a->size()) return (*a)[index];
    return null();
}

std::size_t Value::count() const {
    if (auto* a = asArray()) return a->size();
    if (auto* d = asDictionary()) return d->size();
    if (auto* b = asData()) return b->size();
    return 0;
}

// On a value that is neither null nor a dictionary, set does nothing.
void Value::set(std::string key, Value value) {
    if (isNull()) v_ = ValueDictionary{};
    if (auto* d = asDictionary()) d->set(std::move(key), std::move(value));
}

// On a value that is neither null nor an array, append does nothing.
void Value::append(Value value) {
    if (isNull()) v_ = ValueArray{};
    if (auto* a = asArray()) a->push_back(std::move(value));
}

bool Value::operator==(const Value& other) const {
    // BOOLs count as numbers but have no Number, so they are treated as integers: YES equals the
    // integer 1.
    if (isNumber() && other.isNumber()) {
        auto* a = asNumber();
        auto* b = other.asNumber();
        // Decimals are canonical, so "12.50" and "1.25e1" produce the same text and compare equal.
        if (a && b && a->decimal && b->decimal) return a->decimalText == b->decimalText;
        bool aInt = !a || (!a->decimal && isIntegerCode(a->typeCode));
        bool bInt = !b || (!b->decimal && isIntegerCode(b->typeCode));
        if (aInt && bInt) return longLongValue() == other.longLongValue();
        // A decimal against an integer, or any real, compares through doubles.
        return doubleValue() == other.doubleValue();
    }
    // Beyond numbers the types must match, so the string "1" never equals the number 1.
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null: return true;
        case Type::String: return *asString() == *other.asString();
        case Type::Data: return *asData() == *other.asData();
        case Type::Date: return *asDate() == *other.asDate();
        case Type::Array: return *asArray() == *other.asArray();
        case Type::Dictionary: return *asDictionary() == *other.asDictionary();
        // Objects are equal only when both hold the same pointer.
        case Type::Object: return asObject() == other.asObject();
        default: return false;
    }
}

namespace {
// Strings in a collection's description are quoted unless they are plain words.
std::string quoteIfNeeded(const std::string& s) {
    // Plain means non-empty and made only of the listed characters, so an empty string is printed
    // as "".
    bool plain = !s.empty();
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':')) plain = false;
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        // Quotes and backslashes get a backslash, and a newline is written as the two characters
        // \n.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') { out += "\\n"; continue; }
        out += c;
    }
    return out + "\"";
}
}  // namespace

// Each level indents by four spaces: pad places the closing bracket and inner places the entries
// one level deeper. top affects only strings, which stay unquoted at the outermost level.
void Value::describe(std::string& out, int indent, bool top) const {
    std::string pad(std::size_t(indent) * 4, ' ');
    std::string inner(std::size_t(indent + 1) * 4, ' ');
    switch (type()) {
        case Type::Null: out += "<null>"; break;
        case Type::Bool:
        case Type::Number: out += stringValue(); break;
        case Type::String: out += top ? *asString() : quoteIfNeeded(*asString()); break;
        case Type::Data: {
            static const char* hex = "0123456789abcdef";
            out += '<';
            const Bytes& b = *asData();
            for (std::size_t i = 0; i < b.size(); ++i) {
                // A space goes after every fourth byte: five bytes 01 to 05 print as "<01020304
                // 05>".
                if (i && i % 4 == 0) out += ' ';
                out += hex[b[i] >> 4];
                out += hex[b[i] & 15];
            }
            out += '>';
            break;
        }
        case Type::Date: {
            char buf[64];
            // floor rounds a negative fractional date down to the earlier second, where a plain
            // cast would round toward zero. The time is always shown in UTC.
            std::time_t t = static_cast<std::time_t>(std::floor(*asDate()));
            std::tm tm{};
            gmtime_r(&t, &tm);
            std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
            out += buf;
            break;
        }
        case Type::Array: {
            out += "(\n";
            const auto& a = *asArray();
            for (std::size_t i = 0; i < a.size(); ++i) {
                out += inner;
                a[i].describe(out, indent + 1, false);
                // Every array element but the last is followed by a comma, while every dictionary
                // entry ends with ";".
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            out += pad + ")";
            break;
        }
        case Type::Dictionary: {
            out += "{\n";
            for (auto& [k, v] : *asDictionary()) {
                out += inner + quoteIfNeeded(k) + " = ";
                v.describe(out, indent + 1, false);
                out += ";\n";
            }
            out += pad + "}";
            break;
        }
        // Safe to dereference, because an Object value is only ever made from a non-null pointer.
        case Type::Object: out += asObject()->description(); break;
    }
}

std::string Value::description() const {
    std::string out;
    // top is true, so a lone string prints as its own text.
    describe(out, 0, true);
    return out;
}
