/*
 * Parses URL text into scheme, userinfo, host, port, path, query and fragment following RFC 3986,
 * and resolves relative references against a base. URLWithString screens the raw text with
 * isLegalText, splits it with splitReference, breaks the authority apart in toParts, and, when a
 * base applies, resolves with resolve and checks that the composed result parses back to the same
 * parts. Each NSURL keeps the text it was given in text_, its base in base_ and the absolute parts
 * in abs_, which the accessors read; the decoded accessors run parts through unescape.
 */
#include "platform/foundation/NSURL.h"

#include <cctype>
#include <filesystem>

#include "platform/foundation/NSString.h"

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Text that may form a URL: printable ASCII without the never-legal characters, escapes
// well-formed, at most one '#'.
bool isLegalText(std::string_view s) {
    int hashes = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos) return false;
        if (c == '%') {
            // An escape needs two hex digits after it: "%4" or "%4G" rejects the whole text.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
        }
        // The first '#' starts the fragment; a second one must be escaped.
        if (c == '#' && ++hashes > 1) return false;
    }
    return true;
}

bool isSchemeText(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Splits a reference into its five parts (RFC 3986 appendix B). The authority is kept whole
// in `host` here; splitAuthority takes it apart.
struct Reference {
    // Each optional is empty when its delimiter is absent, which differs from present but empty:
    // "a?#" gives query "" and fragment "".
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;
};

Reference splitReference(std::string_view s) {
    Reference r;
    // The fragment is cut first and the query next, so a '?' or ':' inside them is no delimiter:
    // "a:b?c:d#e?f" gives scheme "a", path "b", query "c:d", fragment "e?f".
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        r.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto q = s.find('?'); q != std::string_view::npos) {
        r.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    if (auto colon = s.find(':'); colon != std::string_view::npos) {
        std::string_view before = s.substr(0, colon);
        // A colon after a '/' belongs to the path, so "x/y:z" has no scheme; neither has "1a:b",
        // since a scheme starts with a letter.
        if (before.find('/') == std::string_view::npos && isSchemeText(before)) {
            r.scheme = std::string(before);
            s = s.substr(colon + 1);
        }
    }
    // The authority runs to the next '/' or the end: "//h" gives authority "h" and path "", "///p"
    // gives authority "" and path "/p".
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        auto slash = s.find('/');
        r.authority = std::string(s.substr(0, slash));
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    r.path = std::string(s);
    return r;
}

// authority -> userinfo, host, port; false when the port is not a number or the host is malformed.
bool splitAuthority(const std::string& authority, NSURL::Parts& p) {
    std::string_view a = authority;
    // The last '@' ends the userinfo, so any earlier '@' stays in it.
    if (auto at = a.rfind('@'); at != std::string_view::npos) {
        p.userinfo = std::string(a.substr(0, at));
        a = a.substr(at + 1);
    }
    std::string_view hostPart = a;
    std::optional<std::string_view> port;
    // An IP literal keeps its brackets in host: "[::1]:80" gives host "[::1]" and port "80";
    // anything after ']' but ':' fails.
    if (a.starts_with("[")) {
        auto close = a.find(']');
        if (close == std::string_view::npos) return false;
        hostPart = a.substr(0, close + 1);
        std::string_view rest = a.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
        }
    } else {
        if (a.find_first_of("[]") != std::string_view::npos) return false;
        // A host other than an IP literal holds no ':', so the first one starts the port (which
        // may be empty: "host:" has no port).
        if (auto colon = a.find(':'); colon != std::string_view::npos) {
            hostPart = a.substr(0, colon);
            port = a.substr(colon + 1);
        }
    }
    if (port && !port->empty()) {
        // At most five digits, so std::stoi in port() always fits an int.
        if (port->size() > 5) return false;
        for (char c : *port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        p.port = std::string(*port);
    }
    p.host = std::string(hostPart);
    return true;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        // Each step moves one segment to out or drops one; a leading "../" or "./" is discarded.
        // For "/a/b/../c" out becomes "/a", then "/a/b", then "/../" drops "/b" with in "/c",
        // giving "/a/c".
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Removes the last output segment with its slash; at the root out just stays empty.
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Copies the segment together with its leading slash, up to the next slash.
            std::size_t start = in[0] == '/' ? 1 : 0;
            auto next = in.find('/', start);
            out.append(in.substr(0, next));
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

std::string authorityText(const NSURL::Parts& p) {
    std::string out;
    if (p.userinfo) out += *p.userinfo + "@";
    if (p.host) out += *p.host;
    if (p.port) out += ":" + *p.port;
    return out;
}

std::string compose(const NSURL::Parts& p) {
    std::string out;
    if (p.scheme) out += *p.scheme + ":";
    if (p.host) out += "//" + authorityText(p);
    out += p.path;
    if (p.query) out += "?" + *p.query;
    if (p.fragment) out += "#" + *p.fragment;
    return out;
}

std::optional<NSURL::Parts> toParts(const Reference& r) {
    NSURL::Parts p;
    p.scheme = r.scheme;
    p.path = r.path;
    p.query = r.query;
    p.fragment = r.fragment;
    // A malformed authority makes the whole reference unusable.
    if (r.authority && !splitAuthority(*r.authority, p)) return std::nullopt;
    return p;
}

bool sameParts(const NSURL::Parts& a, const NSURL::Parts& b) {
    return a.scheme == b.scheme && a.userinfo == b.userinfo && a.host == b.host && a.port == b.port &&
           a.path == b.path && a.query == b.query && a.fragment == b.fragment;
}

// RFC 3986 5.2.2 (strict: a reference with a scheme is absolute).
NSURL::Parts resolve(const NSURL::Parts& base, const NSURL::Parts& ref) {
    NSURL::Parts t;
    // A reference with a scheme stands alone: only its dot segments change.
    if (ref.scheme) {
        t = ref;
        t.path = removeDotSegments(ref.path);
        return t;
    }
    t.fragment = ref.fragment;
    t.scheme = base.scheme;
    if (ref.host) {
        t.userinfo = ref.userinfo;
        t.host = ref.host;
        t.port = ref.port;
        t.path = removeDotSegments(ref.path);
        t.query = ref.query;
        return t;
    }
    t.userinfo = base.userinfo;
    t.host = base.host;
    t.port = base.port;
    if (ref.path.empty()) {
        t.path = base.path;
        t.query = ref.query ? ref.query : base.query;
        return t;
    }
    if (ref.path[0] == '/') {
        t.path = removeDotSegments(ref.path);
    } else {
        std::string merged;
        // A base with an authority and an empty path gives "/" plus the reference; otherwise the
        // reference replaces the base's last segment: base "/a/b" with "c" gives "/a/c".
        if (base.host && base.path.empty()) {
            merged = "/" + ref.path;
        } else {
            auto slash = base.path.rfind('/');
            merged = (slash == std::string::npos ? "" : base.path.substr(0, slash + 1)) + ref.path;
        }
        t.path = removeDotSegments(merged);
    }
    t.query = ref.query;
    return t;
}

std::optional<std::string> unescape(const std::optional<std::string>& s) {
    // An absent part stays absent rather than becoming "".
    if (!s) return std::nullopt;
    auto out = stringByRemovingPercentEncoding(*s);
    return out ? out : s;  // escapes of bytes that are not UTF-8 stay as written
}

}  // namespace

std::shared_ptr<NSURL> NSURL::URLWithString(std::string_view text) { return URLWithString(text, nullptr); }

std::shared_ptr<NSURL> NSURL::URLWithString(std::string_view text, const std::shared_ptr<NSURL>& baseURL) {
    // Text with a space, a non-ASCII byte or another illegal character gives nullptr instead of
    // being escaped.
    if (!isLegalText(text)) return nullptr;
    auto parts = toParts(splitReference(text));
    if (!parts) return nullptr;
    auto url = std::make_shared<NSURL>();
    url->text_ = std::string(text);
    // A reference with its own scheme ignores baseURL and keeps no base_.
    if (baseURL && !parts->scheme) {
        url->base_ = baseURL;
        url->abs_ = resolve(baseURL->abs_, *parts);
        // The resolved address must read back as itself: a reference whose absolute text would
        // parse differently, or not at all (a path starting with "//" without an authority), is
        // no URL.
        std::string absolute = compose(url->abs_);
        auto again = isLegalText(absolute) ? toParts(splitReference(absolute)) : std::nullopt;
        if (!again || !sameParts(*again, url->abs_)) return nullptr;
    } else {
        url->abs_ = std::move(*parts);
    }
    return url;
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(std::string_view path) {
    std::string full(path);
    // A relative or empty path is joined to the working directory; when that cannot be read cwd is
    // empty and the path only gains a leading "/".
    if (full.empty() || full[0] != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        full = cwd + (cwd.ends_with("/") ? "" : "/") + full;
    }
    std::error_code ec;
    // A directory gets a trailing slash so that a reference resolved against this URL keeps the
    // directory as its last segment.
    if (!full.ends_with("/") && std::filesystem::is_directory(full, ec)) full += "/";
    auto escaped = stringByAddingPercentEncodingWithAllowedCharacters(full, NSCharacterSet::URLPathAllowedCharacterSet());
    return URLWithString("file://" + escaped.value_or(""));
}

// Without a base the text is returned exactly as given, not recomposed from parts.
std::string NSURL::absoluteString() const { return base_ ? compose(abs_) : text_; }

std::shared_ptr<NSURL> NSURL::absoluteURL() const {
    if (!base_) return std::const_pointer_cast<NSURL>(self<NSURL>());
    return URLWithString(compose(abs_));
}

std::optional<std::string> NSURL::scheme() const { return abs_.scheme; }

std::optional<std::string> NSURL::percentEncodedUser() const {
    if (!abs_.userinfo) return std::nullopt;
    // Userinfo splits at its first ':': "u:p:q" gives user "u" and password "p:q"; with no ':'
    // there is no password.
    return abs_.userinfo->substr(0, abs_.userinfo->find(':'));
}

std::optional<std::string> NSURL::percentEncodedPassword() const {
    if (!abs_.userinfo) return std::nullopt;
    auto colon = abs_.userinfo->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return abs_.userinfo->substr(colon + 1);
}

std::optional<std::string> NSURL::percentEncodedHost() const {
    if (!abs_.host) return std::nullopt;
    const std::string& h = *abs_.host;
    // Brackets of an IP literal are dropped: "[::1]" gives "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
    return h;
}

std::optional<std::string> NSURL::user() const { return unescape(percentEncodedUser()); }
std::optional<std::string> NSURL::password() const { return unescape(percentEncodedPassword()); }
std::optional<std::string> NSURL::host() const { return unescape(percentEncodedHost()); }

std::optional<int> NSURL::port() const {
    if (!abs_.port) return std::nullopt;
    return std::stoi(*abs_.port);
}

std::string NSURL::percentEncodedPath() const { return abs_.path; }

std::string NSURL::path() const {
    std::string p = unescape(abs_.path).value_or("");
    // "/a/" gives "/a", while "/" alone stays.
    if (p.size() > 1 && p.back() == '/') p.pop_back();  // the platform drops a trailing slash
    return p;
}

std::optional<std::string> NSURL::query() const { return abs_.query; }
std::optional<std::string> NSURL::fragment() const { return abs_.fragment; }

std::optional<std::string> NSURL::resourceSpecifier() const {
    std::string all = absoluteString();
    if (!abs_.scheme) return all;
    return all.substr(abs_.scheme->size() + 1);
}

bool NSURL::isFileURL() const {
    return abs_.scheme && caseInsensitiveCompare(*abs_.scheme, "file") == NSOrderedSame;
}

std::string NSURL::lastPathComponent() const {
    std::string p = path();
    if (p.empty() || p == "/") return p;
    auto slash = p.rfind('/');
    // "/a/b.txt" gives "b.txt"; a path with no slash is returned whole.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives "", while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

bool NSURL::isEqual(const NSURL& other) const {
    if (text_ != other.text_) return false;
    if (!base_ || !other.base_) return !base_ && !other.base_;
    return base_->isEqual(*other.base_);
}

std::string NSURL::description() const { return absoluteString(); }
