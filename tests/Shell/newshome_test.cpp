// The news home: reply handling, page counters, the offline copy in "TS.db", rows and row taps,
// the carousel, channel switching and cache clearing; the news list cells.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "Class/App/AppDelegate.h"
#include "Class/Cells/BaseCell.h"
#include "Class/Cells/CommentCell.h"
#include "Class/Cells/NewsCell.h"
#include "Class/Cells/NewsContentCell.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Components/PageControl/PCPageControl.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Main/MainViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Utility/MyMethod.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ShellFixture.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CoreText.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

// Builds one list item in the shape the portal sends: the id goes in contentIndexId, the summary
// is "摘要" followed by the id, and every item gets the same date. For example, record("n2", "标题2")
// yields an item whose newsID is read back as "n2". The tests compare ids, so the title and
// summary matter only where a test checks them.
Value record(const std::string& id, const std::string& title, const std::string& image = "") {
    return Value::dictionary({{"contentIndexId", Value(id)}, {"title", Value(title)}, {"descriptionText", Value("摘要" + id)},
                              {"image", Value(image)}, {"date", Value(1772438400LL)}});
}
// Wraps items as result.record, with id 1. Both handleNetData and handleNetDataPic read this
// shape. The cases below show that a reply missing result or record leaves the list untouched.
Value reply(ValueArray records) {
    return Value::dictionary({{"result", Value::dictionary({{"record", Value(std::move(records))}})}, {"id", Value(1)}});
}
// Covers the range with both ends included: records("n", 1, 3) gives n1, n2 and n3, with titles
// 标题1 to 标题3.
ValueArray records(const std::string& prefix, int from, int to) {
    ValueArray out;
    for (int i = from; i <= to; ++i) out.push_back(record(prefix + std::to_string(i), "标题" + std::to_string(i)));
    return out;
}
// An item without a newsID shows up as "?", so a failed comparison prints where the id went
// missing instead of dereferencing an empty optional.
std::vector<std::string> ids(const std::vector<std::shared_ptr<NewsBean>>& list) {
    std::vector<std::string> out;
    for (auto& item : list) out.push_back(item->newsID().value_or("?"));
    return out;
}
// Gives the expected ids for the same inclusive range that records() builds, so ids("n", 1, 3)
// matches the list from records("n", 1, 3).
std::vector<std::string> ids(const std::string& prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// One value of a query on "TS.db" (0 without a row).
long long scalar(const std::string& sql) {
    sqlite3* db = nullptr;
    long long value = 0;
    if (sqlite3_open(TSDatabasePath().c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}
// Runs a statement and ignores its result. The tests use it to set marks on stored rows and to
// empty tables between cases.
void execute(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(TSDatabasePath().c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Seen rows are drawn with a grey title, so this is how the tests tell seen rows from unseen ones.
bool isGrey(const std::shared_ptr<UILabel>& label) { return label->textColor()->isEqual(*UIColor::grayColor()); }

// The home in a window, inside a navigation stack, without the rest of the application.
class NewsHomeTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The tables must exist before the home loads, because its offline read and the scalar()
        // queries both use them.
        createTSDatabaseTables();
        setNetwork(Network::None);   // no request leaves unless a test asks for one
    }
    void TearDown() override {
        // The window is released before the navigation stack it holds, and both before the fixture
        // tears down the shared state.
        window_.reset();
        nav_.reset();
        ShellFixture::TearDown();
    }
    // Puts the shared home controller at the root of a navigation stack with a hidden bar, inside
    // a key window the size of the screen. shareController returns the same instance until
    // releaseSingletons runs, so tests that want a fresh screen call releaseSingletons before
    // calling show again.
    std::shared_ptr<HotThemeViewController> show() {
        auto home = HotThemeViewController::shareController();
        nav_ = std::make_shared<UINavigationController>();
        nav_->initWithRootViewController(home);
        nav_->setNavigationBarHidden(true);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        RunLoop::main().advanceAndRun(0.2);   // the offline read 0.1 s after loading
        return home;
    }
    // The home with a page-1 list of items 1-3 and page 2 next.
    std::shared_ptr<HotThemeViewController> showWithThreeRows() {
        auto home = show();
        // With no network, only the offline read has run so far. This reply is the first page-1
        // list, and afterwards the next page is 2.
        home->handleNetData(reply(records("n", 1, 3)));
        return home;
    }
    // Lays out the table first so that the visible rows have cells. The cast returns null if the
    // row's cell is not a NewsCell.
    std::shared_ptr<NewsCell> cell(const std::shared_ptr<HotThemeViewController>& home, long row) {
        int r = int(row);
        home->dataTableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<NewsCell>(home->dataTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)));
    }

    // Held by the fixture so that the window and the stack outlive show(); TearDown drops them.
    std::shared_ptr<UINavigationController> nav_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(NewsHomeTest, ListRepliesReplaceOrAppendAndMoveTheNextPage) {
    // page is the page that the reply answers. rows is the expected list after the reply, and
    // nextPage is the expected shanglaPage.
    struct Case {
        const char* what;
        Value reply;
        int page;
        std::vector<std::string> rows;
        int nextPage;
    };
    // Page 1 replaces the list and page 2 appends to it, moving the next page from 2 to 3. A reply
    // without result or record changes nothing. An empty record array still moves page 2 on to 3,
    // and on page 1 it empties the list. A record without a title ends the parse, so m4 is lost
    // along with m3.
    const Case cases[] = {
        {"no result", Value::dictionary({{"error", Value("busy")}, {"id", Value(1)}}), 1, ids("n", 1, 3), 2},
        {"no record", Value::dictionary({{"result", Value::dictionary({})}}), 1, ids("n", 1, 3), 2},
        {"no record on page 2", Value::dictionary({{"result", Value::dictionary({})}}), 2, ids("n", 1, 3), 2},
        {"a third record without a title",
         reply({record("m1", "一"), record("m2", "二"), Value::dictionary({{"contentIndexId", Value("m3")}}), record("m4", "四")}),
         1, {"m1", "m2"}, 2},
        {"page 1 replaces", reply(records("p", 1, 2)), 1, ids("p", 1, 2), 2},
        {"page 2 appends", reply(records("p", 4, 5)), 2, {"n1", "n2", "n3", "p4", "p5"}, 3},
        {"an empty page 2", reply({}), 2, ids("n", 1, 3), 3},
        {"an empty page 1", reply({}), 1, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new home and no picture-content screen left over from the previous
        // case; otherwise the existingController check for the empty list could see an old screen.
        releaseSingletons();
        auto home = showWithThreeRows();
        // Setting the page and starting a refresh put the home into a loading state, so the checks
        // below show that the reply, not the setup, ended the load.
        home->setPage(c.page);
        home->refresh();
        home->handleNetData(c.reply);
        EXPECT_EQ(ids(home->newsArr()), c.rows);
        EXPECT_EQ(home->shanglaPage(), c.nextPage);
        // Loading has stopped, spinner included, and the table shows the list it indexes.
        EXPECT_FALSE(home->isRefresh());
        EXPECT_TRUE(home->indicator()->isHidden());
        EXPECT_EQ(home->dataTableView()->numberOfRowsInSection(0), long(c.rows.size()));
        // Tapping the first row opens the detail screen with that row's bean. This proves that the
        // table rows and newsArr line up.
        home->dataTableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        if (c.rows.empty()) {
            EXPECT_FALSE(NewsPictureContentViewController::existingController());   // no row to tap
            continue;
        }
        auto opened = NewsPictureContentViewController::shareController()->oneNew();
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->newsID(), c.rows.front());
    }
}

TEST_F(NewsHomeTest, TheCarouselKeepsThreeItemsAndLeavesTheNextPageAlone) {
    auto home = showWithThreeRows();
    ASSERT_EQ(home->shanglaPage(), 2);
    const std::string base = "http://127.0.0.1:9/pictures/";
    ValueArray five;
    for (int i = 1; i <= 5; ++i) five.push_back(record("c" + std::to_string(i), "图" + std::to_string(i), base + std::to_string(i) + ".jpg"));
    // Of the five items only the first three are kept and shown. The page counter for the list
    // stays at 2, and three carousel rows are stored with the 'shanghai' style.
    home->handleNetDataPic(reply(five));
    EXPECT_EQ(ids(home->myMuArrCarouselImage()), ids("c", 1, 3));
    EXPECT_EQ(home->shanglaPage(), 2);
    EXPECT_EQ(home->carouselTitleLabel()->text(), "图1");
    EXPECT_EQ(scalar("SELECT count(*) FROM NewsPic WHERE newStyle='shanghai'"), 3);
    // Swiping follows the caption and the dot; a reply without a record keeps them.
    home->myscrollView()->setContentOffset(CGPointMake(640, 0));
    EXPECT_EQ(home->pageControl()->currentPage(), 2);
    EXPECT_EQ(home->carouselTitleLabel()->text(), "图3");
    home->handleNetDataPic(Value::dictionary({{"result", Value::dictionary({})}}));
    EXPECT_EQ(ids(home->myMuArrCarouselImage()), ids("c", 1, 3));
    // The caption follows the page on show, here page 2, rather than going back to the first item.
    home->handleNetDataPic(reply(five));   // a new reply keeps the caption of the page on show
    EXPECT_EQ(home->carouselTitleLabel()->text(), "图3");
    // The third dot scrolls to 640 in 0.3 s; a picture's button opens its item.
    home->myscrollView()->setContentOffset(CGPointMake(0, 0));
    home->pageControl()->setCurrentPage(2);
    // pageTurn scrolls to the current page times 320, here 2 × 320 = 640, animated over 0.3 s.
    // Advancing 0.31 s runs the animation to its end.
    home->pageTurn(home->pageControl());
    RunLoop::main().advanceAndRun(0.31);
    EXPECT_EQ(home->myscrollView()->contentOffset().x, 640);
    // The buttons over the pictures are tagged 200 plus the page index, so tag 202 is the third
    // picture and opens c3.
    auto button = std::dynamic_pointer_cast<UIButton>(home->myscrollView()->viewWithTag(202));
    home->buttonAction(button);
    EXPECT_EQ(NewsPictureContentViewController::shareController()->oneNew()->newsID(), "c3");
}

TEST_F(NewsHomeTest, BeforeAnyCarouselItemItsPagesDoNothing) {
    // With no carousel item loaded, scrolling to page 1 leaves the caption unset, and tapping
    // button 201 opens no detail screen.
    auto home = show();
    home->myscrollView()->setContentOffset(CGPointMake(320, 0));
    EXPECT_FALSE(home->carouselTitleLabel()->text().has_value());
    home->buttonAction(std::dynamic_pointer_cast<UIButton>(home->myscrollView()->viewWithTag(201)));
    EXPECT_FALSE(NewsPictureContentViewController::existingController());
}

TEST_F(NewsHomeTest, ReStoringAnItemKeepsItsMarksAndPicturesAndTheOfflineReadShowsThem) {
    // Item s1 carries two extra pictures, the second with a null title. Storing it writes one
    // MorePictures row per picture and sets the item's images flag.
    auto item = [](const std::string& title) {
        Value r = record("s1", title, "http://127.0.0.1:9/pictures/a.jpg");
        r.set("images", Value(ValueArray{Value::dictionary({{"title", Value("甲")}, {"url", Value("http://x/1.jpg")}}),
                                         Value::dictionary({{"title", Value()}, {"url", Value("http://x/2.jpg")}})}));
        return r;
    };
    auto home = show();
    home->handleNetData(reply({item("旧标题"), record("s2", "未读")}));
    // Marks s1 as seen and collected directly in the database. Delivering s1 again with a new
    // title must then update the row in place: the marks are kept, the title is replaced, and no
    // second row is added, so the News table still has 2 rows.
    execute("UPDATE News SET isseen=1, collection=1 WHERE newsID='s1'");
    home->handleNetData(reply({item("新标题"), record("s2", "未读")}));
    EXPECT_EQ(scalar("SELECT count(*) FROM News WHERE newsID='s1' AND newStyle='shanghai' AND title='新标题' AND isseen=1 "
                     "AND collection=1 AND images=1"),
              1);
    EXPECT_EQ(scalar("SELECT count(*) FROM News"), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM MorePictures WHERE newsID='s1'"), 2);
    // The seen mark of the list item comes from the stored row, not from the reply.
    EXPECT_TRUE(home->newsArr()[0]->isSeen());
    home->handleNetDataPic(reply({record("c1", "轮播", "http://127.0.0.1:9/pictures/c.jpg")}));

    // A new screen without a network shows the stored rows, seen ones grey.
    releaseSingletons();
    home = show();
    ASSERT_EQ(ids(home->newsArr()), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(home->newsArr()[0]->title(), "新标题");
    EXPECT_EQ(home->newsArr()[0]->dateValue(), 1772438400);
    EXPECT_TRUE(isGrey(cell(home, 0)->titleLabel()));
    EXPECT_FALSE(isGrey(cell(home, 1)->titleLabel()));
    EXPECT_EQ(ids(home->myMuArrCarouselImage()), std::vector<std::string>{"c1"});
    EXPECT_EQ(home->carouselTitleLabel()->text(), "轮播");
    // The hot list keeps rows of its own.
    EXPECT_EQ(scalar("SELECT count(*) FROM News WHERE newStyle='home'"), 0);
}

TEST_F(NewsHomeTest, ATappedRowStaysGreyAfterReloadAndIsStoredSeen) {
    auto home = showWithThreeRows();
    EXPECT_FALSE(isGrey(cell(home, 1)->titleLabel()));
    // Selecting a row marks its bean as seen, greys the title and stores isseen=1. After
    // reloadData the cell is still grey, because the cell reads the mark from the bean. The detail
    // screen receives the very same bean instance, so the pointers compare equal.
    home->dataTableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    EXPECT_TRUE(isGrey(cell(home, 1)->titleLabel()));
    EXPECT_EQ(scalar("SELECT isseen FROM News WHERE newsID='n2'"), 1);
    home->dataTableView()->reloadData();
    EXPECT_TRUE(isGrey(cell(home, 1)->titleLabel()));
    EXPECT_EQ(NewsPictureContentViewController::shareController()->oneNew(), home->newsArr()[1]);
}

// A row's summary starts with its first character of text, whatever line breaks and indent the
// portal puts before it, and its label shows the whole of it.
TEST_F(NewsHomeTest, RowSummariesDropTheirLeadingBreaksAndShowTheWholeText) {
    // Each pair is the summary as sent and the text the label must show. Leading \r\n and \n, one
    // or two of them, and the full-width spaces U+3000 after them are dropped. A summary that
    // starts with text is kept as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"\r\n细颗粒物浓度同比下降百分之八。", "细颗粒物浓度同比下降百分之八。"},
        {"\r\n\u3000\u3000细颗粒物平均浓度同比下降百分之八，空气优良。", "细颗粒物平均浓度同比下降百分之八，空气优良。"},
        {"\n共享单车乱停何时休，说说我们的看法。", "共享单车乱停何时休，说说我们的看法。"},
        {"\r\n\r\n新开放段串联起五处历史建筑。", "新开放段串联起五处历史建筑。"},
        {"新开放段串联起五处历史建筑。", "新开放段串联起五处历史建筑。"},
    };
    auto home = show();
    ValueArray list;
    // Each case gets its own row, s0 to s4, in a single reply, so row i holds case i.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Value item = record("s" + std::to_string(i), "标题");
        item.set("descriptionText", Value(cases[i].first));
        list.push_back(item);
    }
    home->handleNetData(reply(list));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::PrintToString(std::string(cases[i].first)));
        // Asks the data source directly instead of the table, so the rows below the visible area
        // also get a configured cell.
        auto row = std::dynamic_pointer_cast<NewsCell>(
            home->tableView_cellForRowAtIndexPath(home->dataTableView(), NSIndexPath::indexPathForRow(int(i), 0)));
        ASSERT_TRUE(row);
        auto label = row->contentLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text().value_or(""), cases[i].second);
        auto string = label->attributedTextForDrawing();
        ASSERT_TRUE(string);
        // Lays out the label's attributed text in a rectangle the size of the label. The visible
        // range covers the whole string only if no character is cut off.
        CGPath path;
        path.addRect(nullptr, CGRectMake(0, 0, label->bounds().size.width, label->bounds().size.height));
        auto frame = CTFramesetterCreateFrame(CTFramesetterCreateWithAttributedString(string), CFRangeMake(0, 0), path);
        EXPECT_EQ(CTFrameGetVisibleStringRange(frame).length, string->length());
    }
}

TEST_F(NewsHomeTest, AReusedCellOfAnItemWithoutPictureShowsThePlaceholder) {
    auto home = show();
    // Twelve rows: the first four with pictures, the rest without.
    ValueArray list;
    // Rows r1 to r4 have picture URLs. Rows r5 to r12 have an empty image, which is index 4 and
    // up.
    for (int i = 1; i <= 12; ++i)
        list.push_back(record("r" + std::to_string(i), "行" + std::to_string(i),
                              i <= 4 ? "http://127.0.0.1:9/pictures/" + std::to_string(i) + ".jpg" : ""));
    home->handleNetData(reply(list));
    home->dataTableView()->layoutIfNeeded();
    auto marker = UIImage::imageNamed("index_page.png");
    // Puts a marker image on every visible cell. If a reused cell were not reset, it would still
    // show the marker, and the check below would fail.
    for (auto& c : home->dataTableView()->visibleCells())
        std::static_pointer_cast<NewsCell>(c)->imaView()->setImage(marker);
    // The offset is 180, the height of the carousel pages, plus six rows of 96 points each. That
    // scrolls far enough that every visible row is one of the picture-less rows, which the
    // ASSERT_GE in the loop checks, while the cells of the first rows get reused.
    home->dataTableView()->setContentOffset(CGPointMake(0, 180 + 96 * 6));
    home->dataTableView()->layoutIfNeeded();
    auto placeholder = UIImage::imageNamed("xinwen_defaltIMG2.png");
    for (auto& ip : home->dataTableView()->indexPathsForVisibleRows()) {
        ASSERT_GE(ip.row, 4);
        EXPECT_EQ(cell(home, long(ip.row))->imaView()->image(), placeholder) << ip.row;
    }
}

TEST_F(NewsHomeTest, ClearingTheCacheEmptiesTheListAndShowsThePlaceholders) {
    auto home = showWithThreeRows();
    home->handleNetDataPic(reply({record("c1", "轮播", "http://127.0.0.1:9/pictures/c.jpg")}));
    home->setPage(2);
    // The clear-cache notification empties the list, resets both page counters to 1, clears the
    // caption, and puts the placeholder on the carousel images tagged 100 to 102. The carousel
    // item array still keeps its one item.
    NSNotificationCenter::defaultCenter().postNotificationName(kClearCache);
    EXPECT_TRUE(home->newsArr().empty());
    EXPECT_EQ(home->dataTableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(home->page(), 1);
    EXPECT_EQ(home->shanglaPage(), 1);
    EXPECT_FALSE(home->carouselTitleLabel()->text().has_value());
    auto placeholder = UIImage::imageNamed("xinwen_defaltIMG3.png");
    for (long tag : {100, 101, 102})
        EXPECT_EQ(std::static_pointer_cast<UIImageView>(home->myscrollView()->viewWithTag(tag))->image(), placeholder);
    EXPECT_EQ(home->myMuArrCarouselImage().size(), 1u);
}

TEST_F(NewsHomeTest, LayoutOfTheHome) {
    auto home = show();
    auto root = home->view();
    auto local = std::dynamic_pointer_cast<UIButton>(root->viewWithTag(3233));
    auto hot = std::dynamic_pointer_cast<UIButton>(root->viewWithTag(3234));
    ASSERT_TRUE(local && hot);
    // Tag 3233 is the local channel button and tag 3234 the hot one. The local button is selected
    // and takes no taps, because its channel is the one on show.
    EXPECT_EQ(local->frame(), CGRectMake(11, 48, 62, 25));
    EXPECT_EQ(hot->frame(), CGRectMake(80, 48, 62, 25));
    EXPECT_TRUE(local->isSelected());
    EXPECT_FALSE(local->isUserInteractionEnabled());
    EXPECT_FALSE(hot->isSelected());
    CGFloat h = UIScreen::mainScreen()->bounds().size.height;
    // The table starts at y 78 and is 142 shorter than the screen. For example, on a 568-point
    // screen it is 426 tall.
    EXPECT_EQ(home->dataTableView()->frame(), CGRectMake(0, 78, 320, h - 142));
    EXPECT_EQ(home->pageControl()->frame(), CGRectMake(320 - 120, 156, 200, 30));
    for (long i = 0; i < 3; ++i) {
        EXPECT_EQ(home->myscrollView()->viewWithTag(100 + i)->frame(), CGRectMake(320 * i, 0, 320, 180));
        EXPECT_TRUE(std::dynamic_pointer_cast<UIButton>(home->myscrollView()->viewWithTag(200 + i)));
    }
    // Lowest first: the table, the strip, the hot and the local button; the title bar and the
    // weather strip above them.
    const auto& views = root->subviews();
    // Gives a view's index among the root's subviews, which is its stacking order from the bottom.
    // A view that is not there gets the count of subviews.
    auto at = [&](const std::shared_ptr<UIView>& v) { return std::find(views.begin(), views.end(), v) - views.begin(); };
    EXPECT_EQ(at(home->dataTableView()), 0);
    // The strip under the buttons has no accessor, so the check finds it by position: it is the
    // second view from the bottom, 36 high, starting at y 43.
    EXPECT_EQ(views[1]->frame(), CGRectMake(0, 43, 320, 36));
    EXPECT_EQ(at(hot), 2);
    EXPECT_EQ(at(local), 3);
    EXPECT_GT(at(home->titleBar()), at(local));
    EXPECT_GT(at(root->viewWithTag(80401)), at(local));
}

TEST_F(NewsHomeTest, TheChannelButtonsSwitchTheInnerStack) {
    // Launches the whole application, because channel switching pushes screens onto the main
    // controller's inner navigation stack, which a bare home does not have.
    auto delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launchWithDelegate(delegate);
    RunLoop::main().runUntilIdle();
    auto main = std::dynamic_pointer_cast<MainViewController>(delegate->navi()->viewControllers().front());
    ASSERT_TRUE(main);
    auto navis = main->navis();
    auto home = HotThemeViewController::existingController();
    ASSERT_TRUE(home);
    // Lists the class names of the inner stack, bottom first.
    auto stack = [&] {
        std::vector<std::string> names;
        for (auto& vc : navis->viewControllers()) names.push_back(vc->className());
        return names;
    };
    // Tapping the hot button pushes a separate hot screen on top of the home. That screen has
    // button tag 1 and the "home" style, and its own hot button is selected and takes no taps.
    // Tapping its local button pops back to the home alone.
    std::static_pointer_cast<UIButton>(home->view()->viewWithTag(3234))->sendActionsForControlEvents(UIControlEventTouchUpInside);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(stack(), (std::vector<std::string>{"HotThemeViewController", "ShanghaiViewController"}));
    auto hotScreen = ShanghaiViewController::existingController();
    ASSERT_TRUE(hotScreen);
    EXPECT_NE(std::static_pointer_cast<HotThemeViewController>(hotScreen), home);
    EXPECT_EQ(hotScreen->currentBtnTag(), 1);
    EXPECT_EQ(hotScreen->newsNameString(), "home");
    auto hotButton = std::static_pointer_cast<UIButton>(hotScreen->view()->viewWithTag(3234));
    EXPECT_TRUE(hotButton->isSelected());
    EXPECT_FALSE(hotButton->isUserInteractionEnabled());
    std::static_pointer_cast<UIButton>(hotScreen->view()->viewWithTag(3233))->sendActionsForControlEvents(UIControlEventTouchUpInside);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(stack(), std::vector<std::string>{"HotThemeViewController"});
}

// ------------------------------------------------------------------ against the demo portal

class NewsHomePortalTest : public NewsHomeTest {
protected:
    void SetUp() override {
        // The tests here run with the network on, against a local demo portal. PortalHosts is
        // pointed at the portal's hosts, and one synchronous request to its base URL is made
        // before any test step.
        NewsHomeTest::SetUp();
        setNetwork(Network::WiFi);
        portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
        std::string error;
        ASSERT_TRUE(portal->start(&error)) << error;
        for (const auto& [name, url] : portal->hosts()) PortalHosts::setHost(name, url);
        auto probe = HXHTTPRequest::requestWithURL(NSURL::URLWithString(portal->baseURL() + "/"));
        probe->startSynchronous();
    }
    void TearDown() override {
        // Singletons are released and pending requests settled before the portal stops, so no
        // request is left waiting on a stopped server. The host overrides are then cleared for the
        // next test.
        window_.reset();
        nav_.reset();
        releaseSingletons();
        settle();
        portal->stop();
        PortalHosts::clearSetHosts();
        NewsHomeTest::TearDown();
    }
    // Reports activity as the requests in flight on the app side plus those the portal holds,
    // together with the count of requests started. Callers assert the result, so a test fails if
    // things do not settle within the bound of 10.
    bool settle() {
        return UIHarness::settle(10, [this] {
            return UIHarness::Activity{HXHTTPRequest::inFlightCount() + portal->inFlight(), HXHTTPRequest::startedCount()};
        });
    }
    // Sends a "fault …" control command to the portal. A command the portal rejects fails the test
    // and shows the command.
    void fault(const std::string& command) { ASSERT_TRUE(portal->control("fault " + command).ok) << command; }
    // Counts the occurrences of part in the portal's record of getContentList requests. The search
    // goes on from the character after each hit, so for example the text "\"currentPage\":1"
    // counts once per page-1 request.
    std::size_t calls(const std::string& part) const {
        std::string text = portal->recordText("getContentList");
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Goes back to the top first, so that the second offset is a fresh scroll. The target is 61
    // points beyond the end of the content: contentSize.height minus the table height plus 61,
    // which in these tests is enough to ask for the next page.
    void scrollToEnd(const std::shared_ptr<HotThemeViewController>& home) {
        auto table = home->dataTableView();
        table->setContentOffset(CGPointMake(0, 0));
        table->setContentOffset(CGPointMake(0, table->contentSize().height - table->frame().size.height + 61));
    }
    std::unique_ptr<demoportal::DemoPortal> portal;
};

TEST_F(NewsHomePortalTest, PagingReloadsAndALateCarouselKeepTheCounters) {
    // The stored district selection [12, 1] reaches the portal as county "12,1" in both the list
    // request and the carousel request.
    NSUserDefaults::standardUserDefaults()->setObject(Value(ValueArray{Value(12), Value(1)}), "LYSelectedDistrict");
    auto home = show();
    ASSERT_TRUE(settle());
    EXPECT_EQ(home->newsArr().size(), 10u);
    EXPECT_EQ(calls("\"county\":\"12,1\""), 2u);   // the list and the carousel
    // Scrolling past the end loads page 2: the list grows from 10 to 20 items and the next page
    // becomes 3.
    scrollToEnd(home);
    ASSERT_TRUE(settle());
    EXPECT_EQ(home->newsArr().size(), 20u);
    EXPECT_EQ(home->shanglaPage(), 3);
    // A reload asks page 1 again and replaces the list; paging goes on from page 2, also when
    // the carousel's reply comes after the list's.
    fault("getContentList?top=1 delay 0.3 times=1");
    NSNotificationCenter::defaultCenter().postNotificationName(kEnterForeground);
    ASSERT_TRUE(settle());
    EXPECT_EQ(home->newsArr().size(), 10u);
    EXPECT_EQ(home->shanglaPage(), 2);
    // After the reload the next page is 2. Two scrolls load pages 2 and 3: 3 × 10 = 30 items, and
    // the next page is 4.
    scrollToEnd(home);
    ASSERT_TRUE(settle());
    scrollToEnd(home);
    ASSERT_TRUE(settle());
    ASSERT_EQ(home->newsArr().size(), 30u);
    // Pages 1-3 of the whole-city items (21) and then the two districts' ones.
    EXPECT_EQ(ids(home->newsArr())[20], "sh021");
    EXPECT_EQ(ids(home->newsArr())[21], "d1201");
    EXPECT_EQ(home->shanglaPage(), 4);
    EXPECT_EQ(calls("\"currentPage\":1"), 4u);      // twice at start, twice on the reload
}

TEST_F(NewsHomePortalTest, ACutReplyShowsTheFailureAndAnEmptyResultChangesNothing) {
    auto home = show();
    ASSERT_TRUE(settle());
    ASSERT_EQ(home->newsArr().size(), 10u);
    // Both requests of a refresh, the list and the carousel, are cut after 10 bytes. Each failure
    // shows its own alert, and loading stops.
    fault("getContentList cut 10 times=2");
    home->refreshViewDidCallBack();
    ASSERT_TRUE(settle());
    std::size_t failures = 0;
    for (auto& a : UIAlertView::shownAlerts()) failures += a->title() == std::optional<std::string>("新闻获取失败");
    EXPECT_EQ(failures, 2u);   // one per failed request
    EXPECT_FALSE(home->isRefresh());
    // Two replies with an empty result keep the ten items, and the pull-to-refresh view stops
    // loading.
    fault("getContentList status 200 {\"result\":{}} times=2");
    home->refreshViewDidCallBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(home->newsArr().size(), 10u);
    EXPECT_EQ(home->dataTableView()->numberOfRowsInSection(0), 10);
    EXPECT_FALSE(home->refreshView()->isLoading());
}

// A list whose pages fail fast (a reset connection, a reply without records) asks again only
// when the reader scrolls past its end again: not on the scrolling that follows a failure (the
// header closing, the bounce back), and never with a request of the list still on its way.
TEST_F(NewsHomePortalTest, AFailingPageIsAskedOncePerScrollPastTheEnd) {
    // Two quick failures: a connection cut before any byte, and a reply whose result is not a
    // dictionary.
    const char* faults[] = {"getContentList cut 0", "getContentList status 200 {\"result\":true}"};
    for (const char* f : faults) {
        SCOPED_TRACE(f);
        releaseSingletons();
        execute("DELETE FROM News");   // what the last case's good answers stored
        execute("DELETE FROM NewsPic");
        // Bounded, so that a list that asks again by itself fills with answers and stops.
        fault(std::string(f) + " times=200");
        UIAlertView::clearRecordedAlerts();
        auto home = show();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(home->newsArr().empty());
        // Counts the requests made by the initial load, so the checks below count only what each
        // gesture adds.
        std::size_t atStart = calls("\"currentPage\"");
        auto table = home->dataTableView();
        // Up past the end: one load (the list and its carousel), failing.
        ASSERT_TRUE(UIHarness::drag(table, CGPointMake(0, -400)));
        ASSERT_TRUE(settle());
        EXPECT_EQ(calls("\"currentPage\"") - atStart, 2u);
        // Down 120: a pull to refresh, nothing more.
        ASSERT_TRUE(UIHarness::drag(table, CGPointMake(0, 120)));
        ASSERT_TRUE(settle());
        EXPECT_EQ(calls("\"currentPage\"") - atStart, 4u);
        EXPECT_FALSE(home->isRefresh());
        // A pull while the list's request is on its way sends nothing; a reload asked for then
        // (new districts) goes once, when that request has been answered.
        fault("getContentList delay 0.5");
        home->refreshViewDidCallBack();
        home->refreshViewDidCallBack();
        home->loadData(1);
        home->loadData(1);
        // shareController returns the same instance as home, so the reload request already shows
        // as page 1.
        EXPECT_EQ(HotThemeViewController::shareController()->page(), 1);
        ASSERT_TRUE(settle());
        EXPECT_EQ(calls("\"currentPage\"") - atStart, 8u);
        // Clears the faults so that the next case starts with only its own.
        ASSERT_TRUE(portal->control("clear").ok);
    }
}

// A load of the list is its page and its carousel: it ends when both have been answered. A
// carousel that fails first leaves the list's own request on its way, and a reload asked for
// then waits for it.
TEST_F(NewsHomePortalTest, ACarouselThatFailsFirstDoesNotEndTheListsLoad) {
    auto home = show();
    ASSERT_TRUE(settle());
    UIAlertView::clearRecordedAlerts();
    // The list's reply is delayed by 0.5 s and the carousel is cut at once. The carousel therefore
    // fails while the list's own request is still waiting.
    fault("getContentList delay 0.5 times=1");
    fault("getContentList?top=1 cut 0 times=1");   // (the later fault is matched first)
    std::size_t before = calls("\"currentPage\"");
    home->refreshViewDidCallBack();
    auto carouselFailed = [] {
        for (auto& a : UIAlertView::shownAlerts())
            if (a->title() == std::optional<std::string>("新闻获取失败")) return true;
        return false;
    };
    // (The test clock stands still: the list's reply, even if it came, is handled only later.)
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!carouselFailed() && std::chrono::steady_clock::now() < until) {
        RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(carouselFailed());
    // The load is still open after the carousel failed, because the list's request has not been
    // answered yet.
    EXPECT_TRUE(home->isRefresh());
    auto started = HXHTTPRequest::startedCount();
    // A reload and a pull asked for now start no request; the started count is unchanged.
    home->loadData(1);
    home->refreshViewDidCallBack();
    EXPECT_EQ(HXHTTPRequest::startedCount(), started);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(home->isRefresh());
    // Four new requests: two for the pull and two for the one reload that ran after it. The list
    // holds page 1 again.
    EXPECT_EQ(calls("\"currentPage\"") - before, 4u);   // the pull, then the reload once
    EXPECT_EQ(home->newsArr().size(), 10u);
}

// ------------------------------------------------------------------ cells

class NewsCellsTest : public ShellFixture {};

// Records every bean the cell asks its delegate to play, and reports each one as handled by
// returning true.
class PlayRecorder : public NewsContentCellDelegate {
public:
    bool NewsContentCellwithObject(const std::shared_ptr<NewsBean>& item) override {
        played.push_back(item);
        return true;
    }
    std::vector<std::shared_ptr<NewsBean>> played;
};

TEST_F(NewsCellsTest, ArticleRowsHaveTheHeightOfTheirKind) {
    CGFloat w = UIScreen::mainScreen()->bounds().size.width;
    // Measures text at the screen width minus 20, with a height bound so large that the height is
    // never capped, using the given line and paragraph values.
    auto measure = [w](const std::string& text, const UIFontPtr& font, int line, int paragraph) {
        return TextLayoutLabel::CGSizeOfString(text, font, CGSizeMake(w - 20, 100000000), line, paragraph).height;
    };
    // The title row is measured in the bold face it is drawn in.
    const std::string title = "F1 Chinese Grand Prix 门票本周五开售! 国际赛车场周边交通管制提示";
    auto item = std::make_shared<NewsBean>();
    item->setTitle(title);
    item->setDescription("摘要");
    item->setContent("正文第一段。\n正文第二段。");
    auto bare = std::make_shared<NewsBean>();
    bare->setImage(std::string());
    bare->setVideoMp4(std::string());
    auto videoOnly = std::make_shared<NewsBean>();   // kept playable: the placeholder under the button
    videoOnly->setImage(std::string());
    videoOnly->setVideoMp4(std::string("http://x/v.mp4"));
    auto pictured = std::make_shared<NewsBean>();
    pictured->setImage(std::string("http://127.0.0.1:9/pictures/a.jpg"));
    pictured->setVideoMp4(std::string("http://x/v.mp4"));
    // kind selects the row type of the cell: title, time, picture, summary, content, or a kind
    // that takes no height.
    struct Case { std::shared_ptr<NewsBean> item; int kind; CGFloat height; };
    // The title row is the bold-17 height plus 20, and the time row is 26. The picture row is 190
    // when the item has a picture or a video; the item with neither gets 15. The summary and
    // content rows are their measured text heights, and kind 7 is 0.
    const Case cases[] = {
        {item, 0, measure(title, UIFont::boldSystemFontOfSize(17), 0, 0) + 20},
        {item, 1, 26},
        {pictured, 2, 190},
        {bare, 2, 15},
        {videoOnly, 2, 190},
        {item, 3, measure("摘要", UIFont::systemFontOfSize(16), 10, 0)},
        {item, 4, measure("正文第一段。\n正文第二段。", UIFont::systemFontOfSize(16), 10, 15)},
        {item, 7, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NewsContentCell::newsContentCellHeightWith(c.item, c.kind), c.height) << c.kind;

    auto cell = std::make_shared<NewsContentCell>();
    cell->initWithStyle(UITableViewCellStyleDefault, std::string("content"));
    cell->setOneNew(item);
    // In kind 0 the title label is exactly as tall as the measured text, so no line is cut off,
    // and it uses the same bold face.
    cell->setModel(0);
    cell->reloadCellProperty();
    EXPECT_EQ(cell->newsTextLabel()->frame().size.height, cases[0].height - 20);   // no line cut
    EXPECT_EQ(cell->newsTextLabel()->font()->fontName(), UIFont::boldSystemFontOfSize(17)->fontName());
}

TEST_F(NewsCellsTest, PictureRowsShowThePlayButtonOnlyWithAVideo) {
    auto recorder = std::make_shared<PlayRecorder>();
    auto cell = std::make_shared<NewsContentCell>();
    cell->initWithStyle(UITableViewCellStyleDefault, std::string("content"));
    cell->setDelegate(recorder);
    // Kind 2 is the picture row. In it the text label stays hidden for every item.
    cell->setModel(2);
    struct Case { std::optional<std::string> image, video; bool picture, play; };
    // The picture shows when there is an image or a video URL. The play button shows only with a
    // video URL, so an image with an empty video string gets no button.
    const Case cases[] = {
        {std::string("http://127.0.0.1:9/pictures/a.jpg"), std::string("http://x/v.mp4"), true, true},
        {std::string("http://127.0.0.1:9/pictures/a.jpg"), std::string(), true, false},
        {std::string(), std::string("http://x/v.mp4"), true, true},
        {std::nullopt, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        auto item = std::make_shared<NewsBean>();
        item->setImage(c.image);
        item->setVideoMp4(c.video);
        cell->setOneNew(item);
        cell->reloadCellProperty();
        EXPECT_EQ(!cell->pictureView()->isHidden(), c.picture);
        EXPECT_EQ(!cell->actionBtn()->isHidden(), c.play);
        EXPECT_TRUE(cell->newsTextLabel()->isHidden());
    }
    cell->setOneNew(std::make_shared<NewsBean>());   // the play button below plays a picture's video
    cell->oneNew()->setImage(std::string("http://127.0.0.1:9/pictures/a.jpg"));
    cell->oneNew()->setVideoMp4(std::string("http://x/v.mp4"));
    cell->reloadCellProperty();
    CGFloat w = UIScreen::mainScreen()->bounds().size.width;
    // The 71-point play button is centred across the width, at y 87. For example, with w = 320 its
    // x is (320 − 71) / 2 = 124.5.
    EXPECT_EQ(cell->actionBtn()->frame(), CGRectMake((w - 71) / 2, 87, 71, 71));
    // Tapping the play button passes the cell's own bean to the delegate, once.
    cell->actionBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(recorder->played.size(), 1u);
    EXPECT_EQ(recorder->played[0], cell->oneNew());

    // The time row of a date of 0.
    auto item = std::make_shared<NewsBean>();
    item->setDate(Value(0));
    cell->setOneNew(item);
    cell->setModel(1);
    cell->reloadCellProperty();
    // The time row shows a fixed prefix followed by the date formatted by MyMethod, here a date of
    // 0.
    EXPECT_EQ(cell->newsTextLabel()->text(), "发布时间：" + MyMethod::stringFromeFromeTimeInterval(0));
    EXPECT_FALSE(cell->pictureView()->isHidden() == false);
}

TEST_F(NewsCellsTest, BaseCellMeasuresTextsAndTheOtherCellsLayOut) {
    // Without text the measured size is zero. More text gives a taller size, and the width stays
    // within the screen width minus 25.
    EXPECT_EQ(BaseCell::cellHeight(std::nullopt, 14, UILineBreakModeWordWrap), CGSizeMake(0, 0));
    CGSize one = BaseCell::cellHeight(std::string("一行"), 14, UILineBreakModeWordWrap);
    CGSize many = BaseCell::cellHeight(std::string(300, 'x') + " " + std::string(300, 'y'), 14, UILineBreakModeWordWrap);
    EXPECT_GT(one.height, 0);
    EXPECT_GT(many.height, one.height);
    EXPECT_LE(many.width, UIScreen::mainScreen()->bounds().size.width - 25);

    // The news cell comes from its nib with the image, title and last labels connected, under the
    // reuse identifier MyNewsCell. Its row height is the 96 that the reuse test scrolls by.
    auto news = NewsCell::loadFromNib();
    ASSERT_TRUE(news && news->imaView() && news->titleLabel() && news->lastLabel());
    EXPECT_EQ(news->reuseIdentifier(), "MyNewsCell");
    EXPECT_EQ(NewsCell::NewsCellHeight(), 96);
    auto comment = std::make_shared<CommentCell>();
    comment->initWithStyle(UITableViewCellStyleDefault, std::nullopt);
    EXPECT_TRUE(comment->usernameText() && comment->datetimeText() && comment->contentText());
}

}  // namespace
