// The video channel against a scripted portal: paging, what "TS.db" keeps and keeps marked, the
// offline rows, the row's layout and playing; then the video screen with a real movie player and
// the single picture screens.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Class/Components/WebImage/WIImageCache.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Picture/PictureSaving.h"
#include "Class/Picture/SingleLandPictureViewControllerViewController.h"
#include "Class/Picture/SinglePictureViewController.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioDetailViewController.h"
#include "Class/Video/VedioViewController.h"
#include "Class/Video/myoViewController.h"
#include "platform/device/AVCapture.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "ShellFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/media/MovieSamples.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/fakeportal/FakePortal.h"
#include "tools/httpserver/TestHTTPServer.h"
#include "tests/support/Patience.h"

namespace {

using fakeportal::Reply;

// An item of a video list reply; an empty `movie` leaves "videoMp4" empty.
Value item(const std::string& id, long long date, const std::string& movie, bool picture = false) {
    // Only items with `picture` set carry one picture; the date is sent as a string of seconds.
    ValueArray images;
    if (picture) images.push_back(Value::dictionary({{"url", "http://127.0.0.1:9/p/" + id + ".jpg"}, {"title", "图 " + id}}));
    return Value::dictionary({{"contentIndexId", id}, {"title", "视频 " + id}, {"descriptionText", "摘要"},
                              {"contentText", "正文"}, {"image", "http://127.0.0.1:9/poster/" + id + ".jpg"},
                              {"images", Value(std::move(images))}, {"videoMp4", movie},
                              {"link", "http://127.0.0.1:9/" + id}, {"date", std::to_string(date)}});
}

// Before each test this fixture points the API host at a fake portal, creates Documents and the
// TS.db tables, and scripts the portal's getContentList replies.
class VideoListTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The portal must be running before its URL, which includes its port, is taken.
        ASSERT_TRUE(portal_.start());
        PortalHosts::setApiHost(portal_.url(""));
        std::filesystem::create_directories(home_ / "Documents");
        createTSDatabaseTables();
        // Page 1: ten items a day apart, v05 without a movie; page 2: three, v11 newer than v09.
        portal_.script("getContentList", [](const fakeportal::Call& call) {
            // The page number is read from the first parameter's currentPage.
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
        // Drops the shared list controllers before the portal stops, then clears the API host so
        // the next test starts unconfigured.
        releaseSingletons();
        portal_.stop();
        PortalHosts::setApiHost("");
        ShellFixture::TearDown();
    }
    // Repeats for up to 5 seconds: drain the loop, advance the virtual clock by 0.05 s, then test
    // the condition. The short real sleep gives network threads time to deliver replies. Returns
    // false on timeout.
    static bool settleUntil(const std::function<bool()>& done) {
        auto until = testsupport::waitDeadline(5);
        while (std::chrono::steady_clock::now() < until) {
            RunLoop::main().runUntilIdle();
            RunLoop::main().advanceAndRun(0.05);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Opens TS.db afresh on each call and returns the named column as strings, with "(null)" for
    // NULL values. Returns an empty vector if the database cannot be opened.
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
    // The delegate is set before the view loads so that any screen the list shows is recorded by
    // host_. The method returns once the first load has finished.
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
    // The first request asks for page 1 of the "shipin" channel, 10 items per page.
    EXPECT_EQ(calls[0].params, Value::array({Value::dictionary(
                                   {{"channel", "shipin"}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", 1}})}));
    // The item without a movie is kept and listed too (offline it is left out).
    EXPECT_EQ(list->vedioMutArr().size(), 10u);
    EXPECT_EQ(titles(list)[4], "视频 v05");
    EXPECT_EQ(column("SELECT newsID FROM News WHERE newStyle='shipin'", "newsID").size(), 10u);
    // shanglaPage is the next page to request.
    EXPECT_EQ(list->shanglaPage(), 2);

    // Past the end of the rows: page 2, and the whole list sorted again (v11 lands before v09).
    auto table = list->vedioTableView();
    // Scrolls past the last of ten 237-point rows plus the 44-point header, which triggers the
    // load of the next page.
    table->setContentOffset(CGPointMake(0, 10 * 237 + 44 - list->view()->frame().size.height + 61));
    ASSERT_TRUE(settleUntil([&] { return list->vedioMutArr().size() == 13; }));
    EXPECT_EQ(portal_.calls("getContentList").back().params[0]["currentPage"], Value(2));
    auto t = titles(list);
    // Positions 7 to 12 after the re-sort by date: v08, then v11 (one hour newer than v09), v09,
    // v10, v12 and v13.
    EXPECT_EQ(std::vector<std::string>(t.begin() + 7, t.end()),
              (std::vector<std::string>{"视频 v08", "视频 v11", "视频 v09", "视频 v10", "视频 v12", "视频 v13"}));
    EXPECT_EQ(list->shanglaPage(), 3);

    // The reader's marks survive a reload; rows and pictures are not duplicated.
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    ASSERT_TRUE(db->open());
    // Marks the row directly in the database, as the reader's actions would.
    ASSERT_TRUE(db->executeUpdate("UPDATE News SET collection=1, isseen=1 WHERE newsID=? and newStyle=?", Value("v01"), Value("shipin")));
    db->close();
    // Pulling to refresh reloads page 1 and resets the page counter.
    list->refreshViewDidCallBack();
    ASSERT_TRUE(settleUntil([&] { return !list->isRefresh() && list->page() == 1; }));
    EXPECT_EQ(column("SELECT collection FROM News WHERE newsID='v01'", "collection"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(column("SELECT isseen FROM News WHERE newsID='v01'", "isseen"), (std::vector<std::string>{"1"}));
    // The reload updated rows instead of adding them: 13 rows, not 23, and v01 still has one
    // picture row.
    EXPECT_EQ(column("SELECT newsID FROM News WHERE newStyle='shipin'", "newsID").size(), 13u);
    EXPECT_EQ(column("SELECT urlString FROM MorePictures WHERE newsID='v01'", "urlString").size(), 1u);
    // In memory the list goes back to page 1's ten items.
    EXPECT_EQ(list->vedioMutArr().size(), 10u);
}

TEST_F(VideoListTest, OfflineTheKeptRowsShowOnceAndPlayingAsksForANetwork) {
    openList();
    // the posters reach the disk cache before the network goes (else the offline rows ask again)
    ASSERT_TRUE(UIHarness::settle(10, [] {
        auto cache = WIImageCache::sharedImageCache();
        return UIHarness::Activity{int(cache->pendingDiskWork()), cache->diskWorkBegun()};
    }));
    // Drops the list so that a new one is built from the kept rows alone.
    releaseSingletons();
    setNetwork(Network::None);
    portal_.clearCalls();
    auto list = VedioViewController::shareController();
    list->view();
    RunLoop::main().advanceAndRun(1);   // the kept rows load twice: at view load and for the failed load
    EXPECT_TRUE(portal_.calls().empty());
    auto t = titles(list);
    // Page 1's ten kept rows minus v05, which has no movie, gives 9.
    EXPECT_EQ(t.size(), 9u) << "each kept movie once, none without a movie";
    EXPECT_EQ(t.front(), "视频 v01");
    EXPECT_EQ(list->vedioMutArr().front()->date(), std::nullopt);

    list->setDelegate(host_);
    // Without a network, playing shows an alert and pushes no screen.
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
    // Each of the cell's views has a fixed frame inside the row.
    for (const auto& [view, frame] : {Frame{cell->myImageView(), CGRectMake(8, 8, 304, 229)},
                                      Frame{cell->tagImageView(), CGRectMake(8, 209, 304, 28)},
                                      Frame{cell->myLabel(), CGRectMake(13, 214, 294, 20)},
                                      Frame{cell->playButton(), CGRectMake(8, 0, 304, 209)}})
        EXPECT_TRUE(view->frame() == frame) << view->className();
    EXPECT_EQ(cell->myImageView()->tag(), 78975464);
    EXPECT_DOUBLE_EQ(cell->tagImageView()->alpha(), 0.6);
    EXPECT_EQ(cell->myLabel()->text(), std::optional<std::string>("视频 v01"));
    // The table sits 78 points down, and its height is the 480-point screen minus 142.
    EXPECT_TRUE(list->vedioTableView()->frame() == CGRectMake(0, 78, 320, 480 - 142));

    // Playing pushes the detail screen for the row's movie and turns the status bar to landscape
    // and hides it; viewWillAppear on the list restores portrait.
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
    // The county is 1 when the view loads and 0 afterwards. The channel and the selected button
    // follow the value at view load, so the later change has no effect.
    second->setCounty(1);
    second->view();
    second->setCounty(0);
    ASSERT_TRUE(settleUntil([&] { return !second->isRefresh() && !portal_.calls("getContentList").empty(); }));
    EXPECT_EQ(second->vedioTypeString(), "jiefang");
    EXPECT_EQ(portal_.calls("getContentList")[0].params[0]["channel"], Value("jiefang"));
    EXPECT_TRUE(second->topButton(1)->isSelected());
    EXPECT_FALSE(second->topButton(1)->isUserInteractionEnabled());
    EXPECT_TRUE(second->topButton(0)->isUserInteractionEnabled());
    // The second list is a separate shared instance, not the video list.
    EXPECT_NE(VedioViewController::shareController(), std::static_pointer_cast<VedioViewController>(second));
}

// A navigation stack in a key window and a local server with a sample movie and a page.
class VideoScreenTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        std::string error;
        // A 3-second sample movie. "/page.mp4" serves HTML under a movie name, and "/missing.mp4"
        // has no route.
        auto movie = media::makeSampleMovie({.number = 5, .seconds = 3}, error);
        ASSERT_TRUE(movie) << error;
        server_.route("/m.mp4", testhttp::Response::text(200, std::string(movie->begin(), movie->end()), "video/mp4"));
        server_.route("/page.mp4", testhttp::Response::text(200, "<html><body>gone</body></html>", "text/html"));
        ASSERT_TRUE(server_.start());
        root_ = std::make_shared<UIViewController>();
        root_->init();
        nav_ = std::make_shared<MyNavigationViewController>();
        nav_->initWithRootViewController(root_);
        nav_->setNavigationBarHidden(true);
        // The window is made key so that the player can attach its view to it.
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        RunLoop::main().runUntilIdle();
    }
    void TearDown() override {
        // Releases the window before the stack and the root, then stops the server and resets the
        // camera source for the next test.
        window_.reset();
        nav_.reset();
        root_.reset();
        server_.stop();
        CameraFrameSource::reset();
        ShellFixture::TearDown();
    }
    // Pushes the detail screen without animation and drains the loop so the player is created.
    std::shared_ptr<VedioDetailViewController> play(const std::string& path) {
        auto detail = std::make_shared<VedioDetailViewController>();
        detail->init();
        detail->setUrlPath(server_.url(path));
        nav_->pushViewController(detail, false);
        RunLoop::main().runUntilIdle();
        return detail;
    }
    testhttp::TestHTTPServer server_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<MyNavigationViewController> nav_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(VideoScreenTest, ThePlayerCoversTheWindowTurnedAndLeavesInPortraitAtTheEnd) {
    auto app = UIApplication::sharedApplication();
    app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    auto detail = play("/m.mp4");
    auto player = detail->mpc();
    ASSERT_TRUE(player);
    auto view = player->view();
    EXPECT_EQ(window_->subviews().back(), view) << "above every screen of the window";
    CGRect frame = view->frame();
    for (auto [got, want] : {std::pair{frame.origin.x, 0.0}, {frame.origin.y, 0.0}, {frame.size.width, 320.0}, {frame.size.height, 480.0}})
        EXPECT_NEAR(got, want, 1e-6);
    // The frame is 320 x 480 but the bounds are 480 x 320: the view is turned to landscape.
    EXPECT_EQ(view->bounds().size.width, 480);
    EXPECT_EQ(view->bounds().size.height, 320);
    ASSERT_TRUE(UIHarness::settle());
    EXPECT_NEAR(player->duration(), 3, 0.05);
    UIHarness::wait(1);
    EXPECT_EQ(nav_->topViewController(), detail);
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStatePlaying);

    // 1 + 2.5 s of waiting passes the movie's 3 s length.
    UIHarness::wait(2.5);   // past the end: it ends by itself
    EXPECT_EQ(nav_->topViewController(), root_);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationPortrait);
    EXPECT_FALSE(app->isStatusBarHidden());
    EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleBlackOpaque);
}

TEST_F(VideoScreenTest, WhatCannotPlayOrTheViewersExitLeavesAtOnce) {
    // HTML served as a movie, a missing file and a viewer's exit must each leave the stack at the
    // root with only one view left on the window.
    for (const char* path : {"/page.mp4", "/missing.mp4", "/m.mp4"}) {
        SCOPED_TRACE(path);
        auto detail = play(path);
        ASSERT_TRUE(UIHarness::settle());
        if (std::string(path) == "/m.mp4") {
            ASSERT_EQ(nav_->topViewController(), detail);
            detail->mpc()->exitFullscreen();
        }
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(nav_->topViewController(), root_);
        EXPECT_EQ(window_->subviews().size(), 1u) << "no player left on the window";
    }
}

// The picture screens: 保存 asks while access is undetermined; refused or restricted access
// shows where to turn it on; "返回" goes back one screen.
TEST_F(VideoScreenTest, PicturesAreSavedAfterTheQuestionAndBackGoesOneScreen) {
    // The middle screen shows that "back" pops exactly one screen.
    auto middle = std::make_shared<UIViewController>();
    middle->init();
    nav_->pushViewController(middle, false);
    auto picture = std::make_shared<SinglePictureViewController>();
    picture->init();
    nav_->pushViewController(picture, false);
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(picture->saveButton());
    EXPECT_TRUE(picture->saveButton()->frame() == CGRectMake(270, 20, 40, 30));

    // `answer` is set only for undetermined access. The prompt then appears and is answered with
    // that button index: 1 grants access and saves, 0 refuses and gives "User denied access".
    struct Case { ALAuthorizationStatus preset; std::optional<long> answer; const char* title; const char* message; };
    for (const Case& c : {Case{ALAuthorizationStatusNotDetermined, 1, "保存图片", "保存成功"},
                          Case{ALAuthorizationStatusDenied, std::nullopt, kPhotoAccessHint, ""},
                          Case{ALAuthorizationStatusRestricted, std::nullopt, kPhotoAccessHint, ""},
                          Case{ALAuthorizationStatusNotDetermined, 0, "保存图片", "User denied access"}}) {
        SCOPED_TRACE(int(c.preset));
        UIAlertView::clearRecordedAlerts();
        ALAssetsLibrary::setAuthorizationStatus(c.preset);
        ASSERT_TRUE(UIHarness::tap(picture->saveButton()));
        if (c.answer) {
            ASSERT_TRUE(UIAlertView::topAlert());
            ASSERT_EQ(UIAlertView::topAlert()->title(), std::optional<std::string>(ALAssetsLibrary::promptTitle()));
            ASSERT_TRUE(UIAlertView::answerTopAlert(*c.answer));
            // Advances the clock by the album's write time so that the result alert appears.
            RunLoop::main().advanceAndRun(kSavedPhotosAlbumWriteDuration);   // the picture is written
        }
        auto shown = UIAlertView::topAlert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), std::optional<std::string>(c.title));
        EXPECT_EQ(shown->message(), std::optional<std::string>(c.message));
        // Dismisses the result so that the next case starts with no alert.
        UIAlertView::answerTopAlert(0);
    }
    // Only the first case grants access, so exactly one picture is saved.
    ASSERT_EQ(UISavedPhotosAlbum().size(), 1u);
    EXPECT_TRUE(UISavedPhotosAlbum()[0]->size() == UIImage::imageNamed("xinwen_defaltIMG2.png")->size()) << "the placeholder";

    ASSERT_TRUE(UIHarness::tap(picture->backButton()));
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(nav_->topViewController(), middle);
}

// The page always reaches 50 points below the caption, so even without one it scrolls a little.
TEST_F(VideoScreenTest, TheLandscapePictureHasItsCaptionUnderIt) {
    // Tests no caption, a one-line caption and a caption of more than 960 characters.
    for (const std::optional<std::string>& caption : {std::optional<std::string>(), std::optional<std::string>("一行说明"),
                                                      std::optional<std::string>(std::string(480, 'x') + " 长说明 " + std::string(480, 'y'))}) {
        auto land = std::make_shared<SingleLandPictureViewControllerViewController>();
        land->init();
        land->setPicturedetail(caption);
        land->view();
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
        EXPECT_TRUE(land->lsv()->frame() == CGRectMake(0, 0, 480, 296));
        EXPECT_TRUE(land->imgView()->frame() == CGRectMake(10, 20, 460, 225));
        CGRect label = land->captionLabel()->frame();
        EXPECT_EQ(label.origin.y, 255);
        EXPECT_EQ(label.size.height > 0, bool(caption));
        // With no caption the label height is 0, so the content is 255 + 0 + 50 = 305 points,
        // which is 9 more than the 296-point view.
        EXPECT_EQ(land->lsv()->contentSize().height, 255 + label.size.height + 50);
        EXPECT_EQ(land->navigationItem()->rightBarButtonItem()->title(), std::optional<std::string>("保存"));
    }
}

// A PNG file of one colour, w x h.
std::string colourPicture(const std::filesystem::path& path, int w, int h, double r, double g, double b) {
    // An opaque context at scale 1 makes the PNG exactly w x h pixels.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    UIGraphicsGetCurrentContext()->setRGBFillColor(r, g, b, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, w, h));
    auto png = UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return path.string();
}

// The recording screen presents the camera picker as it loads; a recording is capped by the
// picker's 30 s, filmed from the camera's frames (15 a second, letterboxed to 480 x 360) and kept
// in the album once the reader can open it.
TEST_F(VideoScreenTest, TheRecordingScreenFilmsTheCameraIntoTheAlbum) {
    auto folder = home_ / "camera";
    std::filesystem::create_directories(folder);
    // 64 x 48 has the same 4:3 shape as 480 x 360. Scaled to 360 high, 48 x 96 becomes 180 wide,
    // leaving bands of 150 on each side.
    colourPicture(folder / "1-red.png", 64, 48, 1, 0, 0);        // fills the frame
    colourPicture(folder / "2-blue.png", 48, 96, 0, 0, 1);       // upright: black bands at the sides
    std::string error;
    ASSERT_TRUE(CameraFrameSource::showFolder(folder.string(), &error)) << error;
    EXPECT_TRUE(myoViewController::videoRecordingAvailable());
    struct Case { double seconds; double expected; };
    // 3 s records fully; 45 s is cut at the picker's 30 s.
    for (const Case& c : {Case{3, 3}, Case{45, 30}}) {
        SCOPED_TRACE(c.seconds);
        UISavedPhotosAlbumClear();
        ASSERT_TRUE(CameraFrameSource::showFolder(folder.string(), &error)) << error;
        auto screen = std::make_shared<myoViewController>();
        screen->init();
        nav_->pushViewController(screen, false);
        RunLoop::main().advanceAndRun(1);
        auto picker = std::dynamic_pointer_cast<UIImagePickerController>(nav_->presentedViewController());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceTypeCamera);
        EXPECT_EQ(picker->videoMaximumDuration(), 30);
        EXPECT_TRUE(picker->allowsEditing());
        double before = Clock::now();
        ASSERT_EQ(recordWithPicker(picker, c.seconds), "");
        // Recording advances the virtual clock by the recorded length.
        EXPECT_NEAR(Clock::now() - before, c.expected, 1e-6) << "the recording takes its time";
        RunLoop::main().advanceAndRun(1);
        EXPECT_EQ(nav_->presentedViewController(), nullptr);
        ASSERT_EQ(UISavedVideos().size(), 1u);
        auto reader = media::MovieReader::openFile(UISavedVideos()[0], error);
        ASSERT_TRUE(reader) << error;
        EXPECT_NEAR(reader->duration(), c.expected, 0.05);
        EXPECT_EQ(reader->width(), 480);
        EXPECT_EQ(reader->height(), 360);
        EXPECT_NEAR(reader->frameRate(), 15, 0.01);
        if (c.seconds == 3) {
            // every frame the folder's next picture: red and blue (between black bands) in turn
            int frames = 0;
            bool lastBlue = false;
            while (auto frame = reader->nextFrame(error)) {
                // Returns the address of pixel (x, y): rows are bytesPerRow apart and pixels 4
                // bytes wide. In BGRA, byte 0 is blue and byte 2 is red.
                auto at = [&](int x, int y) { return frame->pixels() + std::size_t(y) * frame->bytesPerRow() + std::size_t(x) * 4; };
                const std::uint8_t* centre = at(240, 180);   // BGRA
                bool blue = centre[0] > 200 && centre[2] < 60, red = centre[2] > 200 && centre[0] < 60;
                EXPECT_TRUE(blue || red) << "frame " << frames;
                if (frames) {
                    // Consecutive frames must change colour, because each frame takes the folder's
                    // next picture.
                    EXPECT_NE(blue, lastBlue) << "frame " << frames;
                }
                if (blue) {
                    // x = 20 lies inside the left band (0 to 150) of the upright blue picture, so
                    // it must be near black.
                    EXPECT_LT(std::max({at(20, 180)[0], at(20, 180)[1], at(20, 180)[2]}), 60) << "frame " << frames;
                }
                lastBlue = blue;
                ++frames;
            }
            // 3 s × 15 frames a second = 45 frames.
            EXPECT_EQ(frames, 45);
        }
        // Returns to the root so that the next case pushes a fresh screen.
        nav_->popToRootViewControllerAnimated(false);
        RunLoop::main().runUntilIdle();
    }
}

// Without a camera the picker still shows, records nothing, and leaves when cancelled.
TEST_F(VideoScreenTest, WithoutACameraNothingIsRecorded) {
    // The fixture's TearDown resets the camera source, so this setting does not carry into other
    // tests.
    CameraFrameSource::setCameraPresent(false);
    EXPECT_FALSE(myoViewController::videoRecordingAvailable());
    auto screen = std::make_shared<myoViewController>();
    screen->init();
    nav_->pushViewController(screen, false);
    RunLoop::main().advanceAndRun(1);
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(nav_->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->mediaTypes().empty());
    // With no media types offered, recording fails and returns a non-empty error.
    EXPECT_NE(recordWithPicker(picker, 3), "");
    picker->cancel();
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
    EXPECT_TRUE(UISavedVideos().empty());
}

}  // namespace
