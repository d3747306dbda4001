/*
 * Checks how HTTPMessage builds request heads and parses response heads. A request is made from a
 * method, a URL and a version, and creation fails for anything that could not be put on the wire;
 * header values are checked when they are set, before serializedHead writes them. A response is
 * fed bytes through appendBytes, which reports how many bytes it used, so the body can be found
 * right after the head. The parsed response exposes its status, canonical header names, merged
 * repeats and Set-Cookie lines kept one by one.
 */
#include <gtest/gtest.h>

#include "platform/network/HTTPMessage.h"

namespace {

std::shared_ptr<HTTPMessage> makeRequest(const std::string& url, const std::string& method = "GET") {
    return HTTPMessage::createRequest(method, NSURL::URLWithString(url), kHTTPVersion1_1);
}

TEST(HTTPMessage, RequestHeadUsesOriginFormAndAddsHost) {
    // Origin form keeps the encoded path and the query, drops the fragment, and Host carries the
    // port that is not the default.
    auto m = makeRequest("http://example.com:8080/a%20b/c?x=1&y=2#frag");
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->setHeaderFieldValue("X-Custom", "Value"));
    EXPECT_EQ(m->serializedHead(),
              "GET /a%20b/c?x=1&y=2 HTTP/1.1\r\nHost: example.com:8080\r\nX-Custom: Value\r\n\r\n");
    // 443 is the https default, so Host leaves the port out, and an empty path becomes /.
    EXPECT_EQ(makeRequest("https://example.com:443")->serializedHead(), "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n");
    // Passing true gives the absolute form used towards a proxy; only the first 45 characters are
    // compared.
    EXPECT_EQ(m->serializedHead(true).substr(0, 45), "GET http://example.com:8080/a%20b/c?x=1&y=2 H");
}

TEST(HTTPMessage, RefusesWhatCannotBeSent) {
    // Each of these returns null: an unsupported scheme, a URL without a host, a method with a
    // blank in it, and an unsupported version.
    EXPECT_FALSE(makeRequest("ftp://example.com/file"));
    EXPECT_FALSE(makeRequest("http:///nohost"));
    EXPECT_FALSE(makeRequest("http://example.com/", "BAD METHOD"));
    EXPECT_FALSE(HTTPMessage::createRequest("GET", NSURL::URLWithString("http://x/"), "HTTP/2"));
    auto m = makeRequest("http://example.com/");
    // A false return means the field was not set, which the check on the head below confirms.
    EXPECT_FALSE(m->setHeaderFieldValue("X-Evil", "a\r\nInjected: yes"));
    EXPECT_FALSE(m->setHeaderFieldValue("Bad Name", "v"));
    EXPECT_FALSE(m->setHeaderFieldValue("X-Line", "a\nb"));
    EXPECT_EQ(m->serializedHead().find("Injected"), std::string::npos);
    // Setting again replaces (any case); nullopt removes.
    m->setHeaderFieldValue("x-a", "1");
    m->setHeaderFieldValue("X-A", "2");
    EXPECT_EQ(m->headerFieldValue("x-a"), "2");
    m->setHeaderFieldValue("X-A", std::nullopt);
    EXPECT_FALSE(m->headerFieldValue("X-A"));
}

TEST(HTTPMessage, ResponseParsedByteByByteSkipsInformationalAnswers) {
    std::string wire =
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 200 OK\r\ncontent-length: 5\r\nETAG: \"x\"\r\nX-Multi: a\r\nx-multi: b\r\n"
        "Set-Cookie: a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT\r\nSet-Cookie: b=2\r\n\r\nhello";
    auto m = HTTPMessage::createEmptyResponse();
    std::size_t consumedTotal = 0;
    // Feeding one byte at a time and stopping once the head is complete shows that appendBytes
    // counts only the bytes it used: their total leaves exactly the body. The 100 Continue is
    // passed over, and the 200 becomes the response.
    for (std::size_t i = 0; i < wire.size() && !m->isHeaderComplete(); ++i) {
        auto used = m->appendBytes(std::string_view(wire).substr(i, 1));
        ASSERT_TRUE(used);
        consumedTotal += *used;
    }
    ASSERT_TRUE(m->isHeaderComplete());
    EXPECT_EQ(wire.substr(consumedTotal), "hello");
    EXPECT_EQ(m->responseStatusCode(), 200);
    EXPECT_EQ(m->responseStatusLine(), "HTTP/1.1 200 OK");
    Value headers(m->allHeaderFields());
    // Lookups use canonical casing whatever the wire used. The two X-Multi lines merge into one
    // value joined by a comma, while Set-Cookie lines stay separate because a cookie can contain
    // commas.
    EXPECT_EQ(headers["Content-Length"].stringValue(), "5");
    EXPECT_EQ(headers["Etag"].stringValue(), "\"x\"");
    EXPECT_EQ(headers["X-Multi"].stringValue(), "a, b");
    ASSERT_EQ(m->setCookieLines().size(), 2u);
    EXPECT_EQ(m->setCookieLines()[0], "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT");
}

TEST(HTTPMessage, ResponseHeadInOneBlockAndGarbage) {
    auto m = HTTPMessage::createEmptyResponse();
    std::string wire = "HTTP/1.0 404 Not Found\r\nConnection: close\r\n\r\nbody";
    auto used = m->appendBytes(wire);
    ASSERT_TRUE(used);
    // Every byte except the 4 of the body is used.
    EXPECT_EQ(*used, wire.size() - 4);
    EXPECT_EQ(m->version(), kHTTPVersion1_0);
    EXPECT_EQ(m->responseStatusCode(), 404);
    // A first line that is not an HTTP status line fails the parse.
    EXPECT_FALSE(HTTPMessage::createEmptyResponse()->appendBytes("SSH-2.0-OpenSSH\r\n\r\n"));
    EXPECT_EQ(HTTPMessage::canonicalHeaderName("x-FORWARDED-for"), "X-Forwarded-For");
}

TEST(HTTPMessage, FieldsHaveNamesAndNoLineBreaks) {
    auto m = HTTPMessage::createEmptyResponse();
    // A bare CR inside a line is no line end: it becomes a blank, so that the value cannot carry a
    // line break into a head it is copied to. A line without a name is no field.
    ASSERT_TRUE(m->appendBytes("HTTP/1.1 200 OK\r\n :\r\nX-A: one\rSet-Cookie: b=2\r\n\t: folded\r\n"
                               "Set-Cookie: c=3\rd\r\n\r\n"));
    ASSERT_TRUE(m->isHeaderComplete());
    // The line right after the status line starts with a blank but has nothing to continue, so it
    // gives no field. The tab-led line is folded onto X-A after a blank, and the bare CR inside
    // X-A became a blank, so Set-Cookie: b=2 stays part of that value.
    EXPECT_EQ(m->headerFieldValue("X-A"), "one Set-Cookie: b=2 : folded");
    EXPECT_FALSE(m->headerFieldValue(""));
    ASSERT_EQ(m->setCookieLines().size(), 1u);
    // The bare CR in the second Set-Cookie also became a blank, so one cookie line comes out
    // instead of two.
    EXPECT_EQ(m->setCookieLines()[0], "c=3 d");
    for (const auto& [name, value] : m->allHeaderFields()) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(value.stringValue().find_first_of("\r\n"), std::string::npos) << name;
    }
}

}  // namespace
