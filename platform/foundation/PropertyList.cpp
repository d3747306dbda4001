#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/foundation/NSFileManager.h"

namespace {

constexpr int kMaxDepth = 512;

// ---- Base64 (standard alphabet, "=" padding) ----

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Bytes& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4 + in.size() / 57 + 1);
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
        if (++line == 17 && i < in.size()) {  // 68 characters a line
            out.push_back('\n');
            line = 0;
        }
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view in) {
    Bytes out;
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
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t((acc >> bits) & 0xFF));
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone sixth of a byte
    return out;
}

// ---- dates ----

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
    if (micros >= 1000000) micros = 999999;
    if (micros > 0) {
        std::snprintf(buf, sizeof buf, ".%06ld", micros);
        std::string frac(buf);
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    return out + "Z";
}

std::optional<double> parseDate(std::string_view s) {
    int year, month, day, hour, minute, second, consumed = 0;
    std::string text(s);
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 || consumed != 19)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    double frac = 0;
    std::size_t i = 19;
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j == i + 1) return std::nullopt;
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
    return double(timegm(&tm)) + frac;
}

// ---- checks ----

// Valid UTF-8 without the control characters XML 1.0 cannot hold.
bool xmlSafeText(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = std::uint8_t(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto b = std::uint8_t(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += len;
    }
    return true;
}

bool check(const Value& v, std::string* why, int depth) {
    auto no = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (depth > kMaxDepth) return no("nested too deeply");
    switch (v.type()) {
    case Value::Type::Null: return no("a null value");
    case Value::Type::Object: return no("an object reference");
    case Value::Type::String:
        return xmlSafeText(*v.asString()) ? true : no("a text that is not UTF-8 or holds control characters");
    case Value::Type::Array:
        for (const Value& item : *v.asArray())
            if (!check(item, why, depth + 1)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, item] : *v.asDictionary()) {
            if (!xmlSafeText(key)) return no("a key that is not UTF-8 or holds control characters");
            if (!check(item, why, depth + 1)) return false;
        }
        return true;
    default: return true;
    }
}

// ---- writing ----

void escapeInto(std::string& out, std::string_view s) {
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

std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    return formatDouble(d);
}

void write(std::string& out, const Value& v, int indent) {
    std::string pad(std::size_t(indent), '\t');
    out += pad;
    switch (v.type()) {
    case Value::Type::Bool: out += v.boolValue() ? "<true/>" : "<false/>"; break;
    case Value::Type::Number: {
        const Value::Number* n = v.asNumber();
        long long integral = 0;
        if (n->decimal) {
            if (integralDecimal(*n, &integral)) out += "<integer>" + std::to_string(integral) + "</integer>";
            else out += "<real>" + realText(n->d) + "</real>";
        } else if (n->typeCode == 'f' || n->typeCode == 'd') {
            out += "<real>" + realText(n->d) + "</real>";
        } else if (n->typeCode == 'Q') {
            out += "<integer>" + std::to_string(static_cast<unsigned long long>(n->i)) + "</integer>";
        } else {
            out += "<integer>" + std::to_string(n->i) + "</integer>";
        }
        break;
    }
    case Value::Type::String:
        out += "<string>";
        escapeInto(out, *v.asString());
        out += "</string>";
        break;
    case Value::Type::Data: out += "<data>" + base64Encode(*v.asData()) + "</data>"; break;
    case Value::Type::Date: out += "<date>" + formatDate(*v.asDate()) + "</date>"; break;
    case Value::Type::Array:
        if (v.asArray()->empty()) {
            out += "<array/>";
            break;
        }
        out += "<array>\n";
        for (const Value& item : *v.asArray()) write(out, item, indent + 1);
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
            write(out, item, indent + 1);
        }
        out += pad + "</dict>";
        break;
    default: break;  // refused by check()
    }
    out += "\n";
}

// ---- reading ----

struct Reader {
    std::string error;

    bool failWith(const std::string& text) {
        if (error.empty()) error = text;
        return false;
    }

    static std::string name(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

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

    std::optional<Value> read(xmlNodePtr n, int depth) {
        if (depth > kMaxDepth) {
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
            int base = (t.size() > digits + 1 && t[digits] == '0' && (t[digits + 1] == 'x' || t[digits + 1] == 'X')) ? 16 : 10;
            if (!t.empty() && t[0] != '-') {
                unsigned long long u = std::strtoull(t.c_str(), &end, base);
                if (errno == 0 && end && !*end) {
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
            if (auto b = base64Decode(text(n))) return Value::data(std::move(*b));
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
            if (kids.size() % 2 != 0) {
                failWith("a <dict> key without a value");
                return std::nullopt;
            }
            ValueDictionary dict;
            for (std::size_t i = 0; i < kids.size(); i += 2) {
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

bool isPropertyList(const Value& value, std::string* why) { return check(value, why, 0); }

std::optional<std::string> propertyListToXML(const Value& value, std::string* error) {
    std::string why;
    if (!check(value, &why, 0)) {
        if (error) *error = "cannot write " + why + " in a property list";
        return std::nullopt;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    write(out, value, 0);
    out += "</plist>\n";
    return out;
}

std::optional<Value> propertyListFromXML(std::string_view xml, std::string* error) {
    auto failed = [&](const std::string& text) -> std::optional<Value> {
        if (error) *error = text;
        return std::nullopt;
    };
    if (xml.size() > std::size_t(std::numeric_limits<int>::max())) return failed("property list too large");
    static std::once_flag parserReady;
    std::call_once(parserReady, [] { xmlInitParser(); });
    // No network, no external entities, no entity expansion, no DTD loading.
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        std::string text = "malformed XML";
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
    if (hasEntities) {
        reader.error = "entity declarations are not allowed";
    } else if (!root || Reader::name(root) != "plist") {
        reader.error = "the document is not a property list";
    } else {
        std::vector<xmlNodePtr> kids;
        if (reader.elementChildren(root, kids)) {
            if (kids.size() != 1) reader.error = "a property list holds exactly one value";
            else result = reader.read(kids[0], 0);
        }
    }
    xmlFreeDoc(doc);
    if (!result) return failed(reader.error.empty() ? "malformed property list" : reader.error);
    return result;
}

std::optional<Bytes> NSPropertyListSerialization::dataWithPropertyList(const Value& value, NSPropertyListFormat format,
                                                                       std::string* error) {
    if (format != NSPropertyListXMLFormat_v1_0) {
        if (error) *error = "unsupported property list format";
        return std::nullopt;
    }
    auto xml = propertyListToXML(value, error);
    if (!xml) return std::nullopt;
    return Bytes(xml->begin(), xml->end());
}

std::optional<Value> NSPropertyListSerialization::propertyListWithData(const Bytes& data, std::string* error) {
    return propertyListFromXML(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

bool writePropertyListToFile(const Value& value, const std::string& path, bool atomically, std::string* error) {
    auto xml = propertyListToXML(value, error);
    if (!xml) return false;
    std::shared_ptr<NSError> err;
    if (writeStringToFile(*xml, path, atomically, &err)) return true;
    if (error) *error = err ? err->localizedDescription() : "cannot write " + path;
    return false;
}

std::optional<Value> propertyListWithContentsOfFile(const std::string& path, std::string* error) {
    std::shared_ptr<NSError> err;
    auto data = dataWithContentsOfFile(path, &err);
    if (!data) {
        if (error) *error = err ? err->localizedDescription() : "cannot read " + path;
        return std::nullopt;
    }
    return NSPropertyListSerialization::propertyListWithData(*data, error);
}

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
