// The pictures tab, its day pages and the full-screen set viewer, with the clock set by each test.
#include <gtest/gtest.h>

#include "Class/Database/TSDatabase.h"
#include "Class/Picture/HorizontalCalendarView.h"
#include "Class/Picture/MonthPickerView.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Picture/NewPictureCell.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "platform/uikit/UINib.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Picture/PictureDetailViewController.h"
#include "Class/Picture/PictureViewController.h"
#include "Class/Picture/PictureableView.h"
#include "Class/Picture/ZSZoomScrollView.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Share/CommenShareView.h"
#include "Class/Share/CommentTextView.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ShellFixture.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

// Shared fixture for the pictures tab: made tables, no network, and the shared tab dropped after
// each test.
class PicturesTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        createTSDatabaseTables();
        setNetwork(Network::None);   // day pages read the store
    }
    void TearDown() override {
        // Dropping the shared tab and running to idle means each test opens a fresh one.
        PictureViewController::attemptDealloc();
        RunLoop::main().runUntilIdle();
        ShellFixture::TearDown();
    }
    // Parses a local time such as "2014-03-01 10:00" and moves the clock there. An unparsable
    // string fails the test, but ASSERT only leaves this helper, so the caller goes on.
    static void setClock(const std::string& localTime) {
        auto date = UIHarness::parseLocalDate(localTime);
        ASSERT_TRUE(date) << localTime;
        Clock::jumpTo(*date);
    }
    static double localDate(int y, int m, int d) { return NSCalendar::currentCalendar().dateWithYear(y, m, d, 12); }
    std::shared_ptr<PictureViewController> openTab() {
        auto screen = PictureViewController::shareController();
        screen->view();
        RunLoop::main().runUntilIdle();
        return screen;
    }
    // The day page shown, taken from the pager's offset over the screen width and truncated. With
    // a width of 320, an offset of 1600 is page 5, the sixth day.
    static int page(const std::shared_ptr<PictureViewController>& s) {
        return int(s->gvGridView2()->contentOffset().x / UIScreen::mainScreen()->bounds().size.width);
    }
    // The month button's title with its leading space, e.g. " 2月", or "" when no title is set.
    static std::string month(const std::shared_ptr<PictureViewController>& s) {
        return s->monthBtn->titleForState(UIControlStateNormal).value_or("");
    }
    // Posts what the month picker posts: the notification, with the picked date filed under the
    // notification's own name.
    static void pick(double date) {
        NSNotificationCenter::defaultCenter().postNotificationName(
            kMonthPickerViewNotification, nullptr, Value::dictionary({{kMonthPickerViewNotification, Value::date(date)}}));
    }
};

TEST_F(PicturesTest, OpensOnYesterdaysPageWhateverTheDayOfTheMonth) {
    struct Case { const char* clock; const char* month; int year; const char* day; int page; };
    // The tab opens on yesterday, at page day - 1. On 1 March 2014 that is 28 February, page 27.
    // On 2 March it is 1 March, page 0. On 1 January 2014 it is 31 December 2013, page 30. On 1
    // March 2012 it is the leap day 29 February, page 28.
    for (const Case& c : {Case{"2014-03-01 10:00", " 2月", 2014, "28", 27}, Case{"2014-03-02 10:00", " 3月", 2014, "1", 0},
                          Case{"2014-01-01 08:00", " 12月", 2013, "31", 30}, Case{"2012-03-01 10:00", " 2月", 2012, "29", 28}}) {
        setClock(c.clock);
        auto screen = openTab();
        EXPECT_EQ(month(screen), c.month) << c.clock;
        EXPECT_EQ(screen->shownYear(), c.year) << c.clock;
        EXPECT_EQ(screen->currentDayLabel->text(), c.day) << c.clock;
        EXPECT_EQ(page(screen), c.page) << c.clock;
        // The day source has one entry for each day of the shown month. The month number is read
        // from the title past its leading space, so " 2月" gives 2.
        EXPECT_EQ(screen->calendarSourceMutArr().size(), std::size_t(NSCalendar::numberOfDaysInMonth(c.year, c.year == 2013 ? 12 : std::stoi(c.month + 1))));
        // Today and the return to the foreground build the current month too.
        screen->loadData(1);
        EXPECT_EQ(month(screen), " " + std::to_string(DateHelper::month(Clock::now())) + "月") << c.clock;
        EXPECT_EQ(page(screen), DateHelper::day(Clock::now()) - 1) << c.clock;
        // The tab is dropped each round, so the next clock value opens a new one.
        PictureViewController::attemptDealloc();
    }
}

TEST_F(PicturesTest, GoingToTodayComparesYearMonthAndPageAndAPickedMonthShowsItsFirstDay) {
    setClock("2014-03-06 10:00");
    auto screen = openTab();
    screen->monthAction(screen->monthBtn);   // the month button puts both at day 1, then the picker
    // Picking 10 February still shows the month's first day, a Saturday.
    pick(localDate(2014, 2, 10));
    EXPECT_EQ(month(screen), " 2月");
    EXPECT_EQ(screen->currentWeekdayLabel->text(), "SAT");   // 1 February 2014
    EXPECT_EQ(screen->currentDayLabel->text(), "1");
    // February's sixth page is today's page index: today must still go to March.
    screen->gvGridView2()->setContentOffset(CGPointMake(5 * UIScreen::mainScreen()->bounds().size.width, 0));
    screen->scrollViewDidEndDecelerating(screen->gvGridView2());
    // Today, 6 March, is also page 5, so the page alone matches. Going to today must still switch
    // the month to March.
    screen->monthAction(screen->todayBtn);
    EXPECT_EQ(month(screen), " 3月");
    EXPECT_EQ(page(screen), 5);
    EXPECT_EQ(screen->currentDayLabel->text(), "6");

    // December of the year before stays a past month when the strip moves past today's day number.
    setClock("2014-01-15 10:00");
    screen->monthAction(screen->monthBtn);
    pick(localDate(2013, 12, 1));
    auto strip = screen->table();
    // The offset is kStart plus 19 rows of kRow, which moves the strip past day 15, today's
    // number. The tab must still show December 2013 and must not treat it as today's month.
    strip->setContentOffset(CGPointMake(0, 19 * PictureViewController::kRow + PictureViewController::kStart));
    EXPECT_EQ(screen->shownYear(), 2013);
    EXPECT_EQ(month(screen), " 12月");
    EXPECT_FALSE(screen->showCurrentDay());
}

// At rest the strip shows whole days only, the marker frames the day shown, and days after today
// are grey; on the 1st (yesterday is the month before's last day), mid-month and on the last day.
TEST_F(PicturesTest, TheStripShowsWholeDaysWithTheMarkerOverTheDayShown) {
    for (const char* clock : {"2014-03-01 10:00", "2014-03-02 10:00", "2014-03-13 10:00", "2014-03-31 10:00"}) {
        setClock(clock);
        auto screen = openTab();
        auto root = screen->view();
        // window is the uncovered part of the strip and marker is the frame over the shown day.
        // Both are compared with label frames converted into the root view.
        CGRect window = screen->stripWindow(), marker = screen->stripMarker()->frame();
        int shown = page(screen), seen = 0;
        // Every label of the strip (the days and the month before's) lies wholly inside the
        // uncovered part or wholly outside it; the month before's days sit 1.5 points off the
        // days' grid, inside their labels' blank margins.
        std::function<void(const std::shared_ptr<UIView>&)> visit = [&](const std::shared_ptr<UIView>& v) {
            for (const auto& sub : v->subviews()) visit(sub);
            auto label = std::dynamic_pointer_cast<UILabel>(v);
            if (!label || label->text().value_or("").empty()) return;
            CGRect r = label->convertRect_toView(label->bounds(), root);
            // The 1.5-point grid offset plus 0.01 for rounding. A label that ends at window.x +
            // 1.5 therefore still counts as outside.
            const CGFloat margin = 1.5 + 0.01;
            bool inside = r.origin.x >= window.origin.x - margin && CGRectGetMaxX(r) <= CGRectGetMaxX(window) + margin;
            bool outside = CGRectGetMaxX(r) <= window.origin.x + margin || r.origin.x >= CGRectGetMaxX(window) - margin;
            EXPECT_TRUE(inside || outside) << clock << " " << *label->text() << " at " << r.origin.x;
            // Only labels wholly inside the window add to seen.
            seen += inside;
        };
        visit(screen->table());
        EXPECT_GE(seen, 8) << clock;   // weekday and number of four days at least
        // Row shown holds day shown + 1, the day on the pager, and the marker must cover exactly
        // that cell.
        auto cell = screen->table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(shown, 0));
        ASSERT_TRUE(cell) << clock;
        CGRect under = cell->convertRect_toView(cell->bounds(), root);
        EXPECT_NEAR(under.origin.x, marker.origin.x, 0.01) << clock;
        EXPECT_NEAR(under.size.width, marker.size.width, 0.01) << clock;
        // In today's month the days after today are grey; in a month before, none.
        int today = DateHelper::day(Clock::now());
        bool sameMonth = DateHelper::month(Clock::now()) == screen->currentMonth();
        EXPECT_FALSE(screen->isFutureDay(today)) << clock;
        // The day after today is future only while the strip shows today's month.
        EXPECT_EQ(screen->isFutureDay(today + 1), sameMonth) << clock;
        // Row shown + 1 holds day shown + 2. On 13 March page 11 shows the 12th, so row 12 is the
        // 13th, today, and its number is not grey. On 1 March February is shown with 28 rows, so
        // row 28 is absent and the check is skipped.
        if (auto next = screen->table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(shown + 1, 0))) {
            auto number = std::dynamic_pointer_cast<UILabel>(next->contentView()->viewWithTag(PictureViewController::kDayLabelTag));
            bool future = screen->isFutureDay(shown + 2);
            EXPECT_EQ(number->textColor()->isEqual(*UIColor::lightGrayColor()), future) << clock;
        }
        PictureViewController::attemptDealloc();
    }
}

TEST_F(PicturesTest, AFailedDayRequestShowsTheStoredDayAndOnlyTheNewestDayIsHandled) {
    setNetwork(Network::WiFi);
    PortalHosts::setHost("api", "http://127.0.0.1:1");   // refused at once
    auto page = std::make_shared<PictureableView>();
    page->init();
    page->setFrame(CGRectMake(0, 0, 320, 400));
    // Two days are asked for back to back, and the page stays hidden while it loads.
    page->requestDataWithDate("2014-2-1");
    page->requestDataWithDate("2014-2-2");
    EXPECT_TRUE(page->isHidden());
    // Runs the loop while watching the in-flight and started request counts. Once both requests
    // fail, the page shows again, on the second day and read from the store.
    UIHarness::settle(10, [] { return UIHarness::Activity{HXHTTPRequest::inFlightCount(), HXHTTPRequest::startedCount()}; });
    EXPECT_FALSE(page->isHidden());
    EXPECT_EQ(page->currentDate(), "2014-2-2");
    // A reply for a day the page no longer shows is stored but not shown.
    page->handleNetData(Value::dictionary({{"result", Value::dictionary({{"record", Value::array({Value::dictionary(
                                                                            {{"contentIndexId", "old"}, {"title", "旧"}})})}})}}),
                        "2014-2-1");
    // The late reply for 1 February adds no row to the page that now shows the 2nd.
    EXPECT_EQ(page->tableView_numberOfRowsInSection(page, 0), 0);
    // Clears the host overrides so later tests see the default hosts.
    PortalHosts::clearSetHosts();
}

TEST_F(PicturesTest, APageReactsOnlyToItsOwnPictureAndAddsItsDoubleTapOnce) {
    std::vector<std::shared_ptr<ZSZoomScrollView>> pages;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_shared<ZSZoomScrollView>();
        p->initWithFrame(CGRectMake(0, 0, 320, 480));
        // With no address, neither page starts a download, and each starts with its spinner going.
        p->setImgUrl(std::nullopt);
        p->initImageView();
        pages.push_back(p);
    }
    auto finished = [](const std::shared_ptr<UIImageView>& v) {
        NSNotificationCenter::defaultCenter().postNotificationName(
            kImageViewFinish, nullptr, Value::dictionary({{kImageView, Value(std::shared_ptr<NSObject>(v))}}));
    };
    // The finish for page 0's image view is posted twice, and page 1 is not named at all.
    finished(pages[0]->imageView());
    finished(pages[0]->imageView());
    EXPECT_TRUE(pages[0]->spinner()->isHidden());
    EXPECT_FALSE(pages[1]->spinner()->isHidden());   // still loading its own picture
    EXPECT_TRUE(pages[1]->spinner()->isAnimating());
    // Page 0 ends with exactly one more recognizer than page 1, so two finishes add the double tap
    // only once.
    EXPECT_EQ(pages[0]->gestureRecognizers().size() - pages[1]->gestureRecognizers().size(), 1u);
}

// A day page's lead picture is asked of the resize service at the size of the area it fills:
// on the taller screen the area grows first, and a picture stored at that size shows offline.
TEST_F(PicturesTest, TheLeadPictureIsAskedAtTheSizeOfItsArea) {
    struct Case { CGFloat screenHeight, areaHeight; };
    // A 480-point screen gives a 300 × 210 area; a 568-point screen gives 300 × 250.
    for (auto [screenHeight, areaHeight] : {Case{480, 210}, Case{568, 250}}) {
        SCOPED_TRACE(screenHeight);
        UIScreen::setMainScreenHeight(screenHeight);
        NewPictureCell::registerNib();
        auto cell = std::dynamic_pointer_cast<NewPictureCell>(UINib::loadNibNamed("NewPictureCell", nullptr).front());
        ASSERT_TRUE(cell);
        auto record = std::make_shared<GroupPictureRecord>();
        record->title = "外滩的清晨";
        record->image = "http://127.0.0.1:1/lead-" + std::to_string(int(screenHeight)) + ".jpg";
        auto stored = UIImage::imageNamed("icon_retina.png");
        // The image is cached under the resize address for exactly the area's size. The cell finds
        // it with no network only if it asks for that same size.
        WIImageCache::sharedImageCache()->storeImage(
            stored, WIResizeService::resizeAddress(*record->image, CGSizeMake(300, areaHeight)));
        cell->setGroupPictureRecord(record);
        cell->reloadNewPictureCell();
        EXPECT_EQ(cell->imageViewFirst->frame().size, CGSizeMake(300, areaHeight));
        EXPECT_EQ(cell->imageViewFirst->image(), stored);
    }
}

class PictureDetailTest : public PicturesTest {
protected:
    // Opens the set viewer on a record of two pictures at port 1 of the local host. When loaded is
    // true, an image is set on the current view as a finished load would set it.
    std::shared_ptr<PictureDetailViewController> open(bool loaded) {
        auto record = std::make_shared<GroupPictureRecord>();
        record->title = "外滩的清晨";
        record->link = "http://example.test/set";
        for (const char* url : {"http://127.0.0.1:1/a.jpg", "http://127.0.0.1:1/b.jpg"}) {
            auto image = std::make_shared<GroupPictureImages>();
            image->url = url;
            image->title = "说明";
            record->images.push_back(image);
        }
        auto screen = std::make_shared<PictureDetailViewController>();
        screen->init();
        screen->setRecord(record);
        nav_ = std::make_shared<UINavigationController>();
        nav_->initWithRootViewController(screen);
        screen->view();
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(screen->labelNum->text(), "1/2");
        if (loaded) screen->currentNewsImgView()->setImage(UIImage::imageNamed("icon_retina.png"));
        return screen;
    }
    // Each alert shown, as "title|message", with a missing part left empty.
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> out;
        for (const auto& a : UIAlertView::shownAlerts()) out.push_back(a->title().value_or("") + "|" + a->message().value_or(""));
        return out;
    }
    std::shared_ptr<UINavigationController> nav_;
};

TEST_F(PictureDetailTest, SavingAsksFirstAndWritesOnlyALoadedPicture) {
    struct Case { ALAuthorizationStatus status; bool loaded; long answer; std::vector<std::string> alerts; std::size_t saved; };
    // The access question is the library's prompt title with the app's purpose text.
    const std::string question = ALAssetsLibrary::promptTitle() + "|岚屿网需要访问您的照片以保存图片和视频";
    // An answer of -1 answers nothing. After the question, button 1 grants access and the picture
    // is saved; button 0 declines and nothing is saved. Denied or restricted access shows the
    // settings hint, and a picture not yet loaded shows its own alert; none of these save.
    const Case cases[] = {
        {ALAuthorizationStatusNotDetermined, true, 1, {question, "保存图片|保存成功"}, 1},
        {ALAuthorizationStatusNotDetermined, true, 0, {question}, 0},
        {ALAuthorizationStatusDenied, true, -1, {"请到\"设置\"->\"隐私\"->\"图片\"中开启图片访问权限|"}, 0},
        {ALAuthorizationStatusRestricted, true, -1, {"请到\"设置\"->\"隐私\"->\"图片\"中开启图片访问权限|"}, 0},
        {ALAuthorizationStatusAuthorized, false, -1, {"图片尚未加载完成|"}, 0},
    };
    for (const Case& c : cases) {
        UIAlertView::clearRecordedAlerts();
        UISavedPhotosAlbumClear();
        ALAssetsLibrary::setAuthorizationStatus(c.status);
        auto screen = open(c.loaded);
        screen->saveAction();
        if (c.answer >= 0) UIAlertView::answerTopAlert(c.answer);
        RunLoop::main().advanceAndRun(0.1);
        EXPECT_EQ(alertTitles(), c.alerts) << int(c.status);
        EXPECT_EQ(UISavedPhotosAlbum().size(), c.saved) << int(c.status);
        while (!UIAlertView::visibleAlerts().empty()) UIAlertView::answerTopAlert(0);
    }
}

TEST_F(PictureDetailTest, TheOwnMicroblogUsesThePostingTestAndNoPictureMeansNoPanel) {
    // The demo portal listens on port 0, and every host name is pointed at it.
    auto portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
    std::string error;
    ASSERT_TRUE(portal->start(&error)) << error;
    for (const auto& [name, url] : portal->hosts()) PortalHosts::setHost(name, url);
    setNetwork(Network::WiFi);
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The user is marked as signed in with uid 42 before sharing.
    defaults->setBool(true, "kLoginSuccess");
    defaults->setObject(Value("42"), "Kuid");

    // gone watches the first screen. Once its navigator is released and the loop idles, nothing
    // may keep that screen alive.
    std::weak_ptr<PictureDetailViewController> gone;
    {
        auto unloaded = open(false);
        gone = unloaded;
        // Share choice 0 on a screen without a loaded picture opens no comment panel and shows
        // only the not-loaded alert.
        NSNotificationCenter::defaultCenter().postNotificationName(kCommentShareViewNotification, nullptr,
                                                                   Value::dictionary({{kCommentShareViewNotification, Value(0)}}));
        EXPECT_FALSE(unloaded->view()->viewWithTag(CommentTextView::kPanelTag));
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"图片尚未加载完成|"});
        while (!UIAlertView::visibleAlerts().empty()) UIAlertView::answerTopAlert(0);
                nav_.reset();
    }
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(gone.expired());

    // Waits on the app's requests and on the portal's own in-flight work together.
    auto settle = [&] {
        UIHarness::settle(10, [&] { return UIHarness::Activity{HXHTTPRequest::inFlightCount() + portal->inFlight(), HXHTTPRequest::startedCount()}; });
    };
    struct Case { const char* fault; const char* alert; };
    // A text result is the service's word on a post taken; an error is a refusal.
    for (const Case& c : {Case{"", "澜汀坊微博分享成功|"}, Case{"postBlog refuse 发布成功", "澜汀坊微博分享成功|"},
                          Case{"postBlog error 内容重复", "澜汀坊微博分享失败|内容重复"}}) {
        UIAlertView::clearRecordedAlerts();
        ASSERT_TRUE(portal->control("clear").ok);
        if (*c.fault) {
            ASSERT_TRUE(portal->control(std::string("fault ") + c.fault).ok);
        }
        auto screen = open(true);
        NSNotificationCenter::defaultCenter().postNotificationName(kCommentShareViewNotification, nullptr,
                                                                   Value::dictionary({{kCommentShareViewNotification, Value(0)}}));
        // Choice 1 with the text "好看" sends the post.
        NSNotificationCenter::defaultCenter().postNotificationName(
            kCommentTextViewNotification, nullptr,
            Value::dictionary({{kCommentTextViewNotification, Value(1)}, {kCommentTextViewStringKey, Value("好看")}}));
        settle();
        EXPECT_EQ(alertTitles(), std::vector<std::string>{c.alert}) << c.fault;
        while (!UIAlertView::visibleAlerts().empty()) UIAlertView::answerTopAlert(0);
                nav_.reset();
    }
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(gone.expired());
    // The portal's record of postBlog holds the posted picture's size and the caption followed by
    // the set's link.
    EXPECT_NE(portal->recordText("postBlog").find("picture 320x180"), std::string::npos);
    EXPECT_NE(portal->recordText("postBlog").find("说明,http://example.test/set"), std::string::npos);
        // The navigator is released and the loop settled before the portal stops, so no request is
        // left waiting on it.
        nav_.reset();
    settle();
    portal->stop();
    PortalHosts::clearSetHosts();
}

}  // namespace

namespace {

// Takes the count first, unlike pictures(group, n) in the picture-news file. These pictures share
// detail and date and have no newsID.
std::vector<std::shared_ptr<MyPicture>> pictures(int n, const std::string& prefix) {
    std::vector<std::shared_ptr<MyPicture>> out;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_shared<MyPicture>();
        p->urlString = "http://127.0.0.1:1/" + prefix + std::to_string(i) + ".jpg";
        p->detail = "图片新闻";
        p->date = "1393639200";
        out.push_back(p);
    }
    return out;
}

// A row built with no table around it and reloaded at once on n pictures.
std::shared_ptr<MyPictureCell> row(int n, const std::string& prefix) {
    auto cell = std::make_shared<MyPictureCell>();
    cell->initWithStyle(UITableViewCellStyleDefault, std::string("MyPictureCell"));
    cell->pictureMutArray = pictures(n, prefix);
    cell->reloadPictureCell();
    return cell;
}

// Counts the picture views in the row's pager by their tag.
int pictureViews(const std::shared_ptr<MyPictureCell>& cell) {
    int n = 0;
    for (const auto& v : cell->sv->subviews()) n += v->tag() == MyPictureCell::kPictureTag;
    return n;
}

TEST_F(PicturesTest, PictureNewsRowsShareACacheOfTenViewsAndKeepOnlyNeighbouringPages) {
    // The cache is a static that every row shares, so it is emptied before and after this test.
    MyPictureCell::AttemptDeallocMyPictureCache();
    auto single = row(1, "s");
    EXPECT_TRUE(single->lb->isHidden());
    EXPECT_TRUE(single->rb->isHidden());
    EXPECT_EQ(single->dateLabel->text(), MyMethod::stringFromeFromeTimeIntervalForPicture(1393639200));

    auto many = row(14, "m");
    EXPECT_TRUE(many->lb->isHidden());
    EXPECT_FALSE(many->rb->isHidden());
    // All 13 taps come before the loop runs once. The row still ends on page 13, the last of 14,
    // where the right button hides and the left one shows.
    for (int i = 0; i < 13; ++i) many->clickOnBtn(many->rb);
    RunLoop::main().advanceAndRun(0.6);
    EXPECT_EQ(many->currentPage, 13);
    EXPECT_TRUE(many->rb->isHidden());
    EXPECT_FALSE(many->lb->isHidden());
    EXPECT_LE(MyPictureCell::MyPictureCache()->count(), 10u);
    EXPECT_LE(pictureViews(many), 3);   // the page shown and its neighbours

    // A view the cache holds moves to the pager that shows its picture now.
    int before = pictureViews(many);
    // The new row shows the very same picture object, index 13, so it takes the cached view, and
    // the first row loses one.
    auto first = row(1, "m13");
    first->pictureMutArray = {many->pictureMutArray[13]};
    first->reloadPictureCell();
    EXPECT_EQ(pictureViews(first), 1);
    EXPECT_EQ(pictureViews(many), before - 1);
    MyPictureCell::AttemptDeallocMyPictureCache();
}

}  // namespace

namespace {

TEST(DateHelperAndStrips, CalendarRulesAndTheUnusedStrip) {
    // Pins the default time zone so the date results do not depend on the machine; it is reset at
    // the end.
    NSTimeZone::setDefaultTimeZone("Asia/Shanghai");
    // An ordinality of 0 gives -1 for each of these flags.
    for (int flag : {2, 256, 0}) EXPECT_EQ(DateHelper::ordinality(0, flag), -1) << flag;
    double december = DateHelper::dateWithYear(2014, 0, 10);   // month 0: December before
    EXPECT_EQ(DateHelper::year(december), 2013);
    EXPECT_EQ(DateHelper::numberDaysInMonthOfDate(december), 31);
    // Day 0 of March is February's last day, the 28th in 2014.
    EXPECT_EQ(DateHelper::day(DateHelper::dateWithYear(2014, 3, 0)), 28);
    EXPECT_EQ(weekNameOfDay(2014, 3, 3), "MON");
    EXPECT_EQ(weekNameOfDay(2014, 3, 1), "SAT");
    // Months and days are written without zero padding.
    EXPECT_EQ(dayText(2014, 3, 7), "2014-3-7");

    auto strip = std::make_shared<HorizontalCalendarView>();
    strip->init();
    CGRect f = strip->table->frame();
    // The strip's table sits at y = 35 and is 320 wide and 35 tall.
    for (auto [got, want] : {std::pair{f.origin.x, 0.0}, {f.origin.y, 35.0}, {f.size.width, 320.0}, {f.size.height, 35.0}})
        EXPECT_NEAR(got, want, 1e-6);
    // Sixteen rows, and row 5 shows "5".
    EXPECT_EQ(strip->tableView_numberOfRowsInSection(strip->table, 0), 16);
    auto cell = strip->tableView_cellForRowAtIndexPath(strip->table, NSIndexPath::indexPathForRow(5, 0));
    EXPECT_EQ(cell->textLabel()->text(), "5");
    NSTimeZone::resetDefaultTimeZone();
}

}  // namespace
