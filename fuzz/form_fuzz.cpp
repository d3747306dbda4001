// Form bodies as the test server and the demo portal read them: fuzzed bodies of either
// Content-Type never upset the readers, and the request library's own URL-encoded and multipart
// bodies read back to the fields that went in.
#include <fstream>

#include "HXHTTPRequest/HXFormDataRequest.h"
#include "tools/demoportal/Service.h"
#include "tools/httpserver/LibraryRoutes.h"
#include "fuzz/FuzzSupport.h"

namespace {
using demoportal::Request;

// A field or file name as forms have them: UTF-8, not empty, without quotes or line breaks.
bool plainHeaderText(const std::string& text) {
    return !text.empty() && text.find_first_of("\"\r\n") == std::string::npos && isValidUTF8(text);
}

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
        if (!plainHeaderText(key) || !isValidUTF8(value)) continue;
        request->addPostValue(Value(value), key);
        expected += "value " + key + "=" + value + "\n";
    }
    // File parts (multipart only), after the values as the writer puts them.
    std::vector<Request::Part> files;
    int fileCount = multipart ? fdp.ConsumeIntegralInRange(0, 3) : 0;
    for (int i = 0; i < fileCount; ++i) {
        std::string key = fdp.ConsumeRandomLengthString(24), name = fdp.ConsumeRandomLengthString(24),
                    type = fdp.ConsumeRandomLengthString(24), content = fdp.ConsumeRandomLengthString(200);
        // A content type as types are: no line breaks, nothing blank around it (readers trim that).
        if (!plainHeaderText(key) || !plainHeaderText(name) || type.find_first_of("\r\n") != std::string::npos ||
            !isValidUTF8(type) || type.empty() || std::isspace(static_cast<unsigned char>(type.front())) ||
            std::isspace(static_cast<unsigned char>(type.back())))
            continue;
        request->addData(Bytes(content.begin(), content.end()), name, type, key);
        files.push_back({key, name, type, content});
    }
    for (const auto& f : files) expected += "file " + f.name + " " + f.filename + " " + f.contentType + " " + f.content + "\n";
    if (expected.empty()) return;
    request->buildPostBody();
    // With file parts the body is written to a file of its own.
    auto body = request->postBody();
    if (auto path = request->postBodyFilePath(); path && request->shouldStreamPostDataFromDisk()) {
        std::ifstream in(*path, std::ios::binary);
        body = Bytes(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(*path);
    }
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
        for (const auto& part : demoportal::multipartParts(text, type.substr(at + 9))) {
            if (part.filename.empty()) portal += "value " + part.name + "=" + part.content + "\n";
            else portal += "file " + part.name + " " + part.filename + " " + part.contentType + " " + part.content + "\n";
        }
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
