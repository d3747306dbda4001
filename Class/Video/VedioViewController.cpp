/*
 * Shows one of two video channels, chosen by county_, as a table that this object feeds as data
 * source and delegate. viewDidLoad builds the buttons, the table, the pull-to-refresh view and the
 * footer indicator. It then shows stored rows after 0.1 s and asks the service for page 1. A reply
 * passes through requestSuccess to handleNetData, which stores each record, appends a row and
 * sorts. Every load path ends in stopLoading, which clears isRefresh_, reloads the table and
 * places the scroll offset. page_ is the page last asked for, and shanglaPage_ is the one
 * scrolling past the end asks for next. A row's play button leads to VedioCellwithObject, which
 * turns the status bar and shows VedioDetailViewController.
 */
#include "Class/Video/VedioViewController.h"

#include <algorithm>

#include "Class/App/AppDelegate.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Database/NewsStore.h"
#include "Class/Main/MainViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioDetailViewController.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// The root tab screen's inner navigation stack (the first screen of the application's stack).
std::shared_ptr<UINavigationController> innerStack() {
    // Returns null at any missing step: no AppDelegate, no navi, an empty stack, or a root that is
    // not a MainViewController.
    auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
    auto navi = app ? app->navi() : nullptr;
    if (!navi || navi->viewControllers().empty()) return nullptr;
    auto root = std::dynamic_pointer_cast<MainViewController>(navi->viewControllers().front());
    return root ? root->navis() : nullptr;
}
}  // namespace

VedioViewController::~VedioViewController() { releaseListScreen(this, requestDataList_); }

// Tag 0 is labelled as the video list and any other tag as the second list. Each button passes
// itself to twoButtonAction, which switches on that tag.
std::shared_ptr<UIButton> VedioViewController::topButton(long tag, CGFloat x, const char* image, const char* pressed) {
    auto button = addListChoiceButton(view(), tag, x, image, pressed);
    button->setAccessibilityLabel(tag == 0 ? "视频列表" : "解放列表");
    button->addTarget(self<VedioViewController>(), &VedioViewController::twoButtonAction, UIControlEventTouchUpInside);
    return button;
}

void VedioViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("视频");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
    // Holds a weak pointer, so a clear-cache notice after the screen is gone does nothing.
    NSNotificationCenter::defaultCenter().addObserver(this, kClearCache, [weak = weakSelf<VedioViewController>()](const NSNotification&) {
        if (auto s = weak.lock()) s->clearCache();
    });
    // The channel name is sent as "channel" in each request and is also the key for the stored
    // rows.
    vedioTypeString_ = county_ == 0 ? "shipin" : "jiefang";

    button0_ = topButton(0, 0, "newsvedio.png", "newsvedio_press.png");
    button1_ = topButton(1, 160, "jiefang.png", "jiefang_press1.png");
    // The current channel's button shows as selected and ignores taps, while the other button
    // takes them. For example, with county_ 1, button1_ is selected and disabled and button0_ is
    // enabled.
    button0_->setSelected(county_ == 0);
    button0_->setUserInteractionEnabled(county_ != 0);
    button1_->setSelected(county_ != 0);
    button1_->setUserInteractionEnabled(county_ == 0);

    CGRect screen = UIScreen::mainScreen()->bounds();
    vedioTableView_ = std::make_shared<UITableView>();
    // Starts 78 points down, under the title bar and buttons, and leaves 64 points below. On a
    // 480-point screen that gives 338 points of height.
    vedioTableView_->initWithFrame(CGRectMake(0, 78, screen.size.width, screen.size.height - 142), UITableViewStylePlain);
    vedioTableView_->setBackgroundColor(UIColor::whiteColor());
    vedioTableView_->setContentMode(UIViewContentModeCenter);
    vedioTableView_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    vedioTableView_->setScrollEnabled(true);
    vedioTableView_->setDataSource(self<VedioViewController>());
    vedioTableView_->setDelegate(self<VedioViewController>());
    view()->addSubview(vedioTableView_);
    refreshView_ = RefreshView::loadFromNib();
    if (refreshView_) refreshView_->setupWithOwner(vedioTableView_, weakSelf<VedioViewController>());
    indicator_ = attachLoadingFooter(vedioTableView_);

    page_ = 1;
    shanglaPage_ = 1;
    // Stored rows show after 0.1 s while page 1 is fetched. loadDataFromDB skips addresses already
    // listed, so also running it from the offline path adds no duplicates.
    RunLoop::main().performAfterDelay(0.1, weakSelf<VedioViewController>(), [](VedioViewController& s) { s.loadDataFromDB(); });
    loadData(page_);
}

// Back from a video: the status bar stands upright again.
void VedioViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    auto app = UIApplication::sharedApplication();
    app->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    app->setStatusBarHidden(false);
}

void VedioViewController::rightAction() { MyMoreViewController::showThrough(ShowContentClient::delegate()); }

// The argument is not read; the page comes from page_. isRefresh_ is set first, and both the
// offline path and the reply paths reach stopLoading, which clears it.
void VedioViewController::loadData(int) {
    isRefresh_ = true;
    if (!internetReachable()) {
        RunLoop::main().performAfterDelay(0.1, weakSelf<VedioViewController>(), [](VedioViewController& s) { s.loadDataFromDB(); });
        return;
    }
    // One request client is created on first use and reused for every later page.
    if (!requestDataList_) {
        requestDataList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<VedioViewController>()));
    }
    ValueDictionary params;
    params.set("channel", vedioTypeString_);
    params.set("perPageCount", "10");
    params.set("paging", true);
    params.set("currentPage", static_cast<long long>(page_));
    requestDataList_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentList",
                                         Value::array({Value(std::move(params))}), "1");
}

// Only appends: rows without an mp4 address, or whose address is already listed, are skipped, and
// nothing is sorted here.
void VedioViewController::loadDataFromDB() {
    for (auto& record : storedNewsRecords(vedioTypeString_)) {
        if (!record->videoMp4() || record->videoMp4()->empty()) continue;
        bool listed = std::any_of(vedioMutArr_.begin(), vedioMutArr_.end(),
                                  [&](const auto& v) { return v->vedioUrl() == record->videoMp4(); });
        if (listed) continue;
        auto row = VedioBean::beanWithNews(*record);
        row->setDate(std::nullopt);   // the cache's rows carry no date
        vedioMutArr_.push_back(row);
    }
    stopLoading();
}

// The reply is copied into the block so it outlives this call. It is handled 0.1 s later, and only
// if the screen still exists.
void VedioViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    RunLoop::main().performAfterDelay(0.1, weakSelf<VedioViewController>(), [reply](VedioViewController& s) { s.handleNetData(reply); });
}

// Clears isRefresh_ through stopLoading, so a later pull or scroll can ask again.
void VedioViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    stopLoading();
    MyMethod::showAlertViewWithTitle(std::string("新闻获取失败"), std::string(""), self<VedioViewController>());
}

void VedioViewController::handleNetData(const Value& reply) {
    const Value& result = reply["result"];
    // Without a dictionary result holding a "record" array, the list is left as it was, but the
    // page counter and the sort below still run.
    const ValueArray* records = result.isDictionary() ? result["record"].asArray() : nullptr;
    if (records) {
        // Page 1 replaces the whole list, stored rows included, and paging starts over.
        if (page_ == 1) {
            vedioMutArr_.clear();
            shanglaPage_ = 1;
        }
        for (const Value& element : *records) {
            auto record = NewsBean::beanWithRecord(element);
            // Kept in place, so a reload keeps the reader's favourite and read marks.
            storeNewsRecord(*record, vedioTypeString_);
            // Listed even without a movie (its play returns at once); only the stored rows skip it.
            vedioMutArr_.push_back(VedioBean::beanWithNews(*record));
        }
    }
    // Trace from 1: a page-1 reply makes it 2, and scrolling then loads page 2 and makes it 3. A
    // pull-to-refresh reply with records resets it to 1, then it goes to 2. A page-1 reply without
    // records leaves a value of 2 or more unchanged.
    if (!(shanglaPage_ >= 2 && page_ == 1)) ++shanglaPage_;
    // Newest first by dateValue. The sort is stable, so rows with equal dates keep their arrival
    // order.
    std::stable_sort(vedioMutArr_.begin(), vedioMutArr_.end(),
                     [](const auto& a, const auto& b) { return a->dateValue() > b->dateValue(); });
    stopLoading();
}

// Empties the list and resets both counters, but neither requests again nor touches isRefresh_.
void VedioViewController::clearCache() {
    vedioMutArr_.clear();
    if (vedioTableView_) vedioTableView_->reloadData();
    page_ = 1;
    shanglaPage_ = 1;
}

// Only shows the loading views; the caller sends the request.
void VedioViewController::refresh() { startLoading(); }

void VedioViewController::startLoading() {
    // The pull-to-refresh header spins only for page 1. The footer indicator spins for every page.
    if (page_ == 1 && refreshView_) refreshView_->startLoading();
    if (indicator_) {
        indicator_->setHidden(false);
        indicator_->startAnimating();
    }
}

// On page 1 the table scrolls back to the top. On later pages it goes to currentY_, the bottom
// offset recorded when paging began, so the new rows appear under it. A negative offset becomes 0.
void VedioViewController::stopLoading() {
    isRefresh_ = false;
    // The table shows the list it reads from, also when a first page emptied it.
    if (vedioTableView_) vedioTableView_->reloadData();
    if (indicator_) {
        indicator_->stopAnimating();
        indicator_->setHidden(true);
    }
    if (!vedioTableView_) return;
    if (page_ == 1) {
        if (refreshView_) refreshView_->stopLoading();
        vedioTableView_->setContentOffset(CGPointMake(0, 0));
    } else {
        vedioTableView_->setContentOffset(CGPointMake(0, currentY_ > 0 ? currentY_ : 0));
    }
}

void VedioViewController::refreshViewDidCallBack() {
    // Ignored while a load runs or when the network is down.
    if (isRefresh_ || !MyMethod::isNetConnectionOK()) return;
    page_ = 1;
    refresh();
    isRefresh_ = true;
    loadData(page_);
}

void VedioViewController::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    // Forwarded only when the scroll view is a table.
    if (refreshView_ && std::dynamic_pointer_cast<UITableView>(sv)) refreshView_->scrollViewWillBeginDragging(sv);
}

void VedioViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    if (refreshView_ && std::dynamic_pointer_cast<UITableView>(sv)) refreshView_->scrollViewDidEndDragging(sv, decelerate);
}

void VedioViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    // Unlike the two drag callbacks, this one passes any scroll view on.
    if (refreshView_) refreshView_->scrollViewDidScroll(sv);
    if (!sv) return;
    // The line below the last row; a list shorter than the screen pages only when dragged up.
    double beyond = std::max(60.0, double(vedioMutArr_.size()) * VedioCell::vedioCellHeight() + 44 - view()->frame().size.height + 60);
    // The third argument holds the trigger back while a load runs or the network is down.
    if (!nextPage_.scrolled(sv->contentOffset().y, beyond, isRefresh_ || !internetReachable())) return;
    page_ = shanglaPage_;
    refresh();
    // The content height less the frame height, that is, the offset of the current bottom.
    // stopLoading returns here after a later page arrives.
    currentY_ = float(sv->contentSize().height - sv->frame().size.height);
    loadData(page_);
}

// Tag 1 pushes the shared second-list screen, set to county 1, onto the inner stack. Tag 0 pops
// that stack's top screen and sets county_ back to 0.
void VedioViewController::twoButtonAction(const std::shared_ptr<UIButton>& sender) {
    auto navis = innerStack();
    if (!sender || !navis) return;
    if (sender->tag() == 1) {
        auto second = Neighborhood_ViewController::shareController();
        second->setDelegate(ShowContentClient::delegate());
        second->setCounty(1);
        navis->pushViewController(second, false);
    } else if (sender->tag() == 0) {
        navis->popViewControllerAnimated(false);
        county_ = 0;
    }
}

void VedioViewController::VedioCellwithObject(const std::shared_ptr<VedioBean>& vedio) {
    // Offline, a tap does nothing. Otherwise the status bar is turned and hidden before the detail
    // screen exists; its finish, and viewWillAppear here, turn it upright again.
    if (!MyMethod::isNetConnectionOK()) return;
    auto app = UIApplication::sharedApplication();
    app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    app->setStatusBarHidden(true);
    auto detail = std::make_shared<VedioDetailViewController>();
    detail->init();
    // A null row gives no address, and the detail screen then leaves at once.
    detail->setUrlPath(vedio ? vedio->vedioUrl() : std::nullopt);
    if (auto d = ShowContentClient::delegate()) d->showContentView(detail);
}

long VedioViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return static_cast<long>(vedioMutArr_.size());
}

std::shared_ptr<UITableViewCell> VedioViewController::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                     const NSIndexPath& ip) {
    // A new cell is built only when none can be reused. Its selection highlight is turned off.
    auto cell = std::dynamic_pointer_cast<VedioCell>(tv->dequeueReusableCellWithIdentifier("VedioCellIdentifier"));
    if (!cell) {
        cell = std::make_shared<VedioCell>();
        cell->initWithStyle(UITableViewCellStyleSubtitle, std::string("VedioCellIdentifier"));
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    cell->setAnVedio(vedioMutArr_[static_cast<std::size_t>(ip.row)]);
    // Set on each use, so a reused cell also reports its play taps to this screen.
    // reloadCellProperty must follow setAnVedio.
    cell->setDelegate(std::static_pointer_cast<VedioCellDelegate>(self<VedioViewController>()));
    cell->reloadCellProperty();
    return cell;
}
