#pragma once
// The picture-news list: one row per news item of the "tupian" channel, each a pager over the
// item's pictures. Pages of 10 come from "getContentList" and are kept in "TS.db"; without a
// network the kept items show. Tapping a row presents the picture detail; turning the device to
// landscape shows every picture of the list in one landscape pager, whose pictures open on their
// own. No tab opens this screen.
#include <memory>
#include <vector>

#include "Class/Base/ScreenSingleton.h"
#include "Class/Channels/ListPaging.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Picture/LandscapePicturePager.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"

class MyMoreViewController;
class RequestData;

class MyPictureViewController : public UIViewController, public ScreenSingleton<MyPictureViewController>, public ShowContentClient,
                                public RequestDelegates, public RefreshViewDelegate, public UITableViewDataSource,
                                public UITableViewDelegate, public UIAlertViewDelegate, public MyPictureCellDelegate {
public:
    static constexpr CGFloat kRowHeight = 261;
    ~MyPictureViewController() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Empties the web-picture cache, disk first, then memory, and lets the settings hub go.
    void didReceiveMemoryWarning() override;
    // While the screen is shown.
    bool isCurrentDisplay() const { return isCurrentDisplay_; }

    void loadData(int flag);
    void loadDataFromDB();
    void handleNetData(const Value& reply);
    void clearCache();
    void refresh();
    void startLoading();
    void stopLoading();
    void rightAction();

    void myPictureCellClicted(const std::shared_ptr<MyPictureCell>& cell) override;
    void orientationChanged(const NSNotification& n);
    void withCacheAction();
    void clickOnBtn(const std::shared_ptr<UIButton>& sender);
    void showLandDetailView();
    void disLandPresent();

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
        return kRowHeight;
    }

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override {
        return UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscapeRight;
    }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationPortrait; }

    // One entry per news item: its pictures.
    std::vector<std::vector<std::shared_ptr<MyPicture>>> pictureMutArray;
    // Every picture of every item, item after item.
    std::vector<std::shared_ptr<MyPicture>> flatPictures() const;
    // The position in the flat list of the row's current picture (0 when there is none).
    int flatPosition(const std::shared_ptr<MyPictureCell>& cell) const;

    std::shared_ptr<UITableView> pictureTableView;
    std::shared_ptr<MyPictureCell> currentCell, selectedCell;
    LandscapePicturePager landscape;
    bool landDetailIsShowing = false, needLandStatueBar = false;
    std::shared_ptr<MyNavigationViewController> landNavi;
    const ListPaging& paging() const { return paging_; }

private:
    std::shared_ptr<RequestData> requestDataList_;
    std::shared_ptr<MyMoreViewController> myMoreCtrl_;
    ListPaging paging_;
    long currentRow_ = 0;
    bool isCurrentDisplay_ = false, observing_ = false;
};
