/*
 * Parses JSON bytes into Value trees with a recursive-descent JXParser that JSONDecoder creates
 * for each call to parse. The parser walks the byte range with one cursor, counting lines and
 * nesting depth, and records only the first error with its byte offset and line; after that every
 * step returns false up the call chain. Strings and numbers go through a 1024-slot atom cache that
 * the decoder keeps across parses, keyed by a hash of their raw bytes, so repeated atoms reuse one
 * Value. Option bits allow comments, Unicode line separators, replacement of bad Unicode and
 * trailing text. The JXCodecDeserializing functions build a new decoder for each call.
 */
#include "JXCodec/JSONDecoder.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/foundation/NSString.h"

namespace {

// These tags keep a string and a number with identical raw bytes apart in the cache.
constexpr std::uint32_t kTypeString = 1, kTypeNumber = 2;
// Masking keeps slot indices within 0..1023, matching the 1024-entry cache and age arrays.
constexpr std::uint32_t kCacheMask = 1023;

const char* const kEndOfBuffer = "Reached the end of the buffer.";
const char* const kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a byte that is not a hex digit; readHex4 turns that into an error.
inline int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Rejects surrogate halves, values above U+10FFFF, the noncharacters U+FDD0..U+FDEF, and any code
// point ending in FFFE or FFFF, e.g. 0x1FFFF.
inline bool illegalCodePoint(std::uint32_t cp) {
    return (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}
const char kReplacement[] = "\xEF\xBF\xBD";

// Decodes one UTF-8 sequence at p (p < end, *p >= 0x80). 0: fine; 1: illegal; 2: cut by the end.
int decodeUTF8(const unsigned char* p, const unsigned char* end, std::uint32_t& cp, int& len) {
    // Lead bytes 0xC0, 0xC1 and anything above 0xF4 are refused at once, because they could only
    // start overlong or out-of-range sequences; len 1 makes the caller skip just that byte.
    unsigned char c = *p;
    std::uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    else { len = 1; return 1; }
    for (int i = 1; i < len; ++i) {
        // On a cut or a bad continuation byte, len counts only the bytes already taken, so the
        // caller replaces the broken prefix and examines the next byte afresh.
        if (p + i >= end) { len = i; return 2; }
        if ((p[i] & 0xC0) != 0x80) { len = i; return 1; }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min rejects overlong forms, e.g. E0 80 80 decodes to 0, which is below 0x800.
    if (cp < min || illegalCodePoint(cp)) return 1;
    return 0;
}

}  // namespace

// Holds one parse: cursor p within [start, end), line and depth counters, the first error, and a
// scratch buffer reused for strings that need decoding. The decoder reference reaches the shared
// atom cache and its generator.
struct JXParser {
    JSONDecoder& decoder;
    const unsigned char* start;
    const unsigned char* p;
    const unsigned char* end;
    unsigned options;
    bool mutableCollections;
    long line = 1;
    int depth = 0;
    std::shared_ptr<NSError> error;
    std::string buffer;

    // Only the first failure is kept, together with p's offset at that moment; several callers
    // move p back to a token's start before failing, so the index points at that token.
    bool fail(const std::string& message) {
        if (!error) {
            ValueDictionary info;
            info.set(NSLocalizedDescriptionKey, message);
            info.set(JXAtIndexKey, Value((unsigned long)(p - start)));
            info.set(JXLineNumberKey, Value(line));
            error = NSError::errorWithDomain(JXErrorDomain, -1, Value(std::move(info)));
        }
        return false;
    }

    // The offending token's text, for messages.
    std::string tokenText() const {
        // Punctuation yields a single character; any other token runs up to 32 bytes or to the
        // next delimiter or blank, and always covers at least one byte.
        if (p >= end) return "";
        const unsigned char* q = p;
        if (std::strchr("{}[],:\"", *q)) return std::string(1, char(*q));
        while (q < end && q - p < 32 && !std::strchr("{}[],:\" \t\r\n", *q)) ++q;
        if (q == p) ++q;
        return std::string(reinterpret_cast<const char*>(p), q - p);
    }
    bool expected(const char* what) {
        std::string t = tokenText();
        return fail(stringWithFormat("Expected %@, not '", std::string(what)) + t);
    }
    bool expected2(const char* a, const char* b) {
        return fail(stringWithFormat("Expected %@ or %@, not '", std::string(a), std::string(b)) + tokenText() + "'");
    }

    void skipWhite() {
        while (p < end) {
            unsigned char c = *p;
            if (c == ' ' || c == '\t') { ++p; continue; }
            if (c == '\n') { ++line; ++p; continue; }
            // A CR LF pair counts as one line, and a lone CR counts as a line too.
            if (c == '\r') { ++line; ++p; if (p < end && *p == '\n') ++p; continue; }
            if ((options & JXParseOptionComments) && c == '/' && p + 1 < end) {
                if (p[1] == '/') {
                    p += 2;
                    while (p < end && *p != '\n' && *p != '\r') ++p;
                    continue;
                }
                if (p[1] == '*') {
                    p += 2;
                    while (p < end && !(*p == '*' && p + 1 < end && p[1] == '/')) {
                        if (*p == '\n') ++line;
                        ++p;
                    }
                    p = p < end ? p + 2 : end;
                    continue;
                }
            }
            if (options & JXParseOptionUnicodeNewlines) {
                // U+2028 and U+2029 (E2 80 A8 / A9) and U+0085 (C2 85) each count as a new line.
                if (c == 0xE2 && p + 2 < end && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) { ++line; p += 3; continue; }
                if (c == 0xC2 && p + 1 < end && p[1] == 0x85) { ++line; p += 2; continue; }
            }
            break;
        }
    }

    // --- the atom cache
    Value* cacheFind(std::uint32_t hash, std::uint32_t type, const unsigned char* bytes, std::size_t len, std::size_t& place) {
        // Probes up to four slots from hash at a stride of len+type+3, e.g. hash 1020, len 2,
        // number type 2: slots 1020, 3, 10, 17. Returns the matching entry's object. Otherwise
        // place gets the first unused slot, which also ends the probe, or the first slot whose age
        // has dropped to zero, or SIZE_MAX when there is neither.
        auto& cache = *decoder.cache_;
        auto& age = decoder.age_;
        bool found = false;
        place = SIZE_MAX;
        for (std::size_t i = 0; i < 4; ++i) {
            std::size_t slot = (hash + i * (len + type + 3)) & kCacheMask;
            auto& e = cache[slot];
            if (e.used && e.hash == hash && e.type == type && e.bytes.size() == len &&
                std::memcmp(e.bytes.data(), bytes, len) == 0)
                return &e.object;
            if (found) continue;
            if (!e.used) { place = slot; found = true; break; }
            if (age[slot] == 0) { place = slot; found = true; continue; }
            // An occupied slot that was passed over has its age halved. The decoder's
            // shift-register generator then steps twice, and each step also halves the age of the
            // slot it lands on, so ages fall over time across the whole cache.
            age[slot] >>= 1;
            for (int r = 0; r < 2; ++r) {
                std::uint32_t bit = decoder.prng_ & 1;
                decoder.prng_ >>= 1;
                if (bit) decoder.prng_ ^= 0x80200003u;
                age[decoder.prng_ & kCacheMask] >>= 1;
            }
        }
        return nullptr;
    }
    void cacheStore(std::size_t place, std::uint32_t hash, std::uint32_t type, const unsigned char* bytes, std::size_t len,
                    const Value& object) {
        // SIZE_MAX from cacheFind means no slot was free, so the atom is simply not cached.
        if (place == SIZE_MAX) return;
        auto& e = (*decoder.cache_)[place];
        e.used = true;
        e.hash = hash;
        e.type = type;
        e.bytes.assign(reinterpret_cast<const char*>(bytes), len);
        e.object = object;
        decoder.age_[place] = 0;
    }

    // --- strings: p at the opening quote. `raw` receives the bytes between the quotes.
    bool parseStringText(std::string& out, std::uint32_t& rawHash, bool& escaped) {
        // The hash runs over the raw bytes between the quotes, escapes as written, so it matches
        // the cache key taken from the source; e.g. "a\n" hashes a backslash and an n, not a
        // newline.
        const unsigned char* begin = ++p;
        std::uint32_t h = 1402737925u;
        escaped = false;
        // fast path: plain ASCII up to the closing quote
        while (p < end) {
            unsigned char c = *p;
            if (c == '"') {
                out.assign(reinterpret_cast<const char*>(begin), p - begin);
                rawHash = h;
                ++p;
                return true;
            }
            // A backslash, a control byte or a non-ASCII byte drops to the slow loop, which first
            // copies the plain prefix into buffer and then decodes the rest there.
            if (c == '\\' || c < 0x20 || c >= 0x80) break;
            h = ((h * 33u) + c - 29u) ^ (h >> 19);
            ++p;
        }
        buffer.assign(reinterpret_cast<const char*>(begin), p - begin);
        while (p < end) {
            unsigned char c = *p;
            if (c == '"') {
                out = buffer;
                rawHash = h;
                ++p;
                return true;
            }
            if (c < 0x20) return fail(stringWithFormat("Invalid character < 0x20 found in string: 0x%2.2x.", unsigned(c)));
            if (c >= 0x80) {
                std::uint32_t cp;
                int len;
                int r = decodeUTF8(p, end, cp, len);
                // A sequence cut by the end of input fails in strict mode; in loose mode it is
                // handled like an illegal sequence, written as the replacement bytes, while len
                // source bytes are skipped.
                if (r == 2 && !(options & JXParseOptionLooseUnicode))
                    return fail("End of buffer reached while parsing UTF8 in \"\" string.");
                if (r != 0) {
                    if (!(options & JXParseOptionLooseUnicode)) return fail("Illegal UTF8 sequence found in \"\" string.");
                    buffer += kReplacement;
                } else {
                    buffer.append(reinterpret_cast<const char*>(p), len);
                }
                // The hash still covers the original bytes, even where the replacement was
                // written.
                for (int i = 0; i < len; ++i) h = ((h * 33u) + p[i] - 29u) ^ (h >> 19);
                p += len;
                continue;
            }
            if (c == '\\') {
                escaped = true;
                if (p + 1 >= end) return fail(kEndOfBuffer);
                unsigned char e = p[1];
                h = ((h * 33u) + c - 29u) ^ (h >> 19);
                h = ((h * 33u) + e - 29u) ^ (h >> 19);
                p += 2;
                switch (e) {
                case '"': buffer += '"'; break;
                case '\\': buffer += '\\'; break;
                case '/': buffer += '/'; break;
                case 'b': buffer += '\b'; break;
                case 'f': buffer += '\f'; break;
                case 'n': buffer += '\n'; break;
                case 'r': buffer += '\r'; break;
                case 't': buffer += '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!readHex4(cp, h)) return false;
                    bool bad = false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (p + 1 < end && p[0] == '\\' && p[1] == 'u') {
                            h = ((h * 33u) + p[0] - 29u) ^ (h >> 19);
                            h = ((h * 33u) + p[1] - 29u) ^ (h >> 19);
                            p += 2;
                            std::uint32_t low;
                            if (!readHex4(low, h)) return false;
                            if (low >= 0xDC00 && low <= 0xDFFF) {
                                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                                bad = illegalCodePoint(cp);
                            } else {
                                bad = true;
                            }
                        } else {
                            // A lone high surrogate at the very end reports end of buffer, even in
                            // loose mode.
                            if (p >= end) return fail(kEndOfBuffer);
                            if (!(options & JXParseOptionLooseUnicode))
                                return fail("Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.");
                            bad = true;
                        }
                    } else {
                        bad = cp == 0 || illegalCodePoint(cp);
                    }
                    if (bad) {
                        if (!(options & JXParseOptionLooseUnicode)) return fail("Illegal \\u Unicode escape sequence.");
                        buffer += kReplacement;
                    } else {
                        appendUTF8(buffer, cp);
                    }
                    break;
                }
                default:
                    // Steps back to the escape letter so that the error index points at it.
                    p -= 1;
                    return fail("Invalid escape sequence found in \"\" string.");
                }
                continue;
            }
            buffer += char(c);
            h = ((h * 33u) + c - 29u) ^ (h >> 19);
            ++p;
        }
        return fail(kEndOfBuffer);
    }

    bool readHex4(std::uint32_t& cp, std::uint32_t& h) {
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) return fail(kEndOfBuffer);
            int v = hexValue(*p);
            if (v < 0)
                return fail(stringWithFormat("Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].",
                                             int(*p)));
            h = ((h * 33u) + *p - 29u) ^ (h >> 19);
            cp = (cp << 4) | unsigned(v);
            ++p;
        }
        return true;
    }

    bool parseString(Value& out, std::string* keyText = nullptr, std::uint32_t* keyHash = nullptr) {
        const unsigned char* begin = p + 1;
        std::string text;
        std::uint32_t rawHash;
        bool escaped;
        if (!parseStringText(text, rawHash, escaped)) return false;
        // p now sits after the closing quote, so the raw length leaves out both quotes; the cache
        // is keyed on these source bytes.
        std::size_t rawLen = (p - 1) - begin;
        if (keyText) {
            *keyHash = escaped ? jx::hashBytes(text) : rawHash;
            *keyText = std::move(text);
            return true;
        }
        std::size_t place;
        if (Value* hit = cacheFind(rawHash, kTypeString, begin, rawLen, place)) {
            out = *hit;
            return true;
        }
        out = Value(std::move(text));
        cacheStore(place, rawHash, kTypeString, begin, rawLen, out);
        return true;
    }

    // --- numbers
    bool parseNumber(Value& out) {
        const unsigned char* begin = p;
        bool negative = false, fractional = false;
        if (*p == '-') { negative = true; ++p; }
        if (p >= end) return fail(kEndOfBuffer);
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < end && isDigit(*p)) ++p;
        } else {
            p = begin;
            return fail("Invalid number.");
        }
        if (p < end && *p == '.') {
            fractional = true;
            ++p;
            if (p >= end || !isDigit(*p)) { p = begin; return fail("Invalid number."); }
            while (p < end && isDigit(*p)) ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            fractional = true;
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !isDigit(*p)) { p = begin; return fail("Invalid number."); }
            while (p < end && isDigit(*p)) ++p;
        }
        // A number directly followed by letters, digits, signs or another '.' is rejected, e.g.
        // "12abc" or "1.5.2"; p goes back to the number's start for the error.
        if (p < end && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-' ||
                        (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) {
            p = begin;
            return fail("Invalid number.");
        }
        std::size_t len = p - begin;
        std::uint32_t h = 1402737925u;
        // Uses the same hash formula as strings; the number type tag keeps the two apart in the
        // cache.
        for (const unsigned char* q = begin; q < p; ++q) h = ((h * 33u) + *q - 29u) ^ (h >> 19);
        std::size_t place;
        if (Value* hit = cacheFind(h, kTypeNumber, begin, len, place)) {
            out = *hit;
            return true;
        }
        char text[64];
        std::string big;
        const char* s;
        // Short texts are copied into a stack buffer to get NUL termination; texts of 64 bytes or
        // more go into a string.
        if (len < sizeof text) {
            std::memcpy(text, begin, len);
            text[len] = 0;
            s = text;
        } else {
            big.assign(reinterpret_cast<const char*>(begin), len);
            s = big.c_str();
        }
        // "-0" is parsed as a double so the sign of zero is kept; an integer parse would turn it
        // into 0.
        bool minusZero = len == 2 && negative && begin[1] == '0';
        // errno is cleared first so that an ERANGE seen afterwards comes only from this
        // conversion. A fraction or exponent gives a double, a negative integer a long long, and
        // any other number an unsigned long long.
        errno = 0;
        if (fractional || minusZero) {
            double d = std::strtod(s, nullptr);
            if (errno == ERANGE) {
                const unsigned char* at = p;
                p = begin;
                // strtod sets ERANGE for both overflow and underflow, and a magnitude below 1
                // tells them apart, e.g. 1e-400 is underflow and 1e400 overflow. p sits at the
                // number's start only while the error is recorded, and is then restored.
                bool underflow = std::fabs(d) < 1.0;
                bool r = fail(stringWithFormat("The value '%s' could not be represented as a 'double' due to %s.", std::string(s),
                                               std::string(underflow ? "underflow" : "overflow")));
                p = at;
                return r;
            }
            out = Value(d);
        } else if (negative) {
            long long v = std::strtoll(s, nullptr, 10);
            if (errno == ERANGE) {
                p = begin;
                return fail(stringWithFormat("The value '%s' exceeded the minimum value that could be represented: %lld.",
                                             std::string(s), (long long)LLONG_MIN));
            }
            out = Value(v);
        } else {
            unsigned long long v = std::strtoull(s, nullptr, 10);
            if (errno == ERANGE) {
                p = begin;
                return fail(stringWithFormat("The value '%s' exceeded the maximum value that could be represented: %llu.",
                                             std::string(s), (unsigned long long)ULLONG_MAX));
            }
            out = Value(v);
        }
        // The converted Value is stored under the raw text, so the same spelling later skips
        // conversion.
        cacheStore(place, h, kTypeNumber, begin, len, out);
        return true;
    }

    // When the input ends partway through a matching prefix, e.g. "tr" at the end, the error is
    // end of buffer; any other mismatch is an unexpected token.
    bool word(const char* w, std::size_t n) {
        if (std::size_t(end - p) < n) {
            if (std::memcmp(p, w, end - p) == 0) { p = end; return fail(kEndOfBuffer); }
            return fail(kUnexpectedToken);
        }
        if (std::memcmp(p, w, n) != 0) return fail(kUnexpectedToken);
        p += n;
        return true;
    }

    // p at the first byte of a value (not white space, not the end).
    bool parseValue(Value& out) {
        // The first byte alone picks the kind of value; a '-' or a digit starts a number.
        switch (*p) {
        case '{': return parseObject(out);
        case '[': return parseArray(out);
        case '"': return parseString(out);
        case 't': if (!word("true", 4)) return false; out = Value(true); return true;
        case 'f': if (!word("false", 5)) return false; out = Value(false); return true;
        case 'n': if (!word("null", 4)) return false; out = Value(); return true;
        default:
            if (*p == '-' || isDigit(*p)) return parseNumber(out);
            return fail(kUnexpectedToken);
        }
    }

    bool enter() {
        // depth counts the open arrays and objects; going beyond JSONDecoder::kMaxDepth fails
        // before any content is read.
        if (++depth > JSONDecoder::kMaxDepth) return fail("Parsing exceeded the maximum nesting depth of 512.");
        return true;
    }

    bool isValueStart(unsigned char c) const {
        return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || isDigit(c);
    }

    bool parseArray(Value& out) {
        if (!enter()) return false;
        ++p;
        std::vector<Value> items;
        skipWhite();
        if (p >= end) return fail(kEndOfBuffer);
        if (*p == ']') {
            ++p;
        } else {
            bool afterComma = false;
            for (;;) {
                if (p >= end) return fail(kEndOfBuffer);
                // A leading or doubled comma is refused. Because afterComma is set, a trailing
                // comma such as "[1,]" reports "Expected a value".
                if (*p == ',') return fail("Unexpected ','.");
                if (*p == ']' || *p == '}' || *p == ':') {
                    if (afterComma) return expected("a value");
                    return expected2("a value", "a ']'");
                }
                Value v;
                if (!parseValue(v)) return false;
                items.push_back(std::move(v));
                skipWhite();
                if (p >= end) return fail(kEndOfBuffer);
                if (*p == ',') {
                    ++p;
                    skipWhite();
                    afterComma = true;
                    continue;
                }
                if (*p == ']') { ++p; break; }
                return expected2("a comma", "a ']'");
            }
        }
        // depth drops only on success; any failure ends the whole parse, so depth does not have to
        // be balanced then.
        --depth;
        out = Value(JXArray::make(std::move(items), mutableCollections));
        return true;
    }

    bool parseObject(Value& out) {
        if (!enter()) return false;
        ++p;
        std::vector<JXDictionary::Entry> entries;
        skipWhite();
        if (p >= end) return fail(kEndOfBuffer);
        if (*p == '}') {
            ++p;
        } else {
            bool afterComma = false;
            for (;;) {
                if (p >= end) return fail(kEndOfBuffer);
                // Object keys must be strings. A '}' reaching this point can only follow a comma,
                // which makes it a trailing comma, and a bare value after a comma gets its own
                // message.
                if (*p != '"') {
                    if (*p == ',') return fail("Unexpected ','.");
                    if (*p == '}') return fail("Unexpected '}'.");
                    if (afterComma && isValueStart(*p)) return fail("Unexpected value.");
                    return afterComma ? expected("a \"STRING\"") : expected2("a \"STRING\"", "a '}'");
                }
                JXDictionary::Entry e;
                Value unused;
                // Entries are collected in source order, duplicate keys included, and handed to
                // JXDictionary::make.
                if (!parseString(unused, &e.key, &e.hash)) return false;
                skipWhite();
                if (p >= end) return fail(kEndOfBuffer);
                if (*p != ':') return fail("Expected ':'.");
                ++p;
                skipWhite();
                if (p >= end) return fail(kEndOfBuffer);
                if (*p == '}') return fail("Unexpected '}'.");
                if (*p == ',') return fail("Unexpected ','.");
                if (*p == ']' || *p == ':') return expected("a value");
                if (!parseValue(e.object)) return false;
                entries.push_back(std::move(e));
                skipWhite();
                if (p >= end) return fail(kEndOfBuffer);
                if (*p == ',') {
                    ++p;
                    skipWhite();
                    afterComma = true;
                    continue;
                }
                if (*p == '}') { ++p; break; }
                if (*p == '"') return fail("Unexpected string.");
                return expected2("a comma", "a '}'");
            }
        }
        --depth;
        out = Value(JXDictionary::make(std::move(entries), mutableCollections));
        return true;
    }

    // The top level must be an array or an object; leftover non-blank text fails unless
    // JXParseOptionPermitTextAfterValidJSON is set, and every failure gives a null Value.
    Value run() {
        skipWhite();
        if (p >= end) { fail(kEndOfBuffer); return Value(); }
        if (*p != '[' && *p != '{') { fail("Expected either '[' or '{'."); return Value(); }
        Value top;
        if (!parseValue(top)) return Value();
        skipWhite();
        if (p < end && !(options & JXParseOptionPermitTextAfterValidJSON)) {
            fail("A valid JSON object was parsed but there were additional non-white-space characters remaining.");
            return Value();
        }
        return top;
    }
};

std::shared_ptr<JSONDecoder> JSONDecoder::decoder() { return decoderWithParseOptions(0); }

std::shared_ptr<JSONDecoder> JSONDecoder::decoderWithParseOptions(unsigned options) {
    auto d = std::make_shared<JSONDecoder>();
    d->initWithParseOptions(options);
    return d;
}

void JSONDecoder::initWithParseOptions(unsigned options) {
    // Any options value above JXParseOptionValidFlags raises an invalid-argument exception.
    if (options > JXParseOptionValidFlags) NSException::raise(NSInvalidArgumentException, "Invalid parse options.");
    options_ = options;
    // The 1024-entry cache lives on the heap and starts empty with all ages at zero. The generator
    // is seeded with 1, because a zero state would never change.
    cache_ = std::make_unique<std::array<CacheEntry, 1024>>();
    age_.fill(0);
    prng_ = 1;
}

JSONDecoder::~JSONDecoder() = default;

// Empties every slot and resets the ages, while the options and the generator state stay as they
// are.
void JSONDecoder::clearCache() {
    if (cache_)
        for (auto& e : *cache_) e = CacheEntry{};
    age_.fill(0);
}

// A decoder whose cache was never set up is initialized here with its stored options.
Value JSONDecoder::parse(const char* bytes, std::size_t length, bool mutableCollections, std::shared_ptr<NSError>* error) {
    if (!cache_) initWithParseOptions(options_);
    auto u = reinterpret_cast<const unsigned char*>(bytes);
    JXParser parser{*this, u, u, u + length, options_, mutableCollections, 1, 0, nullptr, {}};
    Value result = parser.run();
    // On failure the result is null and *error, when given, receives the error; on success *error
    // is reset.
    if (parser.error) {
        if (error) *error = parser.error;
        return Value();
    }
    if (error) error->reset();
    return result;
}

Value JSONDecoder::objectWithUTF8String(const char* bytes, std::size_t length, std::shared_ptr<NSError>* error) {
    // A null pointer raises an exception instead of returning an error.
    if (!bytes) NSException::raise(NSInvalidArgumentException, "The string argument is NULL.");
    return parse(bytes, length, false, error);
}

Value JSONDecoder::objectWithData(const Bytes* data, std::shared_ptr<NSError>* error) {
    if (!data) NSException::raise(NSInvalidArgumentException, "The jsonData argument is NULL.");
    return parse(reinterpret_cast<const char*>(data->data()), data->size(), false, error);
}

Value JSONDecoder::mutableObjectWithUTF8String(const char* bytes, std::size_t length, std::shared_ptr<NSError>* error) {
    if (!bytes) NSException::raise(NSInvalidArgumentException, "The string argument is NULL.");
    return parse(bytes, length, true, error);
}

Value JSONDecoder::mutableObjectWithData(const Bytes* data, std::shared_ptr<NSError>* error) {
    if (!data) NSException::raise(NSInvalidArgumentException, "The jsonData argument is NULL.");
    return parse(reinterpret_cast<const char*>(data->data()), data->size(), true, error);
}

namespace JXCodecDeserializing {
// Each helper builds a new decoder, so these calls never share cached atoms.
Value objectFromJSONString(const std::string& text, unsigned options, std::shared_ptr<NSError>* error) {
    return JSONDecoder::decoderWithParseOptions(options)->objectWithUTF8String(text.data(), text.size(), error);
}
Value mutableObjectFromJSONString(const std::string& text, unsigned options, std::shared_ptr<NSError>* error) {
    return JSONDecoder::decoderWithParseOptions(options)->mutableObjectWithUTF8String(text.data(), text.size(), error);
}
Value objectFromJSONData(const Bytes& data, unsigned options, std::shared_ptr<NSError>* error) {
    return JSONDecoder::decoderWithParseOptions(options)->objectWithData(&data, error);
}
Value mutableObjectFromJSONData(const Bytes& data, unsigned options, std::shared_ptr<NSError>* error) {
    return JSONDecoder::decoderWithParseOptions(options)->mutableObjectWithData(&data, error);
}
}  // namespace JXCodecDeserializing
