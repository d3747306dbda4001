/*
 * Implements the paging and loading display that list screens share. ListPaging holds the page
 * being asked for and the page the next drag past the end will ask for, and it drives a
 * pull-to-refresh header and a spinner in the table footer. A screen asks beginRefresh or
 * scrollViewDidEndDragging whether to load, then calls startLoading before the request,
 * replyHandled after handling a reply and stopLoading at the end. isRefresh marks a load as under
 * way from start to stop.
 */
#include "Class/Channels/ListPaging.h"

#include <algorithm>

#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "HXHTTPRequest/Reachability.h"

std::shared_ptr<UIButton> addListChoiceButton(const std::shared_ptr<UIView>& view, long tag, CGFloat x, const char* image,
                                              const char* pressed) {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(CGRectMake(x, 43, 160, 39));
    button->setTag(tag);
    button->setBackgroundColor(UIColor::clearColor());
    button->setBackgroundImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed(pressed), UIControlStateHighlighted);
    button->setBackgroundImage(UIImage::imageNamed(pressed), UIControlStateSelected);
    view->addSubview(button);
    view->sendSubviewToBack(button);
    return button;
}

void releaseListScreen(const void* observer, const std::shared_ptr<RequestData>& request) {
    NSNotificationCenter::defaultCenter().removeObserver(observer);
    // An empty delegate set leaves the request nothing of the screen to answer once the screen
    // goes.
    if (request) request->setDelegates({});
}

std::shared_ptr<UIActivityIndicatorView> attachLoadingFooter(const std::shared_ptr<UITableView>& table) {
    auto footer = std::make_shared<UIView>();
    footer->initWithFrame(CGRectMake(0, 0, 320, 30));
    auto indicator = std::make_shared<UIActivityIndicatorView>();
    indicator->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    indicator->setFrame(CGRectMake(145, 0, 30, 30));
    indicator->setHidden(true);
    footer->addSubview(indicator);
    table->setTableFooterView(footer);
    return indicator;
}

void ListPaging::attach(const std::shared_ptr<UITableView>& table, std::weak_ptr<RefreshViewDelegate> delegate) {
    indicator = attachLoadingFooter(table);
    refreshView = RefreshView::loadFromNib();
    if (refreshView) refreshView->setupWithOwner(table, std::move(delegate));
}

Value ListPaging::parameters(ValueDictionary leading) const {
    leading.set("perPageCount", "10");
    leading.set("paging", true);
    // The page goes as a number and the count per page as the string "10", and the dictionary is
    // the single element of an array.
    leading.set("currentPage", static_cast<long long>(page));
    return Value::array({Value(std::move(leading))});
}

void ListPaging::startLoading() {
    if (page == 1 && refreshView) refreshView->startLoading();
    if (indicator) {
        indicator->setHidden(false);
        indicator->startAnimating();
    }
}

void ListPaging::stopLoading(const std::shared_ptr<UITableView>& table) {
    isRefresh = false;
    if (page == 1 && refreshView) refreshView->stopLoading();
    if (indicator) {
        indicator->stopAnimating();
        indicator->setHidden(true);
    }
    // Page 1 returns to the top. A further page rests at currentY, the end offset taken when the
    // drag started the load, so the first new row shows where the old list ended: content 1000
    // high in a 400 view gives 600.
    if (table) table->setContentOffset(CGPointMake(0, page == 1 || currentY <= 0 ? 0 : currentY));
}

void ListPaging::replyHandled() {
    // Worked case: a page-1 reply after the screen resets shanglaPage to 1 gives 2, and a page-2
    // reply gives 3. A page-1 reply with shanglaPage already 2 or more leaves it there.
    if (!(page == 1 && shanglaPage >= 2)) ++shanglaPage;
}

void ListPaging::reset() {
    page = 1;
    shanglaPage = 1;
}

CGFloat endOffset(const UIScrollView& sv) {
    // Clamped at 0, so content 300 high in a 400 view ends at offset 0, not -100.
    return std::max<CGFloat>(0, sv.contentSize().height - sv.frame().size.height);
}

CGFloat distancePastEnd(const UIScrollView& sv) { return sv.contentOffset().y - endOffset(sv); }

bool NextPageTrigger::scrolled(CGFloat y, CGFloat line, bool busy) {
    // Only a move from at or before the line to past it counts: with the line at 600, going from
    // 590 to 610 crosses, and a later 610 to 620 does not. lastY_ updates even while busy, so a
    // crossing during a load is spent.
    bool crossed = lastY_ <= line && y > line;
    lastY_ = y;
    return crossed && !busy;
}

bool ListPaging::beginRefresh() {
    if (isRefresh || !MyMethod::isNetConnectionOK()) return false;
    isRefresh = true;
    page = 1;
    return true;
}

void ListPaging::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    if (refreshView) refreshView->scrollViewWillBeginDragging(sv);
}

void ListPaging::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    if (refreshView) refreshView->scrollViewDidScroll(sv);
}

bool ListPaging::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate, CGFloat beyond) {
    if (refreshView) refreshView->scrollViewDidEndDragging(sv, decelerate);
    if (!sv || isRefresh || !Reachability::reachabilityForInternetConnection()->isReachable()) return false;
    if (distancePastEnd(*sv) <= beyond) return false;
    // This is the end offset before the new page arrives, where stopLoading rests the table
    // afterwards.
    currentY = static_cast<float>(sv->contentSize().height - sv->frame().size.height);
    isRefresh = true;
    page = shanglaPage;
    return true;
}
