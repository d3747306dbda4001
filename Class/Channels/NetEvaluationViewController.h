/*
 * Declares the views channel screen, which serves as its table's data source and delegate, its
 * request's delegate and its refresh header's delegate. All its paging state lives in one
 * ListPaging, and page, shanglaPage and isRefresh only read it. Each record in netMutArray_ is one
 * table row, in order. The table and the FollowPostView take turns in the view as the two tabs are
 * chosen.
 */
#pragma once
// The views channel: two tabs under the title bar, the portal's commentary pieces (channel
// "pinglun", kept in "News" under "wangping") and the latest follow-up comments (FollowPostView).
#include <memory>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Components/RefreshView/RefreshView.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Model/NewsBean.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"

class FollowPostView;
class RequestData;

class NetEvaluationViewController : public NaViewController, public ScreenSingleton<NetEvaluationViewController>,
                                    public ShowContentClient, public RequestDelegates, public RefreshViewDelegate,
                                    public UITableViewDataSource, public UITableViewDelegate, public UIAlertViewDelegate {
public:
    // buttonAction matches these tags to tell the tabs apart, and a button with any other tag
    // changes nothing.
    static constexpr long kNetEvaTag = 544614;
    static constexpr long kFollowPostTag = 544625;
    // Received records are stored under this style, and stored ones are read back from it.
    static constexpr const char* kNewStyle = "wangping";

    ~NetEvaluationViewController() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void rightAction() override;

    void loadData(int flag) override;
    void loadDataFromDB();
    void refresh();
    void startLoading();
    void stopLoading();
    void clearCache();
    void handleNetData(const Value& reply);
    void buttonAction(const std::shared_ptr<UIButton>& sender);
    // The column icon of a node id ("" for none).
    static std::string iconForNodeId(const std::optional<std::string>& nodeId);

    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void refreshViewDidCallBack() override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    // Every row is 98 points high, whatever its text.
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return 98;
    }
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    // This is a mutable reference, and changes made through it show only after the table reloads.
    std::vector<std::shared_ptr<NewsBean>>& netMutArray() { return netMutArray_; }
    std::shared_ptr<UITableView> netTableView() const { return netTableView_; }
    std::shared_ptr<FollowPostView> followPostView() const { return followPostView_; }
    std::shared_ptr<UIButton> netEvaBtn() const { return netEvaBtn_; }
    std::shared_ptr<UIButton> followPostBtn() const { return followPostBtn_; }
    // These are read-only views of paging_; the screen's own loading methods change it.
    int page() const { return paging_.page; }
    int shanglaPage() const { return paging_.shanglaPage; }
    bool isRefresh() const { return paging_.isRefresh; }

private:
    // Makes a list-choice button at x that calls buttonAction on touch up.
    std::shared_ptr<UIButton> tabButton(long tag, CGFloat x, const char* image, const char* pressed);

    std::vector<std::shared_ptr<NewsBean>> netMutArray_;
    std::shared_ptr<UITableView> netTableView_;
    // Null until the follow-up tab is first chosen.
    std::shared_ptr<FollowPostView> followPostView_;
    std::shared_ptr<UIButton> netEvaBtn_, followPostBtn_;
    ListPaging paging_;
    // Made on the first online load and kept for later pages.
    std::shared_ptr<RequestData> requestDataList_;
};
