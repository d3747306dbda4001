/*
 * Shows a channel's news as a paged list under a header carousel of top items, with channel
 * buttons, a district picker and a weather strip. Each load sends two portal requests, one for the
 * carousel and one for the list. Their replies come back through requestSuccess and are handled a
 * moment later on the main run loop; each item is stored in the local database under the channel's
 * style and added to the list that the table or carousel reads. requestsUnanswered_ counts the
 * replies still due, and isRefresh_ stays set until that count reaches zero, so only one load runs
 * at a time and a reload asked for meanwhile waits in reloadWanted_. Without a network the stored
 * rows are read back instead, and choosing a row or carousel page marks it seen and opens the
 * article through the host delegate.
 */
#include "Class/Channels/HotThemeViewController.h"

#include <algorithm>

#include "Class/App/AppDelegate.h"
#include "Class/Cells/NewsCell.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Components/PageControl/PCPageControl.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Crash/CRUncaughtExceptionHandler.h"
#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/District/SelectDistrictViewController.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Main/MainViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/DisplayText.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "Class/Weather/WeatherView.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Portal channel keys. requestParameters sends the first key for the local channel and the second
// for any other, while viewDidLoad copies the whole table into newsNameArr_.
const char* const kChannelKeys[] = {"shanghai", "shouye",  "huangpu", "xuning",   "changning", "jingan",   "putuo",
                                    "zhamen",   "hongkou", "yangpu",  "minhang",  "baoshan",   "jiading",  "pudong",
                                    "jinshan",  "songjiang", "qingpu", "fengxian", "chongming"};
// Shown in list cells whose item has no picture, and while a picture is still loading.
const char* const kListPlaceholder = "xinwen_defaltIMG2.png";
// The carousel picture before its image arrives, and again after clearCache.
const char* const kCarouselPlaceholder = "xinwen_defaltIMG3.png";
// Width of one carousel page: page i starts at x = 320·i, and a scroll offset divided by this
// width gives the page on show.
constexpr CGFloat kCarouselWidth = 320;

// True only for a present, non-empty string, so an empty picture address counts as no picture.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// A record element that can become an item: it has an id and a title.
bool isUsableRecord(const Value& element) {
    // Anything that is not a dictionary, or whose id or title is missing or null, is unusable;
    // both reply handlers stop reading a record list at the first such element.
    const ValueDictionary* d = element.asDictionary();
    if (!d) return false;
    const Value* id = d->get("contentIndexId");
    const Value* title = d->get("title");
    return id && !id->isNull() && title && !title->isNull();
}

// The "record" list of a reply's "result", or null when there is none.
const ValueArray* recordsOf(const Value& reply) { return reply["result"]["record"].asArray(); }

// True when the reply is a dictionary with a non-null "result". If that result has no record list,
// the handlers treat the reply as answered with no rows and leave the lists as they are.
bool hasNonNullResult(const Value& reply) {
    const ValueDictionary* d = reply.asDictionary();
    return d && d->get("result") && !(*d->get("result")).isNull();
}

// Grey marks a row that has already been opened, black one that has not.
UIColorPtr seenColour(bool seen) { return seen ? UIColor::grayColor() : UIColor::blackColor(); }

// Appends the stored rows of a table for a style that are not yet in the list.
void appendStoredRows(LDDatabase& db, const std::string& table, const std::string& style,
                      std::vector<std::shared_ptr<NewsBean>>& list) {
    // Reads only the rows stored under the given style; a failed query yields no rows and leaves
    // the list unchanged.
    auto rows = db.executeQuery("SELECT * FROM " + table + " where newStyle=?", style);
    while (rows && rows->next()) {
        auto item = newsRecordFromRow(*rows);
        // Items are matched by newsID, so reading stored rows again adds nothing twice. For
        // example, if the list holds ids 5 and 7 and the table holds 5, 7 and 9, only 9 is
        // appended.
        bool shown = std::any_of(list.begin(), list.end(), [&](const auto& o) { return o->newsID() == item->newsID(); });
        if (!shown) list.push_back(std::move(item));
    }
}

}  // namespace

// Detaches both request clients so a reply arriving after destruction reaches no delegate, and
// stops listening for the cache notice.
HotThemeViewController::~HotThemeViewController() {
    if (requestDataList_) requestDataList_->setDelegates({});
    if (requestDataPic_) requestDataPic_->setDelegates({});
    NSNotificationCenter::defaultCenter().removeObserver(this, kClearCache);
}

void HotThemeViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("岚屿网");
    CGRect bounds = UIScreen::mainScreen()->bounds();

    // 1. In the back button's place: the district button.
    leftBt()->setHidden(true);
    righttBt()->setHidden(false);
    // Takes the hidden back button's frame and opens the district picker through
    // selectDistriction.
    districtButton_ = std::make_shared<UIButton>();
    districtButton_->initWithFrame(leftBt()->frame());
    districtButton_->setImage(UIImage::imageNamed("xinwen_selectdis_bg.png"), UIControlStateNormal);
    districtButton_->setAccessibilityLabel("区县");
    districtButton_->addTarget(self<HotThemeViewController>(), &HotThemeViewController::selectDistriction,
                               UIControlEventTouchUpInside);
    if (titleBar()) titleBar()->addSubview(districtButton_);

    // 2-3. The cache-clearing notice and the channel keys.
    std::weak_ptr<HotThemeViewController> weak = weakSelf<HotThemeViewController>();
    // Captures a weak reference, so the notice neither keeps the screen alive nor reaches one that
    // has been destroyed.
    NSNotificationCenter::defaultCenter().addObserver(this, kClearCache, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->clearCache();
    });
    newsNameArr_.assign(std::begin(kChannelKeys), std::end(kChannelKeys));
    // The style under which this screen's items are stored and looked up: "shanghai" for the local
    // channel, "home" otherwise. This is not the same as the "shouye" key sent to the portal for
    // the second channel.
    newsNameString_ = currentBtnTag_ == 0 ? "shanghai" : "home";

    // 4. The channel buttons, each sent to the back as it is added.
    const struct { long tag; CGFloat x; const char* image; const char* label; } channels[] = {
        {kLocalButtonTag, 11, "main_bendi", "本地"}, {kHotButtonTag, 80, "main_redian", "热点"}};
    for (const auto& c : channels) {
        auto button = std::make_shared<UIButton>();
        button->initWithFrame(CGRectMake(c.x, 48, 62, 25));
        button->setTag(c.tag);
        button->setBackgroundColor(UIColor::clearColor());
        button->titleLabel()->setFont(UIFont::systemFontOfSize(12));
        button->setTitleColor(UIColor::clearColor(), UIControlStateNormal);
        button->setAccessibilityLabel(c.label);
        std::string selected = std::string(c.image) + "2";
        button->setImage(UIImage::imageNamed(c.image), UIControlStateNormal);
        button->setImage(UIImage::imageNamed(selected), UIControlStateSelected);
        button->setImage(UIImage::imageNamed(selected), UIControlStateHighlighted);
        button->addTarget(self<HotThemeViewController>(), &HotThemeViewController::topSexButtonAction,
                          UIControlEventTouchUpInside);
        // The button of the channel on show starts selected and ignores taps. For example, a
        // currentBtnTag_ of 0 marks the local button.
        if (c.tag - kLocalButtonTag == currentBtnTag_) {
            button->setSelected(true);
            button->setUserInteractionEnabled(false);
        }
        view()->addSubview(button);
        view()->sendSubviewToBack(button);
    }
    // 5. The strip behind the channel buttons.
    auto strip = std::make_shared<UIImageView>();
    strip->initWithFrame(CGRectMake(0, 43, 320, 36));
    strip->setImage(UIImage::imageNamed("ShouYe_Top2.png"));
    view()->addSubview(strip);
    view()->sendSubviewToBack(strip);
    // 6. The weather strip.
    WeatherView::getWeatherInforShanghaiOnView(view(), CGRectMake(150, 43, 170, 36));
    // 7. The list, lowest of all.
    dataTableView_ = std::make_shared<UITableView>();
    // On a 480-point-tall screen the list starts at y 78 and is 338 points tall.
    dataTableView_->initWithFrame(CGRectMake(0, 78, 320, bounds.size.height - 142));
    dataTableView_->setDelegate(self<HotThemeViewController>());
    dataTableView_->setDataSource(self<HotThemeViewController>());
    view()->addSubview(dataTableView_);
    view()->sendSubviewToBack(dataTableView_);

    // 8-9. Empty lists, page 1; the stored rows first, then the portal's.
    page_ = 1;
    shanglaPage_ = 1;
    newsArr_.clear();
    myMuArrCarouselImage_.clear();
    // Builds the header, the footer spinner and the pull-to-refresh view before any data arrives,
    // because the reply handlers draw into them.
    loadData();
    // Stored rows are shown after 0.1 s, so the list has content before the portal answers; a
    // second read of stored rows adds no duplicates.
    RunLoop::main().performAfterDelay(0.1, weakSelf<HotThemeViewController>(),
                                      [](HotThemeViewController& s) { s.loadDataFromDB(); });
    // Starts the portal load, or queues it if a load is already under way.
    loadData(1);
}

void HotThemeViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    if (dataTableView_) dataTableView_->setContentInset(UIEdgeInsets{0, 0, 0, 0});
}

void HotThemeViewController::loadData() {
    CGFloat w = UIScreen::mainScreen()->bounds().size.width;
    auto header = std::make_shared<UIView>();
    header->initWithFrame(CGRectMake(0, 0, 320, 180));
    header->setBackgroundColor(UIColor::clearColor());
    myscrollView_ = std::make_shared<UIScrollView>();
    myscrollView_->initWithFrame(CGRectMake(0, 0, 320, 180));
    myscrollView_->setPagingEnabled(true);
    // Lays kCarouselSize pages of 320 points side by side; paging snaps the scroll to whole pages.
    myscrollView_->setContentSize(CGSizeMake(kCarouselWidth * kCarouselSize, 180));
    myscrollView_->setShowsHorizontalScrollIndicator(false);
    myscrollView_->setDelegate(self<HotThemeViewController>());
    header->addSubview(myscrollView_);
    for (int i = 0; i < kCarouselSize; ++i) {
        CGRect frame = CGRectMake(kCarouselWidth * i, 0, 320, 180);
        auto picture = std::make_shared<UIImageView>();
        picture->initWithFrame(frame);
        // These tags let stopLoadingImage and clearCache find picture i again, and let
        // buttonAction turn a button's tag back into an item index.
        picture->setTag(kCarouselPictureTag + i);
        picture->setContentMode(UIViewContentModeScaleAspectFit);
        picture->setUserInteractionEnabled(true);
        picture->setImage(UIImage::imageNamed(kCarouselPlaceholder));
        myscrollView_->addSubview(picture);
        // A transparent button over each picture takes the tap for that page.
        auto button = std::make_shared<UIButton>();
        button->initWithFrame(frame);
        button->setTag(kCarouselButtonTag + i);
        button->setBackgroundColor(UIColor::clearColor());
        button->addTarget(self<HotThemeViewController>(), &HotThemeViewController::buttonAction,
                          UIControlEventTouchUpInside);
        myscrollView_->addSubview(button);
    }
    auto shade = std::make_shared<UIView>();
    shade->initWithFrame(CGRectMake(0, 148, 320, 32));
    shade->setBackgroundColor(UIColor::blackColor());
    shade->setAlpha(0.7);
    header->addSubview(shade);
    carouselTitleLabel_ = std::make_shared<UILabel>();
    carouselTitleLabel_->initWithFrame(CGRectMake(10, 153, w - 20, 22));
    carouselTitleLabel_->setBackgroundColor(UIColor::clearColor());
    carouselTitleLabel_->setFont(UIFont::systemFontOfSize(14));
    carouselTitleLabel_->setTextColor(UIColor::whiteColor());
    header->addSubview(carouselTitleLabel_);
    pageControl_ = std::make_shared<PCPageControl>();
    pageControl_->initWithFrame(CGRectMake(w - 120, 156, 200, 30));
    pageControl_->setNumberOfPages(kCarouselSize);
    pageControl_->setCurrentPage(0);
    pageControl_->setPageIndicatorImage(UIImage::imageNamed("index_page_normal.png"));
    pageControl_->setCurrentPageIndicatorImage(UIImage::imageNamed("index_page.png"));
    pageControl_->setIndicatorMargin(4);
    pageControl_->setBackgroundColor(UIColor::clearColor());
    // Tapping the page control scrolls the carousel through pageTurn.
    pageControl_->addTarget(self<HotThemeViewController>(), &HotThemeViewController::pageTurn,
                            UIControlEventValueChanged);
    header->addSubview(pageControl_);
    header->bringSubviewToFront(pageControl_);
    dataTableView_->setTableHeaderView(header);

    // The footer spinner is shown by refresh and hidden when a load ends.
    indicator_ = attachLoadingFooter(dataTableView_);

    refreshView_ = RefreshView::loadFromNib();
    if (refreshView_) {
        // The pull gesture ends in refreshViewDidCallBack; the scroll callbacks below pass table
        // scrolls on to this view.
        refreshView_->setupWithOwner(dataTableView_, weakSelf<HotThemeViewController>());
        refreshView_->setIsLoading(false);
        refreshView_->setIsDragging(false);
    }
    page_ = 1;
    newsArr_.clear();
    // Offline, only stored rows are shown, a moment later.
    if (!internetReachable())
        RunLoop::main().performAfterDelay(0.1, weakSelf<HotThemeViewController>(),
                                          [](HotThemeViewController& s) { s.loadDataFromDB(); });
}

// ---- requests

Value HotThemeViewController::requestParameters(bool carousel) const {
    ValueDictionary params;
    // Sends the key at index 0 for the local channel and the key at index 1 for any other.
    params.set("channel", kChannelKeys[currentBtnTag_ == 0 ? 0 : 1]);
    params.set("perPageCount", "10");
    params.set("paging", true);
    params.set("currentPage", page_);
    if (currentBtnTag_ == 0) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        // Local channel only: the districts chosen earlier are joined with commas, so ["a","b"]
        // becomes "a,b". With no stored array, no county parameter is sent.
        if (auto districts = defaults->arrayForKey("LYSelectedDistrict")) {
            std::string joined;
            for (std::size_t i = 0; i < districts->size(); ++i)
                joined += (i ? "," : "") + (*districts)[i].stringValue();
            params.set("county", joined);
        }
    }
    // The carousel request is the list request for the same page, with top items asked for.
    if (carousel) params.set("top", "1");
    // The portal takes the parameters as a one-element array.
    return Value(ValueArray{Value(std::move(params))});
}

void HotThemeViewController::netRequestCarouselImage() {
    // Each client is made once and kept, so requestSuccess can tell replies apart by comparing the
    // client with requestDataList_ and requestDataPic_.
    if (!requestDataPic_) {
        requestDataPic_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<HotThemeViewController>()));
    }
    requestDataPic_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentList",
                                        requestParameters(true), "1");
}

void HotThemeViewController::netRequestList() {
    if (!requestDataList_) {
        requestDataList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<HotThemeViewController>()));
    }
    requestDataList_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentList",
                                         requestParameters(false), "1");
}

void HotThemeViewController::loadData(int) {
    // One request of the list at a time: a reload asked for while a load is under way (new
    // districts, a return to the foreground) goes once that load has ended.
    if (isRefresh_) {
        reloadWanted_ = true;
        return;
    }
    page_ = 1;
    // A screen whose views are not made yet loads its lists when they are.
    if (!isViewLoaded()) return;
    loadPage();
}

void HotThemeViewController::requestAnswered() {
    // The count never goes below zero, so an extra answer cannot wrap it.
    if (requestsUnanswered_ > 0) --requestsUnanswered_;
}

void HotThemeViewController::loadEnded() {
    // A load ends only when both replies are in. If the list reply comes first it takes the count
    // from 2 to 1 and returns here; the carousel reply then takes it to 0 and clears isRefresh_.
    if (requestsUnanswered_ > 0) return;
    isRefresh_ = false;
    if (!reloadWanted_) return;
    reloadWanted_ = false;
    // The queued reload runs from the run loop with no delay, after the current handler has
    // returned.
    RunLoop::main().performAfterDelay(0, weakSelf<HotThemeViewController>(), [](HotThemeViewController& s) { s.loadData(1); });
}

void HotThemeViewController::loadPage() {
    // Set before the requests so that a second load, a pull or a next-page scroll is held off.
    isRefresh_ = true;
    if (internetReachable()) {
        // Two replies are due: the carousel's and the list's.
        requestsUnanswered_ = 2;
        netRequestCarouselImage();
        netRequestList();
    } else {
        // Offline, no request is sent and the count is untouched; stopLoading, reached through
        // loadDataFromDB, ends the load.
        RunLoop::main().performAfterDelay(0.1, weakSelf<HotThemeViewController>(),
                                          [](HotThemeViewController& s) { s.loadDataFromDB(); });
    }
}

void HotThemeViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    // Replies are matched to their client, and a reply from any other client is ignored without
    // touching the count.
    if (client && client == requestDataList_) {
        // The reply is copied into the task and handled 0.1 s later on the main run loop through a
        // weak reference to the screen.
        RunLoop::main().performAfterDelay(0.1, weakSelf<HotThemeViewController>(),
                                          [reply](HotThemeViewController& s) { s.handleNetData(reply); });
    } else if (client && client == requestDataPic_) {
        RunLoop::main().performAfterDelay(0.1, weakSelf<HotThemeViewController>(),
                                          [reply](HotThemeViewController& s) { s.handleNetDataPic(reply); });
    }
}

void HotThemeViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    // A failure does not say which request failed, so it counts as one answer; the load ends only
    // once the other request has answered too.
    requestAnswered();
    stopLoading();
    // The alert has this screen as its delegate.
    MyMethod::showAlertViewWithTitle(std::string("新闻获取失败"), std::string(), weakSelf<HotThemeViewController>());
}

// ---- replies

void HotThemeViewController::stopLoadingWithoutRecords() {
    // Ends the load and stops both spinners, but does not reload the table.
    loadEnded();
    if (indicator_) {
        indicator_->stopAnimating();
        indicator_->setHidden(true);
    }
    if (refreshView_) refreshView_->stopLoading();
}

void HotThemeViewController::handleNetData(const Value& reply) {
    // Counted first, so a reply whose handling throws is still counted.
    requestAnswered();
    try {
        const ValueArray* records = recordsOf(reply);
        if (hasNonNullResult(reply) && !records) {
            // No record list: the rows and the next page stay as they are.
            stopLoadingWithoutRecords();
            return;
        }
        // A first page replaces the list and restarts the next-page count; later pages append to
        // it.
        if (records && page_ == 1) {
            newsArr_.clear();
            shanglaPage_ = 1;
        }
        if (records) {
            std::size_t index = 0;
            for (const Value& element : *records) {
                // Reading stops at the first unusable element, so usable items after it are
                // dropped.
                if (!isUsableRecord(element)) break;
                auto item = NewsBean::beanWithRecord(element);
                // The seen state is read from the database under this style, so rows opened
                // earlier stay grey after a reload.
                item->setIsSeen(isSeenBynewStyle(newsNameString_, item->newsID().value_or("")));
                NSLog("***%dnews**:%s", int(index), item->title().value_or("").c_str());
                // Stored under the channel's style so that offline reads find them.
                storeNewsRecord(*item, newsNameString_);
                newsArr_.push_back(item);
                ++index;
            }
        }
        // shanglaPage_ is the page the next scroll past the end asks for. A first page with
        // records resets it to 1 and raises it to 2, and page 2 then makes it 3. Only a first-page
        // reply without records, with the count already at 2 or more, leaves it unchanged.
        if (!(page_ == 1 && shanglaPage_ >= 2)) ++shanglaPage_;
    } catch (const NSException& e) {
        // The exception goes to the crash handler, with std exceptions wrapped as an NSException;
        // loading still stops below.
        CRUncaughtExceptionHandler::TakeException(e);
    } catch (const std::exception& e) {
        CRUncaughtExceptionHandler::TakeException(NSException("NSGenericException", e.what()));
    }
    // Reloads the table and ends the load if the carousel reply is in as well.
    stopLoading();
}

void HotThemeViewController::handleNetDataPic(const Value& reply) {
    requestAnswered();
    try {
        const ValueArray* records = recordsOf(reply);
        if (hasNonNullResult(reply) && !records) {
            stopLoadingWithoutRecords();
            return;
        }
        // The carousel is cleared only for a first page that has records.
        if (records && page_ == 1) myMuArrCarouselImage_.clear();
        if (records) {
            int taken = 0;
            for (const Value& element : *records) {
                // Takes at most kCarouselSize items per reply and stops at the first unusable
                // element.
                if (taken == kCarouselSize || !isUsableRecord(element)) break;
                auto item = NewsBean::beanWithRecord(element);
                item->setIsSeen(isSeenBynewStyle(newsNameString_, item->newsID().value_or("")));
                // Stored in the NewsPic table, which loadDataFromDB reads back for the carousel.
                storeNewsRecord(*item, newsNameString_, "NewsPic");
                myMuArrCarouselImage_.push_back(item);
                ++taken;
            }
        }
    } catch (const NSException& e) {
        CRUncaughtExceptionHandler::TakeException(e);
    } catch (const std::exception& e) {
        CRUncaughtExceptionHandler::TakeException(NSException("NSGenericException", e.what()));
    }
    // Updates the pictures and caption, then ends the load; the table is not reloaded.
    stopLoadingImage();
    loadEnded();
}

bool HotThemeViewController::isSeenBynewStyle(const std::string& style, const std::string& newsID) {
    // Opens the database on each call; if it will not open, the item counts as not seen.
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return false;
    bool seen = false;
    auto rows = db->executeQuery("SELECT * FROM News where newsID=? and newStyle=? ", newsID, style);
    while (rows && rows->next()) seen = rows->boolForColumn("isseen");
    db->close();
    return seen;
}

void HotThemeViewController::loadDataFromDB() {
    // Page 1 makes stopLoading also stop the pull-to-refresh view.
    page_ = 1;
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (db->open()) {
        // Stored rows go after the rows already shown, skipping ids that are present.
        appendStoredRows(*db, "News", newsNameString_, newsArr_);
        appendStoredRows(*db, "NewsPic", newsNameString_, myMuArrCarouselImage_);
        db->close();
    }
    // The carousel is redrawn only when it has items.
    if (!myMuArrCarouselImage_.empty()) stopLoadingImage();
    // This also ends a load begun offline, clearing isRefresh_ once no reply is due.
    stopLoading();
}

// ---- loading state

void HotThemeViewController::refresh() {
    // The pull-to-refresh spinner runs only for a first page; a next page shows only the footer
    // spinner.
    if (page_ == 1 && refreshView_) refreshView_->startLoading();
    if (indicator_) {
        indicator_->setHidden(false);
        indicator_->startAnimating();
    }
}

void HotThemeViewController::stopLoading() {
    loadEnded();
    // The notice is posted only when the list has rows.
    if (!newsArr_.empty()) NSNotificationCenter::defaultCenter().postNotificationName(kNewsFinish);
    // The table shows the list it reads from, also when a first page emptied it.
    if (dataTableView_) dataTableView_->reloadData();
    if (indicator_) {
        indicator_->stopAnimating();
        indicator_->setHidden(true);
    }
    // Stops the refresh view only for a first page, matching refresh.
    if (page_ == 1 && refreshView_) refreshView_->stopLoading();
}

void HotThemeViewController::stopLoadingImage() {
    // Nothing is drawn without items, or before the header exists.
    if (myMuArrCarouselImage_.empty() || !myscrollView_) return;
    auto placeholder = UIImage::imageNamed(kCarouselPlaceholder);
    // Loads at most kCarouselSize pictures; items beyond that are not drawn.
    for (std::size_t i = 0; i < myMuArrCarouselImage_.size() && i < std::size_t(kCarouselSize); ++i) {
        auto picture = std::dynamic_pointer_cast<UIImageView>(myscrollView_->viewWithTag(kCarouselPictureTag + long(i)));
        if (picture) setImageWithURL(picture, myMuArrCarouselImage_[i]->image(), placeholder);
    }
    // The caption of the page on show (the first on a new screen).
    std::size_t shown = pageControl_ ? std::size_t(std::max(0L, pageControl_->currentPage())) : 0;
    // Falls back to the first item when the page control points past the items. For example, page
    // 3 with two items shows item 0's title.
    if (shown >= myMuArrCarouselImage_.size()) shown = 0;
    if (carouselTitleLabel_) carouselTitleLabel_->setText(myMuArrCarouselImage_[shown]->title());
}

void HotThemeViewController::clearCache() {
    newsArr_.clear();
    if (dataTableView_) dataTableView_->reloadData();
    page_ = 1;
    shanglaPage_ = 1;
    if (carouselTitleLabel_) carouselTitleLabel_->setText(std::nullopt);
    isRefresh_ = false;
    // Forgets pending replies and clears isRefresh_, so the next load can start at once.
    requestsUnanswered_ = 0;
    if (!myscrollView_) return;
    for (int i = 0; i < kCarouselSize; ++i)
        if (auto picture = std::dynamic_pointer_cast<UIImageView>(myscrollView_->viewWithTag(kCarouselPictureTag + i))) {
            // Cancels any download in progress so that a picture still loading does not appear
            // after the reset.
            cancelCurrentImageLoad(picture);
            picture->setImage(UIImage::imageNamed(kCarouselPlaceholder));
        }
}

// ---- pull to refresh and paging

void HotThemeViewController::refreshViewDidCallBack() {
    // Ignored while a load is running or when there is no connection.
    if (isRefresh_ || !MyMethod::isNetConnectionOK()) return;
    page_ = 1;
    refresh();
    loadPage();
}

void HotThemeViewController::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    if (sv == dataTableView_ && refreshView_) refreshView_->scrollViewWillBeginDragging(sv);
}

void HotThemeViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    if (sv == dataTableView_ && refreshView_) refreshView_->scrollViewDidEndDragging(sv, decelerate);
}

void HotThemeViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    if (!sv) return;
    if (sv == myscrollView_) {
        // The conversion to an integer floors the value, so an offset of 650 gives page 2.
        long index = long(sv->contentOffset().x / kCarouselWidth);
        if (pageControl_) pageControl_->setCurrentPage(index);
        // Sets the caption only for a page that has an item.
        if (index >= 0 && std::size_t(index) < myMuArrCarouselImage_.size() && carouselTitleLabel_)
            carouselTitleLabel_->setText(myMuArrCarouselImage_[std::size_t(index)]->title());
        return;
    }
    if (sv != dataTableView_) return;
    if (refreshView_) refreshView_->scrollViewDidScroll(sv);
    // nextPage_ gets the offset, a threshold 60 points past endOffset, and whether a load is
    // running or the network is down; when it returns true, the page in shanglaPage_ is requested.
    if (nextPage_.scrolled(sv->contentOffset().y, endOffset(*sv) + 60, isRefresh_ || !internetReachable())) {
        // page_ takes the next page, so requestParameters sends it and handleNetData appends the
        // rows instead of replacing them.
        page_ = shanglaPage_;
        refresh();
        loadPage();
    }
}

// ---- rows

long HotThemeViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    // One row per list item.
    return long(newsArr_.size());
}

std::optional<CGFloat> HotThemeViewController::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                 const NSIndexPath&) {
    return NewsCell::NewsCellHeight();
}

std::shared_ptr<UITableViewCell> HotThemeViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& indexPath) {
    // A reused cell already has its summary label.
    auto cell = std::dynamic_pointer_cast<NewsCell>(tv->dequeueReusableCellWithIdentifier(NewsCell::kReuseIdentifier));
    if (!cell) {
        cell = NewsCell::loadFromNib();
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        // The summary label is made once for each new cell and kept through setContentLabel.
        auto summary = std::make_shared<TextLayoutLabel>();
        summary->initWithFrame(NewsCell::summaryFrame());
        summary->setLinesSpacing(2);
        summary->setLineBreakMode(UILineBreakModeTailTruncation);
        summary->setNumberOfLines(0);
        summary->setFont(UIFont::systemFontOfSize(13));
        summary->setBackgroundColor(UIColor::clearColor());
        cell->contentView()->addSubview(summary);
        cell->setContentLabel(summary);
    }
    // A row outside the list gets the cell without filling it.
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= newsArr_.size()) return cell;
    const auto& item = newsArr_[std::size_t(indexPath.row)];
    auto placeholder = UIImage::imageNamed(kListPlaceholder);
    if (hasText(item->image())) {
        setImageWithURL(cell->imaView(), item->image(), placeholder);
    } else {
        // A reused cell must not keep the previous item's picture, nor receive it later.
        cancelCurrentImageLoad(cell->imaView());
        cell->imaView()->setImage(placeholder);
    }
    cell->titleLabel()->setText(item->title());
    // The title is grey when the item has been seen.
    cell->titleLabel()->setTextColor(seenColour(item->isSeen()));
    cell->contentLabel()->setTextColor(UIColor::grayColor());
    // The description goes through displaySummary and is then cut by sixTeenHeadString with a
    // limit of 26.
    cell->contentLabel()->setText(MyMethod::sixTeenHeadString(displaySummary(item->newsDescription()), 26));
    cell->lastLabel()->setTextColor(UIColor::darkGrayColor());
    // dateValue is formatted as a time interval.
    cell->lastLabel()->setText(MyMethod::stringFromeFromeTimeInterval(double(item->dateValue())));
    return cell;
}

void HotThemeViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                               const NSIndexPath& indexPath) {
    // A row outside the list is ignored.
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= newsArr_.size()) return;
    auto item = newsArr_[std::size_t(indexPath.row)];
    // The title turns grey at once, before the database is written.
    if (auto cell = std::dynamic_pointer_cast<NewsCell>(tv->cellForRowAtIndexPath(indexPath)))
        cell->titleLabel()->setTextColor(seenColour(true));
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (db->open()) {
        // Writes the seen mark for this id and style, which isSeenBynewStyle reads back. A failed
        // write is only logged, and the article still opens.
        if (!db->executeUpdate("UPDATE News SET isseen=? WHERE newsID=? and newStyle=?", true, item->newsID(), newsNameString_))
            NSLog("failed !");
        db->close();
    }
    // The item remembers it too, so a reused or reloaded row stays grey.
    item->setIsSeen(true);
    // One shared article screen serves every row; it gets the item and this screen's delegate.
    auto article = NewsPictureContentViewController::shareController();
    article->setOneNew(item);
    article->setDelegate(delegate());
    // The article is shown only when a delegate exists.
    if (auto host = delegate()) host->showContentView(article);
}

// ---- carousel and channels

void HotThemeViewController::buttonAction(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    // Turns the tag back into an item index, so kCarouselButtonTag + 2 opens item 2; a page with
    // no item is ignored.
    long k = sender->tag() - kCarouselButtonTag;
    if (k < 0 || std::size_t(k) >= myMuArrCarouselImage_.size()) return;
    auto article = NewsPictureContentViewController::shareController();
    article->setOneNew(myMuArrCarouselImage_[std::size_t(k)]);
    article->setDelegate(delegate());
    if (auto host = delegate()) host->showContentView(article);
}

void HotThemeViewController::pageTurn(const std::shared_ptr<UIControl>&) {
    if (!pageControl_ || !myscrollView_) return;
    // The page index times 320 gives the offset, so page 2 scrolls to x 640. The resulting scroll
    // updates the caption in scrollViewDidScroll.
    CGPoint target = CGPointMake(CGFloat(pageControl_->currentPage()) * kCarouselWidth, 0);
    auto scroll = myscrollView_;
    UIView::animateWithDuration(0.3, 0, UIViewAnimationOptionCurveEaseInOut,
                                [scroll, target] { scroll->setContentOffset(target); }, nullptr);
}

void HotThemeViewController::topSexButtonAction(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    // Follows the app delegate to navi, then to its first controller as a MainViewController, then
    // to its navis. If any link is missing, the tap does nothing.
    auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
    auto navi = app ? app->navi() : nullptr;
    if (!navi || navi->viewControllers().empty()) return;
    auto root = std::dynamic_pointer_cast<MainViewController>(navi->viewControllers().front());
    auto navis = root ? root->navis() : nullptr;
    if (!navis) return;
    // The hot button pops to the root, then pushes the shared ShanghaiViewController set to
    // channel 1 with the root as its delegate; the local button only pops to the root.
    if (sender->tag() == kHotButtonTag) {
        auto hot = ShanghaiViewController::shareController();
        hot->setDelegate(std::static_pointer_cast<ShowContentDelegate>(root));
        hot->setCurrentBtnTag(1);
        navis->popToRootViewControllerAnimated(false);
        navis->pushViewController(hot, false);
    } else if (sender->tag() == kLocalButtonTag) {
        navis->popToRootViewControllerAnimated(false);
    }
}

void HotThemeViewController::selectDistriction() {
    // Makes a new district picker on each tap and shows it through the host; without a delegate
    // nothing is shown.
    auto screen = std::make_shared<SelectDistrictViewController>();
    screen->init();
    if (auto host = delegate()) host->showContentView(screen);
}

// The settings hub, opened through the host.
void HotThemeViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
