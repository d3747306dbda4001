// The sample content holds every special case the screens are tried with.
#include <set>

#include "platform/foundation/NSString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "tests/demoportal/PortalTestSupport.h"

namespace {

class SampleContentTest : public PortalTest {
protected:
    // Turns paging off so the whole list comes back in one call. `params` is taken by value, so
    // the caller's dictionary is left unchanged.
    Value all(const char* path, const char* method, Value params) {
        params.set("paging", false);
        return result(path, method, params)["record"];
    }
    template <class F>
    int countIf(const Value& list, F f) {
        int n = 0;
        for (std::size_t i = 0; i < list.count(); ++i) n += f(list[i]) ? 1 : 0;
        return n;
    }
};

TEST_F(SampleContentTest, NewsSpecialItems) {
    Value local = all(kNews, "getContentList", Value::dictionary({{"channel", "shanghai"}}));
    Value hot = all(kNews, "getContentList", Value::dictionary({{"channel", "shouye"}}));
    Value views = all(kNews, "getContentList", Value::dictionary({{"channel", "pinglun"}}));
    Value carousel = all(kNews, "getContentList", Value::dictionary({{"channel", "shanghai"}, {"top", "1"}}));
    auto text = [](const Value& v, const char* key) { return v[key].stringValue(); };
    struct Case { const char* what; std::function<bool(const Value&)> is; };
    const Case cases[] = {
        {"a picture with a video", [&](const Value& v) { return !text(v, "image").empty() && !text(v, "videoMp4").empty(); }},
        {"image \"\"", [](const Value& v) { return v["image"] == Value(""); }},
        {"image null", [](const Value& v) { return v["image"].isNull() && v.asDictionary()->contains("image"); }},
        {"description starting \\n", [&](const Value& v) { auto d = text(v, "descriptionText"); return d.size() > 1 && d[0] == '\n'; }},
        {"description starting \\r\\n", [&](const Value& v) { return text(v, "descriptionText").rfind("\r\n", 0) == 0; }},
        {"description exactly \\n", [&](const Value& v) { return text(v, "descriptionText") == "\n"; }},
        {"four pictures, one without a title", [](const Value& v) {
             return v["images"].count() == 4 && (v["images"][0]["title"].isNull() || v["images"][1]["title"].isNull() ||
                                                 v["images"][2]["title"].isNull() || v["images"][3]["title"].isNull());
         }},
        {"a picture address with Chinese characters", [&](const Value& v) { return text(v, "image").find("豫园") != std::string::npos; }},
        {"a date as digit text", [](const Value& v) { return v["date"].isString(); }},
        {"a null editor", [](const Value& v) { return v["editor"].isNull(); }},
        {"a title that fills a 300-point line", [&](const Value& v) {
             auto font = UIFont::systemFontOfSize(17);
             // One line at 300 points (height equal to a single character's line) that is still
             // wider than 290 points.
             CGSize size = sizeWithFont(text(v, "title"), font, CGSize{300, 1e6});
             return size.height == sizeWithFont("一", font).height && size.width > 290;
         }},
    };
    for (const Case& c : cases) EXPECT_GE(countIf(local, c.is), 1) << c.what;

    std::set<std::string> hotIds, viewIds, listed;
    for (std::size_t i = 0; i < hot.count(); ++i) hotIds.insert(text(hot[i], "contentIndexId"));
    for (std::size_t i = 0; i < views.count(); ++i) viewIds.insert(text(views[i], "contentIndexId"));
    for (const Value* list : {&local, &hot, &views})
        for (std::size_t i = 0; i < list->count(); ++i) listed.insert(text((*list)[i], "contentIndexId"));
    // Exactly one item of the views list also appears in the hot list.
    EXPECT_EQ(countIf(views, [&](const Value& v) { return hotIds.count(text(v, "contentIndexId")) > 0; }), 1);
    // At least one carousel item appears in none of the three lists.
    EXPECT_GE(countIf(carousel, [&](const Value& v) { return listed.count(text(v, "contentIndexId")) == 0; }), 1);
    std::set<long long> nodes;
    for (std::size_t i = 0; i < views.count(); ++i) nodes.insert(views[i]["nodeId"].longLongValue());
    EXPECT_EQ(nodes, (std::set<long long>{0, 3550, 4720, 4904, 5151}));
    // The views list: 15 pieces, one without a node id, summaries "\n" and "\r\n...".
    EXPECT_EQ(views.count(), 15u);
    // The item counted here lacks the nodeId key entirely.
    EXPECT_EQ(countIf(views, [](const Value& v) { return !v.asDictionary()->contains("nodeId"); }), 1);
    EXPECT_EQ(countIf(views, [&](const Value& v) { return text(v, "descriptionText") == "\n"; }), 1);
    EXPECT_EQ(countIf(views, [&](const Value& v) { return text(v, "descriptionText").rfind("\r\n", 0) == 0; }), 1);
}

TEST_F(SampleContentTest, CommentsFollowUpsAndPolls) {
    Value comments = all(kComment, "getCommentList", Value::dictionary({{"contentIndexId", "sh001"}}));
    EXPECT_EQ(comments.count(), 12u);
    EXPECT_GE(countIf(comments, [](const Value& c) { return c["username"] == Value("13800138000"); }), 1);   // the demo account
    EXPECT_GE(countIf(comments, [](const Value& c) { return c["username"] == Value(""); }), 1);

    Value followups = all(kComment, "getLastComment", Value::dictionary({}));
    std::set<std::string> days, articles;
    for (std::size_t i = 0; i < followups.count(); ++i) {
        std::string created = followups[i]["createDatetime"].stringValue();
        EXPECT_EQ(created.substr(0, 5), "2026-");
        days.insert(created.substr(0, 10));
        articles.insert(followups[i]["contentIndexId"].stringValue());
    }
    // Each follow-up falls on its own day.
    EXPECT_EQ(days.size(), 12u);
    EXPECT_GE(articles.size(), 3u);
    EXPECT_GE(countIf(followups, [](const Value& f) { return f["username"] == Value(""); }), 1);
    // The only null title is on page 2 (the list stops there).
    ASSERT_EQ(followups.count(), 15u);
    // Only the thirteenth item, index 12, has a null title.
    for (std::size_t i = 0; i < followups.count(); ++i) EXPECT_EQ(followups[i]["title"].isNull(), i == 12) << i;

    Value polls = all(kVote, "getVoteList", Value::dictionary({}));
    ASSERT_EQ(polls.count(), 12u);
    std::set<std::string> ids;
    std::set<int> modes;
    for (std::size_t i = 0; i < polls.count(); ++i) {
        ids.insert(polls[i]["id"].stringValue());
        modes.insert(polls[i]["mode"].intValue());
    }
    // Poll ids are compared as strings.
    EXPECT_TRUE(ids.count("9") && ids.count("10"));
    EXPECT_EQ(modes, (std::set<int>{0, 1}));
    // Exactly one poll has options whose counts are all zero. An empty option list does not count
    // here; that case is checked separately below.
    EXPECT_EQ(countIf(polls, [](const Value& p) {
                  for (std::size_t i = 0; i < p["options"].count(); ++i)
                      if (p["options"][i]["count"].doubleValue() != 0) return false;
                  return p["options"].count() > 0;
              }), 1);
    EXPECT_EQ(countIf(polls, [](const Value& p) { return p["endTime"].longLongValue() < 1772438400; }), 1);
    EXPECT_EQ(countIf(polls, [](const Value& p) { return p["options"].count() == 0; }), 1);
    // Exactly one question is 34 UTF-16 units long.
    EXPECT_EQ(countIf(polls, [](const Value& p) { return toUTF16(p["question"].stringValue()).size() == 34; }), 1);
    // A question longer than 33 UTF-16 units whose 33rd unit starts an emoji.
    EXPECT_EQ(countIf(polls, [](const Value& p) {
                  std::u16string q = toUTF16(p["question"].stringValue());
                  // `q[32]` is the 33rd unit, and the range 0xD800 to 0xDBFF is the high surrogate
                  // that opens a pair.
                  return q.size() > 33 && q[32] >= 0xD800 && q[32] <= 0xDBFF;
              }), 1);
}

}  // namespace
