/*
 * Strips secrets from what is logged. isSecretName decides by a parameter's name. redactedForLog
 * uses it to walk a Value tree, and redactedURLForLog uses it to rewrite an address's query after
 * removing the authority's user information.
 */
#include "Class/Request/LogRedaction.h"

#include <algorithm>

#include "platform/foundation/NSString.h"

bool isSecretName(std::string_view name) {
    std::string folded;
    // Case, "_" and "-" are folded away before matching, so "Verify-Code" becomes "verifycode".
    // Matching is by substring, so "newPwd" matches through "pwd".
    for (char c : lowercaseString(name))
        if (c != '_' && c != '-') folded.push_back(c);
    for (std::string_view part : {"password", "passwd", "pwd", "token", "secret", "checkcode", "verifycode", "authcode"})
        if (folded.find(part) != std::string::npos) return true;
    return false;
}

Value redactedForLog(const Value& value) {
    if (const ValueDictionary* d = value.asDictionary()) {
        ValueDictionary out;
        for (const auto& [key, item] : *d)
            out.set(key, isSecretName(key) ? Value(std::string(kRedactedText)) : redactedForLog(item));
        return Value(std::move(out));
    }
    // Array items have no names of their own; only the dictionaries inside them are checked.
    // Scalars are returned unchanged.
    if (const ValueArray* a = value.asArray()) {
        ValueArray out;
        for (const Value& item : *a) out.push_back(redactedForLog(item));
        return Value(std::move(out));
    }
    return value;
}

std::string redactedURLForLog(std::string_view address) {
    std::string out(address);
    // The authority: after "//" up to the path, query or fragment; its user information ends at
    // the last '@'.
    if (std::size_t slashes = out.find("//"); slashes != std::string::npos) {
        std::size_t start = slashes + 2;
        std::size_t end = std::min(out.find_first_of("/?#", start), out.size());
        std::size_t at = std::string_view(out).substr(start, end - start).rfind('@');
        if (at != std::string_view::npos) out.erase(start, at + 1);
    }
    // The query: "name=value" pairs between '?' and the fragment.
    std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::size_t queryEnd = out.find('#', query);
    if (queryEnd == std::string::npos) queryEnd = out.size();
    std::string rebuilt;
    std::size_t pos = query + 1;
    // `<=` lets the last pair, which ends at queryEnd, be processed; a bare "?" yields one empty
    // pair, which is copied unchanged.
    while (pos <= queryEnd) {
        std::size_t amp = out.find('&', pos);
        if (amp == std::string::npos || amp > queryEnd) amp = queryEnd;
        std::string_view pair(out.data() + pos, amp - pos);
        std::size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        // The name is matched after percent-decoding, so an encoded "token" is caught, but the
        // output keeps the name as it was written.
        std::string decoded = stringByRemovingPercentEncoding(name).value_or(std::string(name));
        // A pair without '=' is copied as is. For example, "?a=1&token=x" becomes
        // "?a=1&token=******".
        if (eq != std::string_view::npos && isSecretName(decoded)) rebuilt += std::string(name) + "=" + std::string(kRedactedText);
        else rebuilt += pair;
        if (amp < queryEnd) rebuilt += '&';
        pos = amp + 1;
    }
    // Rejoins the text up to and including '?', the rebuilt pairs, and the fragment onward.
    return out.substr(0, query + 1) + rebuilt + out.substr(queryEnd);
}
