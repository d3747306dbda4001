// The video channel against a scripted portal: paging, what "TS.db" keeps and keeps marked, the
// offline rows, the row's layout and playing; then the video screen with a real movie player and
// the single picture screens.
#include <chrono>
#include <functional>
#include <thread>

#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioDetailViewController.h"
#include "Class/Video/VedioViewController.h"
#include "ShellFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "tools/fakeportal/FakePortal.h"

namespace {

using fakeportal::Reply;

// An item of a video list reply; an empty `movie` leaves "videoMp4" empty.
Value item(const std::string& id, long long date, const std::string& movie, bool picture = false) {
    ValueArray images;
    if (picture) images.push_back(Value::dictionary({{"url", "http://127.0.0.1:9/p/" + id + ".jpg"}, {"title", "图 " + id}}));
    return Value::dictionary({{"contentIndexId", id}, {"title", "视频 " + id}, {"descriptionText", "摘要"},
                              {"contentText", "正文"}, {"image", "http://127.0.0.1:9/poster/" + id + ".jpg"},
                              {"images", Value(std::move(images))}, {"videoMp4", movie},
                              {"link", "http://127.0.0.1:9/" + id}, {"date", std::to_string(date)}});
}

class HostRecorder : public ShowContentDelegate {
public:
    void showContentView(const std::shared_ptr<UIViewController>& screen) override { shown.push_back(screen); }
    void presentContentView(const std::shared_ptr<UIViewController>&) override {}
    void dismissContentView() override {}
    std::vector<std::shared_ptr<UIViewController>> shown;
};

class VideoListTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(portal_.start());
        PortalHosts::setApiHost(portal_.url(""));
        std::filesystem::create_directories(home_ / "Documents");
        createTSDatabaseTables();
        // Page 1: ten items a day apart, v05 without a movie; page 2: three, v11 newer than v09.
        portal_.script("getContentList", [](const fakeportal::Call& call) {
            long long page = call.params[0]["currentPage"].longLongValue();
            ValueArray records;
            if (page == 1)
                for (int i = 1; i <= 10; ++i) {
                    std::string id = (i < 10 ? "v0" : "v") + std::to_string(i);
                    records.push_back(item(id, 1772400000 - i * 86400, i == 5 ? "" : "http://127.0.0.1:9/" + id + ".mp4", i == 1));
                }
            else if (page == 2)
                for (int i = 11; i <= 13; ++i)
                    records.push_back(item("v" + std::to_string(i), 1772400000 - (i == 11 ? 9 : i) * 86400 + 3600,
                                           "http://127.0.0.1:9/v" + std::to_string(i) + ".mp4"));
            return Reply::result(Value::dictionary({{"record", Value(std::move(records))}, {"page", page}}));
        });
    }
    void TearDown() override {
        releaseSingletons();
        portal_.stop();
        PortalHosts::setApiHost("");
        ShellFixture::TearDown();
    }
    static bool settleUntil(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            RunLoop::main().runUntilIdle();
            RunLoop::main().advanceAndRun(0.05);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    static std::vector<std::string> column(const std::string& sql, const std::string& name, const ValueArray& args = {}) {
        std::vector<std::string> out;
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        if (!db->open()) return out;
        auto rs = db->executeQuery(sql, args);
        while (rs && rs->next()) out.push_back(rs->stringForColumn(name).value_or("(null)"));
        if (rs) rs->close();
        db->close();
        return out;
    }
    static std::vector<std::string> titles(const std::shared_ptr<VedioViewController>& list) {
        std::vector<std::string> out;
        for (auto& v : list->vedioMutArr()) out.push_back(v->title().value_or(""));
        return out;
    }
    std::shared_ptr<VedioViewController> openList() {
        auto list = VedioViewController::shareController();
        list->setDelegate(host_);
        list->view();
        EXPECT_TRUE(settleUntil([&] { return !list->isRefresh() && list->vedioMutArr().size() >= 9; }));
        return list;
    }
    fakeportal::FakePortal portal_;
    std::shared_ptr<HostRecorder> host_ = std::make_shared<HostRecorder>();
};

TEST_F(VideoListTest, PagesAreListedNewestFirstAndKeptWithoutDuplicates) {
    auto list = openList();
    auto calls = portal_.calls("getContentList");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].params, Value::array({Value::dictionary(
                                   {{"channel", "shipin"}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", 1}})}));
    // The item without a movie is kept but not listed.
    EXPECT_EQ(list->vedioMutArr().size(), 9u);
    EXPECT_EQ(column("SELECT newsID FROM News WHERE newStyle='shipin'", "newsID").size(), 10u);
    EXPECT_EQ(list->shanglaPage(), 2);

    // Past the end of the rows: page 2, and the whole list sorted again (v11 lands before v09).
    auto table = list->vedioTableView();
    table->setContentOffset(CGPointMake(0, 9 * 237 + 44 - list->view()->frame().size.height + 61));
    ASSERT_TRUE(settleUntil([&] { return list->vedioMutArr().size() == 12; }));
    EXPECT_EQ(portal_.calls("getContentList").back().params[0]["currentPage"], Value(2));
    auto t = titles(list);
    EXPECT_EQ(std::vector<std::string>(t.begin() + 6, t.end()),
              (std::vector<std::string>{"视频 v08", "视频 v11", "视频 v09", "视频 v10", "视频 v12", "视频 v13"}));
    EXPECT_EQ(list->shanglaPage(), 3);

    // The reader's marks survive a reload; rows and pictures are not duplicated.
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    ASSERT_TRUE(db->open());
    ASSERT_TRUE(db->executeUpdate("UPDATE News SET collection=1, isseen=1 WHERE newsID=? and newStyle=?", Value("v01"), Value("shipin")));
    db->close();
    list->refreshViewDidCallBack();
    ASSERT_TRUE(settleUntil([&] { return !list->isRefresh() && list->page() == 1; }));
    EXPECT_EQ(column("SELECT collection FROM News WHERE newsID='v01'", "collection"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(column("SELECT isseen FROM News WHERE newsID='v01'", "isseen"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(column("SELECT newsID FROM News WHERE newStyle='shipin'", "newsID").size(), 13u);
    EXPECT_EQ(column("SELECT urlString FROM MorePictures WHERE newsID='v01'", "urlString").size(), 1u);
    EXPECT_EQ(list->vedioMutArr().size(), 9u);
}

TEST_F(VideoListTest, OfflineTheKeptRowsShowOnceAndPlayingAsksForANetwork) {
    openList();
    releaseSingletons();
    setNetwork(Network::None);
    portal_.clearCalls();
    auto list = VedioViewController::shareController();
    list->view();
    RunLoop::main().advanceAndRun(1);   // the kept rows load twice: at view load and for the failed load
    EXPECT_TRUE(portal_.calls().empty());
    auto t = titles(list);
    EXPECT_EQ(t.size(), 9u) << "each kept movie once, none without a movie";
    EXPECT_EQ(t.front(), "视频 v01");
    EXPECT_EQ(list->vedioMutArr().front()->date(), std::nullopt);

    list->setDelegate(host_);
    list->VedioCellwithObject(list->vedioMutArr().front());
    ASSERT_TRUE(UIAlertView::topAlert());
    EXPECT_EQ(UIAlertView::topAlert()->title(), std::optional<std::string>("请检查您的网络!"));
    EXPECT_TRUE(host_->shown.empty());
}

TEST_F(VideoListTest, RowsShowPosterStripAndTitleAndPlayInLandscape) {
    auto list = openList();
    auto cell = std::dynamic_pointer_cast<VedioCell>(
        list->tableView_cellForRowAtIndexPath(list->vedioTableView(), NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    struct Frame { std::shared_ptr<UIView> view; CGRect frame; };
    for (const auto& [view, frame] : {Frame{cell->myImageView(), CGRectMake(8, 8, 304, 229)},
                                      Frame{cell->tagImageView(), CGRectMake(8, 209, 304, 28)},
                                      Frame{cell->myLabel(), CGRectMake(13, 214, 294, 20)},
                                      Frame{cell->playButton(), CGRectMake(8, 0, 304, 209)}})
        EXPECT_TRUE(view->frame() == frame) << view->className();
    EXPECT_EQ(cell->myImageView()->tag(), 78975464);
    EXPECT_DOUBLE_EQ(cell->tagImageView()->alpha(), 0.6);
    EXPECT_EQ(cell->myLabel()->text(), std::optional<std::string>("视频 v01"));
    EXPECT_TRUE(list->vedioTableView()->frame() == CGRectMake(0, 78, 320, 480 - 142));

    cell->clickOnBtn(cell->playButton());
    ASSERT_EQ(host_->shown.size(), 1u);
    auto detail = std::dynamic_pointer_cast<VedioDetailViewController>(host_->shown[0]);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->urlPath(), std::optional<std::string>("http://127.0.0.1:9/v01.mp4"));
    auto app = UIApplication::sharedApplication();
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    EXPECT_TRUE(app->isStatusBarHidden());
    list->viewWillAppear(false);
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationPortrait);
    EXPECT_FALSE(app->isStatusBarHidden());
}

TEST_F(VideoListTest, TheSecondListReadsItsChannelOnceWhenItsViewLoads) {
    auto second = Neighborhood_ViewController::shareController();
    second->setCounty(1);
    second->view();
    second->setCounty(0);
    ASSERT_TRUE(settleUntil([&] { return !second->isRefresh() && !portal_.calls("getContentList").empty(); }));
    EXPECT_EQ(second->vedioTypeString(), "jiefang");
    EXPECT_EQ(portal_.calls("getContentList")[0].params[0]["channel"], Value("jiefang"));
    EXPECT_TRUE(second->topButton(1)->isSelected());
    EXPECT_FALSE(second->topButton(1)->isUserInteractionEnabled());
    EXPECT_TRUE(second->topButton(0)->isUserInteractionEnabled());
    EXPECT_NE(VedioViewController::shareController(), std::static_pointer_cast<VedioViewController>(second));
}

}  // namespace
