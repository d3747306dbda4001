// The photo browser, its photos and pages, the progress HUD, block-driven tables and the text
// picker sheet: the faults they guard against and their edge cases.
#include <gtest/gtest.h>

#include <filesystem>

#include "Class/Components/CustomPicker/MyCustomPickerView.h"
#include "Class/Components/PhotoBrowser/PBPhotoBrowser.h"
#include "Class/Components/TableViewBlocks/UITableViewBlocks.h"
#include "ComponentsTestSupport.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/harness/UIHarness.h"

using components_test::plainImage;
using components_test::pumpUntil;
using components_test::settleFor;

namespace photo_browser_and_picker_tests {
// Resets the application and drains the run loop before building a full-screen key window, so work
// left by an earlier test does not reach this one.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::resetForTesting();
        RunLoop::main().runUntilIdle();
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Drains pending work while this test's window still exists, then resets.
        RunLoop::main().runUntilIdle();
        UIApplication::resetForTesting();
    }
    std::shared_ptr<UIWindow> window;
};

// Counts how many times the HUD reports that it has been hidden.
struct HUDWatcher : PHProgressHUDDelegate {
    int hidden = 0;
    bool hudWasHidden(const std::shared_ptr<PHProgressHUD>&) override { ++hidden; return true; }
};

// A photo that loads at once and lets its picture go when unloaded.
struct InstantPhoto : PBPhotoProtocol {
    // Null until a load, and cleared again by unloadUnderlyingImage.
    UIImagePtr image;
    UIImagePtr underlyingImage() const override { return image; }
    // Makes a 64-by-48 picture and posts the end-of-loading notification before it returns, so a
    // page can show it with no wait.
    void loadUnderlyingImageAndNotify() override {
        image = plainImage(64, 48);
        NSNotificationCenter::defaultCenter().postNotificationName(PBPHOTO_LOADING_DID_END_NOTIFICATION, self());
    }
    void unloadUnderlyingImage() override { image.reset(); }
};

// A view controller that is also the picker sheet's delegate. It keeps the last string the sheet
// hands back.
struct PanelOwner : UIViewController, PickerWithBtnViewDelegete {
    std::string chosen;
    void doneWithString(const std::string& s) override { chosen = s; }
};

// A 40-by-30 PNG is written to the temporary folder and read back through a file-path photo.
TEST_F(BrowserTest, AnUnloadDuringAFileReadKeepsThePhotoEmpty) {
    auto path = (std::filesystem::temp_directory_path() / "pbphoto-race.png").string();
    ASSERT_TRUE(writeDataToFile(components_test::pngOf(40, 30), path, true));
    int notified = 0;
    NSNotificationCenter::defaultCenter().addObserver(this, PBPHOTO_LOADING_DID_END_NOTIFICATION,
                                                      [&](const NSNotification&) { ++notified; });
    auto photo = PBPhoto::photoWithFilePath(path);
    photo->loadUnderlyingImageAndNotify();
    // The unload comes straight after the load starts the read. The read's late result must then
    // be dropped along with its notification, so after 0.3 seconds the photo is still empty and
    // the count is still 0.
    photo->unloadUnderlyingImage();   // while the file is being read
    settleFor(0.3);
    EXPECT_EQ(photo->underlyingImage(), nullptr);
    EXPECT_EQ(notified, 0);
    // A later load runs to the end; a missing file still notifies, without a picture.
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(pumpUntil([&] { return notified == 1; }));
    EXPECT_NE(photo->underlyingImage(), nullptr);
    // A path that does not exist still ends its load with one notification, but leaves the picture
    // null.
    auto missing = PBPhoto::photoWithFilePath(path + ".missing");
    missing->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(pumpUntil([&] { return notified == 2; }));
    EXPECT_EQ(missing->underlyingImage(), nullptr);
    // The observer block captures the local counter by reference, so it is removed before the
    // counter goes out of scope.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    std::filesystem::remove(path);
}

// The browser zooms a picture to twice the screen at most: a photo file larger than that is decoded
// no larger than what covers it (here at half its size), and is still laid out at its own size.
TEST_F(BrowserTest, ABigPhotoIsDecodedForTwiceTheScreenAndLaidOutAtItsOwnSize) {
    // A 2600-by-1950 JPEG is large enough that the photo is decoded at reduced size.
    auto path = (std::filesystem::temp_directory_path() / "pbphoto-big.jpg").string();
    ASSERT_TRUE(writeDataToFile(*UIImageJPEGRepresentation(plainImage(2600, 1950), 0.8), path, true));
    int notified = 0;
    NSNotificationCenter::defaultCenter().addObserver(this, PBPHOTO_LOADING_DID_END_NOTIFICATION,
                                                      [&](const NSNotification&) { ++notified; });
    auto photo = PBPhoto::photoWithFilePath(path);
    photo->loadUnderlyingImageAndNotify();
    ASSERT_TRUE(pumpUntil([&] { return notified == 1; }));
    NSNotificationCenter::defaultCenter().removeObserver(this);
    std::filesystem::remove(path);
    auto image = photo->underlyingImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->CGImage()->width(), 1300u);   // 640 x 960 screen pixels, twice: 1/2 covers it
    EXPECT_EQ(image->CGImage()->height(), 975u);
    // The point size stays at the file's full 2600 by 1950 while the pixels are halved, so layout
    // uses the original dimensions.
    EXPECT_EQ(image->size(), CGSizeMake(2600, 1950));

    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos({});
    auto page = std::make_shared<PBZoomingScrollView>();
    page->initWithPhotoBrowser(browser);
    page->setFrame(CGRectMake(0, 0, 320, 480));
    page->photoImageView()->setImage(image);
    page->photoImageView()->setFrame(CGRectMake(0, 0, image->size().width, image->size().height));
    page->setMaxMinZoomScalesForCurrentBounds();
    // The picture is laid out at 2600 by 1950 in a 320-by-480 page. The width ratio 320 / 2600 ≈
    // 0.123 is smaller than the height ratio 480 / 1950 ≈ 0.246, so it sets the minimum zoom.
    EXPECT_DOUBLE_EQ(page->minimumZoomScale(), 320.0 / 2600);
}

TEST_F(BrowserTest, NoPhotosAndAZeroWidthPagerGiveNoPages) {
    auto empty = std::make_shared<PBPhotoBrowser>();
    empty->initWithPhotos({});
    empty->view()->setFrame(CGRectMake(0, 0, 320, 480));
    // With no photos, any requested start index gives 0 and no page is tiled.
    empty->setInitialPageIndex(12);
    EXPECT_EQ(empty->currentPageIndex(), 0u);
    EXPECT_TRUE(empty->visiblePages().empty());

    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos({PBPhoto::photoWithImage(plainImage(10, 10)), PBPhoto::photoWithImage(plainImage(10, 10))});
    // A negative frame width leaves the pager zero wide. Tiling then makes no pages instead of
    // dividing by that width.
    browser->view()->setFrame(CGRectMake(0, 0, -20, 0));   // the pager ends up with no width
    browser->tilePages();
    EXPECT_TRUE(browser->visiblePages().empty());
    browser->setInitialPageIndex(12);
    // Index 12 is clamped to the last of the two photos, index 1.
    EXPECT_EQ(browser->currentPageIndex(), 1u);
}

TEST_F(BrowserTest, AZeroSizedPictureKeepsScaleOne) {
    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos({});
    auto page = std::make_shared<PBZoomingScrollView>();
    page->initWithPhotoBrowser(browser);
    page->setFrame(CGRectMake(0, 0, 320, 480));
    struct Case { CGSize picture; CGFloat minScale; };
    // A 640-by-960 picture in a 320-by-480 page fits at 0.5. A 200-by-100 picture is smaller than
    // the page and stays at 1, not enlarged. A zero-width picture also gives 1, and the zoom scale
    // stays finite.
    for (auto [picture, minScale] : {Case{{640, 960}, 0.5}, Case{{200, 100}, 1}, Case{{0, 100}, 1}}) {
        // Zoom is reset to 1 before the image view's frame is set, so the frame is read at scale 1
        // in every case.
        page->setZoomScale(1);
        page->photoImageView()->setImage(plainImage(10, 10));
        page->photoImageView()->setFrame(CGRectMake(0, 0, picture.width, picture.height));
        page->setMaxMinZoomScalesForCurrentBounds();
        EXPECT_EQ(page->minimumZoomScale(), minScale) << picture.width;
        EXPECT_TRUE(std::isfinite(page->zoomScale()));
    }
}

TEST_F(BrowserTest, TheMailedPhotoIsAPngAttachment) {
    MFMailComposeViewController::clearRecorded();
    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos({PBPhoto::photoWithImage(plainImage(8, 8)), PBPhoto::photoWithImage(plainImage(8, 8))});
    browser->setDisplayActionButton(true);
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(browser);
    window->setRootViewController(nav);
    RunLoop::main().runUntilIdle();
    // Titles count from 1, so the first of two photos reads "1 of 2".
    EXPECT_EQ(browser->title(), std::optional<std::string>("1 of 2"));
    // A Done button appears because the browser is the root of its navigation stack.
    EXPECT_NE(UIHarness::findByText("Done"), nullptr);   // the root of its stack
    // Bundle pictures are found under their sub-folder path.
    ASSERT_NE(browser->previousButton()->image(), nullptr);
    // The previous button's picture comes from the browser's bundle and measures 20 by 20.
    EXPECT_EQ(browser->previousButton()->image()->size(), CGSizeMake(20, 20));
    EXPECT_NE(UIImage::imageNamed("PBPhotoBrowser.bundle/images/Checkmark.png"), nullptr);
    browser->actionButtonPressed(browser->actionButton());
    auto sheet = UIActionSheet::topSheet();
    ASSERT_NE(sheet, nullptr);
    // The action sheet's third button, index 2, is Email. Answering it leads to a mail composer.
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), std::optional<std::string>("Email"));
    ASSERT_TRUE(UIActionSheet::answerTopSheet(2));
    pumpUntil([] { return !MFMailComposeViewController::presentedComposers().empty(); }, 2);
    // The emptiness check is repeated here because pumpUntil's result is not asserted.
    ASSERT_FALSE(MFMailComposeViewController::presentedComposers().empty());
    auto& att = MFMailComposeViewController::presentedComposers().back()->attachments();
    ASSERT_EQ(att.size(), 1u);
    EXPECT_EQ(att[0].mimeType, "image/png");
    // One attachment, sent as PNG data named Photo.png.
    EXPECT_EQ(att[0].fileName, "Photo.png");
}

TEST_F(BrowserTest, PagingKeepsPicturesOnlyAroundTheCurrentPage) {
    std::vector<std::shared_ptr<PBPhotoProtocol>> photos;
    // Pictures are loaded on demand and let go when unloaded, so which photos hold one shows which
    // pages the browser keeps.
    for (int i = 0; i < 10; ++i) photos.push_back(std::make_shared<InstantPhoto>());
    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos(photos);
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(browser);
    window->setRootViewController(nav);
    RunLoop::main().runUntilIdle();
    auto pager = browser->pagingScrollView();
    // Each drag below moves by this full 340-point pager width, so each drag turns exactly one
    // page.
    EXPECT_EQ(pager->frame().size.width, 340);
    EXPECT_EQ(browser->visiblePages().size(), 1u);
    for (int page = 1; page <= 3; ++page) {
        pager->beginDrag();
        pager->dragBy(CGPointMake(-340, 0));
        pager->endDrag();
        RunLoop::main().runUntilIdle();
        // Pages leaving view are recycled, and at most two are ever kept waiting for reuse.
        EXPECT_LE(browser->recycledPages().size(), 2u);
    }
    EXPECT_EQ(browser->currentPageIndex(), 3u);
    EXPECT_EQ(browser->title(), std::optional<std::string>("4 of 10"));
    // The navigation bar was hidden by the drag, with alpha 0, but its title still reads "4 of
    // 10". The final argument lets the search find hidden text.
    EXPECT_NE(UIHarness::findByText("4 of 10", nullptr, true), nullptr);   // the bar (hidden by the drag) shows the new title
    EXPECT_EQ(nav->navigationBar()->alpha(), 0);
    std::vector<int> holding;
    for (int i = 0; i < 10; ++i)
        if (photos[i]->underlyingImage()) holding.push_back(i);
    // Only the current page (3) and its two neighbours hold pictures. All the others have been
    // unloaded.
    EXPECT_EQ(holding, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(browser->previousButton()->isEnabled());
    browser->setInitialPageIndex(12);
    // A start index past the end is clamped to the last photo, 9, and the next button is disabled
    // there.
    EXPECT_EQ(browser->currentPageIndex(), 9u);
    EXPECT_FALSE(browser->nextButton()->isEnabled());
}

TEST_F(BrowserTest, TwoHidesWithinTheMinimumShowTimeTellTheDelegateOnce) {
    auto hud = PHProgressHUD::showHUDAddedTo(window, false);
    auto watcher = std::make_shared<HUDWatcher>();
    hud->setDelegate(watcher);
    // With a 0.2-second minimum show time, the first hide is put off. The second hide, made during
    // that wait, must not cause a second report, so after 0.5 seconds the delegate has heard once.
    hud->setMinShowTime(0.2);
    hud->hide(false);
    hud->hide(false);
    settleFor(0.5);
    EXPECT_EQ(watcher->hidden, 1);
    // A HUD cannot be built without a view to cover.
    EXPECT_THROW(std::make_shared<PHProgressHUD>()->initWithView(nullptr), NSException);
}

TEST_F(BrowserTest, AHolderWithOnlyRowsAndCellsAnswersTheRest) {
    auto table = std::make_shared<UITableView>();
    table->initWithFrame(CGRectMake(0, 0, 320, 400));
    window->addSubview(table);
    useBlocksForDataSource(table);
    useBlocksForDelegate(table);
    // Only the row-count and cell blocks are given. The table still reports one section, shows
    // three cells even though the cell block returns no cell, and accepts a selection with no
    // selection block.
    onNumberOfRowsInSection(table, [](const UITableViewPtr&, long) { return 3L; });
    onCellForRowAtIndexPath(table, [](const UITableViewPtr&, const NSIndexPath&) { return UITableViewCellPtr(); });
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->visibleCells().size(), 3u);
    table->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(1, 0));
}

// Row heights come from the frame height of the cell that the cell block returns. A row whose
// block returns null measures 0.
TEST_F(BrowserTest, TableViewWithBlockRowsTakeTheirCellsHeight) {
    auto table = std::make_shared<TableViewWithBlock>();
    table->initWithFrame(CGRectMake(0, 0, 320, 400));
    long picked = -1;
    table->initTableViewDataSourceAndDelegate(
        [](const UITableViewPtr&, long) { return 2L; },
        [](const UITableViewPtr&, const NSIndexPath& ip) -> UITableViewCellPtr {
            if (ip.row == 1) return nullptr;
            auto c = std::make_shared<SelectionCell>();
            c->initWithFrame(CGRectMake(0, 0, 320, 70));
            return c;
        },
        [&](const UITableViewPtr&, const NSIndexPath& ip) { picked = ip.row; });
    EXPECT_EQ(table->tableView_heightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)), 70);
    EXPECT_EQ(table->tableView_heightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0)), 0);
    table->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(picked, 0);
}

TEST_F(BrowserTest, PickerSnapsInsideTheListAndSkipsEmptyComponents) {
    auto picker = std::make_shared<MyCustomPickerView>();
    picker->initWithFrame(CGRectMake(0, 0, 320, 200));
    // The middle component is empty. Tables are placed at x = 0, 102 and 204 all the same.
    picker->setMyComponents({{"A", "B", "C"}, {}, {"1", "2"}});
    picker->update();
    window->addSubview(picker);
    EXPECT_EQ(picker->tables()[1]->frame().origin.x, 102);
    EXPECT_EQ(picker->tables()[2]->frame().origin.x, 204);
    auto t = picker->tables()[0];
    struct Case { CGFloat offset; long row; };
    // Rows are 50 high and row 0 sits at offset −75, so an offset maps to (offset + 75) / 50
    // rounded to the nearest row and clamped to the list. −75 + 80 is 1.6 rows and gives 2, −75 +
    // 70 is 1.4 rows and gives 1, and −400 and 900 clamp to 0 and 2.
    for (auto [offset, row] : {Case{-400, 0}, Case{-75 + 50 * 1.6, 2}, Case{900, 2}, Case{-75 + 50 * 1.4, 1}}) {
        t->setContentOffset(CGPointMake(0, offset));
        picker->alignTableViewToRowBoundary(t);
        EXPECT_EQ(picker->selectedRowInComponent(0), row) << offset;
    }
    // Arguments are row then component. Row 0 of the empty component 1 selects nothing.
    picker->selectRow(0, 1, false);   // nothing to select in the empty one
    picker->selectRow(1, 2, false);
    // Component 0 was left on row 1 ("B") by the last snap and component 2 is on row 1 ("2"). The
    // empty component adds nothing.
    EXPECT_EQ(picker->getCurrentString(), "B2");
    // Row labels sit inside their component's table.
    picker->tables()[2]->layoutIfNeeded();
    auto cell = picker->tables()[2]->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_NE(cell, nullptr);
    auto label = cell->contentView()->viewWithTag(MyCustomPickerView::kRowLabelTag);
    EXPECT_LE(CGRectGetMaxX(label->frame()), picker->tables()[2]->frame().size.width);
}

// The sheet is placed in the screen's coordinates whatever the window's place: in a window below
// the status bar it still ends on the screen's bottom edge, wholly inside the window, and the
// dimming covers the screen.
TEST_F(BrowserTest, ThePickerSheetStandsOnTheScreenWhereverTheWindowStarts) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    // Runs once with a window covering the screen and once with a window that starts below the
    // status bar.
    for (CGRect windowFrame : {screen, UIScreen::mainScreen()->applicationFrame()}) {
        SCOPED_TRACE(windowFrame.origin.y);
        window->setFrame(windowFrame);
        auto owner = std::make_shared<PanelOwner>();
        owner->init();
        window->setRootViewController(owner);
        owner->view()->setFrame(window->bounds());
        RunLoop::main().runUntilIdle();
        // The sheet is shown only after the owner's view fills the window and layout has run.
        PickerWithBtnView::showPickViewWithBtnOnViewController(owner, {{"A", "B"}});
        RunLoop::main().runUntilIdle();
        auto panel = owner->view()->viewWithTag(PickerWithBtnView::kPanelTag);
        auto dim = owner->view()->viewWithTag(PickerWithBtnView::kDimTag);
        ASSERT_TRUE(panel && dim);
        CGRect inWindow = panel->convertRect_toView(panel->bounds(), nullptr);
        // Converting to a window with nullptr gives screen coordinates. The panel is 320 by 243
        // and ends on the screen's bottom edge in both rounds.
        EXPECT_EQ(window->convertRect_toWindow(inWindow, nullptr), CGRectMake(0, screen.size.height - 243, 320, 243));
        EXPECT_EQ(CGRectIntersection(window->bounds(), inWindow), inWindow) << "wholly inside the window";
        EXPECT_EQ(window->convertRect_toWindow(dim->convertRect_toView(dim->bounds(), nullptr), nullptr), screen);
    }
}

TEST_F(BrowserTest, ThePanelAndPickerAreFreedAfterDismissal) {
    auto owner = std::make_shared<PanelOwner>();
    owner->init();
    window->setRootViewController(owner);
    RunLoop::main().runUntilIdle();
    PickerWithBtnView::showPickViewWithBtnOnViewController(owner, {{"A", "B"}, {"1", "2"}});
    // A second show while the first panel is up reuses that panel instead of adding another.
    PickerWithBtnView::showPickViewWithBtnOnViewController(owner, {{"A", "B"}, {"1", "2"}});   // reused
    auto panel = std::dynamic_pointer_cast<PickerWithBtnView>(owner->view()->viewWithTag(PickerWithBtnView::kPanelTag));
    ASSERT_NE(panel, nullptr);
    std::weak_ptr<PickerWithBtnView> weakPanel = panel;
    std::weak_ptr<MyCustomPickerView> weakPicker = panel->myPicker();
    // Component 0 set to row 1 ("B"). Component 1 stays on row 0 ("1").
    panel->myPicker()->selectRow(1, 0, false);
    panel->doneAction();
    // The test's own strong reference is dropped before waiting, so the weak pointers can expire
    // only if nothing else holds the panel or the picker.
    panel.reset();
    // 0.5 seconds lets the dismissal finish. By then the string has been delivered, the dimming
    // view removed, and both objects freed.
    settleFor(0.5);
    EXPECT_EQ(owner->chosen, "B1");
    EXPECT_EQ(owner->view()->viewWithTag(PickerWithBtnView::kDimTag), nullptr);
    EXPECT_TRUE(weakPanel.expired());
    EXPECT_TRUE(weakPicker.expired());
}

// A double tap zooms in where it lands, a second one returns to the whole picture, in view.
TEST_F(BrowserTest, DoubleTapsInAndBackShowTheWholePictureAgain) {
    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos({});
    auto page = std::make_shared<PBZoomingScrollView>();
    page->initWithPhotoBrowser(browser);
    page->setFrame(CGRectMake(0, 0, 320, 480));
    window->addSubview(page);
    // A 640-by-960 picture in a 320-by-480 page gives a minimum zoom of 0.5, below the maximum.
    page->photoImageView()->setImage(plainImage(640, 960));
    page->photoImageView()->setFrame(CGRectMake(0, 0, 640, 960));
    page->setMaxMinZoomScalesForCurrentBounds();
    page->layoutIfNeeded();
    ASSERT_LT(page->minimumZoomScale(), page->maximumZoomScale());
    // Two rounds check that zooming back out leaves the page ready for the same double-tap
    // behaviour again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A double tap low and right zooms to the maximum around that point, which scrolls the
        // content down (offset y > 0).
        ASSERT_TRUE(UIHarness::tap(page->tapView(), CGPointMake(300, 450), 2));
        EXPECT_EQ(page->zoomScale(), page->maximumZoomScale());
        EXPECT_GT(page->contentOffset().y, 0);
        // The second double tap returns to the minimum with the offset back at zero. After layout
        // the whole picture lies within the page bounds.
        ASSERT_TRUE(UIHarness::tap(page->tapView(), CGPointMake(160, 240), 2));
        EXPECT_EQ(page->zoomScale(), page->minimumZoomScale());
        EXPECT_EQ(page->contentOffset(), CGPointZero);
        page->layoutIfNeeded();
        CGRect shown = page->bounds(), picture = page->photoImageView()->frame();
        EXPECT_EQ(CGRectIntersection(shown, picture), picture) << NSStringFromCGRect(picture);
    }
}

}  // namespace photo_browser_and_picker_tests
