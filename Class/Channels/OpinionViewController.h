#pragma once
// The polls channel: the portal's questions as an accordion (one open at a time), voting and
// the results as bars, kept in "Opinions" and "Polls" for reading without a network.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Components/RefreshView/RefreshView.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Opinion/OpinionCell.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/uikit/UITableView.h"

class RequestData;

class OpinionViewController : public NaViewController, public ScreenSingleton<OpinionViewController>,
                              public ShowContentClient, public RequestDelegates, public RefreshViewDelegate,
                              public OpinionCellDelegate, public UITableViewDataSource, public UITableViewDelegate,
                              public UIAlertViewDelegate {
public:
    ~OpinionViewController() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void rightAction() override;

    // Stores the option's count / the counts of the question's ticked options; false when a
    // count could not be stored.
    static bool updatePollCount(const Polls& poll);
    static bool updateMorePollCount(const Opinion& opinion);
    // Stores the question's answered flag; false when it could not be stored.
    static bool setOpinionFinish(const Opinion& opinion);
    static bool isOpinionFinish(const std::string& optionId);

    void loadData(int flag) override;
    void loadDataFromDB();
    void refresh();
    void startLoading();
    void stopLoading();
    void clearCache();
    void handleNetData(const Value& reply, const std::shared_ptr<RequestData>& client);

    void opinionCellModel(int model, const std::shared_ptr<Opinion>& opinion) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void refreshViewDidCallBack() override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                             const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;

    // The alert "投票" / "至少选择一项".
    void choseOne();

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    std::vector<std::shared_ptr<Opinion>>& opinionMutArray() { return opinionMutArray_; }
    std::shared_ptr<UITableView> opinionTableView() const { return opinionTableView_; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return paging_.indicator; }
    std::shared_ptr<RefreshView> refreshView() const { return paging_.refreshView; }
    int currentIndex() const { return currentIndex_; }
    int page() const { return paging_.page; }
    int shanglaPage() const { return paging_.shanglaPage; }
    bool isRefresh() const { return paging_.isRefresh; }
    // The latest vote's client (nullptr before the first vote).
    std::shared_ptr<RequestData> pollDataList() const { return pollDataList_; }
    // Whether a vote on the question (any copy of it a reload made) waits for its reply.
    bool isVotePending(const Opinion& opinion) const;

private:
    // A vote sent and not yet answered: the counts and flag to put back on a refusal.
    struct PendingVote {
        std::shared_ptr<RequestData> client;
        std::shared_ptr<Opinion> opinion;
        std::vector<float> counts;
        bool finished = false;
    };
    void voteAnswered(const std::shared_ptr<RequestData>& client, const Value* reply);
    void reloadRowOf(const Opinion& opinion);
    // The listed question with that id (a reload replaces the objects), or null.
    std::shared_ptr<Opinion> listedOpinion(const std::string& optionId) const;
    void buildTable();

    std::vector<std::shared_ptr<Opinion>> opinionMutArray_;
    std::shared_ptr<UITableView> opinionTableView_;
    ListPaging paging_;
    std::shared_ptr<RequestData> requestDataList_, pollDataList_;
    std::vector<PendingVote> pending_;
    // Questions whose vote the portal accepted in this run: answered even when storing that failed.
    std::set<std::string> answered_;
    int currentIndex_ = -1;
};
