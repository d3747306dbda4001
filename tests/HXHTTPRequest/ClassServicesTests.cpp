/*
 * Checks the class-level helpers of HXHTTPRequest that need no server: Base64 encoding, RFC 1123
 * date parsing, Content-Type splitting, file MIME lookup, the default user agent, the shared
 * cookie and credential stores, and the bandwidth window. Several of these are process-wide static
 * state. Tests that change a setting therefore put it back at the end. The store test resets the
 * cookies before use and clears the session afterwards, so no test leaves anything behind for the
 * next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSBundle.h"

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Base64 output is padded to a multiple of four characters. One input byte gives two characters
// and '=='. Two bytes give three characters and '='. Three bytes give four characters with no
// padding. The bytes 0xfb 0xff check that the alphabet's last two symbols are '+' and '/', and
// empty input gives an empty string.
TEST(RequestClassServices, Base64) {
    EXPECT_EQ(HXHTTPRequest::base64forData(bytes("M")), "TQ==");
    EXPECT_EQ(HXHTTPRequest::base64forData(bytes("Ma")), "TWE=");
    EXPECT_EQ(HXHTTPRequest::base64forData(bytes("Man")), "TWFu");
    EXPECT_EQ(HXHTTPRequest::base64forData(Bytes{0xfb, 0xff}), "+/8=");
    EXPECT_EQ(HXHTTPRequest::base64forData(Bytes()), "");
}

TEST(RequestClassServices, HTTPDates) {
    // The result is in seconds since the Unix epoch. The form without weekday and seconds parses
    // to 784111740, which is 37 seconds less than the full form, so missing seconds count as zero.
    EXPECT_EQ(HXHTTPRequest::dateFromRFC1123String(std::string("Sun, 06 Nov 1994 08:49:37 GMT")), 784111777.0);
    EXPECT_EQ(HXHTTPRequest::dateFromRFC1123String(std::string("06 Nov 1994 08:49 GMT")), 784111740.0);
    EXPECT_FALSE(HXHTTPRequest::dateFromRFC1123String(std::string("yesterday")));
    // Unparseable text and an absent string both give no date, rather than zero.
    EXPECT_FALSE(HXHTTPRequest::dateFromRFC1123String(std::nullopt));
}

TEST(RequestClassServices, ContentTypeParsing) {
    struct Case {
        std::optional<std::string> contentType;
        std::optional<std::string> mime;
        NSStringEncoding encoding;
    } cases[] = {
        {std::string("text/html; charset=utf-8"), std::string("text/html"), NSUTF8StringEncoding},
        {std::string("text/html"), std::string("text/html"), 99},
        {std::string("text/html; charset=no-such-set"), std::string("text/html"), 99},
        {std::string(" application/json ;charset=ISO-8859-1"), std::string("application/json"), NSISOLatin1StringEncoding},
        {std::nullopt, std::string("unchanged"), 99},
    };
    for (auto& c : cases) {
        std::optional<std::string> mime = std::string("unchanged");
        // 99 is a preset value that none of these charsets maps to. An expected 99 therefore means
        // parseMimeType left the encoding untouched, which happens when there is no charset or the
        // charset name is unknown.
        NSStringEncoding encoding = 99;
        // Only a present Content-Type changes mime. Spaces around the type and before ';' are
        // trimmed, as the application/json case shows.
        HXHTTPRequest::parseMimeType(&mime, &encoding, c.contentType);
        EXPECT_EQ(mime, c.mime) << c.contentType.value_or("(none)");
        EXPECT_EQ(encoding, c.encoding) << c.contentType.value_or("(none)");
    }
}

TEST(RequestClassServices, MimeTypeOfFiles) {
    auto dir = std::filesystem::temp_directory_path() / ("hx-mime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream((dir / "a.png").string()) << "x";
    std::ofstream((dir / "b.zzqq").string()) << "x";
    EXPECT_EQ(HXHTTPRequest::mimeTypeForFileAtPath((dir / "a.png").string()), "image/png");
    EXPECT_EQ(HXHTTPRequest::mimeTypeForFileAtPath((dir / "b.zzqq").string()), "application/octet-stream");
    // A file that does not exist yields no type, even with the known .png extension.
    EXPECT_FALSE(HXHTTPRequest::mimeTypeForFileAtPath((dir / "missing.png").string()));
    std::filesystem::remove_all(dir);
}

TEST(RequestClassServices, DefaultUserAgentFromTheBundle) {
    HXHTTPRequest::setDefaultUserAgentString(std::nullopt);
    auto agent = HXHTTPRequest::defaultUserAgentString();
    auto bundle = NSBundle::mainBundle();
    // This mirrors the lookup the default agent is checked against: CFBundleDisplayName first,
    // then CFBundleName. With neither present, no agent is expected.
    Value name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : Value();
    if (!name.isString() && bundle) name = bundle->objectForInfoDictionaryKey("CFBundleName");
    if (!name.isString()) {
        EXPECT_FALSE(agent);
    } else {
        ASSERT_TRUE(agent);
        EXPECT_NE(agent->find(" ("), std::string::npos);
    }
    // An explicitly set string wins over the bundle-derived one. Resetting it to nullopt
    // afterwards restores the computed default for later tests.
    HXHTTPRequest::setDefaultUserAgentString(std::string("Fixed/1"));
    EXPECT_EQ(HXHTTPRequest::defaultUserAgentString(), "Fixed/1");
    HXHTTPRequest::setDefaultUserAgentString(std::nullopt);
}

TEST(RequestClassServices, SessionStores) {
    auto cookie = [](const char* name, const char* path, const char* value) {
        ValueDictionary p;
        p.set(NSHTTPCookieName, name);
        p.set(NSHTTPCookieValue, value);
        p.set(NSHTTPCookieDomain, "example.com");
        p.set(NSHTTPCookiePath, path);
        return NSHTTPCookie::cookieWithProperties(p);
    };
    HXHTTPRequest::setSessionCookies(std::nullopt);
    // Cookies with the same name and path replace each other in place: the second 'a' at '/'
    // overwrites value 1 at index 0. The same name on another path is kept as a separate entry.
    HXHTTPRequest::addSessionCookie(cookie("a", "/", "1"));
    HXHTTPRequest::addSessionCookie(cookie("a", "/", "2"));
    HXHTTPRequest::addSessionCookie(cookie("a", "/other", "3"));
    auto cookies = HXHTTPRequest::sessionCookies();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0]->value(), "2");
    EXPECT_EQ(cookies[1]->path(), "/other");

    ValueDictionary credentials;
    credentials.set(kCFHTTPAuthenticationUsername, "jo");
    credentials.set(kCFHTTPAuthenticationPassword, "pw");
    ValueDictionary entry;
    entry.set("Credentials", Value(credentials));
    entry.set("URL", Value(std::shared_ptr<NSObject>(NSURL::URLWithString("http://example.com/a"))));
    // Storing the same URL-and-credentials entry twice leaves one entry in the store.
    HXHTTPRequest::storeAuthenticationCredentialsInSessionStore(entry);
    HXHTTPRequest::storeAuthenticationCredentialsInSessionStore(entry);
    {
        // The store is read only while holding sessionCredentialsLock, as every access to
        // sessionCredentialsStore in these tests does.
        std::lock_guard<std::recursive_mutex> l(HXHTTPRequest::sessionCredentialsLock());
        EXPECT_EQ(HXHTTPRequest::sessionCredentialsStore().size(), 1u);
    }
    // A request to the same host finds it; one to another port does not.
    auto same = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://example.com/b"));
    EXPECT_TRUE(same->findSessionAuthenticationCredentials());
    auto otherPort = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://example.com:8080/a"));
    EXPECT_FALSE(otherPort->findSessionAuthenticationCredentials());
    // clearSession empties both the credentials store and the cookie list.
    HXHTTPRequest::clearSession();
    {
        std::lock_guard<std::recursive_mutex> l(HXHTTPRequest::sessionCredentialsLock());
        EXPECT_TRUE(HXHTTPRequest::sessionCredentialsStore().empty());
    }
    EXPECT_TRUE(HXHTTPRequest::sessionCookies().empty());
}

TEST(RequestClassServices, BandwidthWindowWithoutTraffic) {
    HXHTTPRequest::recordBandwidthUsage();
    HXHTTPRequest::recordBandwidthUsage();
    // With no bytes counted between the two window marks, the average is 0.
    EXPECT_EQ(HXHTTPRequest::averageBandwidthUsedPerSecond(), 0u);
    HXHTTPRequest::setMaxBandwidthPerSecond(1000);
    EXPECT_TRUE(HXHTTPRequest::isBandwidthThrottled());
    // 250 is a quarter of the 1000-byte per-second limit. The same ratio gives an allowance of
    // 1000 for a 4000 limit in the body stream test.
    EXPECT_EQ(HXHTTPRequest::maxUploadReadLength(), 250u);
    // The limit is process-wide, so it is set back to 0 (no throttling) for later tests.
    HXHTTPRequest::setMaxBandwidthPerSecond(0);
    EXPECT_FALSE(HXHTTPRequest::isBandwidthThrottled());
}

}  // namespace
