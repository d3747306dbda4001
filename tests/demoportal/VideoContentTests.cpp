// The video lists' content and the sample movies the portal draws and encodes.
#include <memory>

#include "PortalTestSupport.h"
#include "platform/media/MovieReader.h"

namespace {

// Three pages of 10 must yield 25 records in total for each channel, so page 3 holds 5; a page
// with no record array counts as 0.
TEST_F(PortalTest, VideoListsPageTheirItemsWithTheSpecialCases) {
    for (const char* channel : {"shipin", "jiefang"}) {
        std::size_t total = 0;
        for (int page = 1; page <= 3; ++page) {
            Value r = result(kNews, "getContentList",
                             Value::dictionary({{"channel", channel}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", page}}));
            total += r["record"].asArray() ? r["record"].asArray()->size() : 0;
        }
        EXPECT_EQ(total, 25u) << channel;
    }
    auto page = [&](int n) {
        return *result(kNews, "getContentList",
                       Value::dictionary({{"channel", "shipin"}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", n}}))["record"]
                    .asArray();
    };
    ValueArray first = page(1), second = page(2);
    // The first item of page 2 has a later date than the last item of page 1, so dates do not run
    // strictly downward across the page boundary.
    EXPECT_GT(stringLongLongValue(second[0]["date"].stringValue()), stringLongLongValue(first[9]["date"].stringValue()))
        << "a page-2 item newer than the end of page 1";
    int empty = 0, shared = 0;
    // Exactly one item on page 1 has an empty videoMp4, and exactly one uses the contentIndexId
    // sh001.
    for (const Value& item : first) {
        empty += item["videoMp4"].stringValue().empty();
        shared += item["contentIndexId"].stringValue() == "sh001";
    }
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(shared, 1);
}

// Each path is fetched and its body is opened with MovieReader. The three sample movies must open
// at their stated width and height and last between 3 and 5 seconds, within 0.05 s.
// not-a-movie.mp4 is served with status 200 but fails to open, and unknown.mp4 gives 404.
TEST_F(PortalTest, SampleMoviesAreRealMoviesOfTheirSizesAndOthersAreNot) {
    struct Case { const char* path; int status; int width, height; };
    for (const Case& c : {Case{"/media/shipin-1.mp4", 200, 320, 180}, Case{"/media/wide-2.mp4", 200, 640, 360},
                          Case{"/media/tall-3.mp4", 200, 180, 320}, Case{"/media/not-a-movie.mp4", 200, 0, 0},
                          Case{"/media/unknown.mp4", 404, 0, 0}}) {
        SCOPED_TRACE(c.path);
        auto res = get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        std::string error;
        auto reader = media::MovieReader::open(std::make_shared<const Bytes>(res->body.begin(), res->body.end()), error);
        // A case width of 0 marks a body that must not open as a movie, and for those cases the
        // loop stops here.
        EXPECT_EQ(bool(reader), c.width > 0) << error;
        if (!reader) continue;
        EXPECT_EQ(reader->width(), c.width);
        EXPECT_EQ(reader->height(), c.height);
        EXPECT_GE(reader->duration(), 3 - 0.05);
        EXPECT_LE(reader->duration(), 5 + 0.05);
        // A second fetch must return identical bytes, so each movie is generated once and then
        // cached.
        EXPECT_EQ(get(c.path)->body, res->body) << "made once, then kept";
    }
}

}  // namespace
