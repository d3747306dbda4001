#pragma once
// The paging scheme and loading display that the polls, views and follow-up lists share: `page`
// is the page being asked for (1 at start and on a pull to refresh), `shanglaPage` the page the
// next drag past the end asks for; a pull-to-refresh header above the table and a spinner in its
// footer show a load.
#include <memory>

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
    // A pull to refresh: true (a load of page 1 under way) when the network allows it.
    bool beginRefresh();

    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv);
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv);
    // Forwards the end of a drag; true when a further page is due (dragged more than `beyond`
    // past the end, a network, no load running), with `page` set to `shanglaPage`.
    bool scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate, CGFloat beyond);

    int page = 1, shanglaPage = 1;
    bool isRefresh = false;
    float currentY = 0;
    std::shared_ptr<RefreshView> refreshView;
    std::shared_ptr<UIActivityIndicatorView> indicator;
};
