/*
 * Parses cookies from Set-Cookie header text or from property dictionaries, decides which cookies
 * go with a request URL, and keeps them in a shared store guarded by a mutex. Response headers
 * pass through splitJoined into parseLine, which applies the host, Domain, Path, Expires and
 * Max-Age rules. The store's setCookies filters by domain, and cookiesForURL filters by expiry and
 * by matchesURL (domain, path, scheme). A domain_ that begins with '.' covers sub-domains; without
 * the dot the cookie is host-only. In the store, a cookie's identity is its name, domain and path
 * taken together.
 */
#include "platform/network/NSHTTPCookie.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Strips only leading and trailing whitespace. The unsigned char cast keeps bytes above 127 from
// reaching isspace as negative values.
std::string trimCookieText(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// True when host parses as an IPv4 or IPv6 literal; the 16-byte buffer fits either address form.
bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Compares only the first three letters, case-insensitively, so "June" and "JUN" both give 5;
// anything else gives -1.
int monthIndex(std::string_view m) {
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string l = lowercaseASCII(std::string(m.substr(0, 3)));
    for (int i = 0; i < 12; ++i)
        if (l == names[i]) return i;
    return -1;
}

// Cookie dates: "Wdy, DD Mon YYYY HH:MM:SS GMT", "Wdy, DD-Mon-YY HH:MM:SS GMT", "Wdy Mon DD HH:MM:SS YYYY".
std::optional<double> parseCookieDate(std::string_view text) {
    // Each token fills the first still-empty field it fits, in this order: an H:M:S time, a month
    // name, a number of at most two digits as the day, and any later number as the year. For "Wed,
    // 09 Jun 2021 10:18:14 GMT" this gives day 9, month 5, year 2021 and 10:18:14, while "Wed" and
    // "GMT" are ignored.
    int day = -1, month = -1, year = -1, hh = -1, mm = -1, ss = -1;
    std::string token;
    auto flush = [&] {
        if (token.empty()) return;
        int h, m, s;
        if (hh < 0 && std::sscanf(token.c_str(), "%d:%d:%d", &h, &m, &s) == 3) {
            hh = h; mm = m; ss = s;
        } else if (month < 0 && monthIndex(token) >= 0 && std::isalpha(static_cast<unsigned char>(token[0]))) {
            month = monthIndex(token);
        } else if (std::isdigit(static_cast<unsigned char>(token[0]))) {
            int v = std::atoi(token.c_str());
            if (day < 0 && token.size() <= 2) day = v;
            else if (year < 0) year = v;
        }
        token.clear();
    };
    for (char c : text) {
        // Hyphens end a token like spaces do, so "09-Jun-21" splits the same way as "09 Jun 21".
        if (c == ' ' || c == ',' || c == '-' || c == '\t') flush();
        else token += c;
    }
    flush();
    // Minutes and seconds are set together with the hour, so checking hh covers all three.
    if (day < 1 || month < 0 || year < 0 || hh < 0) return std::nullopt;
    // Two-digit years from 0 to 69 become 2000–2069 and those from 70 to 99 become 1900–1999, so
    // "21" gives 2021 and "95" gives 1995.
    if (year < 70) year += 2000;
    else if (year < 100) year += 1900;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // timegm reads the fields as UTC and returns seconds since the epoch.
    return double(::timegm(&tm));
}

bool domainMatches(const std::string& host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.' && !isIPAddress(host);
}

// A cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx". A cookie path "/docs/"
// matches "/docs/a" through its own trailing slash.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    // rfind from position 0 only tests whether requestPath starts with cookiePath.
    if (requestPath.rfind(cookiePath, 0) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Returns the directory of the request path: "/a/b/c" gives "/a/b", while "/a" and an empty or
// relative path give "/".
std::string defaultPath(const NSURL& url) {
    std::string p = url.percentEncodedPath();
    if (p.empty() || p[0] != '/') return "/";
    auto slash = p.rfind('/');
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// A name or value that goes into a Cookie header as it is: no control characters but tab.
bool fitsCookieHeader(std::string_view text) {
    for (unsigned char ch : text)
        if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return false;
    return true;
}

// Refuses the line (nullptr) when the URL has no host, the first part lacks '=', the name is
// empty, or the name or value holds a control character. Names and values are trimmed but not
// unquoted.
std::shared_ptr<NSHTTPCookie> parseLine(const std::string& line, const NSURL& url) {
    auto host = url.host();
    if (!host || host->empty()) return nullptr;
    std::string h = lowercaseASCII(*host);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The `<=` makes a line with no ';', even an empty one, still yield one part, so parts[0]
    // always exists. A trailing ';' yields a final empty part that matches no attribute.
    while (start <= line.size()) {
        auto semi = line.find(';', start);
        if (semi == std::string::npos) semi = line.size();
        parts.push_back(line.substr(start, semi - start));
        start = semi + 1;
    }
    auto eq = parts[0].find('=');
    if (eq == std::string::npos) return nullptr;
    auto c = std::make_shared<NSHTTPCookie>();
    c->name_ = trimCookieText(parts[0].substr(0, eq));
    c->value_ = trimCookieText(parts[0].substr(eq + 1));
    if (c->name_.empty() || !fitsCookieHeader(c->name_) || !fitsCookieHeader(c->value_)) return nullptr;
    // The cookie starts host-only for the request host with the default path; Domain and Path
    // attributes may override both below.
    c->domain_ = h;
    c->path_ = defaultPath(url);
    std::optional<double> expires, maxAge;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string attr = trimCookieText(parts[i]);
        auto e = attr.find('=');
        // Attribute names are case-insensitive. Unknown attributes change nothing.
        std::string key = lowercaseASCII(trimCookieText(attr.substr(0, e)));
        std::string value = e == std::string::npos ? std::string() : trimCookieText(attr.substr(e + 1));
        if (key == "expires") {
            // An Expires date that cannot be parsed is ignored rather than refusing the cookie.
            if (auto d = parseCookieDate(value)) expires = d;
        } else if (key == "max-age") {
            char* end = nullptr;
            // Max-Age must be an integer with no trailing text: "60" is taken, while "60s" or an
            // empty value is ignored. A zero or negative value gives an expiry at or before now,
            // which setCookie treats as deletion.
            long long v = std::strtoll(value.c_str(), &end, 10);
            if (!value.empty() && end == value.c_str() + value.size()) maxAge = double(v);
        } else if (key == "domain") {
            // Leading dots are dropped next, so "Domain=.Example.com" becomes "example.com"; if
            // nothing remains, the attribute is ignored.
            std::string d = lowercaseASCII(value);
            while (!d.empty() && d[0] == '.') d.erase(0, 1);
            if (d.empty()) continue;
            if (!domainMatches(h, d)) return nullptr;                  // a foreign domain
            if (d != h && d.find('.') == std::string::npos) return nullptr;   // a bare top-level domain
            // A Domain equal to an IP-literal host keeps the cookie host-only. Any other accepted
            // Domain gets a leading '.' so the cookie covers sub-domains.
            if (d != h) c->domain_ = "." + d;
            else if (!isIPAddress(h)) c->domain_ = "." + d;
        } else if (key == "path") {
            // A Path that does not start with '/' keeps the default path.
            if (!value.empty() && value[0] == '/') c->path_ = value;
        } else if (key == "secure") {
            c->secure_ = true;
        } else if (key == "httponly") {
            c->httpOnly_ = true;
        }
    }
    // Max-Age wins over Expires whatever their order in the line. With neither, expires_ stays
    // empty and the cookie is session-only.
    if (maxAge) c->expires_ = Clock::now() + *maxAge;
    else if (expires) c->expires_ = expires;
    return c;
}

// Splits "a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT, b=2" at the commas that start a new cookie.
std::vector<std::string> splitJoined(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] != ',') continue;
        std::size_t j = i + 1;
        while (j < joined.size() && joined[j] == ' ') ++j;
        std::size_t eq = joined.find('=', j);
        std::size_t semi = joined.find(';', j);
        std::size_t comma = joined.find(',', j);
        // A comma starts a new cookie only when an '=' follows it before any ';' or further ','.
        // For the example above, the comma after "Wed" is followed by "09 Jun ..." whose next '='
        // lies past the comma after "GMT", so it stays; the comma before "b=2" splits.
        bool newCookie = eq != std::string::npos && (semi == std::string::npos || eq < semi) &&
                         (comma == std::string::npos || eq < comma);
        if (newCookie) {
            std::string name = trimCookieText(joined.substr(j, eq - j));
            // A candidate name that contains a space is not taken as a cookie name, so that comma
            // is kept inside the current cookie.
            if (name.empty() || name.find(' ') != std::string::npos) newCookie = false;
        }
        if (newCookie) {
            out.push_back(trimCookieText(joined.substr(start, i - start)));
            start = j;
        }
    }
    // The last piece is always pushed, so input without commas yields one line, and empty input
    // yields one empty string that parseLine refuses.
    out.push_back(trimCookieText(joined.substr(start)));
    return out;
}

}  // namespace

// Unlike parseLine, this keeps the given domain and path as they are, apart from lowercasing the
// domain; a domain beginning with '.' covers sub-domains in matchesURL. HttpOnly is never set
// here.
std::shared_ptr<NSHTTPCookie> NSHTTPCookie::cookieWithProperties(const ValueDictionary& properties) {
    // A missing entry and a null entry both count as absent.
    auto get = [&](const std::string& k) -> std::optional<std::string> {
        const Value* v = properties.get(k);
        if (!v || v->isNull()) return std::nullopt;
        return v->stringValue();
    };
    auto name = get(NSHTTPCookieName);
    auto value = get(NSHTTPCookieValue);
    auto domain = get(NSHTTPCookieDomain);
    // Without a Domain, the host of OriginURL is used, which gives a host-only cookie.
    if (!domain) {
        if (auto origin = get(NSHTTPCookieOriginURL))
            if (auto u = NSURL::URLWithString(*origin)) domain = u->host();
    }
    // An empty value string is allowed; only a missing value is refused.
    if (!name || name->empty() || !value || !domain || domain->empty()) return nullptr;
    if (!fitsCookieHeader(*name) || !fitsCookieHeader(*value)) return nullptr;
    auto c = std::make_shared<NSHTTPCookie>();
    c->name_ = *name;
    c->value_ = *value;
    c->domain_ = lowercaseASCII(*domain);
    c->path_ = get(NSHTTPCookiePath).value_or("/");
    // Expires may be a date value or a string in a cookie date format. A string that cannot be
    // parsed leaves the cookie session-only.
    if (const Value* e = properties.get(NSHTTPCookieExpires)) {
        if (auto d = e->asDate()) c->expires_ = d;
        else if (e->isString()) c->expires_ = parseCookieDate(e->stringValue());
    }
    // Max-Age is applied after Expires, so it overrides it.
    if (const Value* m = properties.get(NSHTTPCookieMaximumAge)) c->expires_ = Clock::now() + m->doubleValue();
    // A string Secure is true unless it is empty or exactly "FALSE", so the "TRUE" written by
    // properties() reads back as true. Values of other kinds use boolValue.
    if (const Value* s = properties.get(NSHTTPCookieSecure)) c->secure_ = s->isString() ? !s->stringValue().empty() && s->stringValue() != "FALSE" : s->boolValue();
    return c;
}

// Lines that parseLine refuses are skipped silently; the rest keep their order.
std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookie::cookiesWithSetCookieLines(const std::vector<std::string>& lines,
                                                                                  const NSURL& url) {
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    for (auto& l : lines)
        if (auto c = parseLine(l, url)) out.push_back(c);
    return out;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookie::cookiesWithResponseHeaderFields(const ValueDictionary& headers,
                                                                                        const NSURL& url) {
    // Header names compare case-insensitively. Only the first Set-Cookie entry is used, split back
    // into separate lines.
    for (auto& [k, v] : headers)
        if (lowercaseASCII(k) == "set-cookie") return cookiesWithSetCookieLines(splitJoined(v.stringValue()), url);
    return {};
}

// Null entries are skipped and list order is kept, so a=1 followed by b=2 gives "a=1; b=2".
ValueDictionary NSHTTPCookie::requestHeaderFieldsWithCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) {
    ValueDictionary d;
    std::string text;
    for (auto& c : cookies) {
        if (!c) continue;
        if (!text.empty()) text += "; ";
        text += c->name_ + "=" + c->value_;
    }
    if (!text.empty()) d.set("Cookie", text);
    return d;
}

// HttpOnly is not included, so a cookie rebuilt from this dictionary loses it.
ValueDictionary NSHTTPCookie::properties() const {
    ValueDictionary d;
    d.set(NSHTTPCookieName, name_);
    d.set(NSHTTPCookieValue, value_);
    d.set(NSHTTPCookieDomain, domain_);
    d.set(NSHTTPCookiePath, path_);
    if (expires_) d.set(NSHTTPCookieExpires, Value::date(*expires_));
    if (secure_) d.set(NSHTTPCookieSecure, "TRUE");
    return d;
}

std::string NSHTTPCookie::description() const {
    return "<NSHTTPCookie " + name_ + "=" + value_ + "; domain=" + domain_ + "; path=" + path_ +
           (secure_ ? "; secure" : "") + (httpOnly_ ? "; HttpOnly" : "") + ">";
}

// A session cookie never counts as expired. An expiry equal to now already counts as expired.
bool NSHTTPCookie::isExpired(double now) const { return expires_ && *expires_ <= now; }

bool NSHTTPCookie::matchesURL(const NSURL& url) const {
    auto host = url.host();
    if (!host) return false;
    std::string h = lowercaseASCII(*host);
    // A host-only cookie needs exact host equality. Otherwise domainMatches runs against the
    // domain without its dot, so ".example.com" accepts both "example.com" and "a.example.com".
    bool hostOnly = domain_.empty() || domain_[0] != '.';
    if (hostOnly) {
        if (h != domain_) return false;
    } else if (!domainMatches(h, std::string_view(domain_).substr(1))) {
        return false;
    }
    std::string path = url.percentEncodedPath();
    // A URL with an empty path is matched as "/".
    if (path.empty()) path.push_back('/');
    if (!pathMatches(path, path_)) return false;
    // A missing scheme counts as not https.
    if (secure_ && lowercaseASCII(url.scheme().value_or("")) != "https") return false;
    return true;
}

// ------------------------------------------------------------------------------ storage

std::shared_ptr<NSHTTPCookieStorage> NSHTTPCookieStorage::sharedHTTPCookieStorage() {
    // Never destroyed: the HTTP library's thread may still read it while the process exits.
    static auto* storage = new std::shared_ptr<NSHTTPCookieStorage>(std::make_shared<NSHTTPCookieStorage>());
    // Each call returns a new shared_ptr to the same store.
    return *storage;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookies() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cookies_;
}

std::vector<std::shared_ptr<NSHTTPCookie>> NSHTTPCookieStorage::cookiesForURL(const NSURL& url) const {
    std::lock_guard<std::mutex> lock(mu_);
    double now = Clock::now();
    std::vector<std::shared_ptr<NSHTTPCookie>> out;
    for (auto& c : cookies_)
        if (!c->isExpired(now) && c->matchesURL(url)) out.push_back(c);
    // The stable sort keeps insertion order among cookies whose paths have equal length.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->path().size() > b->path().size(); });
    return out;
}

void NSHTTPCookieStorage::setCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard<std::mutex> lock(mu_);
    auto same = [&](const std::shared_ptr<NSHTTPCookie>& c) {
        return c->name() == cookie->name() && c->domain() == cookie->domain() && c->path() == cookie->path();
    };
    // A matching cookie is replaced in place, so it keeps its position and with it its order among
    // equal-length paths in cookiesForURL.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), same);
    // An already expired cookie removes its stored twin and is never added itself.
    bool expired = cookie->isExpired(Clock::now());
    if (it != cookies_.end()) {
        if (expired) cookies_.erase(it);
        else *it = cookie;
    } else if (!expired) {
        cookies_.push_back(cookie);
    }
}

// The main-document URL is not used. Only the domain is checked against url's host, the same way
// matchesURL does it; the path is not checked.
void NSHTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies, const NSURL& url,
                                     const std::shared_ptr<NSURL>&) {
    // A cookie is taken only for the host it was made for (its domain must cover the URL's host).
    for (auto& c : cookies)
        if (c && (c->domain().empty() || c->domain()[0] != '.' ? lowercaseASCII(url.host().value_or("")) == c->domain()
                                                                : domainMatches(lowercaseASCII(url.host().value_or("")),
                                                                                std::string_view(c->domain()).substr(1))))
            setCookie(c);
}

// Removes every stored cookie with an equal name, domain and path; value and expiry play no part.
void NSHTTPCookieStorage::deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie) {
    if (!cookie) return;
    std::lock_guard<std::mutex> lock(mu_);
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                  [&](auto& c) {
                                      return c->name() == cookie->name() && c->domain() == cookie->domain() &&
                                             c->path() == cookie->path();
                                  }),
                   cookies_.end());
}

void NSHTTPCookieStorage::deleteAllCookies() {
    std::lock_guard<std::mutex> lock(mu_);
    cookies_.clear();
}
