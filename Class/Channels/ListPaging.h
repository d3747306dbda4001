#pragma once
// The paging scheme and loading display that the polls, views and follow-up lists share: `page`
// is the page being asked for (1 at start and on a pull to refresh), `shanglaPage` the page the
// next drag past the end asks for; a pull-to-refresh header above the table and a spinner in its
// footer show a load.
#include <memory>
#include <vector>

#include "Class/Components/RefreshView/RefreshView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITableView.h"

class RequestData;

// One of the two 160 x 39 buttons under the title bar (y 43) that choose a list, at x: the image,
// the pressed image when highlighted or selected, behind the screen's other views.
std::shared_ptr<UIButton> addListChoiceButton(const std::shared_ptr<UIView>& view, long tag, CGFloat x, const char* image,
                                              const char* pressed);
// What a list screen undoes as it goes: its notification observers and its list request's
// delegate.
void releaseListScreen(const void* observer, const std::shared_ptr<RequestData>& request);

// Sets the table's footer (320 x 30) with a hidden grey 30 x 30 spinner at x 145, and answers the
// spinner.
std::shared_ptr<UIActivityIndicatorView> attachLoadingFooter(const std::shared_ptr<UITableView>& table);

// The item a row shows, or null for a row the list does not hold (a table not yet reloaded).
template <class T>
std::shared_ptr<T> rowItem(const std::vector<std::shared_ptr<T>>& list, const NSIndexPath& ip) {
    return ip.row >= 0 && static_cast<std::size_t>(ip.row) < list.size() ? list[static_cast<std::size_t>(ip.row)] : nullptr;
}

// How far a list is scrolled past the end of its content (negative before the end). A list
// shorter than its view ends at its top, so pulling it down never reads as past the end.
CGFloat distancePastEnd(const UIScrollView& sv);
// The offset at which the list shows the end of its content (0 for a list shorter than its view).
CGFloat endOffset(const UIScrollView& sv);

// The next page of a list that pages as it scrolls: asked for when a scroll carries the list
// over a line past the end of its content, once per crossing. A page that failed or brought
// nothing leaves the list past its end, and the scrolling that follows (the header closing, a
// bounce) must not ask again: the reader scrolls back and over the line once more.
class NextPageTrigger {
public:
    // True when this scroll took the list's offset `y` over the line at `line` (where the line
    // stands now: a page that came in moved it down) and no load is under way (`busy`).
    bool scrolled(CGFloat y, CGFloat line, bool busy);

private:
    CGFloat lastY_ = 0;   // the offset at the previous scroll
};

class ListPaging {
public:
    // The footer (320 x 30, a hidden grey 30 x 30 spinner at x 145) and the header, set up with
    // the table and the delegate.
    void attach(const std::shared_ptr<UITableView>& table, std::weak_ptr<RefreshViewDelegate> delegate);
    // One page's request parameters: the leading entries, then "perPageCount" "10", "paging"
    // true and "currentPage" `page`.
    Value parameters(ValueDictionary leading = {}) const;

    // The header shows loading on page 1; the spinner shows and turns.
    void startLoading();
    // Ends the load: the header on page 1, the spinner hidden, the table back at the top (page
    // 1) or where the further page began.
    void stopLoading(const std::shared_ptr<UITableView>& table);
    // A list reply was handled: `shanglaPage` grows, except on page 1 once it is 2 or more.
    void replyHandled();
    // Page 1 and `shanglaPage` 1 (at start and after a cache clearing).
    void reset();
    // A pull to refresh: true (a load of page 1 under way) when the network allows it and no
    // load is under way already (one request of the list at a time).
    bool beginRefresh();

    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv);
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv);
    // Forwards the end of a drag; true when a further page is due (dragged more than `beyond`
    // past the end, a network, no load running), with `page` set to `shanglaPage`. One drag asks
    // at most once.
    bool scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate, CGFloat beyond);

    int page = 1, shanglaPage = 1;
    bool isRefresh = false;
    NextPageTrigger nextPage;   // lists that page as they scroll
    float currentY = 0;
    std::shared_ptr<RefreshView> refreshView;
    std::shared_ptr<UIActivityIndicatorView> indicator;
};
