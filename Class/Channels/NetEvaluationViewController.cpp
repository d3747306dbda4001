/*
 * Runs the views channel screen, which loads the portal's commentary list a page at a time through
 * ListPaging, stores every received record and shows the list newest first. A second tab swaps the
 * table for a FollowPostView made on first use. A load begins in loadData, which sets isRefresh,
 * and ends in stopLoading, which reloads the table and clears it. Replies are handled 0.1 s later
 * on the main run loop. Offline, and once at start, stored records are merged in instead.
 */
#include "Class/Channels/NetEvaluationViewController.h"

#include <algorithm>

#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Database/NewsStore.h"
#include "Class/Utility/DisplayText.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "Class/Views/ViewsCells.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"


// This undoes the clear-cache observer set in viewDidLoad and the delegate given to the list
// request in loadData.
NetEvaluationViewController::~NetEvaluationViewController() { releaseListScreen(this, requestDataList_); }

std::shared_ptr<UIButton> NetEvaluationViewController::tabButton(long tag, CGFloat x, const char* image, const char* pressed) {
    auto button = addListChoiceButton(view(), tag, x, image, pressed);
    // Both tab buttons report to buttonAction, which tells them apart by tag.
    button->addTarget(self<NetEvaluationViewController>(), &NetEvaluationViewController::buttonAction, UIControlEventTouchUpInside);
    return button;
}

void NetEvaluationViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("观点");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
    // The screen is held weakly, so the observer does not keep it alive, and clearCache runs only
    // while the screen exists.
    NSNotificationCenter::defaultCenter().addObserver(this, kClearCache, [weak = weakSelf<NetEvaluationViewController>()](const NSNotification&) {
        if (auto s = weak.lock()) s->clearCache();
    });
    netEvaBtn_ = tabButton(kNetEvaTag, 0, "网评.png", "网评_press.png");
    // The open tab is selected and takes no touches, so tapping it again does nothing;
    // buttonAction swaps these states between the tabs.
    netEvaBtn_->setSelected(true);
    netEvaBtn_->setUserInteractionEnabled(false);
    followPostBtn_ = tabButton(kFollowPostTag, 160, "跟帖.png", "跟帖_press.png");

    CGRect screen = UIScreen::mainScreen()->bounds();
    // The table starts 4 points above the buttons' bottom edge, at 43 + 39 - 4 = 78.
    CGFloat y = CGRectGetMaxY(followPostBtn_->frame()) - 4;
    netTableView_ = std::make_shared<UITableView>();
    // The height is the screen's less 141, so a 480-high screen gives 339.
    netTableView_->initWithFrame(CGRectMake(0, y, screen.size.width, screen.size.height - 141), UITableViewStylePlain);
    netTableView_->setBackgroundColor(UIColor::whiteColor());
    netTableView_->setSeparatorStyle(UITableViewCellSeparatorStyleSingleLine);
    netTableView_->setDataSource(self<NetEvaluationViewController>());
    netTableView_->setDelegate(self<NetEvaluationViewController>());
    view()->addSubview(netTableView_);
    paging_.attach(netTableView_, self<NetEvaluationViewController>());
    paging_.reset();
    // The stored records are merged 0.1 s later, while the network request that loadData(0) sends
    // is still out, so the list shows rows before the reply.
    RunLoop::main().performAfterDelay(0.1, weakSelf<NetEvaluationViewController>(), [](NetEvaluationViewController& s) { s.loadDataFromDB(); });
    loadData(0);
}

void NetEvaluationViewController::viewDidAppear(bool animated) {
    NaViewController::viewDidAppear(animated);
    if (followPostView_) followPostView_->setIsCurrentDisplay(true);
}

void NetEvaluationViewController::viewDidDisappear(bool animated) {
    NaViewController::viewDidDisappear(animated);
    if (followPostView_) followPostView_->setIsCurrentDisplay(false);
}

// The settings hub, opened through the host.
void NetEvaluationViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }

std::string NetEvaluationViewController::iconForNodeId(const std::optional<std::string>& nodeId) {
    // A missing id reads as 0 and falls to the default, as does any id not listed.
    switch (nodeId ? stringLongLongValue(*nodeId) : 0) {
        case 3550: return "WangPing.png";
        case 4720: return "WangLun.png";
        case 4904: return "ShenTuCao.png";
        case 5151: return "xiaobian_image_tweet.png";
        default: return "";
    }
}

void NetEvaluationViewController::loadData(int) {
    startLoading();
    // This is set here as well as in beginRefresh, so the load at start also blocks pulls and
    // drags until stopLoading clears it.
    paging_.isRefresh = true;
    // Offline, the stored records take the reply's place, with the same 0.1 s delay.
    if (!internetReachable()) {
        RunLoop::main().performAfterDelay(0.1, weakSelf<NetEvaluationViewController>(), [](NetEvaluationViewController& s) { s.loadDataFromDB(); });
        return;
    }
    // The request client is made once and reused for every page.
    if (!requestDataList_) {
        requestDataList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<NetEvaluationViewController>()));
    }
    ValueDictionary channel;
    channel.set("channel", "pinglun");
    requestDataList_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentList",
                                         paging_.parameters(std::move(channel)), "1");
}

void NetEvaluationViewController::loadDataFromDB() {
    // Page 1 makes stopLoading close the header and scroll back to the top.
    paging_.page = 1;
    for (auto& record : storedNewsRecords(kNewStyle)) {
        // Records are matched by newsID: a stored record already listed is skipped, and the rest
        // go to the end.
        bool listed = std::any_of(netMutArray_.begin(), netMutArray_.end(),
                                  [&](const auto& r) { return r->newsID() == record->newsID(); });
        if (!listed) netMutArray_.push_back(record);
    }
    stopLoading();
}

void NetEvaluationViewController::refresh() { startLoading(); }

void NetEvaluationViewController::startLoading() { paging_.startLoading(); }

void NetEvaluationViewController::stopLoading() {
    if (netTableView_) netTableView_->reloadData();
    paging_.stopLoading(netTableView_);
}

void NetEvaluationViewController::clearCache() {
    netMutArray_.clear();
    if (netTableView_) netTableView_->reloadData();
    paging_.reset();
}

void NetEvaluationViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    RunLoop::main().performAfterDelay(0.1, weakSelf<NetEvaluationViewController>(),
                                      [reply](NetEvaluationViewController& s) { s.handleNetData(reply); });
}

void NetEvaluationViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    stopLoading();
    RunLoop::main().performAfterDelay(0, weakSelf<NetEvaluationViewController>(), [](NetEvaluationViewController& s) { s.stopLoading(); });
    MyMethod::showAlertViewWithTitle(std::string("网评获取失败"), std::string(""), self<NetEvaluationViewController>());
}

void NetEvaluationViewController::handleNetData(const Value& reply) {
    const Value& result = reply["result"];
    // A reply without a result dictionary holding "record" leaves the rows as they are, but
    // shanglaPage still advances and the load still ends.
    if (result.isDictionary() && result.asDictionary()->get("record")) {
        // Page 1 replaces the list and restarts shanglaPage, so replyHandled makes it 2 and the
        // next drag asks for page 2.
        if (paging_.page == 1) {
            netMutArray_.clear();
            paging_.shanglaPage = 1;
        }
        std::size_t index = 0;
        // A "record" that is not an array yields no rows, and on page 1 the list is then left
        // empty.
        for (const Value& element : result["record"].asArray() ? *result["record"].asArray() : ValueArray{}) {
            auto record = NewsBean::beanWithRecord(element);
            storeNewsRecord(*record, kNewStyle);
            // After the clear on page 1, index never exceeds the size, so rows keep the reply's
            // order; later pages append.
            if (paging_.page == 1) netMutArray_.insert(netMutArray_.begin() + static_cast<long>(std::min(index, netMutArray_.size())), record);
            else netMutArray_.push_back(record);
            ++index;
        }
    }
    paging_.replyHandled();
    // The stable sort puts the newest first by dateValue, so records with equal dates keep their
    // order and merged stored rows fall into place among new ones.
    std::stable_sort(netMutArray_.begin(), netMutArray_.end(),
                     [](const auto& a, const auto& b) { return a->dateValue() > b->dateValue(); });
    stopLoading();
}

void NetEvaluationViewController::buttonAction(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    if (sender->tag() == kFollowPostTag) {
        followPostBtn_->setSelected(true);
        followPostBtn_->setUserInteractionEnabled(false);
        netEvaBtn_->setSelected(false);
        netEvaBtn_->setUserInteractionEnabled(true);
        // It is made once, 77 points down with the screen's height less 137, and it takes this
        // screen's host and display state.
        if (!followPostView_) {
            followPostView_ = FollowPostView::shareController();
            followPostView_->setFrame(CGRectMake(0, 77, 320, UIScreen::mainScreen()->bounds().size.height - 137));
            followPostView_->setDelegate(ShowContentClient::delegate());
            followPostView_->setIsCurrentDisplay(isCurrentDisplay());
        }
        if (!followPostView_->superview()) view()->addSubview(followPostView_);
        // Only one of the two lists is in the view at a time.
        netTableView_->removeFromSuperview();
        followPostView_->addTwoDate();
    } else if (sender->tag() == kNetEvaTag) {
        netEvaBtn_->setSelected(true);
        netEvaBtn_->setUserInteractionEnabled(false);
        followPostBtn_->setSelected(false);
        followPostBtn_->setUserInteractionEnabled(true);
        if (followPostView_) followPostView_->removeFromSuperview();
        // The table goes back only if the other tab took it out.
        if (!netTableView_->superview()) view()->addSubview(netTableView_);
    }
}

void NetEvaluationViewController::refreshViewDidCallBack() {
    // This is refused while a load runs or when offline; otherwise page is already 1 for the load.
    if (!paging_.beginRefresh()) return;
    refresh();
    loadData(0);
}

void NetEvaluationViewController::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    paging_.scrollViewWillBeginDragging(sv);
}

void NetEvaluationViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    paging_.scrollViewDidScroll(sv);
}

void NetEvaluationViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    // With a threshold of 0, any drag that ends past the content asks for shanglaPage: content
    // 1000 high in a 400 view, with the drag ending at offset 650, is 50 past.
    if (!paging_.scrollViewDidEndDragging(sv, decelerate, 0)) return;
    refresh();
    loadData(0);
}

long NetEvaluationViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return static_cast<long>(netMutArray_.size());
}

std::shared_ptr<UITableViewCell> NetEvaluationViewController::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                             const NSIndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<ViewPointCell>(tv->dequeueReusableCellWithIdentifier("ViewPointCellIdentifier"));
    if (!cell) {
        cell = std::make_shared<ViewPointCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("ViewPointCellIdentifier"));
        cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
    }
    auto item = rowItem(netMutArray_, ip);
    // A row beyond the list, when the table is not yet reloaded, comes back as the bare dequeued
    // cell.
    if (!item) return cell;
    const NewsBean& record = *item;
    // The image is cleared first because cells are reused; a record without an icon would
    // otherwise show the previous row's.
    cell->imageViewTag()->setImage(nullptr);
    cell->titleLabel()->setText(record.title().value_or(""));
    // The shown summary: without leading line breaks (the record keeps its own), on one line, cut.
    std::string summary = displaySummary(record.newsDescription());
    summary = stringByReplacingOccurrencesOfString(summary, "\n", "");
    cell->descriptionLabel()->setText(MyMethod::sixTeenHeadString(summary, 38));
    cell->descriptionLabel()->setTextColor(UIColor::colorWithRed(152 / 255.0, 152 / 255.0, 152 / 255.0, 1));
    cell->dateLabel()->setText(MyMethod::stringFromeFromeTimeInterval(static_cast<double>(record.dateValue())));
    cell->dateLabel()->setBackgroundColor(UIColor::clearColor());
    cell->dateLabel()->setTextColor(UIColor::darkGrayColor());
    cell->dateLabel()->setTextAlignment(NSTextAlignmentRight);
    std::string icon = iconForNodeId(record.nodeId());
    if (!icon.empty()) cell->imageViewTag()->setImage(UIImage::imageNamed(icon));
    return cell;
}

void NetEvaluationViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // The row is deselected at once, so the grey highlight is gone when the reader comes back.
    tv->deselectRowAtIndexPath(ip, true);
    auto item = rowItem(netMutArray_, ip);
    if (!item) return;
    auto article = NewsPictureContentViewController::shareController();
    article->setOneNew(item);
    article->setDelegate(ShowContentClient::delegate());
    // The article shows only when a host is set.
    if (auto host = ShowContentClient::delegate()) host->showContentView(article);
}
