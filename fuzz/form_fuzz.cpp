// Form bodies as the test server and the demo portal read them: fuzzed bodies of either
// Content-Type never upset the readers, and the request library's own URL-encoded and multipart
// bodies read back to the fields that went in.
#include "HXHTTPRequest/HXFormDataRequest.h"
#include "tools/demoportal/Service.h"
#include "tools/httpserver/LibraryRoutes.h"
#include "fuzz/FuzzSupport.h"

namespace {
void readRawBody(FuzzedDataProvider& fdp) {
    bool urlEncoded = fdp.ConsumeBool();
    std::string boundary = urlEncoded ? "" : fdp.ConsumeRandomLengthString(40);
    std::string type = urlEncoded ? "application/x-www-form-urlencoded" : "multipart/form-data; boundary=" + boundary;
    std::string body = fdp.ConsumeRemainingBytesAsString();
    std::string why;
    (void)testhttp::formEcho(type, body, &why);
    if (urlEncoded) (void)demoportal::formPairs(body);
    else (void)demoportal::multipartParts(body, boundary);
}

void writeAndReadBack(FuzzedDataProvider& fdp) {
    auto request = HXFormDataRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1/form/echo"));
    bool multipart = fdp.ConsumeBool();
    request->setPostFormat(multipart ? HXMultipartFormDataPostFormat : HXURLEncodedPostFormat);
    std::string expected;
    int fields = fdp.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < fields; ++i) {
        std::string key = fdp.ConsumeRandomLengthString(24), value = fdp.ConsumeRandomLengthString(200);
        // The reader takes UTF-8 names without quotes or line breaks, as forms have them.
        if (key.empty() || key.find_first_of("\"\r\n") != std::string::npos || !isValidUTF8(key) || !isValidUTF8(value))
            continue;
        request->addPostValue(Value(value), key);
        expected += "value " + key + "=" + value + "\n";
    }
    if (expected.empty()) return;
    request->buildPostBody();
    auto body = request->postBody();
    FUZZ_CHECK(body.has_value(), expected);
    std::string type = request->requestHeaders().get("Content-Type")->stringValue();
    std::string why;
    auto echo = testhttp::formEcho(type, std::string(body->begin(), body->end()), &why);
    FUZZ_CHECK(echo.has_value(), why + "\n" + type + "\n" + std::string(body->begin(), body->end()));
    FUZZ_CHECK(*echo == expected, *echo + "\n---\n" + expected);

    std::string portal, text(body->begin(), body->end());
    if (multipart) {
        auto at = type.find("boundary=");
        FUZZ_CHECK(at != std::string::npos, type);
        for (const auto& part : demoportal::multipartParts(text, type.substr(at + 9)))
            portal += "value " + part.name + "=" + part.content + "\n";
    } else {
        for (const auto& [key, value] : demoportal::formPairs(text)) portal += "value " + key + "=" + value + "\n";
    }
    FUZZ_CHECK(portal == expected, portal + "\n---\n" + expected);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool()) readRawBody(fdp);
    else writeAndReadBack(fdp);
    return 0;
}
