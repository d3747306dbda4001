/*
 * Supplies the article tour's two scripts and its `article` step, which opens a news record the
 * way a list row would. The step reads `ID [table]` and looks the record up in that local database
 * table. When it is not there, it asks the portal, waits for the network to go quiet and stores
 * the answer in the table. The record is then shown in the shared article screen from the root tab
 * screen. Steps report success with an empty string and failure with a message.
 */
#include "app/ArticleTour.h"

#include <sstream>

#include "Class/App/AppDelegate.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Main/MainViewController.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/uikit/UIApplication.h"

namespace article_tour {

namespace {

// The served data gives a count of 12 at first and 13 once the tour's comment is sent; sh001 and
// car01 are reopened after leaving them so the star shown comes from what was kept.
const char* const kOnline = R"TOUR(# The article tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
tap text="市政府发布今年民生实事项目清单"
wait 1
settle
print
screenshot 01-article-count-12
tap label=收藏
wait 0.5
screenshot 02-favourite-notice
tap text="关闭"
wait 0.5
tap label=返回
wait 1
article sh001
settle
screenshot 03-favourite-kept
tap label=返回
wait 1
article car01 NewsPic
settle
tap label=收藏
wait 0.5
tap text="关闭"
wait 0.5
tap label=返回
wait 1
article car01 NewsPic
settle
print
screenshot 04-carousel-favourite-kept
tap label=返回
wait 1
article sh001
settle
tap label=我也来说两句
wait 0.5
print
screenshot 05-comment-panel
type 新线开通以后上下班方便多了
tap text="发送"
wait 0.5
settle
print
screenshot 06-comment-sent
alert 0
settle
expect text="13"
screenshot 07-count-13
tap label=我也来说两句
wait 0.5
type 一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一
tap text="发送"
print
screenshot 08-over-140
alert 0
tap text="取消"
alert 1
wait 1
tap label=评论
wait 0.5
settle
print
screenshot 09-comment-list
drag class=UITableView 0 90 0 0
settle
screenshot 10-comment-list-refreshed
drag class=UITableView 0 -1500 0 0
settle
print
screenshot 11-comment-list-page-2
tap label=返回
wait 1
tap label=分享
wait 0.5
print
screenshot 12-share-sheet
tap label=澜汀坊
wait 0.5
screenshot 13-lanting-panel
tap text="发送"
print
screenshot 14-please-log-in
alert 0
wait 1
print
screenshot 14a-login-screen
tap label=用户名输入框
type 13800138000
tap label=密码输入框
type demo123456
tap tag=8489750
settle
wait 1
print
screenshot 14b-logged-in
alert 0
wait 1
tap label=分享
wait 0.5
tap label=澜汀坊
wait 0.5
tap text="发送"
settle
print
screenshot 14c-lanting-shared
alert 0
wait 1
tap label=评论
wait 0.5
settle
print
screenshot 14d-comment-list-own-name
tap label=返回
wait 1
tap label=分享
wait 0.5
tap label=星河微博
wait 0.5
screenshot 15-xinghe-panel
tap text="发送"
wait 0.5
settle
screenshot 16-xinghe-login
tap label=关闭
wait 1
tap label=分享
wait 0.5
tap label=啾啾
wait 0.5
print
screenshot 17-chirp-not-installed
alert 0
wait 1
tap label=播放
wait 0.5
settle
print
screenshot 18-player-landscape
movie finish
wait 1
print
screenshot 19-back-in-portrait
portal fault comment status 200 {"result":false}
tap label=我也来说两句
wait 0.5
type 这条评论会失败
tap text="发送"
wait 0.5
settle
print
screenshot 20-comment-failed
alert 0
portal clear
tap label=返回
wait 1
article sh004
settle
tap label=文章图片
wait 1
settle
print
screenshot 21-picture
tap text="返回"
wait 1
print
screenshot 22-back-to-article
portal print comment
)TOUR";

// Runs on the home an earlier online run left, so sh001 is already in the News table and the
// article step needs no portal.
const char* const kOffline = R"TOUR(# The article tour, offline on the home of an earlier run.
wait 0.5
alert 0
settle
article sh001
wait 0.5
alert 0
print
screenshot 01-offline-article
tap label=评论
print
screenshot 02-offline-comments
alert 0
tap label=我也来说两句
wait 0.5
type 没有网络时写的评论
tap text="发送"
screenshot 03-offline-send
alert 0
print
screenshot 04-offline-panel-keeps-text
tap text="取消"
alert 1
wait 1
tap label=返回
wait 1
tap label=设置
wait 1
scroll label=设置列表 0 300
wait 0.5
tap text="收藏夹"
wait 1
print
screenshot 05-offline-favourites
)TOUR";

// The table name is joined into the SQL text, so only the two names openArticle accepts reach it;
// the id is bound. Gives nullptr when the database cannot be opened or no row matches; a null date
// stays unset and a null image or video becomes an empty string.
std::shared_ptr<NewsBean> storedRecord(const std::string& id, const std::string& table) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return nullptr;
    std::shared_ptr<NewsBean> bean;
    auto rs = db->executeQuery("SELECT * FROM " + table + " WHERE newsID=?", id);
    if (rs && rs->next()) {
        bean = std::make_shared<NewsBean>();
        bean->setNewsID(rs->stringForColumn("newsID"));
        bean->setTitle(rs->stringForColumn("title"));
        bean->setDescription(rs->stringForColumn("description"));
        bean->setContent(rs->stringForColumn("content"));
        if (auto date = rs->stringForColumn("date")) bean->setDate(Value(*date));
        bean->setImage(rs->stringForColumn("image").value_or(""));
        bean->setVideoMp4(rs->stringForColumn("videoMp4").value_or(""));
        bean->setLink(rs->stringForColumn("link"));
        bean->setNodeId(rs->stringForColumn("nodeId"));
    }
    if (rs) rs->close();
    db->close();
    return bean;
}

// An open failure is silent: the record is just not kept. The date is stored as the text of its
// numeric value, or null when absent, and newStyle is "top" for NewsPic and "shanghai" for News.
void storeRecord(const NewsBean& r, const std::string& table) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return;
    db->executeUpdate("INSERT INTO " + table +
                          " (newsID,title,description,content,date,image,videoMp4,link,newStyle) VALUES (?,?,?,?,?,?,?,?,?)",
                      r.newsID(), r.title(), r.newsDescription(), r.content(),
                      r.date() ? Value(std::to_string(r.dateValue())) : Value(), r.image(), r.videoMp4(), r.link(),
                      std::string(table == "NewsPic" ? "top" : "shanghai"));
    db->close();
}

// Asks the portal for one record and waits for the answer.
class RecordFetch : public NSObject, public RequestDelegates {
public:
    Value record;
    bool done = false;
    // The reply's result either carries a list under "record", whose first item is taken, or is
    // the record itself.
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) override {
        const Value& result = reply["result"];
        const Value& list = result["record"];
        record = list.isArray() ? list[0] : result;
        done = true;
    }
    void requestFailed(const Value&, const std::shared_ptr<RequestData>&) override { done = true; }
};

// Waits through UIHarness::settle with 10 as its limit, judged by the HTTP request counts; the
// delegates are cleared afterwards so a late answer no longer reaches this fetch. A failed or
// unanswered request leaves the record not a dictionary, giving nullptr.
std::shared_ptr<NewsBean> fetchRecord(const std::string& id) {
    auto fetch = std::make_shared<RecordFetch>();
    auto client = std::make_shared<RequestData>();
    client->init();
    client->setDelegates(fetch);
    client->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentById",
                               Value::array({Value::dictionary({{"contentIndexId", Value(id)}})}), "1");
    UIHarness::settle(10, [] { return UIHarness::Activity{HXHTTPRequest::inFlightCount(), HXHTTPRequest::startedCount()}; });
    client->setDelegates({});
    if (!fetch->record.isDictionary()) return nullptr;
    return NewsBean::beanWithRecord(fetch->record);
}

// Example: "car01 NewsPic" reads id car01 from NewsPic; "sh001" defaults to News; any other table
// name is refused before the database is touched.
std::string openArticle(const std::string& rest) {
    std::istringstream words(rest);
    std::string id, table;
    words >> id >> table;
    if (id.empty()) return "article needs a content id";
    if (table.empty()) table = "News";
    if (table != "News" && table != "NewsPic") return "article: the table is News or NewsPic";
    auto bean = storedRecord(id, table);
    // A fetched record is stored before showing, so a later run, such as the offline tour, finds
    // it in the table.
    if (!bean) {
        bean = fetchRecord(id);
        if (!bean) return "article " + id + ": neither stored nor served";
        storeRecord(*bean, table);
    }
    // The shared article screen gets the record and the root tab screen as its delegate, and that
    // root screen shows it.
    auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
    auto navi = app ? app->navi() : nullptr;
    auto root = navi && !navi->viewControllers().empty()
                    ? std::dynamic_pointer_cast<MainViewController>(navi->viewControllers().front())
                    : nullptr;
    if (!root) return "article: the root tab screen is not up";
    auto article = NewsPictureContentViewController::shareController();
    article->setOneNew(bean);
    article->setDelegate(root);
    root->showContentView(article);
    return "";
}

}  // namespace

std::string script(bool offline) { return offline ? kOffline : kOnline; }

void registerSteps(UIScriptRunner& runner) {
    // The step's reporting callback goes unused; the text openArticle returns is the step's
    // result.
    runner.addStep("article", [](const std::string& rest, const std::function<void(const std::string&)>&) {
        return openArticle(rest);
    });
}

}  // namespace article_tour
