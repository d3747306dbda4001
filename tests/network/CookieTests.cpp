/*
 * Checks how cookies are parsed from Set-Cookie lines, when a cookie's domain may be accepted from
 * the host that sent it, the refusal of control characters, how NSHTTPCookieStorage picks cookies
 * by domain, path and scheme, and in-memory credential storage keyed by protection space. Each
 * parse goes through cookiesWithSetCookieLines with the URL the response came from. Results are
 * read back through the cookie accessors or through the storage's cookiesForURL. The clock is read
 * just before the Max-Age parse so that its expiry can be checked within a tolerance.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/network/NSURLCredential.h"

namespace {

std::shared_ptr<NSURL> url(const char* text) { return NSURL::URLWithString(text); }

// Parses one line as if it came from the given URL and returns the first cookie, or null when the
// line was refused, so acceptance can be checked with a null test.
std::shared_ptr<NSHTTPCookie> parse(const std::string& line, const char* from) {
    auto list = NSHTTPCookie::cookiesWithSetCookieLines({line}, *url(from));
    return list.empty() ? nullptr : list[0];
}

TEST(Cookies, AttributesAreRead) {
    auto c = parse("sid=abc; Domain=.example.com; Path=/app; Secure; HttpOnly; Expires=Wed, 09 Jun 2100 10:18:14 GMT",
                   "https://www.example.com/app/page");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name(), "sid");
    EXPECT_EQ(c->value(), "abc");
    EXPECT_EQ(c->domain(), ".example.com");
    EXPECT_EQ(c->path(), "/app");
    EXPECT_TRUE(c->isSecure());
    EXPECT_TRUE(c->isHTTPOnly());
    // The expiry is compared as an exact double, so the parsed Expires date must land on the whole
    // second.
    EXPECT_EQ(*c->expiresDate(), 4116219494.0);
    // Max-Age wins over Expires; no Domain makes a host-only cookie; the default path is the folder.
    double before = Clock::now();
    // The 60 seconds of Max-Age count from about now, so the expected date is the clock read just
    // before plus 60, with 5 seconds allowed for a slow run. The far-future Expires on the same
    // line is ignored.
    auto m = parse("m=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Max-Age=60", "http://example.com/a/b");
    EXPECT_NEAR(*m->expiresDate(), before + 60, 5);
    EXPECT_EQ(m->domain(), "example.com");
    // From /a/b the default path drops the last segment, which gives /a.
    EXPECT_EQ(m->path(), "/a");
    // With neither Expires nor Max-Age the cookie lives only for the session.
    EXPECT_TRUE(parse("s=1", "http://example.com/")->isSessionOnly());
}

TEST(Cookies, ForeignDomainsAreRefused) {
    // Each case pairs a line with the URL it came from, and accepted means a cookie came back. The
    // rows cover a parent domain of the host, an unrelated domain, a suffix that does not start at
    // a label boundary, a bare top-level name, a subdomain of the sending host, an IP address
    // equal to the host, a partial address, and a line with no equals sign.
    struct Case {
        const char* line;
        const char* from;
        bool accepted;
    } cases[] = {
        {"a=1; Domain=example.com", "http://www.example.com/", true},
        {"a=1; Domain=other.com", "http://www.example.com/", false},
        {"a=1; Domain=ample.com", "http://example.com/", false},
        {"a=1; Domain=com", "http://example.com/", false},
        {"a=1; Domain=sub.example.com", "http://example.com/", false},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1/", true},
        {"a=1; Domain=0.0.1", "http://127.0.0.1/", false},
        {"novalue", "http://example.com/", false},
    };
    for (auto& c : cases) EXPECT_EQ(parse(c.line, c.from) != nullptr, c.accepted) << c.line << " from " << c.from;
}

// Names and values go into the Cookie header as they are: control characters (a CR between
// headers, a NUL) would break every cookie of the request, so such cookies are refused.
TEST(Cookies, ControlCharactersInNameOrValueAreRefused) {
    // Each line holds a control character in the name or the value: a CR, byte 0x01, DEL, or an
    // embedded NUL, which needs the explicit length of 5 because a C string would stop at it.
    const std::string lines[] = {"a=1\r\rX-Injected: 1", "a\rb=1", "a=\x01", "a=1\x7f", std::string("a=1\0b", 5)};
    for (const auto& line : lines) EXPECT_EQ(parse(line, "http://example.com/"), nullptr) << line;
    // A tab is let through, so the refusal does not cover every byte below a space.
    EXPECT_TRUE(parse("a=1\t2", "http://example.com/"));
    // Building a cookie from properties refuses a CR LF in the value too, and not only the
    // Set-Cookie parser does.
    EXPECT_EQ(NSHTTPCookie::cookieWithProperties(
                  {{NSHTTPCookieName, Value("a")}, {NSHTTPCookieValue, Value("1\r\nX: y")},
                   {NSHTTPCookieDomain, Value("example.com")}}),
              nullptr);
}

// Four cookies are stored from example.com: a host-only one, one with a Domain, one limited to
// /app, and a Secure one set over https. The expected strings also fix the order in which the
// storage returns them.
TEST(Cookies, StorageMatchesDomainPathAndScheme) {
    NSHTTPCookieStorage storage;
    auto add = [&](const char* line, const char* from) {
        storage.setCookies(NSHTTPCookie::cookiesWithSetCookieLines({line}, *url(from)), *url(from), nullptr);
    };
    add("host=1", "http://example.com/");
    add("wide=2; Domain=example.com", "http://example.com/");
    add("deep=3; Path=/app", "http://example.com/");
    add("secure=4; Secure", "https://example.com/");
    auto names = [&](const char* u) {
        std::string out;
        for (auto& c : storage.cookiesForURL(*url(u))) out += c->name() + " ";
        return out;
    };
    EXPECT_EQ(names("http://example.com/app/x"), "deep host wide ");
    // /application starts with /app but not at a segment boundary, so deep is left out.
    EXPECT_EQ(names("http://example.com/application"), "host wide ");
    EXPECT_EQ(names("http://www.example.com/"), "wide ");
    // The Secure cookie is returned only for the https URL.
    EXPECT_EQ(names("https://example.com/"), "host wide secure ");
    EXPECT_EQ(names("http://example.org/"), "");
    // Same name, domain and path replaces; an expired cookie deletes.
    add("host=changed", "http://example.com/");
    EXPECT_EQ(storage.cookiesForURL(*url("http://example.com/"))[0]->value(), "changed");
    // Max-Age=0 expires the cookie at once, so storing it removes the existing host cookie instead
    // of adding a new one.
    add("host=gone; Max-Age=0", "http://example.com/");
    EXPECT_EQ(names("http://example.com/"), "wide ");
    // The Cookie header joins the name=value pairs with a semicolon and a blank.
    EXPECT_EQ(NSHTTPCookie::requestHeaderFieldsWithCookies(storage.cookiesForURL(*url("https://example.com/"))).get("Cookie")
                  ->stringValue(),
              "wide=2; secure=4");
}

// One Set-Cookie header may hold several cookies joined by commas. The comma inside the Expires
// date must not split a cookie, so exactly two come out and the first keeps its date.
TEST(Cookies, JoinedHeaderIsSplitAtCookieBoundaries) {
    ValueDictionary headers;
    headers.set("Set-Cookie", "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT, b=2; Path=/");
    auto list = NSHTTPCookie::cookiesWithResponseHeaderFields(headers, *url("http://example.com/"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name(), "a");
    EXPECT_TRUE(list[0]->expiresDate());
    EXPECT_EQ(list[1]->name(), "b");
}

// A default credential is stored under one protection space: a space that differs only in realm
// finds none, and removing the credential empties its own space.
TEST(Credentials, StoredPerProtectionSpaceInMemory) {
    NSURLCredentialStorage storage;
    auto space = NSURLProtectionSpace::withHost("example.com", 443, "https", std::string("realm"),
                                                NSURLAuthenticationMethodDefault);
    auto other = NSURLProtectionSpace::withHost("example.com", 443, "https", std::string("other"),
                                                NSURLAuthenticationMethodDefault);
    auto cred = NSURLCredential::credentialWithUser("jo", "secret", NSURLCredentialPersistence::Permanent);
    storage.setDefaultCredential(cred, *space);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(*space), cred);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(*other));
    // The credential's description must not show the password.
    EXPECT_EQ(cred->description().find("secret"), std::string::npos);
    storage.removeCredential(cred, *space);
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(*space));
}

}  // namespace
