/*
 * Implements the helpers that build and sign calls and read OAuth replies. Query strings are split
 * by parseURLParams and built by generateURL; signatures come from generateSig over the sorted
 * text values plus the session secret; expiry times come from getDateFromString. The two encodings
 * share escapeExcept and differ only in the punctuation they keep. LinliHosts reads hosts through
 * PortalHosts and app identifiers through AppSettings, and maskSecrets hides credential values in
 * text.
 */
#include "Class/Linli/LOUtility.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <regex>

#include "Class/App/AppSettings.h"
#include "Class/Encoding/NSData_DigestExtensions.h"
#include "Class/Request/PortalHosts.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIFont.h"

namespace {

std::string escapeExcept(const std::string& text, const char* keep) {
    // Bytes are handled one at a time, so a multi-byte UTF-8 character becomes one %XX per byte:
    // "é" (C3 A9) becomes "%C3%A9".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The < 0x80 test keeps locale-dependent isalnum from accepting high bytes, so only ASCII
        // letters and digits stay literal.
        if (std::isalnum(c) && c < 0x80) {
            out += char(c);
        } else if (c < 0x80 && c && std::strchr(keep, c)) {
            out += char(c);
        } else {
            out += '%';
            // High nibble first, then low nibble, in upper-case hex: a space (0x20) becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Falls back to the raw text when the decoder returns nothing.
std::string unescape(const std::string& text) {
    auto decoded = stringByReplacingPercentEscapesUsingEncoding(text, NSUTF8StringEncoding);
    return decoded ? *decoded : text;
}

}  // namespace

ValueDictionary LOUtility::parseURLParams(const std::string& query) {
    ValueDictionary out;
    std::size_t start = 0;
    // The loop runs while start <= size so that the piece after the last "&" is read. An empty
    // query yields one empty piece, which has no "=" and is skipped. Example: "a=1&b=x%20y" gives
    // a "1" and b "x y".
    while (start <= query.size()) {
        // When no "&" remains, find returns npos. min clamps it to size, so substr reads to the
        // end and start becomes size+1, which ends the loop.
        std::size_t amp = std::min(query.find('&', start), query.size());
        std::string piece = query.substr(start, amp - start);
        auto eq = piece.find('=');
        // Pieces with no "=" or with a second one, such as "a=b=c", are dropped whole. "a=" keeps
        // an empty value, and names are not unescaped.
        if (eq != std::string::npos && piece.find('=', eq + 1) == std::string::npos)
            out.set(piece.substr(0, eq), Value(unescape(piece.substr(eq + 1))));
        start = amp + 1;
    }
    return out;
}

// Only values are encoded; names are joined as they are, in the dictionary's iteration order. An
// empty dictionary gives the address followed by a bare "?".
std::string LOUtility::generateURL(const std::string& baseURL, const ValueDictionary* params) {
    if (!params) return baseURL;
    std::string pairs;
    for (const auto& [name, value] : *params) {
        if (!pairs.empty()) pairs += "&";
        pairs += name + "=" + strictEncode(value.stringValue());
    }
    return baseURL + "?" + pairs;
}

std::optional<std::string> LOUtility::getValueStringFromUrl(const std::string& url, const std::string& name) {
    // Takes the first "name=" anywhere in the string, with no check of the character before it.
    auto at = url.find(name + "=");
    if (at == std::string::npos) return std::nullopt;
    at += name.size() + 1;
    auto end = url.find('&', at);
    // With no following "&" the value runs to the end of the URL.
    return unescape(url.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

std::string LOUtility::md5HexDigest(const std::string& text) { return hexString(MD5Digest(std::string_view(text))); }

// Two calls within the same rounded second give the same id.
std::string LOUtility::generateCallId() { return std::to_string((long long)std::llround(Clock::now())); }

std::string LOUtility::generateSig(const ValueDictionary& params, const std::string& secretKey) {
    std::vector<std::string> names = params.keys();
    // Names are compared in lower case but written as they are, and stable_sort keeps the
    // dictionary order of names that differ only in case. Values that are not text are left out of
    // the signed text. Example: {"v":"3.0","api_key":"k"} with secret "s" hashes
    // "api_key=kv=3.0s".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lowercaseASCII(a) < lowercaseASCII(b); });
    std::string text;
    for (const auto& name : names) {
        const Value* v = params.get(name);
        if (v && v->isString()) text += name + "=" + *v->asString();
    }
    return md5HexDigest(text + secretKey);
}

std::string LOUtility::encodeString(const std::string& text) { return escapeExcept(text, "-_.!~*'()$"); }

std::string LOUtility::strictEncode(const std::string& text) { return escapeExcept(text, "-_.~"); }

// Text is read with atoll (leading digits, or 0 when there are none); anything else is read with
// longLongValue. Zero, including unparseable text, maps to the far-future constant; "3600" gives
// now plus 3600 seconds.
std::optional<double> LOUtility::getDateFromString(const Value& value) {
    if (value.isNull()) return std::nullopt;
    long long seconds = value.isString() ? std::atoll(value.asString()->c_str()) : value.longLongValue();
    if (seconds == 0) return kDistantFuture;
    return Clock::now() + double(seconds);
}

std::shared_ptr<UIImage> LOUtility::getImageWithWatermark(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    CGSize size = image->size();
    // Begin and End must pair. The result is taken from the current context before it is ended.
    UIGraphicsBeginImageContext(size);
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    // The text sits right-aligned and tail-truncated in a band 30 points high, from 40 to 10
    // points above the bottom, with a 10-point margin on each side.
    drawInRect(std::string("linli.example.com"), CGRectMake(10, size.height - 40, size.width - 20, 30),
               UIFont::systemFontOfSize(17), UILineBreakModeTailTruncation, NSTextAlignmentRight);
    auto out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return out;
}

std::optional<std::string> LOUtility::userIdFromToken(const std::optional<std::string>& token) {
    if (!token) return std::nullopt;
    auto dash = token->find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto next = token->find('-', dash + 1);
    // "a-b-c" and "a-b" both give "b", "a-" gives an empty string, and a token with no "-" gives
    // nullopt.
    return token->substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
}

std::string LinliHosts::graph() { return PortalHosts::host("linliGraph"); }
std::string LinliHosts::graphSecure() { return PortalHosts::host("linliGraphSecure"); }
std::string LinliHosts::widget() { return PortalHosts::host("linliWidget"); }
std::string LinliHosts::rest() { return PortalHosts::host("linliRest"); }
std::string LinliHosts::pay() { return PortalHosts::host("linliPay"); }
// A missing setting gives an empty string, which callers cannot tell apart from an empty setting.
std::string LinliHosts::appKey() { return AppSettings::stringForKey("LinliAppKey").value_or(""); }
std::string LinliHosts::appId() { return AppSettings::stringForKey("LinliAppId").value_or(""); }
std::string LinliHosts::dialogKey() { return AppSettings::stringForKey("LinliDialogKey").value_or(""); }

std::string LOUtility::maskSecrets(const std::string& text) {
    // Group 1 keeps the name, the optional quote and the separator, and $1 writes them back, so
    // only the value is replaced. The value stops at a quote, &, comma, brace, bracket or
    // whitespace: "password=abc&x=1" becomes "password=******&x=1", and "token": "abc" becomes
    // "token": "******". Because of \b, "token" inside "access_token" does not match on its own.
    static const std::regex secret(
        R"re(\b((access_token|oauth_token|session_key|session_secret|secret_key|client_secret|password|sig|app_encode|fix_encode|payResultEncode|token)"?\s*[=:]\s*"?)[^"&,{}\[\]\s]*)re");
    return std::regex_replace(text, secret, "$1******");
}
