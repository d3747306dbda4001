// The portal's readers of form bodies.
#include <gtest/gtest.h>

#include "tools/demoportal/Service.h"

namespace {

using demoportal::multipartParts;

// The body mixes CRLF and bare LF line ends, header names in both cases, spaces around `=`, a
// padded content type, and a name that contains header-like words. The third part has a filename
// but no name and is expected to be dropped.
TEST(PortalFormReading, MultipartPartsTakeTheirParametersAndTypeFromTheirOwnHeaders) {
    const std::string body =
        "--B\r\n"
        "Content-Disposition: form-data; name=\"1filename content-type: x\"\r\n\r\nplain\r\n"
        "--B\n"
        "content-disposition: form-data; name = \"photo; big\"; filename=\"a b.jpg\"\n"
        "Content-Type:  image/jpeg \n\n\xFF\xD8\r\n"
        "--B\r\n"
        "Content-Disposition: form-data; filename=\"nameless\"\r\n\r\nskipped\r\n"
        "--B--\r\n";
    auto parts = multipartParts(body, "B");
    ASSERT_EQ(parts.size(), 2u);
    // The quoted name stays whole: text inside quotes is not read as a parameter or a content
    // type.
    EXPECT_EQ(parts[0].name, "1filename content-type: x");
    EXPECT_EQ(parts[0].filename, "");
    EXPECT_EQ(parts[0].contentType, "");
    EXPECT_EQ(parts[0].content, "plain");
    EXPECT_EQ(parts[1].name, "photo; big");
    EXPECT_EQ(parts[1].filename, "a b.jpg");
    EXPECT_EQ(parts[1].contentType, "image/jpeg");
    EXPECT_EQ(parts[1].content, "\xFF\xD8");
}

}  // namespace
