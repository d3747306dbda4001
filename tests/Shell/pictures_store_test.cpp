// The picture-set records and the picture store.
#include <gtest/gtest.h>

#include "Class/Database/TSDatabase.h"
#include "Class/JSON/NSString_LJJSON.h"
#include "Class/Picture/GroupPictureRecords.h"
#include "Class/Picture/PictureDB.h"
#include "ShellFixture.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace {

// Checks that picture-set replies of odd shapes still parse, and that a reply survives a
// dictionary round trip and a keyed archive. It then checks how the picture store keeps sets by
// content id under a day. The `json` helper gives an empty `Value` when the text does not parse.
// The store tests build each set with the fixture's `set` helper and pass it straight to
// `insertPictureDBWithGroupPictureRecord`. They then read the store back by day, either as a
// record list or as a whole reply object.
Value json(const std::string& text) { return JSONValue(text).value_or(Value()); }

// Lists each image's URL in order, with "(nil)" where the URL is absent, so a missing URL still
// shows up in the comparison.
std::vector<std::string> urls(const std::vector<std::shared_ptr<GroupPictureImages>>& images) {
    std::vector<std::string> out;
    for (const auto& i : images) out.push_back(i->url.value_or("(nil)"));
    return out;
}

TEST(GroupPictureRecords, ReadingRepliesOfEveryShape) {
    auto reply = GroupPictureNSObject::modelObjectWithDictionary(
        json(R"({"result":{"record":[{"title":null,"description":1,"images":{"url":"a","title":"b"}},"text"],"page":1},"id":"x"})"));
    ASSERT_EQ(reply->result->record.size(), 1u);   // the text element is skipped
    auto set = reply->result->record[0];
    EXPECT_FALSE(set->title);
    EXPECT_TRUE(set->recordDescription);
    ASSERT_EQ(set->images.size(), 1u);
    EXPECT_EQ(set->images[0]->title, "b");
    EXPECT_EQ(reply->internalBaseClassIdentifier, "x");

    // The record being a number, a string or missing, or the result being an array, each gives an
    // empty record list rather than a null result.
    for (const char* text : {R"({"result":{"record":5}})", R"({"result":{"record":"x"}})", R"({"id":1})", R"({"result":[1]})"})
        EXPECT_TRUE(GroupPictureNSObject::modelObjectWithDictionary(json(text))->result->record.empty()) << text;
    EXPECT_TRUE(GroupPictureNSObject::modelObjectWithDictionary(Value())->result->record.empty());

    // The result's dictionary names its records "kGroupPictureResultRecord": reading it back finds none.
    auto again = GroupPictureResult::modelObjectWithDictionary(reply->result->dictionaryRepresentation());
    EXPECT_TRUE(again->record.empty());
    // The page number survives the dictionary round trip even though the records do not.
    EXPECT_EQ(again->page.longLongValue(), 1);

    // Archived and read back whole.
    registerGroupPictureRecords();
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(std::shared_ptr<NSObject>(reply)));
    ASSERT_TRUE(data);
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData<GroupPictureNSObject>(*data);
    ASSERT_TRUE(back);
    // Comparing descriptions checks the whole tree, the nested set and its image included, rather
    // than just the top object.
    EXPECT_EQ(back->description(), reply->description());
}

class PictureStoreTest : public ShellFixture {
protected:
    // The store's tables are created after the fixture's own setup, so every test starts with
    // empty tables.
    void SetUp() override {
        ShellFixture::SetUp();
        createTSDatabaseTables();
    }
    // Returns a reference into a static record that each call replaces, so the reference is good
    // only until the next call. Every caller hands it to the store at once. `image` is the first
    // URL, or empty when there are none, and each picture's title is "说明 " plus its URL.
    static const GroupPictureRecord& set(const std::string& id, std::vector<std::string> pictures,
                                         std::optional<std::string> title = "标题") {
        static std::shared_ptr<GroupPictureRecord> made;
        made = std::make_shared<GroupPictureRecord>();
        GroupPictureRecord& r = *made;
        r.contentIndexId = id;
        r.title = std::move(title);
        r.image = pictures.empty() ? "" : pictures[0];
        for (const auto& url : pictures) {
            auto i = std::make_shared<GroupPictureImages>();
            i->url = url;
            i->title = "说明 " + url;
            r.images.push_back(i);
        }
        return r;
    }
};

TEST_F(PictureStoreTest, ASetKeepsExactlyItsLatestPicturesUnderTheDayItWasLastStoredFor) {
    PictureDB::insertPictureDBWithGroupPictureRecord(set("s1", {"p1", "p2", "p3"}), "2014-3-1");
    PictureDB::insertPictureDBWithGroupPictureRecord(set("s2", {"q1"}, std::nullopt), "2014-3-1");
    auto day = PictureDB::getGroupPictureRecordArrByDate("2014-3-1");
    // Sets come back in the order they were first stored: s1, then s2.
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(urls(day[0]->images), (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_FALSE(day[1]->title);   // a nil title stays nil

    // Three pictures become two: the dropped one is gone offline too.
    PictureDB::insertPictureDBWithGroupPictureRecord(set("s1", {"p1", "p3"}), "2014-3-1");
    EXPECT_EQ(urls(PictureDB::getGroupPictureRecordArrByDate("2014-3-1")[0]->images), (std::vector<std::string>{"p1", "p3"}));
    // Two become three: the new one comes last.
    PictureDB::insertPictureDBWithGroupPictureRecord(set("s1", {"p1", "p3", "p4"}), "2014-3-1");
    EXPECT_EQ(urls(PictureDB::getGroupPictureRecordArrByDate("2014-3-1")[0]->images),
              (std::vector<std::string>{"p1", "p3", "p4"}));

    // Stored again under a later day: the set moves there.
    PictureDB::insertPictureDBWithGroupPictureRecord(set("s1", {"p1", "p3", "p4"}), "2014-3-2");
    // Only s2 is left under the first day once s1 has been stored again under the second.
    EXPECT_EQ(PictureDB::getGroupPictureRecordArrByDate("2014-3-1").size(), 1u);
    auto later = PictureDB::getGroupPictureNSObjectByDate("2014-3-2");
    ASSERT_EQ(later->result->record.size(), 1u);
    EXPECT_EQ(later->result->record[0]->date, "2014-3-2");
    // A day with nothing stored still gives an object with a result, and its record list is empty.
    EXPECT_TRUE(PictureDB::getGroupPictureNSObjectByDate("2014-2-9")->result->record.empty());
}

}  // namespace
