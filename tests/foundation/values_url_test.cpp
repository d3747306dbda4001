#include <gtest/gtest.h>

#include "platform/foundation/NSURL.h"

namespace {

TEST(ValuesURL, ResolvesReferencesAgainstABase) {
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case { const char* ref; const char* want; };
    const Case cases[] = {
        {"g:h", "g:h"},           {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"}, {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},   {"..", "http://a/b/"},           {"../g", "http://a/b/g"},
        {"../..", "http://a/"},   {"../../g", "http://a/g"},       {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},   {"/../g", "http://a/g"},         {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"},   {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
    };
    for (const auto& c : cases) {
        auto url = NSURL::URLWithString(c.ref, base);
        ASSERT_TRUE(url) << c.ref;
        EXPECT_EQ(url->absoluteString(), c.want) << c.ref;
    }
    // A redirect "Location" path against a server address without a path.
    auto server = NSURL::URLWithString("http://127.0.0.1:8080");
    EXPECT_EQ(NSURL::URLWithString("news/list?id=3", server)->absoluteString(), "http://127.0.0.1:8080/news/list?id=3");
    EXPECT_EQ(NSURL::URLWithString("g", base)->host(), "a");
}

TEST(ValuesURL, PiecesOfAURL) {
    auto url = NSURL::URLWithString("http://user:p%40ss@www.Example.com:8080/a%20b/c/?x=1&y=%20#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(url->percentEncodedPassword(), "p%40ss");
    EXPECT_EQ(url->host(), "www.Example.com");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/a b/c");  // unescaped, trailing slash dropped
    EXPECT_EQ(url->percentEncodedPath(), "/a%20b/c/");
    EXPECT_EQ(url->query(), "x=1&y=%20");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "c");

    auto plain = NSURL::URLWithString("https://host/dir/pic.JPG");
    EXPECT_FALSE(plain->port());
    EXPECT_FALSE(plain->user());
    EXPECT_FALSE(plain->query());
    EXPECT_EQ(plain->pathExtension(), "JPG");
    EXPECT_EQ(plain->resourceSpecifier(), "//host/dir/pic.JPG");
    EXPECT_EQ(NSURL::URLWithString("http://[::1]:81/")->host(), "::1");
    EXPECT_EQ(NSURL::URLWithString("http://h?")->query(), "");
    EXPECT_EQ(NSURL::URLWithString("mailto:a@b.c")->path(), "a@b.c");
    EXPECT_FALSE(NSURL::URLWithString("mailto:a@b.c")->host());
}

TEST(ValuesURL, InvalidTextGivesNoURL) {
    for (const char* bad : {"http://a b/", "http://a/%zz", "http://a/%4", "http://a/é", "http://a/<x>",
                            "http://a/{x}", "http://a/x|y", "http://host:port/", "http://a/#x#y", "http://a/\n",
                            "http://b:c:/"})
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
    EXPECT_TRUE(NSURL::URLWithString("http://a/%E4%B8%AD?q=[1]"));
}

// Every URL made against a base has an absolute form that reads back as the same address.
TEST(ValuesURL, ResolvedReferencesReadBackOrAreNoURL) {
    struct Case { const char* base; const char* ref; };
    const Case refused[] = {
        {"http://host/", "//b:c:/"},     // a port that is not a number
        {"http://host/", "//b:c/"},
        {"foo:/a", ".//x"},              // a path that would read back as the authority "x"
        {"foo:/a", ".//b:c:"},           // ... or not at all
    };
    for (const auto& c : refused) EXPECT_FALSE(NSURL::URLWithString(c.ref, NSURL::URLWithString(c.base))) << c.ref;

    // An empty port is no port.
    auto emptyPort = NSURL::URLWithString("//b:/x", NSURL::URLWithString("http://host/"));
    ASSERT_TRUE(emptyPort);
    EXPECT_EQ(emptyPort->host(), "b");
    EXPECT_FALSE(emptyPort->port());
    auto absolute = emptyPort->absoluteURL();
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->absoluteString(), "http://b/x");
    EXPECT_EQ(NSURL::URLWithString("http://b:/x")->host(), "b");
}

TEST(ValuesURL, EqualityAndFileURLs) {
    auto a = NSURL::URLWithString("http://a/b");
    EXPECT_TRUE(a->isEqual(*NSURL::URLWithString("http://a/b")));
    EXPECT_FALSE(a->isEqual(*NSURL::URLWithString("http://A/b")));
    auto rel = NSURL::URLWithString("b", NSURL::URLWithString("http://a/"));
    EXPECT_FALSE(rel->isEqual(*a));                  // relative text differs
    EXPECT_TRUE(rel->absoluteURL()->isEqual(*a));
    EXPECT_EQ(rel->description(), "http://a/b");

    auto file = NSURL::fileURLWithPath("/no/such dir/a b.txt");
    EXPECT_EQ(file->absoluteString(), "file:///no/such%20dir/a%20b.txt");
    EXPECT_EQ(file->path(), "/no/such dir/a b.txt");
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(NSURL::fileURLWithPath("/tmp")->absoluteString(), "file:///tmp/");  // directories end in "/"
}

}  // namespace
