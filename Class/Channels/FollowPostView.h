#pragma once
// The latest follow-up comments over all articles: a plain view (not a screen) and a singleton,
// kept in "Comments" for reading without a network. A row fetches its article and opens it.
// The root tab screen makes it early for the offline download and sends it a list reply of its
// own, which it handles like its own.
#include <memory>
#include <vector>

#include "Class/Base/ScreenSingleton.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Components/RefreshView/RefreshView.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Model/NewsBean.h"
#include "Class/Request/RequestDelegates.h"
#include "Class/Views/ViewsCells.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIView.h"

class FollowPostView : public UIView, public RequestDelegates, public ScreenSingleton<FollowPostView>,
                       public ShowContentClient, public RefreshViewDelegate, public UITableViewDataSource,
                       public UITableViewDelegate, public UIAlertViewDelegate {
public:
    // The style under which articles opened from here are stored.
    static constexpr const char* kNewStyle = "gentie";

    ~FollowPostView() override;
    void init() override;

    void addTwoDate();
    void loadData(int flag);
    void loadDataFromDB();
    void refresh();
    void startLoading();
    void stopLoading();
    void clearCache();
    void handleNetData(const Value& reply);
    void handleNewData(const Value& reply);
    void goToNewsDetail();

    // Newest first by the full creation date; unreadable dates and ties by the integer id.
    static void sortPosts(std::vector<std::shared_ptr<FollowPost>>& posts);

    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void refreshViewDidCallBack() override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return ViewPoint2Cell::ViewPoint2CellHeight();
    }
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;

    // Read by the root tab screen on a memory warning; set by the views screen.
    bool isCurrentDisplay() const { return isCurrentDisplay_; }
    void setIsCurrentDisplay(bool d) { isCurrentDisplay_ = d; }

    std::shared_ptr<UITableView> flowPostTableView() const { return flowPostTableView_; }
    std::vector<std::shared_ptr<FollowPost>>& postMutArray() { return postMutArray_; }
    std::shared_ptr<RefreshView> refreshView() const { return paging_.refreshView; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return paging_.indicator; }
    std::shared_ptr<NewsBean> currentNew() const { return new_; }
    bool isLoading() const { return isLoading_; }
    int page() const { return paging_.page; }
    int shanglaPage() const { return paging_.shanglaPage; }
    bool isRefresh() const { return paging_.isRefresh; }

private:
    std::shared_ptr<UITableView> flowPostTableView_;
    std::vector<std::shared_ptr<FollowPost>> postMutArray_;
    ListPaging paging_;
    std::shared_ptr<RequestData> requestDataList_, requestNewList_;
    std::shared_ptr<NewsBean> new_;
    bool isCurrentDisplay_ = false, isLoading_ = false;
};
