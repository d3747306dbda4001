/*
 * Converts Value trees to and from property lists, in the XML form and the binary "bplist00" form,
 * and to and from files. Writing first runs check, which refuses what a form cannot hold. The XML
 * writer then builds text through XmlOut, either whole or handed in pieces to a sink such as an
 * atomic file writer, while BinaryWriter numbers every value as an object and encodes them ahead
 * of an offset table and trailer. Reading chooses the form from the first eight bytes: XML is
 * parsed by libxml2 into a tree that Reader walks, and binary bytes are walked by BinaryReader
 * through the offset table. Both readers and check share one depth limit and one date range, so
 * each form refuses the same deep nesting and out-of-range dates.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/NSString.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/foundation/NSFileManager.h"

namespace {

// The deepest container nesting allowed by check and by both readers; the root value is at depth
// 0.
constexpr int kMaxPlistDepth = 512;

// ---- Base64 (standard alphabet, "=" padding) ----

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the Base64 text of `in` to `out`; `atLineEnd` (may be empty) is called after each line.
void base64Append(std::string& out, const Bytes& in, const std::function<void()>& atLineEnd) {
    // Each pass takes up to three input bytes into the top 24 bits of v and emits four alphabet
    // characters, six bits at a time; a short last group writes '=' for the characters it lacks.
    // Example: the single byte 0x4D gives v = 0x4D0000, whose first two six-bit groups are 19 and
    // 16, so "TQ==".
    std::size_t i = 0, line = 0;
    while (i < in.size()) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        std::size_t n = std::min<std::size_t>(3, in.size() - i);
        if (n > 1) v |= std::uint32_t(in[i + 1]) << 8;
        if (n > 2) v |= in[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
        i += n;
        // line counts four-character groups, so 17 of them make a 68-character line; the break is
        // written only when more input follows, so the text never ends with a newline, and
        // atLineEnd then lets the caller flush what has grown.
        if (++line == 17 && i < in.size()) {  // 68 characters a line
            out.push_back('\n');
            line = 0;
            if (atLineEnd) atLineEnd();
        }
    }
}

// Decodes six bits per character into acc and emits a byte whenever eight or more bits are
// waiting, taking the top eight of them. White space anywhere is skipped, '=' only marks that
// nothing but more '=' or white space may follow, and any other character outside the alphabet
// fails the whole decode.
std::optional<Bytes> base64Decode(std::string_view in) {
    Bytes out;
    out.reserve(in.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : in) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        if (padding) return std::nullopt;  // data after the padding
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return std::nullopt;
        // Bits shifted off the top of the 32-bit word are already spent: only the lowest bits+6
        // bits are ever read, so the wrap changes no output byte.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t((acc >> bits) & 0xFF));
        }
    }
    // After the last character 0, 2 or 4 bits may remain from a final group of 4, 3 or 2
    // characters; 6 means one character stood alone, which holds no whole byte. Example: "QQ"
    // leaves 4 bits and yields one byte, while "QQQQQ" leaves 6 and fails.
    if (bits >= 6) return std::nullopt;  // a lone sixth of a byte
    return out;
}

// ---- dates ----

// The dates a property list holds: 0001-01-01T00:00:00Z up to 9999-12-31T23:59:59Z and its
// fractions, the years the XML form's four digits can write. Both forms refuse others.
constexpr double kFirstDate = -62135596800.0;   // seconds since 1970
constexpr double kEndDate = 253402300800.0;     // 10000-01-01T00:00:00Z, not included

// check, parseDate and the binary reader all test dates through here, so both forms refuse the
// same values, NaN and infinities included.
bool dateFits(double t) { return std::isfinite(t) && t >= kFirstDate && t < kEndDate; }

// Writes whole UTC seconds through gmtime_r, then the fraction in microseconds with trailing zeros
// removed, and no fraction when it rounds to zero. floor keeps the fraction non-negative before
// 1970: t = -0.25 gives whole -1, so 1969-12-31T23:59:59 followed by ".75Z".
std::string formatDate(double t) {
    double whole = std::floor(t);
    std::time_t secs = std::time_t(whole);
    std::tm tm {};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf);
    long micros = std::lround((t - whole) * 1e6);
    // A fraction within half a microsecond of the next second would round to 1000000; it is held
    // at .999999 so the whole seconds already written stay right.
    if (micros >= 1000000) micros = 999999;
    if (micros > 0) {
        std::snprintf(buf, sizeof buf, ".%06ld", micros);
        std::string frac(buf);
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    return out + "Z";
}

// Accepts exactly YYYY-MM-DDTHH:MM:SS, an optional '.' with at least one digit, and a closing 'Z'
// with nothing after it; the fields are range-checked and turned into seconds since 1970 by
// timegm, with the fraction added on. Example: "2001-01-01T00:00:00.5Z" gives 978307200.5.
std::optional<double> parseDate(std::string_view s) {
    int year, month, day, hour, minute, second, consumed = 0;
    std::string text(s);
    // consumed must reach 19, the length of the fixed part, so a field written with fewer digits,
    // as in "2001-1-01T00:00:00", leaves it at 18 and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 || consumed != 19)
        return std::nullopt;
    // Second 60 is let through; timegm carries it into the next minute.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    double frac = 0;
    std::size_t i = 19;
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j == i + 1) return std::nullopt;
        // strtod reads only the '.' and the digits collected above, so ".5" gives 0.5.
        frac = std::strtod(text.substr(i, j - i).c_str(), nullptr);
        i = j;
    }
    if (i + 1 != text.size() || text[i] != 'Z') return std::nullopt;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads tm as UTC, so no local time zone enters the result.
    double t = double(timegm(&tm)) + frac;
    if (!dateFits(t)) return std::nullopt;   // 9999-12-31T23:59:60Z
    return t;
}

// ---- checks ----

// Valid UTF-8; for XML also without the control characters XML 1.0 cannot hold.
bool textFits(std::string_view s, bool xml) {
    if (!isValidUTF8(s)) return false;
    if (!xml) return true;
    // In the XML form a character below U+0020 other than tab, line feed and carriage return, or
    // U+FFFE or U+FFFF, cannot be written, so the text is walked character by character,
    // decodeUTF8 advancing i past each.
    for (std::size_t i = 0; i < s.size();) {
        long c = decodeUTF8(s, i);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) return false;
    }
    return true;
}

// Walks the value depth first and stops at the first thing the chosen form cannot hold, leaving
// its reason in why when why is given. Numbers, booleans and data always pass; dates must pass
// dateFits; texts and dictionary keys must pass textFits, whose control-character rule applies
// only when xml is true, because the binary form keeps such characters.
bool check(const Value& v, std::string* why, int depth, bool xml = true) {
    auto no = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // A container at depth 512 is still allowed, while anything inside it, at 513, is refused.
    if (depth > kMaxPlistDepth) return no("nested too deeply");
    switch (v.type()) {
    case Value::Type::Null: return no("a null value");
    case Value::Type::Object: return no("an object reference");
    case Value::Type::String:
        return textFits(*v.asString(), xml) ? true : no("a text that is not UTF-8 or holds control characters");
    case Value::Type::Array:
        for (const Value& item : *v.asArray())
            if (!check(item, why, depth + 1, xml)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, item] : *v.asDictionary()) {
            if (!textFits(key, xml)) return no("a key that is not UTF-8 or holds control characters");
            if (!check(item, why, depth + 1, xml)) return false;
        }
        return true;
    case Value::Type::Date: return dateFits(*v.asDate()) ? true : no("a date outside the years 1 to 9999");
    default: return true;
    }
}

// ---- writing ----

void escapeInto(std::string& out, std::string_view s) {
    // Only '&', '<' and '>' are escaped; quotes need none because this text only ever goes between
    // tags, never into an attribute.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;  // kept through the parser's line-end normalisation
        default: out.push_back(c);
        }
    }
}

// Whether a number held as decimal text is a whole number within the long long range, and its
// value. Text with '.', 'e' or 'E', trailing characters or a value outside that range is not
// integral, so "12" becomes <integer>12</integer> while "12.0" and "1e3" stay reals.
bool integralDecimal(const Value::Number& n, long long* out) {
    const std::string& t = n.decimalText;
    if (t.empty() || t.find_first_of(".eE") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end) return false;
    *out = v;
    return true;
}

// These spellings are among those Reader::read accepts, so NaN and infinities survive a round
// trip; finite values go through formatDouble.
std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    return formatDouble(d);
}

// The XML text as it is made: kept whole (no sink), or handed to the sink in pieces of about
// kPiece bytes, so that a large document is never held whole.
struct XmlOut {
    // spill hands the text on once it reaches this size, so a piece may pass it by whatever was
    // appended last.
    static constexpr std::size_t kPiece = 256 * 1024;
    std::string text;
    const std::function<bool(std::string_view)>* sink = nullptr;
    bool failed = false;   // the sink refused a piece: the rest is not made

    // With a sink, passes the text on once it has reached kPiece, or whatever is left when all is
    // set; without one it keeps everything, which is how propertyListToXML gets the whole
    // document. The text is cleared after a refused piece too, so it stays bounded while the
    // writer unwinds.
    void spill(bool all = false) {
        if (!sink || (!all && text.size() < kPiece)) return;
        if (!failed && !(*sink)(text)) failed = true;
        text.clear();
    }
};

// Writes one value on its own line, indented by indent tabs, with its items one level deeper;
// xml.failed stops further values once the sink has refused a piece. Both callers of writeDocument
// test writable first, so a refused value never arrives here.
void write(XmlOut& xml, const Value& v, int indent) {
    if (xml.failed) return;
    std::string& out = xml.text;
    std::string pad(std::size_t(indent), '\t');
    out += pad;
    switch (v.type()) {
    case Value::Type::Bool: out += v.boolValue() ? "<true/>" : "<false/>"; break;
    case Value::Type::Number: {
        const Value::Number* n = v.asNumber();
        long long integral = 0;
        // A decimal number is written as an integer when its text is a whole number in the long
        // long range, and as a real otherwise; other numbers follow their type code, 'f' and 'd'
        // being reals.
        if (n->decimal) {
            if (integralDecimal(*n, &integral)) out += "<integer>" + std::to_string(integral) + "</integer>";
            else out += "<real>" + realText(n->d) + "</real>";
        } else if (n->typeCode == 'f' || n->typeCode == 'd') {
            out += "<real>" + realText(n->d) + "</real>";
        } else if (n->typeCode == 'Q') {
            // 'Q' values are kept in the signed field i; reading it back unsigned restores those
            // past 2^63, so an i of -1 is written as 18446744073709551615.
            out += "<integer>" + std::to_string(static_cast<unsigned long long>(n->i)) + "</integer>";
        } else {
            out += "<integer>" + std::to_string(n->i) + "</integer>";
        }
        break;
    }
    case Value::Type::String: {
        out += "<string>";
        std::string_view text = *v.asString();
        // Escaping goes byte by byte, so a long text is escaped in slices.
        for (std::size_t at = 0; at < text.size(); at += XmlOut::kPiece) {
            // Each slice escapes to at most five times its size ('&' to "&amp;") and spill can
            // hand it on before the next slice is added, so with a sink the escaped copy of a long
            // text is never held whole.
            escapeInto(out, text.substr(at, XmlOut::kPiece));
            xml.spill();
        }
        out += "</string>";
        break;
    }
    case Value::Type::Data:
        out += "<data>";
        // The line-end hook lets spill pass on long Base64 text between its 68-character lines.
        base64Append(out, *v.asData(), [&xml] { xml.spill(); });
        out += "</data>";
        break;
    case Value::Type::Date: out += "<date>" + formatDate(*v.asDate()) + "</date>"; break;
    case Value::Type::Array:
        // Empty containers take the self-closing form; others put each item on its own line and
        // close at the container's own indent.
        if (v.asArray()->empty()) {
            out += "<array/>";
            break;
        }
        out += "<array>\n";
        for (const Value& item : *v.asArray()) write(xml, item, indent + 1);
        out += pad + "</array>";
        break;
    case Value::Type::Dictionary:
        if (v.asDictionary()->empty()) {
            out += "<dict/>";
            break;
        }
        out += "<dict>\n";
        for (const auto& [key, item] : *v.asDictionary()) {
            out += pad + "\t<key>";
            escapeInto(out, key);
            out += "</key>\n";
            // The value is written at indent+1, level with the <key> line written just above with
            // pad plus one tab.
            write(xml, item, indent + 1);
        }
        out += pad + "</dict>";
        break;
    default: break;  // refused by check()
    }
    out += "\n";
    xml.spill();
}

// False (and `error`) when the value cannot be written as a property list.
bool writable(const Value& value, std::string* error) {
    // Runs check for the XML form and turns its reason into the message given back, such as
    // "cannot write a null value in a property list".
    std::string why;
    if (check(value, &why, 0)) return true;
    if (error) *error = "cannot write " + why + " in a property list";
    return false;
}

// The whole document of a writable value into `xml`.
void writeDocument(XmlOut& xml, const Value& value) {
    // The header and the closing tag surround the single root value, written at indent 0.
    xml.text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    write(xml, value, 0);
    xml.text += "</plist>\n";
    // spill(true) hands on the tail that never reached kPiece; without a sink it does nothing and
    // the whole document stays in xml.text.
    xml.spill(true);
}

// ---- reading ----

struct Reader {
    // Turns a parsed libxml2 tree into a Value; error keeps the first failure recorded, and
    // callers that unwind after it add nothing.
    std::string error;

    bool failWith(const std::string& text) {
        if (error.empty()) error = text;
        return false;
    }

    static std::string name(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

    // Joins the text and CDATA children of a node and skips comments and other nodes, so
    // <string>a<!--x-->b</string> reads as "ab"; white space is kept as written, and only integer,
    // real and date trim it.
    static std::string text(xmlNodePtr n) {
        std::string out;
        for (xmlNodePtr c = n->children; c; c = c->next)
            if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
                out += reinterpret_cast<const char*>(c->content);
        return out;
    }

    // Element children only; anything but white space, comments and processing instructions
    // between them makes the node malformed.
    bool elementChildren(xmlNodePtr n, std::vector<xmlNodePtr>& out) {
        // Collects the element children in order, which array, dict and the plist root all read
        // from; white-space text between them is layout and is skipped.
        for (xmlNodePtr c = n->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) out.push_back(c);
            else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                std::string_view t = c->content ? reinterpret_cast<const char*>(c->content) : "";
                if (t.find_first_not_of(" \t\r\n") != std::string_view::npos)
                    return failWith("unexpected text inside <" + name(n) + ">");
            } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
                return failWith("unexpected content inside <" + name(n) + ">");
            }
        }
        return true;
    }

    static std::string trimmed(const std::string& s) {
        std::size_t b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return "";
        std::size_t e = s.find_last_not_of(" \t\r\n");
        return s.substr(b, e - b + 1);
    }

    // Reads one element by its tag, recursing for array and dict one level deeper, and returns
    // nullopt after recording the cause on any bad content. <string> keeps its text exactly, and
    // <true/> and <false/> ignore whatever they hold.
    std::optional<Value> read(xmlNodePtr n, int depth) {
        if (depth > kMaxPlistDepth) {
            failWith("nested too deeply");
            return std::nullopt;
        }
        std::string tag = name(n);
        if (tag == "string") return Value(text(n));
        if (tag == "true") return Value(true);
        if (tag == "false") return Value(false);
        if (tag == "integer") {
            std::string t = trimmed(text(n));
            errno = 0;
            char* end = nullptr;
            // Decimal, or hexadecimal with "0x" (a leading zero does not mean octal).
            std::size_t digits = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
            // A sign is skipped before looking for the prefix. Example: "0x1F" and "-0x1F" are
            // read in base 16 as 31 and -31, while "010" is read in base 10 as 10.
            int base = (t.size() > digits + 1 && t[digits] == '0' && (t[digits + 1] == 'x' || t[digits + 1] == 'X')) ? 16 : 10;
            // Text not starting with '-' goes through strtoull, since strtoull would negate a '-'
            // text into a large unsigned value; negatives go through strtoll, whose errno reports
            // a value below the long long range.
            if (!t.empty() && t[0] != '-') {
                unsigned long long u = std::strtoull(t.c_str(), &end, base);
                if (errno == 0 && end && !*end) {
                    // Values above the long long range stay unsigned, so "18446744073709551615" is
                    // kept whole rather than refused.
                    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
                        return Value(u);
                    return Value(static_cast<long long>(u));
                }
            } else if (!t.empty()) {
                long long v = std::strtoll(t.c_str(), &end, base);
                if (errno == 0 && end && !*end) return Value(v);
            }
            failWith("bad integer \"" + t + "\"");
            return std::nullopt;
        }
        if (tag == "real") {
            std::string t = trimmed(text(n));
            // These are the spellings realText writes plus a few shorter ones; any other text must
            // be parsed whole by strtod, so "1.5x" and an empty <real/> are refused.
            if (t == "nan") return Value(std::nan(""));
            if (t == "+infinity" || t == "infinity" || t == "inf") return Value(std::numeric_limits<double>::infinity());
            if (t == "-infinity" || t == "-inf") return Value(-std::numeric_limits<double>::infinity());
            char* end = nullptr;
            double d = t.empty() ? 0 : std::strtod(t.c_str(), &end);
            if (!t.empty() && end && !*end) return Value(d);
            failWith("bad real \"" + t + "\"");
            return std::nullopt;
        }
        if (tag == "date") {
            if (auto d = parseDate(trimmed(text(n)))) return Value::date(*d);
            failWith("bad date \"" + text(n) + "\"");
            return std::nullopt;
        }
        if (tag == "data") {
            // A large text is one node: decoded where it lies, not copied first.
            xmlNodePtr only = n->children;
            // When the element holds exactly one plain text node, its content is decoded in place;
            // comments, CDATA or several nodes fall back to text(n), which joins them into a copy.
            bool single = only && !only->next && only->type == XML_TEXT_NODE && only->content;
            auto b = single ? base64Decode(reinterpret_cast<const char*>(only->content)) : base64Decode(text(n));
            if (b) return Value::data(std::move(*b));
            failWith("bad Base64 data");
            return std::nullopt;
        }
        if (tag == "array") {
            std::vector<xmlNodePtr> kids;
            if (!elementChildren(n, kids)) return std::nullopt;
            ValueArray items;
            items.reserve(kids.size());
            for (xmlNodePtr k : kids) {
                auto item = read(k, depth + 1);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return Value(std::move(items));
        }
        if (tag == "dict") {
            std::vector<xmlNodePtr> kids;
            if (!elementChildren(n, kids)) return std::nullopt;
            // A dict's children alternate key and value, so an odd count always leaves a key
            // without its value.
            if (kids.size() % 2 != 0) {
                failWith("a <dict> key without a value");
                return std::nullopt;
            }
            ValueDictionary dict;
            for (std::size_t i = 0; i < kids.size(); i += 2) {
                // Only the key position is checked by name; the value position is read as any
                // value, so a <key> there fails as an unknown element.
                if (name(kids[i]) != "key") {
                    failWith("<" + name(kids[i]) + "> where a <key> belongs");
                    return std::nullopt;
                }
                auto item = read(kids[i + 1], depth + 1);
                if (!item) return std::nullopt;
                dict.set(text(kids[i]), std::move(*item));
            }
            return Value(std::move(dict));
        }
        failWith("unknown element <" + tag + ">");
        return std::nullopt;
    }
};

}  // namespace

// ---- the binary form ----

namespace {

constexpr double kSince2001 = 978307200.0;  // seconds from 1970 to 2001, the binary form's epoch
// At most 2^24 objects are accepted from a binary file, whatever its trailer claims, before state_
// is sized by the count.
constexpr std::size_t kMaxBinaryObjects = 1u << 24;

// Turns count units of big-endian UTF-16 into UTF-8: a high surrogate must be followed by a low
// one, and the pair combines into one code point above U+FFFF; a lone low surrogate, or a high one
// in the last unit, fails. Example: D83D DE00 gives U+1F600, written as four UTF-8 bytes.
std::optional<std::string> fromUTF16(const std::uint8_t* p, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t cp = (std::uint32_t(p[2 * i]) << 8) | p[2 * i + 1];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            std::uint32_t lo = (std::uint32_t(p[2 * i + 2]) << 8) | p[2 * i + 3];
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) out.push_back(char(cp));
        else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Appends the low size bytes of v, most significant first, as the binary form stores every number.
void putBE(Bytes& out, std::uint64_t v, int size) {
    for (int k = size - 1; k >= 0; --k) out.push_back(std::uint8_t(v >> (8 * k)));
}

// The fewest of 1, 2, 4 or 8 bytes that hold v: 255 fits in 1, 256 needs 2 and 70000 needs 4.
int widthFor(std::uint64_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x100000000ULL ? 4 : 8; }

// Builds a binary property list in two passes: flatten numbers every value and dictionary key as
// an object, depth first, then write encodes each object in that order, records where it starts,
// and ends with the offset table and the 32-byte trailer. Objects are not shared, so equal values
// written twice are stored twice.
class BinaryWriter {
public:
    Bytes write(const Value& root) {
        flatten(root);
        // References take the width that holds the object count; 300 objects need 2-byte
        // references.
        refSize_ = widthFor(objects_.size());
        Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Item& item : objects_) {
            offsets.push_back(out.size());
            encode(out, item);
        }
        std::uint64_t tableOffset = out.size();
        // Offsets take the width that holds the table's own start, which lies past every object's
        // offset.
        int offsetSize = widthFor(tableOffset);
        for (std::uint64_t o : offsets) putBE(out, o, offsetSize);
        for (int k = 0; k < 6; ++k) out.push_back(0);  // unused, sort version
        // This trailer layout is the one BinaryReader::read takes apart from the last 32 bytes.
        out.push_back(std::uint8_t(offsetSize));
        out.push_back(std::uint8_t(refSize_));
        putBE(out, objects_.size(), 8);
        putBE(out, 0, 8);  // the top object comes first
        putBE(out, tableOffset, 8);
        return out;
    }

private:
    struct Item {
        const Value* value = nullptr;
        const std::string* key = nullptr;   // a dictionary key (a text object)
        std::vector<std::size_t> refs;      // array items, or dictionary keys then values
    };

    // Appends v as an object before its contents, so a container's index is lower than its items'
    // and the root is object 0. A dictionary first takes one text object per key, all keys
    // together, then flattens its values, so its refs hold the n key indices followed by the n
    // value indices.
    std::size_t flatten(const Value& v) {
        std::size_t index = objects_.size();
        objects_.push_back(Item{&v, nullptr, {}});
        if (const ValueArray* a = v.asArray()) {
            std::vector<std::size_t> refs;
            for (const Value& item : *a) refs.push_back(flatten(item));
            objects_[index].refs = std::move(refs);
        } else if (const ValueDictionary* d = v.asDictionary()) {
            std::vector<std::size_t> keys, values;
            for (const auto& [key, item] : *d) {
                keys.push_back(objects_.size());
                objects_.push_back(Item{nullptr, &key, {}});
            }
            for (const auto& entry : *d) values.push_back(flatten(entry.second));
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[index].refs = std::move(keys);
        }
        return index;
    }

    // Writes a type nibble with a count: below 15 the count sits in the low nibble; otherwise the
    // nibble is 15 and an integer object holding the count follows. Example: a 20-character ASCII
    // text starts 0x5F 0x10 0x14.
    void marker(Bytes& out, std::uint8_t kind, std::uint64_t count) {
        if (count < 15) {
            out.push_back(std::uint8_t(kind | count));
            return;
        }
        out.push_back(std::uint8_t(kind | 0x0F));
        int w = widthFor(count);
        out.push_back(std::uint8_t(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
        putBE(out, count, w);
    }

    // ASCII text is stored byte for byte with its length; any byte of 0x80 or above switches the
    // whole text to big-endian UTF-16 counted in 16-bit units, so a character beyond U+FFFF counts
    // as two.
    void text(Bytes& out, const std::string& s) {
        bool ascii = true;
        for (char c : s)
            if (std::uint8_t(c) >= 0x80) ascii = false;
        if (ascii) {
            marker(out, 0x50, s.size());
            out.insert(out.end(), s.begin(), s.end());
            return;
        }
        std::u16string u = toUTF16(s);
        marker(out, 0x60, u.size());
        for (char16_t c : u) putBE(out, c, 2);
    }

    // Non-negative values take the narrowest width; a negative one always takes 8 bytes of two's
    // complement, because the reader treats only 8-byte integers as signed. Example: 300 is 0x11
    // 0x01 0x2C, and -1 is 0x13 followed by eight 0xFF bytes.
    void integer(Bytes& out, std::int64_t v) {
        if (v < 0) {
            out.push_back(0x13);
            putBE(out, std::uint64_t(v), 8);
            return;
        }
        int w = widthFor(std::uint64_t(v));
        out.push_back(std::uint8_t(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
        putBE(out, std::uint64_t(v), w);
    }

    // Every real is written as an 8-byte double, marker 0x23, its bit pattern big-endian.
    void real(Bytes& out, double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out.push_back(0x23);
        putBE(out, bits, 8);
    }

    // Writes one flattened object; a key item carries a text and no value. Numbers choose integer
    // or real as the XML writer does, and containers write their counts and then the references
    // gathered by flatten, each refSize_ bytes wide.
    void encode(Bytes& out, const Item& item) {
        if (item.key) return text(out, *item.key);
        const Value& v = *item.value;
        switch (v.type()) {
        case Value::Type::Bool: out.push_back(v.boolValue() ? 0x09 : 0x08); break;
        case Value::Type::Number: {
            const Value::Number* n = v.asNumber();
            long long integral = 0;
            if (n->decimal) {
                if (integralDecimal(*n, &integral)) integer(out, integral);
                else real(out, n->d);
            } else if (n->typeCode == 'f' || n->typeCode == 'd') {
                real(out, n->d);
            } else if (n->typeCode == 'Q' && n->i < 0) {
                out.push_back(0x14);  // above the signed range: 16 bytes, high half zero
                putBE(out, 0, 8);
                putBE(out, std::uint64_t(n->i), 8);
            } else {
                integer(out, n->i);
            }
            break;
        }
        case Value::Type::String: text(out, *v.asString()); break;
        case Value::Type::Data:
            marker(out, 0x40, v.asData()->size());
            out.insert(out.end(), v.asData()->begin(), v.asData()->end());
            break;
        case Value::Type::Date: {
            std::uint64_t bits;
            // Dates are stored as a double counting seconds from 2001, so 978307200 seconds since
            // 1970 is stored as 0.
            double d = *v.asDate() - kSince2001;
            std::memcpy(&bits, &d, 8);
            out.push_back(0x33);
            putBE(out, bits, 8);
            break;
        }
        case Value::Type::Array:
            marker(out, 0xA0, item.refs.size());
            for (std::size_t r : item.refs) putBE(out, r, refSize_);
            break;
        case Value::Type::Dictionary:
            // A dictionary counts its entries, which is half its references.
            marker(out, 0xD0, item.refs.size() / 2);
            for (std::size_t r : item.refs) putBE(out, r, refSize_);
            break;
        default: break;  // refused by check()
        }
    }

    std::vector<Item> objects_;
    int refSize_ = 1;
};

// Reads a binary property list lying in memory, bounds-checking each read against the given bytes:
// the trailer gives the widths, the object count, the top object and the offset table, and object
// follows references from the top, checking each offset, length and reference against the object
// area before the table.
class BinaryReader {
public:
    BinaryReader(const std::uint8_t* data, std::size_t size) : p_(data), size_(size) {}

    std::optional<Value> read() {
        // The 8-byte header plus the 32-byte trailer are the least a file can hold.
        if (size_ < 8 + 32) return fail("too short for a binary property list");
        // The trailer is the last 32 bytes: bytes 6 and 7 give the widths of offsets and
        // references, then three big-endian 8-byte fields give the object count, the top object's
        // index and the table's offset.
        const std::uint8_t* t = p_ + size_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        std::uint64_t count = be(t + 8, 8), top = be(t + 16, 8), table = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return fail("bad trailer sizes");
        // The top object must be one of the counted objects; a count of 0 or above
        // kMaxBinaryObjects is refused before anything is sized by it.
        if (count == 0 || count > kMaxBinaryObjects || top >= count) return fail("bad object count");
        // The table must start after the header and end before the trailer, with room for count
        // offsets; dividing instead of multiplying keeps a huge count from wrapping.
        if (table < 8 || table > size_ - 32 || count > (size_ - 32 - table) / std::uint64_t(offsetSize_))
            return fail("offset table out of range");
        table_ = p_ + table;
        count_ = count;
        // Objects must lie between the header and the table, so every bound below is checked
        // against objectsEnd_.
        objectsEnd_ = table;
        state_.assign(count, 0);
        // At most 32 objects per file byte plus 65536 may be produced, each call of object
        // counting one, so levels that each refer twice to the next, doubling the tree at every
        // step, run out of budget.
        budget_ = std::uint64_t(size_) * 32 + 65536;
        return object(top, 0);
    }

    std::string error;

private:
    std::optional<Value> fail(const std::string& text) {
        if (error.empty()) error = text;
        return std::nullopt;
    }

    static std::uint64_t be(const std::uint8_t* q, int size) {
        std::uint64_t v = 0;
        for (int k = 0; k < size; ++k) v = (v << 8) | q[k];
        return v;
    }

    // The count of a marker, following an int object when the low nibble is 15.
    bool length(std::uint8_t m, std::uint64_t& pos, std::uint64_t& n) {
        // Example: marker 0x5F followed by 0x11 0x01 0x2C gives a length of 300, read from the two
        // bytes after the int marker.
        n = m & 0x0F;
        if (n != 0x0F) return true;
        if (pos >= objectsEnd_) return false;
        std::uint8_t im = p_[pos++];
        // The length must be an int object of 1, 2, 4 or 8 bytes; anything else fails.
        if ((im & 0xF0) != 0x10 || (im & 0x0F) > 3) return false;
        int w = 1 << (im & 0x0F);
        if (pos + std::uint64_t(w) > objectsEnd_) return false;
        n = be(p_ + pos, w);
        pos += std::uint64_t(w);
        return true;
    }

    // Whether bytes bytes starting at pos lie within the object area, written with a subtraction
    // so that no sum can wrap.
    bool room(std::uint64_t pos, std::uint64_t bytes) const { return bytes <= objectsEnd_ && pos <= objectsEnd_ - bytes; }

    // Reads object index at the given depth; its offset comes from the offset table and must point
    // past the header and into the object area.
    std::optional<Value> object(std::uint64_t index, int depth) {
        if (index >= count_) return fail("object reference out of range");
        if (depth > kMaxPlistDepth) return fail("nested too deeply");
        // state_ marks the objects on the current path from the top, so a container reached again
        // through its own items fails here, while an object shared by two separate containers is
        // read once for each.
        if (state_[index]) return fail("an object contains itself");
        // Shared references may repeat a subtree; a file that would expand far beyond its size
        // (each level referring twice to the next) is refused.
        if (++produced_ > budget_) return fail("the property list expands too much");
        std::uint64_t pos = be(table_ + index * std::uint64_t(offsetSize_), offsetSize_);
        if (pos < 8 || pos >= objectsEnd_) return fail("object offset out of range");
        state_[index] = 1;
        auto v = parse(pos, depth);
        state_[index] = 0;
        return v;
    }

    std::optional<Value> parse(std::uint64_t pos, int depth) {
        // Dispatches on the marker's high nibble; pos has already passed the marker byte when a
        // case reads the payload.
        std::uint8_t m = p_[pos++];
        std::uint8_t kind = m & 0xF0;
        switch (kind) {
        case 0x00:
            if (m == 0x08) return Value(false);
            if (m == 0x09) return Value(true);
            return fail("unsupported marker");
        case 0x10: {
            int w = 1 << (m & 0x0F);
            // Widths of 1 to 16 bytes are accepted; a 16-byte integer must have a zero high half,
            // so only values up to 2^64-1 are kept.
            if ((m & 0x0F) > 4 || !room(pos, std::uint64_t(w))) return fail("bad integer");
            if (w == 16) {
                if (be(p_ + pos, 8) != 0) return fail("integer out of range");
                return Value(static_cast<unsigned long long>(be(p_ + pos + 8, 8)));
            }
            // Eight 0xFF bytes thus read as -1, while the two bytes 0xFF 0xFF read as 65535.
            std::uint64_t u = be(p_ + pos, w);
            return Value(static_cast<long long>(u));  // 8 bytes are signed, shorter ones unsigned
        }
        case 0x20: {
            int w = 1 << (m & 0x0F);
            // A 4-byte real is a float widened to double; both widths are stored big-endian.
            if ((w != 4 && w != 8) || !room(pos, std::uint64_t(w))) return fail("bad real");
            if (w == 4) {
                std::uint32_t bits = std::uint32_t(be(p_ + pos, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return Value(double(f));
            }
            std::uint64_t bits = be(p_ + pos, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return Value(d);
        }
        case 0x30: {
            if (m != 0x33 || !room(pos, 8)) return fail("bad date");
            std::uint64_t bits = be(p_ + pos, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            // The stored value counts from 2001; kSince2001 brings it to seconds since 1970 before
            // the range check, so a date the XML form refuses is refused here too.
            if (!dateFits(d + kSince2001)) return fail("a date outside the years 1 to 9999");
            return Value::date(d + kSince2001);
        }
        case 0x40:
        case 0x50:
        case 0x60: {
            std::uint64_t n;
            if (!length(m, pos, n)) return fail("bad length");
            // Data and ASCII counts are bytes; UTF-16 counts are 16-bit units, two bytes each.
            std::uint64_t bytes = kind == 0x60 ? n * 2 : n;
            // Capping n at 2^62 keeps n*2 from wrapping before room compares it.
            if ((kind == 0x60 && n > (std::uint64_t(1) << 62)) || !room(pos, bytes)) return fail("text or data out of range");
            if (kind == 0x40) return Value::data(Bytes(p_ + pos, p_ + pos + bytes));
            if (kind == 0x50) {
                // ASCII text must have every byte below 0x80, as BinaryWriter::text only writes
                // such texts in this form.
                std::string s(reinterpret_cast<const char*>(p_ + pos), std::size_t(n));
                for (char c : s)
                    if (std::uint8_t(c) >= 0x80) return fail("bad ASCII text");
                return Value(std::move(s));
            }
            auto s = fromUTF16(p_ + pos, std::size_t(n));
            if (!s) return fail("bad UTF-16 text");
            return Value(std::move(*s));
        }
        case 0xA0:
        case 0xD0: {
            std::uint64_t n;
            if (!length(m, pos, n)) return fail("bad length");
            std::uint64_t refs = kind == 0xD0 ? n * 2 : n;
            // n can be no larger than the object area, which keeps refs * refSize_ from wrapping;
            // the references must then lie wholly in that area. A dictionary holds its n key
            // references first and then its n value references, as BinaryWriter writes them.
            if (n > objectsEnd_ || !room(pos, refs * std::uint64_t(refSize_))) return fail("container out of range");
            auto ref = [&](std::uint64_t k) { return be(p_ + pos + k * std::uint64_t(refSize_), refSize_); };
            if (kind == 0xA0) {
                ValueArray items;
                items.reserve(std::size_t(n));
                for (std::uint64_t k = 0; k < n; ++k) {
                    auto item = object(ref(k), depth + 1);
                    if (!item) return std::nullopt;
                    items.push_back(std::move(*item));
                }
                return Value(std::move(items));
            }
            ValueDictionary dict;
            for (std::uint64_t k = 0; k < n; ++k) {
                auto key = object(ref(k), depth + 1);
                if (!key) return std::nullopt;
                // Keys must read as texts; any other type in a key position fails the whole file.
                if (!key->isString()) return fail("a dictionary key that is not a text");
                auto item = object(ref(n + k), depth + 1);
                if (!item) return std::nullopt;
                dict.set(*key->asString(), std::move(*item));
            }
            return Value(std::move(dict));
        }
        default: return fail("unsupported marker");
        }
    }

    const std::uint8_t* p_;
    std::size_t size_;
    const std::uint8_t* table_ = nullptr;
    std::uint64_t count_ = 0;
    std::uint64_t objectsEnd_ = 0;
    int offsetSize_ = 1;
    int refSize_ = 1;
    std::vector<char> state_;  // 1 while an object is being read (a container holding itself)
    // produced_ counts calls of object against budget_.
    std::uint64_t produced_ = 0;
    std::uint64_t budget_ = 0;
};

// Data starting with the eight bytes "bplist00" is read as binary; anything else goes to the XML
// parser.
bool isBinary(const Bytes& data) {
    static const char magic[] = "bplist00";
    return data.size() >= 8 && std::memcmp(data.data(), magic, 8) == 0;
}

}  // namespace

// Checks against the XML form's rules, the stricter of the two and the ones both file writers
// below apply.
bool isPropertyList(const Value& value, std::string* why) { return check(value, why, 0); }

// The document is built whole in memory, since this XmlOut has no sink.
std::optional<std::string> propertyListToXML(const Value& value, std::string* error) {
    if (!writable(value, error)) return std::nullopt;
    XmlOut xml;
    writeDocument(xml, value);
    return std::move(xml.text);
}

namespace {

// `release` (may be null) holds the bytes of `xml`: they are let go once the parser has read them.
std::optional<Value> fromXML(std::string_view xml, Bytes* release, std::string* error) {
    auto failed = [&](const std::string& text) -> std::optional<Value> {
        if (error) *error = text;
        return std::nullopt;
    };
    // xmlReadMemory takes its length as an int, so larger input is refused before the cast.
    if (xml.size() > std::size_t(std::numeric_limits<int>::max())) return failed("property list too large");
    static std::once_flag parserReady;
    // The parser is set up once per process, by whichever thread parses first.
    std::call_once(parserReady, [] { xmlInitParser(); });
    // No network, no external entities, no entity expansion, no DTD loading.
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The tree holds its own copy of the text, so the input bytes can be freed before the tree is
    // walked, and both are not held at once.
    if (release) Bytes().swap(*release);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        std::string text = "malformed XML";
        // The parser's depth limit, said in the words of the file rather than of the parser.
        static constexpr std::string_view kDepth = "Excessive depth in document: ";
        // A message made of the prefix followed by 256 gives "values nested deeper than 256
        // levels"; atoi reads the number after the prefix.
        if (e && e->message && std::string_view(e->message).substr(0, kDepth.size()) == kDepth)
            return failed("values nested deeper than " + std::to_string(std::atoi(e->message + kDepth.size())) + " levels");
        if (e && e->message) {
            text += ": ";
            text += e->message;
            while (!text.empty() && text.back() == '\n') text.pop_back();
        }
        return failed(text);
    }
    std::optional<Value> result;
    Reader reader;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // An entity reference left unexpanded would silently drop text: refuse documents with entities.
    bool hasEntities = doc->intSubset && (doc->intSubset->entities != nullptr);
    // Any internal DTD that declares entities fails the document, even when no entity is used.
    if (hasEntities) {
        reader.error = "entity declarations are not allowed";
    } else if (!root || Reader::name(root) != "plist") {
        reader.error = "the document is not a property list";
    } else {
        std::vector<xmlNodePtr> kids;
        if (reader.elementChildren(root, kids)) {
            // The plist root must hold exactly one element; comments and white space around it are
            // allowed.
            if (kids.size() != 1) reader.error = "a property list holds exactly one value";
            else result = reader.read(kids[0], 0);
        }
    }
    xmlFreeDoc(doc);
    if (!result) return failed(reader.error.empty() ? "malformed property list" : reader.error);
    return result;
}

}  // namespace

std::optional<Value> propertyListFromXML(std::string_view xml, std::string* error) { return fromXML(xml, nullptr, error); }

// The binary form is checked with xml false, so texts with control characters can be written there
// though not in XML; any format but binary and XML is refused.
std::optional<Bytes> NSPropertyListSerialization::dataWithPropertyList(const Value& value, NSPropertyListFormat format,
                                                                       std::string* error) {
    if (format == NSPropertyListBinaryFormat_v1_0) {
        std::string why;
        if (!check(value, &why, 0, false)) {
            if (error) *error = "cannot write " + why + " in a property list";
            return std::nullopt;
        }
        return BinaryWriter().write(value);
    }
    if (format != NSPropertyListXMLFormat_v1_0) {
        if (error) *error = "unsupported property list format";
        return std::nullopt;
    }
    auto xml = propertyListToXML(value, error);
    if (!xml) return std::nullopt;
    return Bytes(xml->begin(), xml->end());
}

// The bytes are only read: binary input is decoded from them directly and XML is parsed from a
// view of them.
std::optional<Value> NSPropertyListSerialization::propertyListWithData(const Bytes& data, std::string* error) {
    if (isBinary(data)) {
        BinaryReader reader(data.data(), data.size());
        auto v = reader.read();
        if (!v && error) *error = reader.error.empty() ? "malformed binary property list" : reader.error;
        return v;
    }
    return propertyListFromXML(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

std::optional<Value> NSPropertyListSerialization::propertyListWithData(Bytes&& data, std::string* error) {
    // Binary input is read in place, so owning the bytes changes nothing there; for XML, fromXML
    // frees them once parsed.
    if (isBinary(data)) return propertyListWithData(static_cast<const Bytes&>(data), error);
    std::string_view xml(reinterpret_cast<const char*>(data.data()), data.size());
    return fromXML(xml, &data, error);
}

bool writePropertyListToFile(const Value& value, const std::string& path, bool atomically, std::string* error) {
    // Builds the whole XML text first and then hands it to writeStringToFile; a refused value
    // writes nothing.
    auto xml = propertyListToXML(value, error);
    if (!xml) return false;
    std::shared_ptr<NSError> err;
    if (writeStringToFile(*xml, path, atomically, &err)) return true;
    if (error) *error = err ? err->localizedDescription() : "cannot write " + path;
    return false;
}

// The value is checked before writeFileAtomically is called, so a refused value never reaches it;
// the document is then made piece by piece inside the callback, with mode passed on unchanged.
bool writePropertyListToFileAtomically(const Value& value, const std::string& path, unsigned mode, std::string* error) {
    if (!writable(value, error)) return false;
    std::shared_ptr<NSError> err;
    bool written = writeFileAtomically(
        path, mode,
        [&value](const FilePieceWriter& piece) {
            // Each piece goes to the file writer as it is made; the callback answers false once a
            // piece has been refused.
            XmlOut xml;
            xml.sink = &piece;
            writeDocument(xml, value);
            return !xml.failed;
        },
        &err);
    if (!written && error) *error = err ? err->localizedDescription() : "cannot write " + path;
    return written;
}

std::optional<Value> propertyListWithContentsOfFile(const std::string& path, std::string* error) {
    std::shared_ptr<NSError> err;
    auto data = dataWithContentsOfFile(path, &err);
    if (!data) {
        if (error) *error = err ? err->localizedDescription() : "cannot read " + path;
        return std::nullopt;
    }
    // Binary or XML is chosen from the contents, not from the file's name.
    return NSPropertyListSerialization::propertyListWithData(*data, error);
}

// Fails with its own message when the file holds a valid property list of another type, as
// arrayWithContentsOfFile does for arrays.
std::optional<ValueDictionary> dictionaryWithContentsOfFile(const std::string& path, std::string* error) {
    auto v = propertyListWithContentsOfFile(path, error);
    if (!v) return std::nullopt;
    if (!v->isDictionary()) {
        if (error) *error = "the property list is not a dictionary";
        return std::nullopt;
    }
    return std::move(*v->asDictionary());
}

std::optional<ValueArray> arrayWithContentsOfFile(const std::string& path, std::string* error) {
    auto v = propertyListWithContentsOfFile(path, error);
    if (!v) return std::nullopt;
    if (!v->isArray()) {
        if (error) *error = "the property list is not an array";
        return std::nullopt;
    }
    return std::move(*v->asArray());
}
