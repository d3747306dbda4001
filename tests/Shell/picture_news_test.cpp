// The picture-news list (which no tab opens), its rows' pagers, its landscape pager and its
// detail screen; and the harness script that shows them in a whole process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "Class/Base/NaViewController.h"
#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Picture/MyPictureDetailViewController.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Request/PortalHosts.h"
#include "ShellFixture.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMediaFakes.h"
#include "tests/support/RunCommand.h"

namespace {

using Pictures = std::vector<std::pair<std::string, std::string>>;   // address, title

// Builds one record in the shape the reply carries. Its title is the id followed by "标题", and each
// (address, title) pair becomes one entry of "images". With no pairs, as for item B below, only
// the separate image and description can stand for a picture; item D has neither.
Value item(const std::string& id, const std::string& date, const Pictures& pictures, const std::string& image = "",
           const std::string& description = "") {
    ValueArray images;
    for (const auto& [url, title] : pictures) images.push_back(Value::dictionary({{"url", url}, {"title", title}}));
    return Value::dictionary({{"contentIndexId", id}, {"title", id + "标题"}, {"descriptionText", description},
                              {"image", image}, {"date", date}, {"images", Value(std::move(images))}});
}

// Puts the records under result.record, the nesting that handleNetData takes apart, beside an id
// of 1.
Value pictureReply(ValueArray items) {
    return Value::dictionary({{"result", Value::dictionary({{"record", Value(std::move(items))}})}, {"id", 1}});
}

// Sums up each group as the first picture's newsID, a colon and the group's size, so group A with
// two pictures reads "A:2". No group may be empty, since front() is read.
std::vector<std::string> titles(const std::vector<std::vector<std::shared_ptr<MyPicture>>>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.front()->newsID.value_or("") + ":" + std::to_string(g.size()));
    return out;
}

// Makes n pictures of one group that share newsID, detail and date, with addresses on port 1 of
// the local host. The index keeps each address and title apart, e.g. "g0-2.jpg" and "g0图2" for i =
// 2.
std::vector<std::shared_ptr<MyPicture>> pictures(const std::string& group, int n) {
    std::vector<std::shared_ptr<MyPicture>> out;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_shared<MyPicture>();
        p->urlString = "http://127.0.0.1:1/" + group + "-" + std::to_string(i) + ".jpg";
        p->title = group + "图" + std::to_string(i);
        p->detail = group + "新闻";
        p->date = "1393639200";
        p->newsID = group;
        out.push_back(p);
    }
    return out;
}

// Every picture view of the pager lies within one page of the page its offset shows.
void expectOnlyNeighbours(const std::shared_ptr<UIScrollView>& pager, CGFloat pageWidth, int page, const char* where) {
    int views = 0;
    for (const auto& v : pager->subviews()) {
        if (v->tag() != MyPictureCell::kPictureTag) continue;
        ++views;
        // A view's page is floor(x / pageWidth). With a width of 320, x = 960 is page 3, so when
        // page 3 is shown only views at 640, 960 or 1280 pass.
        EXPECT_LE(std::abs(int(std::floor(v->frame().origin.x / pageWidth)) - page), 1) << where << " x " << v->frame().origin.x;
    }
    EXPECT_GE(views, 1) << where;
    // Beside the pager itself, the cache that all rows share must hold ten views or fewer.
    EXPECT_LE(MyPictureCell::MyPictureCache()->count(), 10u) << where;
}

class PictureNewsTest : public ShellFixture {
protected:
    // Each test starts with the tables made, no network and an empty picture cache, so any cache
    // count it reads comes from that test alone.
    void SetUp() override {
        ShellFixture::SetUp();
        createTSDatabaseTables();
        setNetwork(Network::None);
        MyPictureCell::AttemptDeallocMyPictureCache();
    }
    void TearDown() override {
        // Puts the device upright and drops the shared list before releasing the window and
        // navigator. Running the loop to idle lets their queued work end before the cache is
        // emptied last.
        UIDevice::setOrientation(UIDeviceOrientationPortrait);
        MyPictureViewController::attemptDealloc();
        window_.reset();
        nav_.reset();
        RunLoop::main().runUntilIdle();
        MyPictureCell::AttemptDeallocMyPictureCache();
        ShellFixture::TearDown();
    }
    // The list on a key window, its rows showing the groups.
    std::shared_ptr<MyPictureViewController> showList(std::vector<std::vector<std::shared_ptr<MyPicture>>> groups) {
        auto screen = MyPictureViewController::shareController();
        nav_ = std::make_shared<MyNavigationViewController>();
        nav_->initWithRootViewController(screen);
        nav_->setNavigationBarHidden(true);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        // The loop runs for a fifth of a second after the window shows and before the groups are
        // set, so the list is laid out first. The reload and the idle run then build the rows, and
        // with them currentCell.
        RunLoop::main().advanceAndRun(0.2);
        screen->pictureMutArray = std::move(groups);
        screen->pictureTableView->reloadData();
        RunLoop::main().runUntilIdle();
        return screen;
    }
    // Reads one flag of item id's picture-news row. With exactly one row it returns that flag,
    // otherwise minus the number of rows, so two duplicate rows give -2.
    static int newsFlag(const std::string& id, const char* column) {
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        db->open();
        int rows = 0, flag = 0;
        if (auto rs = db->executeQuery(std::string("SELECT ") + column + " FROM News WHERE newsID=? and newStyle='tupian'", id)) {
            while (rs->next()) {
                ++rows;
                flag = rs->boolForColumn(column);
            }
            rs->close();
        }
        db->close();
        return rows == 1 ? flag : -rows;
    }
    std::shared_ptr<MyNavigationViewController> nav_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(PictureNewsTest, RepliesBecomeGroupsNewestFirstKeptWithTheReadersMarksAndShownOffline) {
    // The reader starred and read item A before the list loads it again.
    auto starred = NewsBean::beanWithRecord(item("A", "100", {{"http://p/a1.jpg", "甲一"}}));
    storeNewsRecord(*starred, "tupian");
    setNewsRecordCollected(*starred, true, "tupian");
    {
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        db->open();
        db->executeUpdate("UPDATE News SET isseen=1 WHERE newsID='A'");
        db->close();
    }

    auto screen = MyPictureViewController::shareController();
    // By date the groups come out as B (300), C (200), A (100), D (50). A keeps its star and its
    // read mark even though the reply stores it again.
    screen->handleNetData(pictureReply({item("A", "100", {{"http://p/a1.jpg", "甲一"}, {"http://p/a2.jpg", "甲二"}}),
                                 item("B", "300", {}, "http://p/b.jpg", "乙的说明"), item("C", "200", {{"http://p/c1.jpg", "丙一"}}),
                                 item("D", "50", {})}));
    EXPECT_EQ(titles(screen->pictureMutArray), (std::vector<std::string>{"B:1", "C:1", "A:2", "D:1"}));
    const auto& b = screen->pictureMutArray[0][0];
    EXPECT_EQ(b->urlString, "http://p/b.jpg");
    EXPECT_EQ(b->title, "B标题");   // an item without pictures: its title and description
    EXPECT_EQ(b->detail, "乙的说明");
    const auto& a2 = screen->pictureMutArray[2][1];
    EXPECT_EQ(a2->title, "甲二");
    // A picture of an item that has pictures takes its own title, the item's title as its detail
    // and the item's date.
    EXPECT_EQ(a2->detail, "A标题");
    EXPECT_EQ(a2->date, "100");
    EXPECT_EQ(newsFlag("A", "collection"), 1);
    EXPECT_EQ(newsFlag("A", "isseen"), 1);

    // Offline: the kept items, newest first, each once however often the store is read; the item
    // with neither a picture nor an image is left out.
    MyPictureViewController::attemptDealloc();
    // attemptDealloc drops the shared list, so shareController returns a fresh one that holds
    // nothing from the reply. Reading the store twice checks that no group is doubled.
    auto offline = MyPictureViewController::shareController();
    offline->loadDataFromDB();
    offline->loadDataFromDB();
    EXPECT_EQ(titles(offline->pictureMutArray), (std::vector<std::string>{"B:1", "C:1", "A:2"}));
    EXPECT_EQ(offline->pictureMutArray[0][0]->title, offline->pictureMutArray[0][0]->detail);
    EXPECT_EQ(offline->pictureMutArray[2][1]->title, "甲二");

    // The settings hub's cache clearing empties the list.
    NSNotificationCenter::defaultCenter().postNotificationName(kClearCache);
    offline->view();
    NSNotificationCenter::defaultCenter().postNotificationName(kClearCache);
    EXPECT_TRUE(offline->pictureMutArray.empty());
}

TEST_F(PictureNewsTest, RowPagersKeepOnlyTheShownPageAndItsNeighbours) {
    auto screen = showList({pictures("g0", 6), pictures("g1", 1)});
    auto row = screen->currentCell;
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->rb->isHidden());
    // After each tap of the right button the loop runs for 0.6 seconds, so the page turn ends
    // before the next tap. Three taps from page 0 reach page 3.
    for (int i = 0; i < 3; ++i) {
        row->clickOnBtn(row->rb);
        RunLoop::main().advanceAndRun(0.6);
    }
    EXPECT_EQ(row->currentPage, 3);
    expectOnlyNeighbours(row->sv, UIScreen::mainScreen()->bounds().size.width, 3, "row");
    // A row with one picture shows neither button.
    auto single = std::dynamic_pointer_cast<MyPictureCell>(screen->pictureTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));
    ASSERT_TRUE(single);
    single->showBtn();
    EXPECT_TRUE(single->lb->isHidden());
    EXPECT_TRUE(single->rb->isHidden());
}

TEST_F(PictureNewsTest, TurningToLandscapeShowsEveryPictureFromTheRowsPictureOn) {
    // Eight pictures in all (3 + 1 + 4), which the landscape pager lays out as one flat list.
    auto screen = showList({pictures("g0", 3), pictures("g1", 1), pictures("g2", 4)});
    const CGRect listFrame = screen->pictureTableView->frame();
    auto row = screen->currentCell;
    ASSERT_TRUE(row);
    row->clickOnBtn(row->rb);
    RunLoop::main().advanceAndRun(0.6);

    UIDevice::setOrientation(UIDeviceOrientationLandscapeLeft);
    RunLoop::main().runUntilIdle();
    auto& pager = screen->landscape;
    CGFloat L = pager.pageWidth();
    // Sideways, a page is as wide as the upright window is tall.
    EXPECT_EQ(L, window_->bounds().size.height);
    ASSERT_EQ(pager.landscapeView->superview(), window_);
    EXPECT_FALSE(pager.landscapeView->isHidden());
    EXPECT_EQ(pager.currentPageNum, 1);   // the row's second picture, in the flat list
    // Eight pages of width L, with the offset on page 1.
    EXPECT_EQ(pager.lsv->contentSize().width, 8 * L);
    EXPECT_EQ(pager.lsv->contentOffset().x, L);
    EXPECT_EQ(pager.textLabel->text(), "g0图1");
    EXPECT_FALSE(pager.lb->isHidden());

    for (int i = 0; i < 9; ++i) {   // two more than there are pages: the last page stays
        screen->clickOnBtn(pager.rb);
        RunLoop::main().advanceAndRun(0.6);
    }
    // From page 1, nine taps would reach page 10, but the pager stops at 7, g2's fourth picture,
    // and hides its right button there.
    EXPECT_EQ(pager.currentPageNum, 7);
    EXPECT_TRUE(pager.rb->isHidden());
    EXPECT_EQ(pager.textLabel->text(), "g2图3");
    expectOnlyNeighbours(pager.lsv, L, 7, "landscape");

    // The picture on its own covers the pager; turning the device meanwhile changes nothing.
    screen->showLandDetailView();
    ASSERT_TRUE(screen->landNavi);
    EXPECT_EQ(screen->landNavi->view()->superview(), window_);
    EXPECT_TRUE(pager.landscapeView->isHidden());
    UIDevice::setOrientation(UIDeviceOrientationPortrait);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(pager.landscapeView->superview(), window_);
    // Closing the single picture clears landNavi and shows the pager again, still on the window.
    screen->disLandPresent();
    EXPECT_FALSE(screen->landNavi);
    EXPECT_FALSE(pager.landscapeView->isHidden());

    // Turning sideways and back before the loop runs again leaves the pager off the window and the
    // list in the frame it had before.
    UIDevice::setOrientation(UIDeviceOrientationLandscapeLeft);
    UIDevice::setOrientation(UIDeviceOrientationPortrait);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(pager.landscapeView->superview());
    EXPECT_EQ(screen->pictureTableView->frame(), listFrame) << "the list comes back as it was built";
}

TEST_F(PictureNewsTest, TheDetailShowsThePictureWithItsCaptionAndSavesWhatItHolds) {
    // H is the screen height. A caption scrolls when the label's bottom plus 50 passes H - 44; the
    // content is then that tall, and otherwise exactly H.
    CGFloat H = UIScreen::mainScreen()->bounds().size.height;
    struct Case { std::string caption; bool scrolls; };
    for (const Case& c : {Case{"短说明", false},
                          Case{[] { std::string s; for (int i = 0; i < 120; ++i) s += "这是一段很长的图片说明。"; return s; }(), true}}) {
        auto list = pictures("g", 3);
        list[1]->detail = c.caption;
        auto detail = std::make_shared<MyPictureDetailViewController>();
        detail->init();
        detail->pictureMutArray = list;
        // Page 1 shows list[1], the picture whose caption was set.
        detail->currentPageNum = 1;
        auto nav = std::make_shared<MyNavigationViewController>();
        nav->initWithRootViewController(detail);
        detail->view();
        EXPECT_EQ(detail->pImgView->tag(), 6);
        EXPECT_EQ(detail->detailLabel->text(), c.caption);
        CGFloat bottom = CGRectGetMaxY(detail->detailLabel->frame()) + 50;
        EXPECT_EQ(bottom > H - 44, c.scrolls) << c.caption.size();
        EXPECT_EQ(detail->psv->contentSize().height, c.scrolls ? bottom : H) << c.caption.size();
    }

    // While the picture loads, saving writes the placeholder the view holds.
    UISavedPhotosAlbumClear();
    UIAlertView::clearRecordedAlerts();
    // With access already granted no question is asked, so saveAction writes the picture straight
    // away.
    ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatusAuthorized);
    auto detail = std::make_shared<MyPictureDetailViewController>();
    detail->init();
    detail->pictureMutArray = pictures("s", 1);
    detail->view();
    ASSERT_TRUE(detail->pImgView->image());
    detail->saveAction();
    // A tenth of a second lets the save finish and its alert appear.
    RunLoop::main().advanceAndRun(0.1);
    ASSERT_EQ(UISavedPhotosAlbum().size(), 1u);
    EXPECT_EQ(UISavedPhotosAlbum().front(), detail->pImgView->image());
    ASSERT_FALSE(UIAlertView::shownAlerts().empty());
    EXPECT_EQ(UIAlertView::shownAlerts().back()->message(), "保存成功");
}

TEST(PictureNewsScript, TheHarnessScriptShowsTheListItsPagersAndTheDetail) {
    // The folder is named after the process id, so runs side by side keep their files apart.
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-picture-news-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string command = "env";
    // env -u unsets every portal host variable, so the app takes no host from the caller's
    // environment. 2>&1 merges error output, so the log lines below can be searched.
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    auto run = runCommand(command + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu --portal-port 0 --home " + (dir / "home").string() +
                          " --screenshots " + (dir / "shots").string() + " --script " + std::string(LANYU_SOURCE_DIR) +
                          "/scripts/tours/picture-news.steps 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // The script's log must contain each of these strings, and its screenshot folder each of these
    // files.
    for (const char* seen : {"text=\"图片新闻\"", "land view!", "text=\"地铁新线开通首日（2）\"", "potrat view!",
                             "text=\"亲子阅读节：岚屿网记者现场拍摄。\"", "title=\"保存图片\" message=\"保存成功\""})
        EXPECT_NE(run.output.find(seen), std::string::npos) << seen;
    for (const char* shot : {"01-picture-news-list", "05-landscape-pager", "07-landscape-single-picture", "09-detail"})
        EXPECT_TRUE(std::filesystem::exists(dir / "shots" / (std::string(shot) + ".png"))) << shot;
    std::filesystem::remove_all(dir);
}

}  // namespace
