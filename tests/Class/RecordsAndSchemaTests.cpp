#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Class/App/AppDelegate.h"
#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/JSON/LJJSON.h"
#include "Class/LDDB/LDDatabaseAdditions.h"
#include "Class/Model/CommentBean.h"
#include "Class/Model/NewsBean.h"
#include "Class/Model/OtherBeans.h"
#include "Class/Model/PictureBean.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"

namespace fs = std::filesystem;

namespace {

TEST(TSDatabase, StartingTwiceKeepsTheRowsOfTheFirstRun) {
    fs::path home = fs::temp_directory_path() / ("tsdb-" + std::to_string(::getpid()));
    fs::remove_all(home);
    std::string old = setApplicationHomeDirectory(home.string());
    EXPECT_EQ(TSDatabasePath(), (home / "Documents" / "TS.db").string());

    EXPECT_EQ(createTSDatabaseTables(), 8);
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    ASSERT_TRUE(db->open());
    for (const char* table : {"News", "NewsPic", "NewsFirst", "Comments", "Opinions", "Polls", "MorePictures",
                              "GroupPictureRecord"})
        EXPECT_TRUE(db->tableExists(table)) << table;
    EXPECT_TRUE(db->columnExists("News", "isseen"));
    EXPECT_FALSE(db->columnExists("NewsFirst", "nodeId"));
    ASSERT_TRUE(db->executeUpdate("INSERT INTO News (newsID, newStyle, images) VALUES (?, ?, ?)", "1", "home", true));
    db->close();

    EXPECT_EQ(createTSDatabaseTables(), 0);   // every statement fails harmlessly the second time
    ASSERT_TRUE(db->open());
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM News WHERE newsID = ? AND images = 1", "1"), 1);
    db->close();
    setApplicationHomeDirectory(old);
    fs::remove_all(home);
}

// A second store of a record updates its row in place (its flags kept) and brings its pictures up
// to date; the favourite mark gives an article no list stored a row of its own.
TEST(TSDatabase, NewsRowsAreUpdatedInPlaceAndFavouritesAreKept) {
    fs::path home = fs::temp_directory_path() / ("tsdb-news-" + std::to_string(::getpid()));
    fs::remove_all(home);
    std::string old = setApplicationHomeDirectory(home.string());
    createTSDatabaseTables();
    auto picture = [](const char* url, const char* title) {
        auto p = std::make_shared<PictureBean>();
        p->setPictureUrl(std::string(url));
        p->setTitle(std::string(title));
        return p;
    };
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    for (const std::string table : {"News", "NewsPic"}) {
        SCOPED_TRACE(table);
        NewsBean record;
        record.setNewsID(table + "-1");
        record.setTitle(std::string("旧标题"));
        record.setNodeId(std::string("3550"));
        record.setDate(Value("2026-03-02 08:00:00"));
        record.setImages(NewsBean::Pictures{{picture("http://p/1.jpg", "一")}});
        EXPECT_TRUE(storeNewsRecord(record, "wangping", table));
        ASSERT_TRUE(db->open());
        db->executeUpdate("UPDATE " + table + " SET collection=1, isseen=1");
        db->close();
        record.setTitle(std::string("新标题"));
        record.setImages(NewsBean::Pictures{{picture("http://p/1.jpg", "二"), picture("http://p/2.jpg", "三")}});
        EXPECT_FALSE(storeNewsRecord(record, "wangping", table));
        ASSERT_TRUE(db->open());
        EXPECT_EQ(db->intForQuery("SELECT count(*) FROM " + table +
                                  " WHERE title='新标题' AND collection=1 AND isseen=1 AND nodeId='3550'"), 1);
        EXPECT_EQ(db->intForQuery("SELECT count(*) FROM " + table), 1);
        EXPECT_EQ(db->intForQuery("SELECT count(*) FROM MorePictures WHERE newsID=?", table + "-1"), 2);
        EXPECT_EQ(db->stringForQuery("SELECT title FROM MorePictures WHERE urlString='http://p/1.jpg' AND newsID=?",
                                     table + "-1"), std::optional<std::string>("二"));
        db->close();
    }
    auto stored = storedNewsRecords("wangping");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->nodeId(), std::optional<std::string>("3550"));
    EXPECT_TRUE(stored[0]->isSeen());

    NewsBean carousel;
    carousel.setNewsID(std::string("car01"));
    EXPECT_FALSE(isNewsRecordCollected(carousel.newsID()));
    setNewsRecordCollected(carousel, true, "shoucang");
    EXPECT_TRUE(isNewsRecordCollected(carousel.newsID()));
    setNewsRecordCollected(carousel, false, "shoucang");
    EXPECT_FALSE(isNewsRecordCollected(carousel.newsID()));
    ASSERT_TRUE(db->open());
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM News WHERE newsID='car01' AND newStyle='shoucang'"), 1);
    db->close();
    setApplicationHomeDirectory(old);
    fs::remove_all(home);
}

TEST(TSDatabase, AFileThatIsNoDatabaseIsKeptAndLoggedOnce) {
    fs::path home = fs::temp_directory_path() / ("tsdb-garbage-" + std::to_string(::getpid()));
    fs::remove_all(home);
    std::string old = setApplicationHomeDirectory(home.string());
    fs::create_directories(home / "Documents");
    const std::string garbage(4096, 'x');
    ASSERT_TRUE(writeStringToFile(garbage, TSDatabasePath(), false));
    std::vector<std::string> log;
    LogSink oldSink = setLogSink([&log](const std::string& line) { log.push_back(line); });

    EXPECT_EQ(createTSDatabaseTables(), 0);
    setLogSink(oldSink);
    EXPECT_EQ(stringWithContentsOfFile(TSDatabasePath()), garbage);
    ASSERT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("TS.db could not be") != std::string::npos; }),
              1)
        << ::testing::PrintToString(log);
    setApplicationHomeDirectory(old);
    fs::remove_all(home);
}

TEST(Records, NewsBeanFromAReplyRecord) {
    auto record = JSONValue(R"({"contentIndexId":"42","title":"标题","titleText":null,"image":null,
        "editor":null,"videoMp4":"v.mp4","descriptionText":"摘要","contentText":"正文","date":4102444800,
        "images":[{"title":null,"url":"http://p/1.jpg"},{"title":"二","url":"http://p/2.jpg"}]})");
    ASSERT_TRUE(record);
    auto bean = NewsBean::beanWithRecord(*record);
    EXPECT_EQ(bean->newsID(), "42");
    EXPECT_EQ(bean->titleText(), "");            // null -> empty text
    EXPECT_EQ(bean->image(), "");
    EXPECT_EQ(bean->editor(), Value());          // null kept as null
    EXPECT_EQ(bean->journalist(), std::nullopt); // missing key -> absent
    EXPECT_EQ(bean->videoTitle(), std::nullopt);
    EXPECT_EQ(bean->newsDescription(), "摘要");
    EXPECT_EQ(bean->descriptionText(), std::nullopt);
    EXPECT_EQ(bean->content(), "正文");
    EXPECT_EQ(bean->dateValue(), 4102444800LL);  // beyond 32 bits
    ASSERT_TRUE(bean->images());
    ASSERT_EQ(bean->images()->size(), 2u);
    EXPECT_EQ((*bean->images())[0]->title(), "");
    EXPECT_EQ((*bean->images())[1]->pictureUrl(), "http://p/2.jpg");
    EXPECT_EQ((*bean->images())[1]->pictureID(), std::nullopt);
    EXPECT_FALSE(bean->isSeen());

    auto bare = NewsBean::beanWithRecord(Value::dictionary({}));
    ASSERT_TRUE(bare->images());
    EXPECT_TRUE(bare->images()->empty());   // always set
    EXPECT_EQ(bare->newsID(), std::nullopt);
}

TEST(Records, CommentUsernameDefault) {
    CommentBean c;
    EXPECT_EQ(c.username(), "岚屿网网友");
    c.setUsername(std::string());
    EXPECT_EQ(c.username(), "岚屿网网友");
    c.setUsername(std::string("小明"));
    EXPECT_EQ(c.username(), "小明");
}

// Nothing registers before start-up does: a static library drops static initialisers. The
// archived records and the screens opened by name (the article's log-in alert, scripts' `open`)
// are all there once it has.
bool classesRegisterOnlyAtStartUp() {
    const char* const names[] = {"PictureBean", "ProgramasBean", "MyLoginViewController", "PushTimeViewController",
                                 "SNSAccountManagerViewController"};
    bool before = false, after = true;
    for (const char* name : names) before = before || ClassRegistry::find(name);
    AppDelegate::registerClass();
    for (const char* name : names) after = after && ClassRegistry::find(name) && ClassRegistry::find(name)->create;
    return !before && after;
}

TEST(Records, ArchivedRecordClassesRegisterAtStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a fresh process, as the application starts
    EXPECT_EXIT(std::exit(classesRegisterOnlyAtStartUp() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Records, PictureAndProgramaArchivesRoundTrip) {
    registerArchivableBeans();
    auto p = std::make_shared<PictureBean>();
    p->setPictureSetID(std::string("s"));
    p->setTitle(std::string(""));
    p->setContent(std::string("说明"));
    p->setPictureUrl(std::string("http://x/y.jpg"));
    p->setCommentCount(std::string("3"));
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(p));
    ASSERT_TRUE(data);
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData<PictureBean>(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pictureSetID(), "s");
    EXPECT_EQ(back->title(), "");               // empty stays empty
    EXPECT_EQ(back->content(), "说明");
    EXPECT_EQ(back->pictureUrl(), "http://x/y.jpg");
    EXPECT_EQ(back->commentCount(), "3");
    EXPECT_EQ(back->pictureID(), std::nullopt); // absent stays absent
    EXPECT_EQ(back->datetime(), std::nullopt);
    EXPECT_EQ(back->type(), std::nullopt);

    auto g = std::make_shared<ProgramasBean>();
    g->setProgramaName(std::string("新闻"));
    auto gback = NSKeyedUnarchiver::unarchiveObjectWithData<ProgramasBean>(*NSKeyedArchiver::archivedDataWithRootObject(Value(g)));
    ASSERT_TRUE(gback);
    EXPECT_EQ(gback->programaName(), "新闻");
    EXPECT_EQ(gback->programaID(), std::nullopt);
}

}  // namespace
