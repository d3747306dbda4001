/*
 * One object plays every role around the list: screen, table data source and delegate, request
 * delegate, pull-to-refresh owner and delegate of each cell. All of these share vedioMutArr_, the
 * two page counters and isRefresh_. Call setCounty before the view loads, because viewDidLoad
 * fixes the channel name and button states from it. The screen stays portrait; the landscape
 * detail screen is shown over it, and viewWillAppear turns the status bar upright again.
 */
#pragma once
// The video tab's screen: two buttons under the title bar choose the list ("shipin", or the
// second list "jiefang", pushed over this one), and a table of full-width rows, each a poster with
// a play button and the title. Pages of 10 come from "getContentList" and are kept in "TS.db";
// without a network the kept rows show.
#include <memory>
#include <string>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Components/RefreshView/RefreshView.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Request/RequestDelegates.h"
#include "Class/Video/VedioCell.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"

class RequestData;

class VedioViewController : public NaViewController, public ScreenSingleton<VedioViewController>, public ShowContentClient,
                            public RequestDelegates, public RefreshViewDelegate, public UITableViewDataSource,
                            public UITableViewDelegate, public UIAlertViewDelegate, public VedioCellDelegate {
public:
    ~VedioViewController() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void rightAction() override;

    // The channel: 0 the video list, any other the second list; read once, when the view loads.
    int county() const { return county_; }
    void setCounty(int county) { county_ = county; }
    const std::string& vedioTypeString() const { return vedioTypeString_; }

    // The argument is not read; the page comes from page_.
    void loadData(int flag) override;
    void loadDataFromDB();
    void handleNetData(const Value& reply);
    void clearCache();
    void refresh();
    void startLoading();
    void stopLoading();
    void twoButtonAction(const std::shared_ptr<UIButton>& sender);

    void VedioCellwithObject(const std::shared_ptr<VedioBean>& vedio) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void refreshViewDidCallBack() override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    // A fixed height. scrollViewDidScroll multiplies the same value by the row count to find the
    // end of the list.
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return VedioCell::vedioCellHeight();
    }

    // Portrait only.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationPortrait; }

    // Returns a mutable reference, so a caller can change the rows the table shows; the table sees
    // the change only on its next reload.
    std::vector<std::shared_ptr<VedioBean>>& vedioMutArr() { return vedioMutArr_; }
    std::shared_ptr<UITableView> vedioTableView() const { return vedioTableView_; }
    std::shared_ptr<RefreshView> refreshView() const { return refreshView_; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return indicator_; }
    // Tag 0 gives button0_, and any other tag gives button1_.
    std::shared_ptr<UIButton> topButton(long tag) const { return tag == 0 ? button0_ : button1_; }
    int page() const { return page_; }
    int shanglaPage() const { return shanglaPage_; }
    bool isRefresh() const { return isRefresh_; }

private:
    // Builds one channel button, labels it and sends its taps to twoButtonAction.
    std::shared_ptr<UIButton> topButton(long tag, CGFloat x, const char* image, const char* pressed);

    int county_ = 0;
    // The default matches county_ 0. viewDidLoad sets it again from county_.
    std::string vedioTypeString_ = "shipin";
    // After a network reply, ordered newest first.
    std::vector<std::shared_ptr<VedioBean>> vedioMutArr_;
    std::shared_ptr<UITableView> vedioTableView_;
    std::shared_ptr<RefreshView> refreshView_;
    std::shared_ptr<UIActivityIndicatorView> indicator_;
    std::shared_ptr<UIButton> button0_, button1_;
    std::shared_ptr<RequestData> requestDataList_;
    // page_ is the page being loaded, and page 1 means a refresh. shanglaPage_ is the page the
    // next scroll past the end asks for.
    int page_ = 1, shanglaPage_ = 1;
    // True from the start of a request until stopLoading. While true, pull and scroll paging are
    // ignored.
    bool isRefresh_ = false;
    NextPageTrigger nextPage_;
    // Where stopLoading scrolls to after a page beyond 1 arrives.
    float currentY_ = 0;
};
