/*
 * Turns decoded barcode text into a typed result. Each format has a free parser taking the text
 * and the barcode format and returning null when the text isn't in its form;
 * defaultResultParserClasses lists them by name, and order decides priority because the first
 * non-null result wins. Two lists share one mutex: the registry, filled at start with every parser
 * except the plain-text one, which ResultParser walks before falling back to text; and the
 * universal list, which includes the text parser. The parsertext helpers pull "PREFIX:value"
 * fields ended by a terminator, with backslash escapes.
 */
#include "Class/ScanWidget/ResultParser.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace parsertext {

// Drops each backslash and keeps the character after it as is; a trailing lone backslash stays.
// "a\;b" gives "a;b".
std::string backslashUnescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// For every place the prefix occurs, anywhere in the text, the value runs up to the first
// terminator that has no backslash before it and is then unescaped. With ";" as the terminator,
// "N:Doe\;J;TEL:1;" and prefix "N:" give {"Doe;J"}. A prefix with no terminator after it ends the
// search, and no field at all gives nullopt rather than an empty vector.
std::optional<std::vector<std::string>> fieldsWithPrefix(const std::string& text, const std::string& prefix,
                                                         const std::string& terminator) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while ((pos = text.find(prefix, pos)) != std::string::npos) {
        std::size_t start = pos + prefix.size(), end = start;
        for (;;) {
            end = text.find(terminator, end);
            if (end == std::string::npos) break;
            if (end > start && text[end - 1] == '\\') {
                end += terminator.size();
                continue;
            }
            break;
        }
        if (end == std::string::npos) break;
        fields.push_back(backslashUnescaped(text.substr(start, end - start)));
        // Searching resumes after the terminator, so each value is taken once.
        pos = end + terminator.size();
    }
    if (fields.empty()) return std::nullopt;
    return fields;
}

// When the prefix repeats, the last occurrence wins.
std::optional<std::string> fieldWithPrefix(const std::string& text, const std::string& prefix, const std::string& terminator) {
    auto fields = fieldsWithPrefix(text, prefix, terminator);
    if (!fields) return std::nullopt;
    return fields->back();
}

// Looks for prefix1:, prefix2:, ... up to maxResults, each value ended by a CR. The search stops
// at the first missing number, so TEL1 and TEL3 without TEL2 give only TEL1's value.
std::vector<std::string> fieldsWithPrefixNumbered(const std::string& text, const std::string& prefix, int maxResults,
                                                  bool trim) {
    std::vector<std::string> out;
    for (int i = 1; i <= maxResults; ++i) {
        auto value = fieldWithPrefix(text, prefix + std::to_string(i) + ":", "\r");
        if (!value) break;
        out.push_back(trim ? trimWhitespaceAndNewlines(*value) : *value);
    }
    return out;
}

// The seventh character chooses how the digits are expanded, and an eighth character is appended
// unchanged. "01234565" takes the default branch: "012345" + "0000" + "6", then "5", giving
// "012345000065". Input shorter than seven characters is returned unchanged.
std::string upceToUpca(const std::string& upce) {
    if (upce.size() < 7) return upce;
    char last = upce[6];
    std::string result;
    switch (last) {
    case '0': case '1': case '2': result = upce.substr(0, 3) + last + "0000" + upce.substr(3, 3); break;
    case '3': result = upce.substr(0, 4) + "00000" + upce.substr(4, 2); break;
    case '4': result = upce.substr(0, 5) + "00000" + upce.substr(5, 1); break;
    default: result = upce.substr(0, 6) + "0000" + last; break;
    }
    if (upce.size() >= 8) result += upce[7];
    return result;
}

}  // namespace parsertext

using parsertext::backslashUnescaped;
using parsertext::fieldsWithPrefix;
using parsertext::fieldsWithPrefixNumbered;
using parsertext::fieldWithPrefix;
using parsertext::upceToUpca;

namespace {

std::string trimmed(const std::string& s) { return trimWhitespaceAndNewlines(s); }
bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && lowercaseString(s.substr(0, prefix.size())) == lowercaseString(prefix);
}
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
// False for an empty string or when nothing follows from.
bool allDigits(const std::string& s, std::size_t from = 0) {
    return s.size() > from && std::all_of(s.begin() + long(from), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
std::vector<std::string> trimmedAll(std::vector<std::string> v) {
    for (auto& s : v) s = trimmed(s);
    return v;
}
// Turns an empty value into nullopt so that absent and blank fields look the same.
std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}
std::shared_ptr<BusinessCardParsedResult> card() { return std::make_shared<BusinessCardParsedResult>(); }
std::shared_ptr<EmailParsedResult> email(std::string to, std::optional<std::string> subject, std::optional<std::string> body) {
    auto r = std::make_shared<EmailParsedResult>();
    r->to = std::move(to);
    r->subject = std::move(subject);
    r->body = std::move(body);
    return r;
}

// ---- the parsers

ParsedResultPtr bookmark(const std::string& s, int) {
    // "MEBKM:" may appear anywhere in the text; a URL field is required and the title is optional.
    if (!contains(s, "MEBKM:")) return nullptr;
    auto url = fieldWithPrefix(s, "URL:");
    if (!url) return nullptr;
    return std::make_shared<URIParsedResult>(*url, fieldWithPrefix(s, "TITLE:"));
}

ParsedResultPtr matmsg(const std::string& s, int) {
    // Needs "MATMSG:" and a TO field; the subject and body are optional and untrimmed.
    if (!contains(s, "MATMSG:")) return nullptr;
    auto to = fieldWithPrefix(s, "TO:");
    if (!to) return nullptr;
    return email(*to, fieldWithPrefix(s, "SUB:"), fieldWithPrefix(s, "BODY:"));
}

ParsedResultPtr mecard(const std::string& s, int) {
    // Rejected when the N field is missing or blank. Phones, e-mails, addresses, URL and
    // organization are trimmed, but the note and job title are not. The birthday is kept only when
    // it is exactly eight digits.
    if (!contains(s, "MECARD:")) return nullptr;
    auto name = fieldWithPrefix(s, "N:");
    if (!name || trimmed(*name).empty()) return nullptr;
    auto r = card();
    r->names = {trimmed(*name)};
    if (auto v = fieldWithPrefix(s, "SOUND:")) r->pronunciation = trimmed(*v);
    r->phoneNumbers = trimmedAll(fieldsWithPrefix(s, "TEL:").value_or(std::vector<std::string>{}));
    r->emails = trimmedAll(fieldsWithPrefix(s, "EMAIL:").value_or(std::vector<std::string>{}));
    r->note = fieldWithPrefix(s, "NOTE:");
    r->addresses = trimmedAll(fieldsWithPrefix(s, "ADR:").value_or(std::vector<std::string>{}));
    if (auto b = fieldWithPrefix(s, "BDAY:"); b && b->size() == 8 && allDigits(*b)) r->birthday = *b;
    if (auto v = fieldWithPrefix(s, "URL:")) r->url = trimmed(*v);
    if (auto v = fieldWithPrefix(s, "ORG:")) r->organization = trimmed(*v);
    r->jobTitle = fieldWithPrefix(s, "TITLE:");
    return r;
}

ParsedResultPtr addressBookAU(const std::string& s, int) {
    // Triggered by "MEMORY" and a CRLF anywhere in the text. Fields end at CR, and at most three
    // TEL and three MAIL entries are read. A card is returned even when every field is missing.
    if (!contains(s, "MEMORY") || !contains(s, "\r\n")) return nullptr;
    auto r = card();
    if (auto n = fieldWithPrefix(s, "NAME1:", "\r")) r->names = {*n};
    r->pronunciation = fieldWithPrefix(s, "NAME2:", "\r");
    r->phoneNumbers = fieldsWithPrefixNumbered(s, "TEL", 3, true);
    r->emails = fieldsWithPrefixNumbered(s, "MAIL", 3, true);
    r->note = fieldWithPrefix(s, "MEMORY:", "\r");
    if (auto a = fieldWithPrefix(s, "ADD:", "\r")) r->addresses = {*a};
    return r;
}

// ---- vCard

std::string decodeQuotedPrintable(const std::string& value, const std::string& charset) {
    // "=" followed by CR or LF is a soft line break and is removed together with a following LF;
    // "=XX" with two hex digits becomes one byte, so "caf=C3=A9" gives "caf" and the bytes 0xC3
    // 0xA9. Any other CR or LF is dropped and a lone "=" is kept. UTF-8 and ASCII names return the
    // bytes as they are; other charsets are converted, and an unknown name or a failed conversion
    // also returns the raw bytes.
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '=' && i + 1 < value.size()) {
            if (value[i + 1] == '\r' || value[i + 1] == '\n') {   // soft line end
                ++i;
                if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
                continue;
            }
            if (i + 2 < value.size() && std::isxdigit((unsigned char)value[i + 1]) && std::isxdigit((unsigned char)value[i + 2])) {
                bytes += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
                continue;
            }
        }
        if (c != '\r' && c != '\n') bytes += c;
    }
    std::string upper = charset;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    if (upper == "UTF-8" || upper == "ASCII" || upper == "US-ASCII") return bytes;
    auto encoding = encodingForIANACharSetName(charset);
    if (!encoding) return bytes;
    return stringWithBytes(bytes, *encoding).value_or(bytes);
}

// Splits on ';' and ':' and keeps only parts with '='. Keys are lowercased and values left as they
// are, so ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE" gives charset and encoding entries, while a
// bare "HOME" is ignored.
std::map<std::string, std::string> fieldMetadata(const std::string& params) {
    std::map<std::string, std::string> out;
    for (const auto& part : componentsSeparatedByCharactersInSet(params, NSCharacterSet::characterSetWithCharactersInString(";:"))) {
        auto eq = part.find('=');
        if (eq != std::string::npos) out[lowercaseString(part.substr(0, eq))] = part.substr(eq + 1);
    }
    return out;
}

// The field name must start a line and be followed by ':' or ';', so "N" does not match inside
// "FN" or "NOTE", and "TEL" does not match "TELEX". The value ends at the first LF that begins no
// folded line (blank or tab next) and, for quoted-printable, follows no "=" soft break.
std::vector<std::string> vcardValues(const std::string& s, const std::string& field) {
    std::vector<std::string> values;
    std::size_t pos = 0;
    while ((pos = s.find(field, pos)) != std::string::npos) {
        std::size_t after = pos + field.size();
        bool atLineStart = pos == 0 || s[pos - 1] == '\n';
        if (!atLineStart || after >= s.size() || (s[after] != ':' && s[after] != ';')) {
            pos = after;
            continue;
        }
        std::size_t colon = s.find(':', after);
        if (colon == std::string::npos) break;
        auto meta = fieldMetadata(s.substr(after, colon - after));
        bool qp = meta.count("encoding") && lowercaseString(meta["encoding"]) == "quoted-printable";
        std::size_t start = colon + 1, end = start;
        bool found = false;
        for (;;) {
            end = s.find('\n', end);
            if (end == std::string::npos) break;
            bool folded = end + 1 < s.size() && (s[end + 1] == ' ' || s[end + 1] == '\t');
            bool soft = qp && end > start && (s[end - 1] == '=' || (s[end - 1] == '\r' && end >= 2 && s[end - 2] == '='));
            if (folded || soft) {
                ++end;
                continue;
            }
            found = true;
            break;
        }
        if (!found) break;   // a value with no line feed after it is not read
        std::string raw = s.substr(start, end - start);
        // Drops the CR of a CRLF line end.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string value;
        if (qp) {
            value = decodeQuotedPrintable(raw, meta.count("charset") ? meta["charset"] : "ASCII");
        } else {
            // Unfolds the value by dropping every CR and every LF together with the single blank
            // that begins the folded line.
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\r') continue;
                if (raw[i] == '\n') {
                    if (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) ++i;   // the fold's blank
                    continue;
                }
                value += raw[i];
            }
        }
        values.push_back(value);
        // Resumes after this value's line end, so every occurrence of the field is read in order.
        pos = end;
    }
    return values;
}

// The first occurrence, or "" when the field is absent.
std::string vcardValue(const std::string& s, const std::string& field) {
    auto v = vcardValues(s, field);
    return v.empty() ? "" : v[0];
}

// Reorders the semicolon parts as 3, 1, 2, 0, 4 and skips empty ones: "Doe;John;Q;Dr.;Jr." gives
// "Dr. John Q Doe Jr.". A formatted name without semicolons comes back unchanged apart from
// trimming.
std::string vcardName(const std::string& value) {
    auto parts = componentsSeparatedByString(value, ";");
    std::string out;
    for (std::size_t i : {3u, 1u, 2u, 0u, 4u})
        if (i < parts.size() && !parts[i].empty()) out += (out.empty() ? "" : " ") + parts[i];
    return trimmed(out);
}

// Checks only the shape YYYYMMDD or YYYY-MM-DD; the month and day ranges are not checked.
bool isBirthday(const std::string& b) {
    if (b.size() == 8 && allDigits(b)) return true;
    return b.size() == 10 && b[4] == '-' && b[7] == '-' && allDigits(b.substr(0, 4)) && allDigits(b.substr(5, 2)) &&
           allDigits(b.substr(8, 2));
}

ParsedResultPtr vcard(const std::string& s, int) {
    // The text must begin exactly with "BEGIN:VCARD", case and all. N is read only when no FN line
    // is present.
    if (!startsWith(s, "BEGIN:VCARD")) return nullptr;
    auto r = card();
    auto names = vcardValues(s, "FN");
    if (names.empty()) names = vcardValues(s, "N");
    for (const auto& n : names)
        if (auto name = vcardName(n); !name.empty()) r->names.push_back(name);
    for (const auto& t : vcardValues(s, "TEL"))
        if (auto v = trimmed(t); !v.empty()) r->phoneNumbers.push_back(v);
    for (const auto& e : vcardValues(s, "EMAIL"))
        if (auto v = trimmed(e); !v.empty()) r->emails.push_back(v);
    for (auto a : vcardValues(s, "ADR")) {
        // Empty address parts leave runs of spaces inside the value; only its ends are trimmed.
        std::replace(a.begin(), a.end(), ';', ' ');
        if (auto v = trimmed(a); !v.empty()) r->addresses.push_back(v);
    }
    // Single-valued fields take the first occurrence, and an empty one becomes nullopt.
    r->note = nonEmpty(vcardValue(s, "NOTE"));
    r->organization = nonEmpty(vcardValue(s, "ORG"));
    r->jobTitle = nonEmpty(vcardValue(s, "TITLE"));
    r->url = nonEmpty(vcardValue(s, "URL"));
    if (auto b = vcardValue(s, "BDAY"); isBirthday(b)) r->birthday = b;
    return r;
}

ParsedResultPtr bizcard(const std::string& s, int) {
    // N and X give "first last", or whichever one is present. The addresses are untrimmed. M and F
    // phones are added only when a B phone exists, and always after it.
    if (!startsWith(s, "BIZCARD:")) return nullptr;
    auto r = card();
    auto first = fieldWithPrefix(s, "N:"), last = fieldWithPrefix(s, "X:");
    if (first && last) r->names = {stringWithFormat("%@ %@", *first, *last)};
    else if (first || last) r->names = {first ? *first : *last};
    r->jobTitle = fieldWithPrefix(s, "T:");
    r->organization = fieldWithPrefix(s, "C:");
    r->addresses = fieldsWithPrefix(s, "A:").value_or(std::vector<std::string>{});
    if (auto b = fieldWithPrefix(s, "B:")) {
        r->phoneNumbers.push_back(*b);
        for (const char* p : {"M:", "F:"})
            if (auto v = fieldWithPrefix(s, p)) r->phoneNumbers.push_back(*v);
    }
    if (auto e = fieldWithPrefix(s, "E:")) r->emails = {*e};
    return r;
}

bool basicallyValidEmail(const std::string& s) {
    // Removes the first '@' and requires every remaining character to be alphanumeric or in the
    // allowed set, so a second '@' or a space fails.
    auto at = s.find('@');
    if (at == std::string::npos) return false;
    std::string rest = s.substr(0, at) + s.substr(at + 1);
    static const std::string allowed = "!#$%&'*+-/=?^_`{}|~.";
    return std::all_of(rest.begin(), rest.end(), [](unsigned char c) {
        return std::isalnum(c) || allowed.find(char(c)) != std::string::npos;
    });
}

ParsedResultPtr emailAddress(const std::string& s, int) {
    // For a mailto: address, the recipient comes from the query's "to", otherwise from user@host;
    // the subject and body come from the query. Any other text is accepted only as a bare address.
    auto url = NSURL::URLWithString(s);
    if (url && lowercaseString(url->scheme().value_or("")) == "mailto") {
        auto query = ResultParser::dictionaryForQueryString(url->query().value_or(""));
        std::string to;
        if (query.count("to")) to = query["to"];
        else if (url->user() && url->host()) to = stringWithFormat("%@@%@", *url->user(), *url->host());
        if (to.empty()) return nullptr;
        auto get = [&query](const char* k) { return query.count(k) ? std::optional<std::string>(query[k]) : std::nullopt; };
        return email(to, get("subject"), get("body"));
    }
    if (!basicallyValidEmail(s)) return nullptr;
    return email(s, std::nullopt, std::nullopt);
}

ParsedResultPtr plainEmail(const std::string& s, int) {
    // Needs '@' and '.' and no space, with no other checks; it runs after the stricter parser
    // above.
    if (!contains(s, "@") || !contains(s, ".") || contains(s, " ")) return nullptr;
    return email(s, std::nullopt, std::nullopt);
}

ParsedResultPtr smtp(const std::string& s, int) {
    if (!(startsWith(s, "smtp:") || startsWith(s, "SMTP:")) || s.size() <= 5) return nullptr;
    auto parts = componentsSeparatedByString(s, ":");
    if (parts.size() < 2 || parts.size() > 4) return nullptr;
    return email(parts[1], parts.size() > 2 ? std::optional<std::string>(parts[2]) : std::nullopt,
                 parts.size() > 3 ? std::optional<std::string>(parts[3]) : std::nullopt);
}

ParsedResultPtr tel(const std::string& s, int) {
    // Everything after the four-character prefix, unchanged, is the number.
    if (!startsWithNoCase(s, "tel:")) return nullptr;
    return std::make_shared<TelParsedResult>(s.substr(4));
}

ParsedResultPtr sms(const std::string& s, int) {
    // The number ends at '?' and then at ';', and the body runs from "body=" to the next '&'
    // without decoding. "sms:+123;x?body=hi&n=1" gives number "+123" and body "hi".
    if (!startsWithNoCase(s, "sms:")) return nullptr;
    std::string rest = s.substr(4);
    auto q = rest.find('?');
    std::string number = rest.substr(0, q);
    std::optional<std::string> body;
    if (q != std::string::npos) {
        auto b = rest.find("body=", q + 1);
        if (b != std::string::npos) {
            auto amp = rest.find('&', b + 5);
            body = rest.substr(b + 5, amp == std::string::npos ? std::string::npos : amp - b - 5);
        }
    }
    if (auto semi = number.find(';'); semi != std::string::npos) number = number.substr(0, semi);
    return std::make_shared<SMSParsedResult>(number, body);
}

ParsedResultPtr smsto(const std::string& s, int) {
    // Splits at the first ':' after the prefix, so "SMSTO:123:a:b" gives number "123" and body
    // "a:b".
    if (!startsWithNoCase(s, "SMSTO:")) return nullptr;
    std::string rest = s.substr(6);
    auto colon = rest.find(':');
    if (colon == std::string::npos) return std::make_shared<SMSParsedResult>(rest, std::nullopt);
    return std::make_shared<SMSParsedResult>(rest.substr(0, colon), rest.substr(colon + 1));
}

ParsedResultPtr geo(const std::string& s, int) {
    // The text after "geo:" is passed on unparsed.
    if (!startsWithNoCase(s, "geo:")) return nullptr;
    return std::make_shared<GeoParsedResult>(s.substr(4));
}

ParsedResultPtr urlto(const std::string& s, int) {
    if (!startsWithNoCase(s, "URLTO:")) return nullptr;
    std::string rest = s.substr(6);
    auto colon = rest.find(':');
    if (colon == std::string::npos) return nullptr;
    return std::make_shared<URIParsedResult>(rest.substr(colon + 1), rest.substr(0, colon));
}

std::string massagedURI(const std::string& s) {
    auto colon = s.find(':');
    if (colon == std::string::npos) return "http://" + s;
    return stringWithFormat("%@%@", lowercaseString(s.substr(0, colon)), s.substr(colon));
}

ParsedResultPtr url(const std::string& s, int) {
    if (startsWithNoCase(s, "URL:")) return std::make_shared<URIParsedResult>(massagedURI(s.substr(4)), std::nullopt);
    bool looksLikeURI = contains(s, ":") &&
                        std::none_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
    if (!looksLikeURI) return nullptr;
    std::string address = massagedURI(s);
    if (!NSURL::URLWithString(address)) return nullptr;
    return std::make_shared<URIParsedResult>(address, std::nullopt);
}

ParsedResultPtr isbn(const std::string& s, int format) {
    // Only EAN-13 codes of 13 characters starting with 978 or 979 qualify.
    if (format != kFormatEAN13 || s.size() != 13 || !(startsWith(s, "978") || startsWith(s, "979"))) return nullptr;
    return std::make_shared<ISBNParsedResult>(s);
}

ParsedResultPtr product(const std::string& s, int format) {
    // Relies on the format constants from UPC-E to EAN-13 forming one numeric range. Only digits
    // qualify, and a UPC-E code also gets its expanded form.
    if (format < kFormatUPCE || format > kFormatEAN13 || !allDigits(s)) return nullptr;
    return std::make_shared<ProductParsedResult>(s, format == kFormatUPCE ? upceToUpca(s) : s);
}

// Never returns null, which makes it the fallback.
ParsedResultPtr text(const std::string& s, int) { return std::make_shared<TextParsedResult>(s); }

// One lock guards both the registry and the universal list.
std::mutex& resultParserRegistryMutex() {
    static std::mutex m;
    return m;
}
std::vector<ResultParserClass>& resultParserRegistry() {
    // Allocated and never deleted, so the list stays usable during static destruction.
    static auto* r = new std::vector<ResultParserClass>();
    return *r;
}
std::vector<ResultParserClass>& universal() {
    static auto* u = new std::vector<ResultParserClass>();
    return *u;
}

// The class-load hooks: every parser but the plain-text one registers, and the universal list is
// built, at process start.
const bool registered = [] {
    // The plain-text parser is left out because parsedResultForString calls it itself once every
    // registered parser has failed.
    for (const auto& c : defaultResultParserClasses())
        if (c.name != "TextResultParser") ResultParser::registerResultParserClass(c);
    UniversalResultParser::initWithDefaultParsers();
    return true;
}();

}  // namespace

// The order is the priority: more specific forms come before general ones, such as emailAddress
// before plainEmail and urlto before url, with text last.
const std::vector<ResultParserClass>& defaultResultParserClasses() {
    static const auto* classes = new std::vector<ResultParserClass>{
        {"BookmarkMebkmResultParser", bookmark}, {"MeCardParser", mecard},
        {"EmailMatmsgResultParser", matmsg},     {"AddressBookAUResultParser", addressBookAU},
        {"VCardResultParser", vcard},            {"BizcardResultParser", bizcard},
        {"EmailAddressResultParser", emailAddress}, {"PlainEmailResultParser", plainEmail},
        {"SMTPResultParser", smtp},              {"TelResultParser", tel},
        {"SMSResultParser", sms},                {"SMSTOResultParser", smsto},
        {"GeoResultParser", geo},                {"URLTOResultParser", urlto},
        {"URLResultParser", url},                {"ISBNResultParser", isbn},
        {"ProductResultParser", product},        {"TextResultParser", text},
    };
    return *classes;
}

// A name already registered is ignored, and a new one is appended after the existing ones.
void ResultParser::registerResultParserClass(const ResultParserClass& parserClass) {
    std::lock_guard lock(resultParserRegistryMutex());
    auto& r = resultParserRegistry();
    if (std::none_of(r.begin(), r.end(), [&](const auto& c) { return c.name == parserClass.name; })) r.push_back(parserClass);
}

// Returns a copy taken under the lock, so parsing runs unlocked and later registrations do not
// affect a walk in progress.
std::vector<ResultParserClass> ResultParser::resultParsers() {
    std::lock_guard lock(resultParserRegistryMutex());
    return resultParserRegistry();
}

// The first parser in registry order that returns non-null wins; if none does, the plain-text
// result is returned.
ParsedResultPtr ResultParser::parsedResultForString(const std::string& s, int format) {
    for (const auto& c : resultParsers())
        if (auto r = c.parse(s, format)) return r;
    return text(s, format);
}

std::map<std::string, std::string> ResultParser::dictionaryForQueryString(const std::string& query) {
    std::map<std::string, std::string> out;
    for (const auto& pair : componentsSeparatedByString(query, "&")) {
        auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        out[urlDecode(pair.substr(0, eq))] = urlDecode(pair.substr(eq + 1));
    }
    return out;
}

// '+' becomes a space before percent-decoding; if decoding fails, the string comes back with only
// that replacement.
std::string ResultParser::urlDecode(const std::string& s) {
    std::string plus = s;
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return stringByReplacingPercentEscapesUsingEncoding(plus, NSUTF8StringEncoding).value_or(plus);
}

// Replaces the whole universal list with the defaults, text parser included, discarding anything
// added before.
void UniversalResultParser::initWithDefaultParsers() {
    std::lock_guard lock(resultParserRegistryMutex());
    universal() = defaultResultParserClasses();
}

void UniversalResultParser::addParserClass(const ResultParserClass& parserClass) {
    std::lock_guard lock(resultParserRegistryMutex());
    universal().push_back(parserClass);
}

// Copies the list under the lock and parses unlocked. The result is null only when no parser in
// the list matches, for example before the list is filled.
ParsedResultPtr UniversalResultParser::parsedResultForString(const std::string& s, int format) {
    std::vector<ResultParserClass> list;
    {
        std::lock_guard lock(resultParserRegistryMutex());
        list = universal();
    }
    for (const auto& c : list)
        if (auto r = c.parse(s, format)) return r;
    return nullptr;
}

// Names in list order, which is also the order parsers are tried.
std::vector<std::string> UniversalResultParser::parserNames() {
    std::lock_guard lock(resultParserRegistryMutex());
    std::vector<std::string> names;
    for (const auto& c : universal()) names.push_back(c.name);
    return names;
}
