/*
 * The picture-news list screen: a title bar, a settings button, a table with one row per news item
 * of the "tupian" channel, and a landscape pager built hidden into the view. Items come first from
 * the local News table and then from the network by pages, each reply on the main run loop after
 * 0.1 s. Every item becomes a group of MyPicture objects in pictureMutArray, which the table, the
 * detail screen and the landscape pager all read, the latter two through flatPictures and
 * flatPosition. Scrolling picks the middle row, whose cell shows its buttons, and asks for the
 * next page near the end. Device rotation, unless landDetailIsShowing blocks it, swaps between the
 * table and the landscape pager laid over the key window, from which one picture can open on its
 * own.
 */
#include "Class/Picture/MyPictureViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Class/Base/ImageCacheHooks.h"
#include "Class/Base/NaViewController.h"
#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Main/MainViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Picture/MyPictureDetailViewController.h"
#include "Class/Picture/PictureDB.h"
#include "Class/Picture/SingleLandPictureViewControllerViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Used as the request's "channel" value, as the newStyle filter when reading kept rows, and when
// storing each fetched record.
const char* const kChannel = "tupian";

// Builds one list picture; the database and network paths both go through it, so every picture of
// a group carries its item's newsID and date.
std::shared_ptr<MyPicture> picture(const std::optional<std::string>& newsID, std::optional<std::string> url,
                                   std::optional<std::string> title, std::optional<std::string> detail,
                                   std::optional<std::string> date) {
    auto p = std::make_shared<MyPicture>();
    p->newsID = newsID;
    p->urlString = std::move(url);
    p->title = std::move(title);
    p->detail = std::move(detail);
    p->date = std::move(date);
    return p;
}

// The list's place under the title bar, from the main screen's size. Built there, and put back
// there when the device turns back to portrait: the key window can be shorter than the screen
// (below the status bar), so its height would leave the list shorter each time.
CGRect portraitTableFrame() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    // With a 320 x 568 screen this gives (0, 43, 320, 461): width from the screen, height 568 -
    // 107.
    return CGRectMake(0, 43, screen.size.width, screen.size.height - 107);
}

// Sort key for a group: its first picture's date read with atoll. An empty group, a null first
// picture, a missing date or a non-numeric string gives 0, so such groups sort last.
long long firstDate(const std::vector<std::shared_ptr<MyPicture>>& group) {
    return !group.empty() && group.front() && group.front()->date ? std::atoll(group.front()->date->c_str()) : 0;
}
}  // namespace

MyPictureViewController::~MyPictureViewController() {
    // Ends orientation notifications only when viewDidLoad began them.
    if (observing_) UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // Detaches the request client's delegates before the controller goes.
    if (requestDataList_) requestDataList_->setDelegates({});
    // The landscape pager and the single landscape picture may sit on the key window, outside this
    // view, so they are taken off it here.
    if (landscape.landscapeView) landscape.landscapeView->removeFromSuperview();
    if (landNavi && landNavi->isViewLoaded()) landNavi->view()->removeFromSuperview();
}

void MyPictureViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    CGFloat W = UIScreen::mainScreen()->bounds().size.width;
    auto self = this->self<MyPictureViewController>();
    view()->setBackgroundColor(UIColor::whiteColor());
    auto& centre = NSNotificationCenter::defaultCenter();
    // Holds a weak reference, so a clear-cache notification after the screen is gone does nothing.
    centre.addObserver(this, kClearCache, [weak = weakSelf<MyPictureViewController>()](const NSNotification&) {
        if (auto s = weak.lock()) s->clearCache();
    });
    UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    // Recorded so the destructor ends only what was begun.
    observing_ = true;
    centre.addObserver(self, UIDeviceOrientationDidChangeNotification, &MyPictureViewController::orientationChanged);

    // The title bar the list sits under.
    auto bar = std::make_shared<UIImageView>();
    bar->initWithFrame(CGRectMake(0, 0, W, 44));
    bar->setImage(UIImage::imageNamed("岚屿网-登录_顶部导航"));
    bar->setUserInteractionEnabled(true);
    view()->addSubview(bar);
    auto title = std::make_shared<UILabel>();
    title->initWithFrame(CGRectMake(60, 0, W - 120, 44));
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextColor(UIColor::whiteColor());
    title->setFont(UIFont::boldSystemFontOfSize(20));
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setText(std::string("图片新闻"));
    bar->addSubview(title);

    pictureTableView = std::make_shared<UITableView>();
    pictureTableView->initWithFrame(portraitTableFrame(), UITableViewStylePlain);
    pictureTableView->setBackgroundColor(UIColor::clearColor());
    pictureTableView->setContentMode(UIViewContentModeCenter);
    pictureTableView->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    pictureTableView->setDataSource(weakSelf<UITableViewDataSource>());
    pictureTableView->setDelegate(weakSelf<UITableViewDelegate>());
    pictureTableView->setAccessibilityLabel("图片新闻列表");
    view()->addSubview(pictureTableView);
    paging_.attach(pictureTableView, weakSelf<RefreshViewDelegate>());

    auto settings = UIButton::buttonWithType(UIButtonTypeCustom);
    settings->setFrame(CGRectMake(270, 2, 50, 44));
    settings->setImage(UIImage::imageNamed("岚屿网-登录_设置.png"), UIControlStateNormal);
    settings->setImage(UIImage::imageNamed("岚屿网-登录_设置按下状态.png"), UIControlStateHighlighted);
    settings->setAccessibilityLabel("设置");
    settings->addTarget(self, &MyPictureViewController::rightAction, UIControlEventTouchUpInside);
    view()->addSubview(settings);

    auto weak = weakSelf<MyPictureViewController>();
    // The pager's two callbacks capture the screen weakly, as the pager outlives nothing it is not
    // given.
    landscape.build(view(), weakSelf<UIScrollViewDelegate>(),
                    [weak] { if (auto s = weak.lock()) s->showLandDetailView(); },
                    [weak](const std::shared_ptr<UIButton>& b) { if (auto s = weak.lock()) s->clickOnBtn(b); }, 225);

    paging_.reset();
    // The kept items arrive 0.1 s later, while the network request for the first page goes out
    // now; a first-page reply replaces the list.
    RunLoop::main().performAfterDelay(0.1, weak, [](MyPictureViewController& s) { s.loadDataFromDB(); });
    loadData(paging_.page);
}

void MyPictureViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // With the "TuPianFirstAdd" default set, rotation takes effect again on return.
    if (NSUserDefaults::standardUserDefaults()->boolForKey("TuPianFirstAdd")) landDetailIsShowing = false;
    // The row last opened in the detail runs withCacheAction again on return from it.
    if (selectedCell) selectedCell->withCacheAction();
}

void MyPictureViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    isCurrentDisplay_ = true;
}

void MyPictureViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    isCurrentDisplay_ = false;
    // While another screen covers this one, orientationChanged ignores rotation.
    landDetailIsShowing = true;
}

void MyPictureViewController::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
    ImageCacheHooks::clearDisk();
    ImageCacheHooks::clearMemory();
    // The settings hub is built again by rightAction next time.
    myMoreCtrl_.reset();
}

void MyPictureViewController::rightAction() {
    // Keeps rotation from laying the landscape pager over the settings hub.
    landDetailIsShowing = true;
    // The hub is made once and reused until a memory warning drops it.
    if (!myMoreCtrl_) {
        myMoreCtrl_ = std::make_shared<MyMoreViewController>();
        myMoreCtrl_->init();
    }
    myMoreCtrl_->setDelegate(ShowContentClient::delegate());
    if (auto host = ShowContentClient::delegate()) host->showContentView(myMoreCtrl_);
}

// ---- loading

void MyPictureViewController::loadData(int) {
    // The argument is unused; paging_.page decides which page is asked for. isRefresh marks a load
    // as running, which blocks the next-page check in scrollViewDidScroll.
    paging_.isRefresh = true;
    if (!internetReachable()) {
        // Without a network the kept items stand in, 0.1 s later.
        RunLoop::main().performAfterDelay(0.1, weakSelf<MyPictureViewController>(), [](MyPictureViewController& s) { s.loadDataFromDB(); });
        return;
    }
    if (!requestDataList_) {
        // One request client serves every page.
        requestDataList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<MyPictureViewController>()));
    }
    ValueDictionary leading;
    leading.set("channel", kChannel);
    // The channel goes first, then the paging parameters are added to it.
    requestDataList_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentList",
                                         paging_.parameters(std::move(leading)), "1");
}

void MyPictureViewController::loadDataFromDB() {
    struct Row {
        std::optional<std::string> newsID, title, image, date;
        bool images = false;
    };
    // All rows are read and the database closed before any picture group is looked up in
    // PictureDB.
    std::vector<Row> rows;
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (db->open()) {
        if (auto rs = db->executeQuery("SELECT * FROM News where newStyle=? Order by date DESC", std::string(kChannel))) {
            while (rs->next())
                rows.push_back({rs->stringForColumn("newsID"), rs->stringForColumn("title"), rs->stringForColumn("image"),
                                rs->stringForColumn("date"), rs->boolForColumn("images")});
            rs->close();
        }
        db->close();
    }
    for (const auto& row : rows) {
        // A row with neither an image nor a picture group has nothing to show.
        if (row.image.value_or("").empty() && !row.images) continue;
        // An item counts as listed when some group's last picture has its newsID, so repeated
        // loads add no duplicates.
        bool listed = std::any_of(pictureMutArray.begin(), pictureMutArray.end(), [&](const auto& group) {
            return !group.empty() && group.back() && group.back()->newsID == row.newsID;
        });
        if (listed) continue;
        std::vector<std::shared_ptr<MyPicture>> group;
        // Group items take their pictures from PictureDB, each with its own title and the item's
        // title as detail; other items get one picture.
        if (row.images) {
            for (const auto& kept : PictureDB::getGroupPictureImagesByContentIndexId(row.newsID.value_or("")))
                group.push_back(picture(row.newsID, kept->url, kept->title, row.title, row.date));
        } else {
            group.push_back(picture(row.newsID, row.image, row.title, row.title, row.date));
        }
        // A group item with no kept pictures is left out.
        if (!group.empty()) pictureMutArray.push_back(std::move(group));
    }
    stopLoading();
}

void MyPictureViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    // The reply is copied into the task; the weak reference drops it if the screen has gone.
    RunLoop::main().performAfterDelay(0.1, weakSelf<MyPictureViewController>(),
                                      [reply](MyPictureViewController& s) { s.handleNetData(reply); });
}

void MyPictureViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    stopLoading();
    // The screen is the alert's delegate.
    MyMethod::showAlertViewWithTitle(std::string("新闻获取失败"), std::string(""), self<MyPictureViewController>());
}

void MyPictureViewController::handleNetData(const Value& reply) {
    const Value& result = reply["result"];
    // Only a dictionary "result" holding a "record" array adds anything; otherwise the current
    // list is only re-sorted.
    const ValueArray* records = result.isDictionary() ? result["record"].asArray() : nullptr;
    auto groups = pictureMutArray;
    if (records) {
        // A first page starts from an empty list and resets shanglaPage to 1; later pages append
        // to a copy of the current list.
        if (paging_.page == 1) {
            groups.clear();
            paging_.shanglaPage = 1;
        }
        for (const Value& element : *records) {
            auto record = NewsBean::beanWithRecord(element);
            // Kept in place, so a reload keeps the reader's favourite and read marks.
            storeNewsRecord(*record, kChannel);
            std::optional<std::string> date = record->date() ? std::optional<std::string>(record->date()->stringValue()) : std::nullopt;
            std::vector<std::shared_ptr<MyPicture>> group;
            if (record->images())
                for (const auto& p : *record->images())
                    group.push_back(picture(record->newsID(), p->pictureUrl(), p->title(), record->title(), date));
            // An item without its own pictures falls back to its single image, with its
            // description as detail.
            if (group.empty()) group.push_back(picture(record->newsID(), record->image(), record->title(), record->newsDescription(), date));
            groups.push_back(std::move(group));
        }
    }
    paging_.replyHandled();
    // Newest first by each group's first date; equal dates keep arrival order, e.g. dates 20 and
    // 30 with 0 put the 30 group first and the 0 group last.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return firstDate(a) > firstDate(b); });
    // An empty result keeps the list already shown, so a first page with no records leaves the
    // screen as it was.
    if (!groups.empty()) pictureMutArray = std::move(groups);
    stopLoading();
}

// Runs on the clear-cache notification: the list, the highlighted cell and the middle row start
// over, and paging goes back to its start.
void MyPictureViewController::clearCache() {
    pictureMutArray.clear();
    currentCell.reset();
    currentRow_ = 0;
    if (pictureTableView) pictureTableView->reloadData();
    paging_.reset();
}

void MyPictureViewController::refresh() { startLoading(); }

void MyPictureViewController::startLoading() { paging_.startLoading(); }

void MyPictureViewController::stopLoading() {
    // The table shows the list it reads from, also when a first page emptied it.
    if (pictureTableView) pictureTableView->reloadData();
    paging_.stopLoading(pictureTableView);
}

void MyPictureViewController::refreshViewDidCallBack() {
    // ListPaging decides whether a pull-to-refresh may start; if not, nothing is loaded.
    if (!paging_.beginRefresh()) return;
    refresh();
    loadData(paging_.page);
}

// ---- scrolling

void MyPictureViewController::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    if (sv == pictureTableView) paging_.scrollViewWillBeginDragging(sv);
}

void MyPictureViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    if (sv == pictureTableView && paging_.refreshView) paging_.refreshView->scrollViewDidEndDragging(sv, decelerate);
}

void MyPictureViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    // One delegate serves both the landscape pager and the table, so the scroll view decides.
    if (!sv) return;
    if (sv == landscape.lsv) {
        // The landscape pager: the page under its offset is the picture shown.
        CGFloat H = landscape.pageWidth();
        // With a page width of 480, an offset of 960 gives page 2; only a changed page inside the
        // picture list moves the buttons and the cache.
        int page = H > 0 ? int(std::floor(sv->contentOffset().x / H)) : 0;
        if (page != landscape.currentPageNum && page >= 0 && page < int(landscape.pictures.size())) {
            landscape.currentPageNum = page;
            landscape.updateButtons();
            landscape.withCacheAction();
        }
        return;
    }
    if (sv != pictureTableView) return;
    paging_.scrollViewDidScroll(sv);
    CGFloat y = sv->contentOffset().y;
    // The row under the middle of the list shows its buttons.
    long row = long(std::floor((y + 200) / 262.5));
    if (row >= 0 && row < long(pictureMutArray.size())) {
        currentRow_ = row;
        auto cell = std::dynamic_pointer_cast<MyPictureCell>(pictureTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
        // The old cell's buttons hide before the new one's show, so only one row shows them.
        if (cell && cell != currentCell) {
            if (currentCell) currentCell->hiddenBtn();
            currentCell = cell;
            currentCell->showBtn();
        }
    }
    // The paging decides from the offset, the end offset plus 60 and a block flag that holds while
    // a load runs or there is no network.
    if (!paging_.nextPage.scrolled(y, endOffset(*sv) + 60, paging_.isRefresh || !internetReachable())) return;
    paging_.isRefresh = true;
    paging_.page = paging_.shanglaPage;
    refresh();
    // The bottom offset at the moment the next page is asked for.
    paging_.currentY = float(sv->contentSize().height - sv->frame().size.height);
    loadData(paging_.page);
}

// ---- the table

long MyPictureViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return long(pictureMutArray.size());
}

std::shared_ptr<UITableViewCell> MyPictureViewController::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                         const NSIndexPath& ip) {
    // Cells are reused by identifier; the delegate is set only when a cell is made.
    auto cell = std::dynamic_pointer_cast<MyPictureCell>(tv->dequeueReusableCellWithIdentifier("MyPictureCell"));
    if (!cell) {
        cell = std::make_shared<MyPictureCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("MyPictureCell"));
        cell->setDelegate(std::static_pointer_cast<MyPictureCellDelegate>(self<MyPictureViewController>()));
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    // A reused row starts on its new item's first picture (its pager then shows that item's).
    if (cell->pictureMutArray != pictureMutArray[std::size_t(ip.row)]) {
        cell->pictureMutArray = pictureMutArray[std::size_t(ip.row)];
        cell->currentPage = 0;
        cell->sv->setContentOffset(CGPointMake(0, 0));
    }
    cell->reloadPictureCell();
    cell->hiddenBtn();
    // The row under the middle of the list shows its buttons. Cells move between rows when the
    // table reloads, so the row decides, not the cell.
    if (ip.row == currentRow_) {
        currentCell = cell;
        currentCell->showBtn();
    } else if (cell == currentCell) {
        currentCell.reset();
    }
    return cell;
}

// ---- the detail

std::vector<std::shared_ptr<MyPicture>> MyPictureViewController::flatPictures() const {
    // Groups of 3 and 2 pictures give a flat list of 5, in list order.
    std::vector<std::shared_ptr<MyPicture>> flat;
    for (const auto& group : pictureMutArray) flat.insert(flat.end(), group.begin(), group.end());
    return flat;
}

// The position is found by pointer identity; for the second group's page 1 after a group of 3 it
// is 4. A missing cell, a page out of range or a picture no longer listed gives 0.
int MyPictureViewController::flatPosition(const std::shared_ptr<MyPictureCell>& cell) const {
    if (!cell || cell->currentPage < 0 || cell->currentPage >= int(cell->pictureMutArray.size())) return 0;
    auto shown = cell->pictureMutArray[std::size_t(cell->currentPage)];
    auto flat = flatPictures();
    auto it = std::find(flat.begin(), flat.end(), shown);
    return it == flat.end() ? 0 : int(it - flat.begin());
}

void MyPictureViewController::myPictureCellClicted(const std::shared_ptr<MyPictureCell>& cell) {
    // Stops rotation from bringing the landscape pager over the detail; selectedCell is kept for
    // viewWillAppear.
    landDetailIsShowing = true;
    hideRootTabRightButton();
    selectedCell = cell;
    CGRect screen = UIScreen::mainScreen()->bounds();
    auto detail = std::make_shared<MyPictureDetailViewController>();
    detail->init();
    // The detail gets every picture of the list and starts at the tapped row's current picture.
    detail->pictureMutArray = flatPictures();
    detail->currentPageNum = flatPosition(cell);
    detail->setDelegate(ShowContentClient::delegate());
    auto navi = blackNavigationStack(detail);
    navi->view()->setFrame(CGRectMake(0, 0, screen.size.width + 80, screen.size.height));
    auto root = rootTabScreen();
    if (!root) return;
    // System 6 and later present with presentViewController, older systems with
    // presentModalViewController, both unanimated.
    if (UISystemVersionNumber() >= 6) root->presentViewController(navi, false, nullptr);
    else root->presentModalViewController(navi, false);
}

// ---- landscape

void MyPictureViewController::orientationChanged(const NSNotification&) {
    auto app = UIApplication::sharedApplication();
    // While the detail or another screen is up, rotation changes nothing, except that an open
    // single landscape picture keeps the landscape status bar.
    if (landDetailIsShowing) {
        if (needLandStatueBar) app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        return;
    }
    UIDeviceOrientation o = UIDevice::currentDevice()->orientation();
    // Face up and face down count as portrait: the pager goes and the table gets its portrait
    // frame back.
    if (o == UIDeviceOrientationPortrait || o == UIDeviceOrientationPortraitUpsideDown || o == UIDeviceOrientationFaceUp ||
        o == UIDeviceOrientationFaceDown) {
        NSLog("potrat view!");
        app->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        if (landscape.landscapeView) landscape.landscapeView->removeFromSuperview();
        if (pictureTableView) {
            pictureTableView->setFrame(portraitTableFrame());
            pictureTableView->reloadData();
        }
        return;
    }
    NSLog("land view!");
    // Any other orientation, landscape or unknown, lays the pager with every picture over the key
    // window, starting at the middle row's current picture.
    app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    landscape.pictures = flatPictures();
    landscape.currentPageNum = flatPosition(currentCell);
    landscape.showOverKeyWindow();
}

void MyPictureViewController::withCacheAction() { landscape.withCacheAction(); }

void MyPictureViewController::clickOnBtn(const std::shared_ptr<UIButton>& sender) {
    // The button steps the current page, the pager scrolls there, then the new page's picture is
    // loaded.
    landscape.step(sender);
    landscape.scrollToCurrentPage("comitt", 0.5);
    landscape.withCacheAction();
}

void MyPictureViewController::showLandDetailView() {
    auto picture = landscape.currentPicture();
    auto window = UIApplication::sharedApplication()->keyWindow();
    // Needs a current pager picture and a key window; otherwise nothing opens.
    if (!picture || !window) return;
    landDetailIsShowing = true;
    needLandStatueBar = true;
    auto app = UIApplication::sharedApplication();
    app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    app->setStatusBarHidden(false);
    // Hidden, not removed, so disLandPresent can show the pager again.
    if (landscape.landscapeView) landscape.landscapeView->setHidden(true);

    auto weak = weakSelf<MyPictureViewController>();
    landNavi = SingleLandPictureViewControllerViewController::stackShowing(
        picture->urlString, picture->title, [weak](const std::shared_ptr<UIBarButtonItem>&) {
            if (auto me = weak.lock()) me->disLandPresent();
        });
    auto shown = landNavi->view();
    // Turned a quarter turn so the portrait-built stack reads in landscape, then laid over the
    // whole key window.
    shown->setTransform(CGAffineTransformMakeRotation(M_PI_2));
    // Over the whole window, as the landscape pager.
    shown->setFrame(window->bounds());
    window->addSubview(shown);
}

// Undoes showLandDetailView: the picture's view goes, both flags clear and the pager shows again.
void MyPictureViewController::disLandPresent() {
    if (landNavi && landNavi->isViewLoaded()) landNavi->view()->removeFromSuperview();
    landNavi.reset();
    landDetailIsShowing = false;
    needLandStatueBar = false;
    if (landscape.landscapeView) landscape.landscapeView->setHidden(false);
}
