// Form posts: URL-encoded and multipart bodies as a strict server parses them, and the texts that
// must not change a body's structure.
#include <filesystem>

#include <unistd.h>

#include "HXHTTPRequest/HXFormDataRequest.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/HXHTTPRequest/RequestTestSupport.h"
#include "tools/httpserver/LibraryRoutes.h"

namespace {

namespace fs = std::filesystem;

// Fixture whose server carries the form echo routes and whose scratch directory, named by process
// id, holds the files that tests upload; TearDown removes the directory with everything written
// there.
class FormDataRequestTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        testhttp::addFormEchoRoute(server);
        dir = fs::temp_directory_path() / ("hx-form-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        RequestTest::TearDown();
    }
    // Posts to the echo route unless a test asks for another, such as "/form/raw", which shows the
    // headers and the body as sent.
    std::shared_ptr<HXFormDataRequest> form(const std::string& path = "/form/echo") {
        return HXFormDataRequest::requestWithURL(NSURL::URLWithString(server.url(path)));
    }
    // Flattens the outcome into one string, "error <code>: <description>" on failure and otherwise
    // the status, a newline and the body (empty when it has no text), so each test checks a whole
    // post with one comparison.
    std::string post(const std::shared_ptr<HXFormDataRequest>& r) {
        r->startSynchronous();
        if (r->error()) return "error " + std::to_string(r->error()->code()) + ": " + r->error()->localizedDescription();
        return std::to_string(r->responseStatusCode()) + "\n" + r->responseString().value_or("");
    }
    // Returns the full path, so tests can pass it straight to addFile and use its last component
    // as the expected file name.
    std::string file(const std::string& name, const std::string& contents) {
        std::string path = (dir / name).string();
        writeDataToFile(bytes(contents), path, false);
        return path;
    }
    fs::path dir;
};

TEST_F(FormDataRequestTest, URLEncodedBodies) {
    auto raw = form("/form/raw");
    raw->addPostValue(Value("1"), "a");
    raw->addPostValue(Value("2"), "b");
    // The raw echo gives the content type, a blank line, then the body exactly as sent; the
    // entries keep the order they were added in.
    EXPECT_EQ(post(raw), "200\napplication/x-www-form-urlencoded; charset=utf-8\n\na=1&b=2");

    struct Case { std::string value; std::string sent; };
    // Each value is percent-encoded, with a space as %20 rather than a plus sign, non-ASCII text
    // as its UTF-8 bytes, and even ' ( ) * ! ~ escaped; for example "a b&c=d" becomes
    // "a%20b%26c%3Dd". The echo route decodes it back to the original value.
    const Case cases[] = {
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"x+y/z?#", "x%2By%2Fz%3F%23"},
        {"岚屿", "%E5%B2%9A%E5%B1%BF"},
        {"'()*!~`", "%27%28%29%2A%21%7E%60"},
    };
    for (const auto& c : cases) {
        auto r = form();
        EXPECT_EQ(r->encodeURL(c.value), c.sent);
        r->addPostValue(Value(c.value), "k");
        EXPECT_EQ(post(r), "200\nvalue k=" + c.value + "\n");
    }

    auto twice = form();
    twice->addPostValue(Value("1"), "k");
    twice->addPostValue(Value("2"), "k");
    // setPostValue replaces every earlier entry with the same key, so only k=3 is sent, and a
    // number is posted as its text.
    twice->setPostValue(Value("3"), "k");
    twice->addPostValue(Value(7), "n");
    EXPECT_EQ(post(twice), "200\nvalue k=3\nvalue n=7\n");
}

TEST_F(FormDataRequestTest, MultipartBodies) {
    auto values = form();
    values->setPostFormat(HXMultipartFormDataPostFormat);
    values->addPostValue(Value("a b&c=d"), "x");
    values->addPostValue(Value("2"), "y");
    EXPECT_EQ(post(values), "200\nvalue x=a b&c=d\nvalue y=2\n");

    // One file switches a URL-encoded form to multipart; data parts get "file" and octet-stream.
    auto mixed = form();
    mixed->addPostValue(Value("1"), "a");
    mixed->addFile(file("note.txt", "hello"), "doc");
    mixed->addData(bytes("\x01\x02"), "blob");
    // Each file part is echoed as key, file name, content type and contents; "note.txt" is sent as
    // text/plain.
    EXPECT_EQ(post(mixed), "200\nvalue a=1\nfile doc note.txt text/plain hello\nfile blob file application/octet-stream \x01\x02\n");
    EXPECT_EQ(mixed->postFormat(), HXMultipartFormDataPostFormat);

    // Built once: a second build adds nothing.
    auto once = form();
    once->addPostValue(Value("1"), "a");
    once->buildPostBody();
    auto length = once->postLength();
    // The request builds the body again when it starts, so the post below also checks that this
    // does not add a second copy of the value.
    once->buildPostBody();
    EXPECT_EQ(once->postLength(), length);
    EXPECT_EQ(post(once), "200\nvalue a=1\n");

    // A copy is a form with the same entries.
    auto original = form();
    original->setData(bytes("d"), std::string("d.bin"), std::string("image/png"), "pic");
    // copy() returns the base request type; the cast and the ASSERT make sure the copy is still a
    // form request before it is posted.
    auto copied = std::dynamic_pointer_cast<HXFormDataRequest>(original->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(post(copied), "200\nfile pic d.bin image/png d\n");
}

TEST_F(FormDataRequestTest, NamesAndFileNamesCannotChangeThePartStructure) {
    struct Case { std::string key; std::string fileName; std::string echoed; };
    // The echo shows quotes and line breaks in names percent-encoded, so the injected text stays
    // inside the name.
    const Case cases[] = {
        // A quote in a name would otherwise have made a value part into a file part.
        {"a\"; filename=\"x.sh", "", "value a%22; filename=%22x.sh=v"},
        {"k\r\nX-Injected: 1", "", "value k%0D%0AX-Injected: 1=v"},
        {"f", "evil\"\r\nContent-Type: text/html\r\n\r\n.txt", "file f evil%22%0D%0AContent-Type: text/html%0D%0A%0D%0A.txt text/plain v"},
    };
    for (const auto& c : cases) {
        auto r = form();
        // An empty file name selects a plain value part, forced to multipart; any other name
        // selects a data part.
        if (c.fileName.empty()) {
            r->setPostFormat(HXMultipartFormDataPostFormat);
            r->addPostValue(Value("v"), c.key);
        } else {
            r->addData(bytes("v"), c.fileName, std::string("text/plain"), c.key);
        }
        EXPECT_EQ(post(r), "200\n" + c.echoed + "\n");
    }

    // A file name taken from a path's last component, quote and newline included.
    auto path = file("we\"ird\nname.txt", "z");
    auto fromPath = form();
    fromPath->addFile(path, "up");
    EXPECT_EQ(post(fromPath), "200\nfile up we%22ird%0Aname.txt text/plain z\n");
}

TEST_F(FormDataRequestTest, BodiesThatCannotBeBuiltFailTheRequest) {
    auto type = form();
    type->addData(bytes("x"), std::string("a.txt"), std::string("text/plain\r\nX-Injected: 1"), "f");
    // Each body that cannot be built fails with code 6 and a message naming the field at fault.
    EXPECT_EQ(post(type), "error 6: The content type of the form field 'f' holds a line break");

    auto latin = form();
    latin->setStringEncoding(NSISOLatin1StringEncoding);
    // ISO-8859-1 can hold "café", so only the second field fails.
    latin->addPostValue(Value("café"), "ok");
    latin->addPostValue(Value("岚屿"), "city");
    EXPECT_EQ(post(latin), "error 6: The form field 'city' cannot be written in the iso-8859-1 encoding");
    auto latinMultipart = form();
    latinMultipart->setStringEncoding(NSISOLatin1StringEncoding);
    latinMultipart->setPostFormat(HXMultipartFormDataPostFormat);
    latinMultipart->addPostValue(Value("岚屿"), "city");
    EXPECT_EQ(post(latinMultipart), "error 6: The form field 'city' cannot be written in the iso-8859-1 encoding");

    auto missing = form();
    std::string nowhere = (dir / "missing.txt").string();
    missing->addFile(nowhere, "f");
    EXPECT_EQ(post(missing), "error 6: No file exists at " + nowhere);
    // The missing file stays registered. No post in this test ever reached the server, because
    // each one fails before anything is sent.
    EXPECT_EQ(missing->fileData().size(), 1u);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
