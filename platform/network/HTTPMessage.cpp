/*
 * Builds HTTP requests and serializes their heads, and parses response heads from bytes fed in
 * pieces. Headers live in one ordered list of name and value pairs, matched without regard to
 * case. For a response, appendBytes buffers bytes in pending_ until a blank line ends a head, then
 * parseHead fills the status, version and headers; interim 1xx heads are skipped on the way.
 * Responses join repeated headers with ", ", requests return the first only.
 */
#include "platform/network/HTTPMessage.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/NSString.h"

namespace {

// Rejects empty text, controls, space, bytes above 126 and the separator characters; method and
// header names must pass.
bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= 32 || c >= 127) return false;
        if (std::string_view("()<>@,;:\\\"/[]?={}").find(char(c)) != std::string_view::npos) return false;
    }
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// CR is trimmed only at the end, where a CRLF line leaves it.
std::string trimHeaderText(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// A response head without its end that grows past 1 MiB fails the parse.
constexpr std::size_t kMaxHeadSize = 1 << 20;

}  // namespace

// Upper-cases the first letter and each one after '-', lower-cases the rest: "content-TYPE"
// becomes "Content-Type".
std::string HTTPMessage::canonicalHeaderName(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (auto& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        c = char(upper ? std::toupper(u) : std::tolower(u));
        upper = c == '-';
    }
    return out;
}

std::shared_ptr<HTTPMessage> HTTPMessage::createRequest(const std::string& method, const std::shared_ptr<NSURL>& url,
                                                        const std::string& version) {
    // Each check returns nullptr: a token method, version 1.0 or 1.1, an http or https scheme in
    // any case, and a host free of CR, LF and space, which would break the Host line.
    if (!url || !isToken(method)) return nullptr;
    if (version != kHTTPVersion1_0 && version != kHTTPVersion1_1) return nullptr;
    auto scheme = url->scheme();
    if (!scheme) return nullptr;
    std::string s = lowercaseASCII(*scheme);
    if (s != "http" && s != "https") return nullptr;
    auto host = url->host();
    if (!host || host->empty()) return nullptr;
    for (char c : *host)
        if (c == '\r' || c == '\n' || c == ' ') return nullptr;
    auto absolute = url->absoluteURL();
    if (!absolute) return nullptr;
    auto m = std::make_shared<HTTPMessage>();
    m->isRequest_ = true;
    m->method_ = method;
    m->url_ = std::move(absolute);
    m->version_ = version;
    return m;
}

std::shared_ptr<HTTPMessage> HTTPMessage::createEmptyResponse() { return std::make_shared<HTTPMessage>(); }

// The parse state (pending_, headerComplete_) comes along, so a copied response can go on taking
// bytes.
std::shared_ptr<HTTPMessage> HTTPMessage::copy() const {
    auto m = std::make_shared<HTTPMessage>();
    m->isRequest_ = isRequest_;
    m->method_ = method_;
    m->url_ = url_;
    m->version_ = version_;
    m->headers_ = headers_;
    m->setCookies_ = setCookies_;
    m->body_ = body_;
    m->pending_ = pending_;
    m->headerComplete_ = headerComplete_;
    m->status_ = status_;
    m->statusLine_ = statusLine_;
    return m;
}

bool HTTPMessage::setHeaderFieldValue(const std::string& name, const std::optional<std::string>& value) {
    if (!isToken(name)) return false;
    // A CR or LF in a value would end the header line and start another.
    if (value && value->find_first_of("\r\n") != std::string::npos) return false;
    // Only the first match is replaced, in place and under the new spelling, or erased; later
    // duplicates stay. Removing an absent header still returns true.
    for (auto it = headers_.begin(); it != headers_.end(); ++it) {
        if (iequals(it->first, name)) {
            if (value) {
                it->first = name;
                it->second = *value;
            } else {
                headers_.erase(it);
            }
            return true;
        }
    }
    if (value) headers_.emplace_back(name, *value);
    return true;
}

std::optional<std::string> HTTPMessage::headerFieldValue(std::string_view name) const {
    std::optional<std::string> out;
    for (auto& [k, v] : headers_) {
        if (!iequals(k, name)) continue;
        if (out) *out += ", " + v;
        else out = v;
        // A request keeps one entry per name, so the first is the answer; a response joins all,
        // e.g. "Via: a" and "via: b" give "a, b".
        if (isRequest_) break;
    }
    return out;
}

ValueDictionary HTTPMessage::allHeaderFields() const {
    ValueDictionary d;
    for (auto& [k, v] : headers_) {
        // Response names are canonicalised so differently spelt repeats fall on one key and are
        // joined.
        std::string key = isRequest_ ? k : canonicalHeaderName(k);
        if (auto* existing = d.get(key); existing && !isRequest_) {
            *existing = Value(existing->stringValue() + ", " + v);
        } else {
            d.set(key, Value(v));
        }
    }
    return d;
}

std::string HTTPMessage::serializedHead(bool absoluteForm) const {
    std::string target;
    if (absoluteForm) {
        target = url_->absoluteString();
        auto hash = target.find('#');
        if (hash != std::string::npos) target.erase(hash);
    } else {
        target = url_->percentEncodedPath();
        if (target.empty()) target = "/";
        if (auto q = url_->query()) target += "?" + *q;
    }
    std::string out = method_ + " " + target + " " + version_ + "\r\n";
    // Host is added only when none was set; an IPv6 literal gets brackets and the port is written
    // unless it is the scheme's default, e.g. https on 8443 gives "host:8443", on 443 just "host".
    if (!headerFieldValue("Host")) {
        std::string host = url_->percentEncodedHost().value_or("");
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        if (auto port = url_->port()) {
            std::string s = lowercaseASCII(url_->scheme().value_or(""));
            if (!((s == "http" && *port == 80) || (s == "https" && *port == 443))) host += ":" + std::to_string(*port);
        }
        out += "Host: " + host + "\r\n";
    }
    for (auto& [k, v] : headers_) out += k + ": " + v + "\r\n";
    out += "\r\n";
    return out;
}

std::optional<std::size_t> HTTPMessage::appendBytes(std::string_view bytes) {
    // Returns how many of the new bytes belong to the head: all of them while it is incomplete,
    // fewer once it ends, the rest being body; 0 after the head, nullopt for a request or a broken
    // head.
    if (isRequest_) return std::nullopt;
    if (headerComplete_) return 0;
    std::size_t before = pending_.size();
    pending_.append(bytes);
    std::size_t consumedFromPending = 0;  // bytes of pending_ used by skipped 1xx heads
    for (;;) {
        std::string_view view(pending_);
        view.remove_prefix(consumedFromPending);
        // Tolerate blank lines before a status line.
        while (!view.empty() && (view[0] == '\r' || view[0] == '\n')) {
            view.remove_prefix(1);
            ++consumedFromPending;
        }
        // Once five bytes are on hand they must start a status line.
        if (view.size() >= 5 && view.substr(0, 5) != "HTTP/") return std::nullopt;
        std::size_t end = view.find("\r\n\r\n");
        std::size_t termLen = 4;
        std::size_t lfEnd = view.find("\n\n");
        // The head ends at the earlier of CRLFCRLF and LFLF.
        if (lfEnd != std::string_view::npos && (end == std::string_view::npos || lfEnd < end)) {
            end = lfEnd;
            termLen = 2;
        }
        if (end == std::string_view::npos) {
            if (view.size() > kMaxHeadSize) return std::nullopt;
            // Dropping skipped heads keeps before, on the next call, measured against what is
            // really buffered.
            pending_.erase(0, consumedFromPending);
            return bytes.size();
        }
        std::string_view head = view.substr(0, end);
        headers_.clear();
        setCookies_.clear();
        if (!parseHead(head)) return std::nullopt;
        std::size_t headTotal = consumedFromPending + end + termLen;
        // An interim response such as 100 Continue is dropped and parsing goes on at the next head
        // in the same buffer.
        if (status_ >= 100 && status_ < 200) {
            consumedFromPending = headTotal;
            status_ = 0;
            statusLine_.clear();
            headers_.clear();
            setCookies_.clear();
            continue;
        }
        headerComplete_ = true;
        // Had the terminator lain in the old bytes, an earlier call would have found it. Example:
        // 10 bytes buffered, 20 added, head ending at 25 gives 15 used.
        std::size_t used = headTotal - before;   // the head always ends inside the new bytes
        pending_.clear();
        return used;
    }
}

bool HTTPMessage::parseHead(std::string_view head) {
    std::size_t lineEnd = head.find('\n');
    std::string line = trimHeaderText(head.substr(0, lineEnd));
    auto sp = line.find(' ');
    if (sp == std::string::npos) return false;
    std::string version = line.substr(0, sp);
    if (version.rfind("HTTP/", 0) != 0) return false;
    std::size_t codeStart = sp + 1;
    std::size_t codeEnd = codeStart;
    while (codeEnd < line.size() && std::isdigit(static_cast<unsigned char>(line[codeEnd]))) ++codeEnd;
    // Exactly three digits: "2000" fails, while "200OK" passes.
    if (codeEnd - codeStart != 3) return false;
    status_ = std::stoi(line.substr(codeStart, 3));
    version_ = version;
    statusLine_ = line;
    std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 1;
    while (pos < head.size()) {
        std::size_t e = head.find('\n', pos);
        if (e == std::string_view::npos) e = head.size();
        std::string_view h = head.substr(pos, e - pos);
        pos = e + 1;
        if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
        if (h.empty()) continue;
        // A bare CR inside a line is no line end: it reads as a blank, so that no value carries a
        // line break into a head it is copied to.
        std::string line(h);
        std::replace(line.begin(), line.end(), '\r', ' ');
        // A line starting with a blank continues the last header, joined with one space.
        if ((line[0] == ' ' || line[0] == '\t') && !headers_.empty()) {   // folded continuation
            headers_.back().second += " " + trimHeaderText(line);
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = trimHeaderText(std::string_view(line).substr(0, colon));
        if (name.empty()) continue;
        std::string value = trimHeaderText(std::string_view(line).substr(colon + 1));
        // Set-Cookie values are also kept one per entry, as the joined ", " form would mix with
        // commas inside a value such as an Expires date.
        if (iequals(name, "Set-Cookie")) setCookies_.push_back(value);
        headers_.emplace_back(name, value);
    }
    return true;
}
