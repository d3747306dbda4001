#pragma once
// The news home: the local (or, in the hot-channel subclass, the hot) news list of the portal,
// headed by a three-picture carousel with its caption and dots, with pull-to-refresh, paging
// and an offline copy of both lists in "TS.db". Above the list: the district button, the two
// channel buttons, the weather strip and the settings button.
#include <memory>
#include <string>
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

class PCPageControl;
class RequestData;

inline const std::string kNewsFinish = "kNewsFinish";

class HotThemeViewController : public NaViewController,
                               public ScreenSingleton<HotThemeViewController>,
                               public ShowContentClient,
                               public RequestDelegates,
                               public UITableViewDataSource,
                               public UITableViewDelegate,
                               public RefreshViewDelegate,
                               public UIAlertViewDelegate {
public:
    static constexpr long kLocalButtonTag = 3233;
    static constexpr long kHotButtonTag = 3234;
    static constexpr long kCarouselPictureTag = 100;   // 100-102
    static constexpr long kCarouselButtonTag = 200;    // 200-202
    static constexpr int kCarouselSize = 3;

    ~HotThemeViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void rightAction() override;
    // The district button: opens the district choice screen through the host.
    void selectDistriction();

    // Builds the carousel, the footer spinner and the pull-to-refresh header.
    void loadData();
    // A reload (start, pull to refresh, return to the foreground, new districts): asks page 1,
    // which replaces the list; paging goes on from page 2. Offline it reads the stored rows.
    void loadData(int flag) override;
    // The stored rows of this list and its carousel, added to those shown.
    void loadDataFromDB();
    // Asks the carousel of the current page.
    void netRequestCarouselImage();

    // Reply handling (run 0.1 s after a reply arrives).
    void handleNetData(const Value& reply);
    void handleNetDataPic(const Value& reply);
    // The "isseen" flag of the stored row of an item of a list style; false without one.
    static bool isSeenBynewStyle(const std::string& style, const std::string& newsID);

    void refresh();
    void stopLoading();
    void stopLoadingImage();
    // "kClearCache": forgets the list and shows the carousel's placeholders.
    void clearCache();

    // Carousel and channel actions.
    void buttonAction(const std::shared_ptr<UIButton>& sender);
    void pageTurn(const std::shared_ptr<UIControl>& sender);
    void topSexButtonAction(const std::shared_ptr<UIButton>& sender);

    // RequestDelegates
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    // RefreshViewDelegate
    void refreshViewDidCallBack() override;
    // UITableViewDataSource / UITableViewDelegate
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& indexPath) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                             const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& indexPath) override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;

    // Portrait only.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    // The page the load under way asks for (1 at start) and the page the next pull-up asks for.
    int page() const { return page_; }
    void setPage(int page) { page_ = page; }
    int shanglaPage() const { return shanglaPage_; }
    bool isRefresh() const { return isRefresh_; }
    // 0: the local list ("shanghai", style "shanghai"); 1: the hot list ("shouye", style "home").
    int currentBtnTag() const { return currentBtnTag_; }
    void setCurrentBtnTag(int tag) { currentBtnTag_ = tag; }
    const std::vector<std::string>& newsNameArr() const { return newsNameArr_; }
    const std::string& newsNameString() const { return newsNameString_; }

    const std::vector<std::shared_ptr<NewsBean>>& newsArr() const { return newsArr_; }
    const std::vector<std::shared_ptr<NewsBean>>& myMuArrCarouselImage() const { return myMuArrCarouselImage_; }
    std::shared_ptr<UIButton> districtButton() const { return districtButton_; }
    std::shared_ptr<UIScrollView> myscrollView() const { return myscrollView_; }
    std::shared_ptr<UITableView> dataTableView() const { return dataTableView_; }
    // The carousel's caption (the title bar's label is titleLabel()).
    std::shared_ptr<UILabel> carouselTitleLabel() const { return carouselTitleLabel_; }
    std::shared_ptr<PCPageControl> pageControl() const { return pageControl_; }
    std::shared_ptr<RefreshView> refreshView() const { return refreshView_; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return indicator_; }
    std::shared_ptr<RequestData> requestDataList() const { return requestDataList_; }
    std::shared_ptr<RequestData> requestDataPic() const { return requestDataPic_; }

private:
    // The list request of the current page.
    void netRequestList();
    // The request parameters of the current page.
    Value requestParameters(bool carousel) const;
    // Sends the requests of the current page, or reads the stored rows when offline.
    void loadPage();
    // Ends a load whose reply had no record list: the rows stay as they are.
    void stopLoadingWithoutRecords();
    // One request of the load under way (its page or its carousel) has been answered.
    void requestAnswered();
    // When no request of the load is left unanswered, no load is under way any more; a reload
    // asked for meanwhile goes now.
    void loadEnded();

    std::shared_ptr<UIButton> districtButton_;
    std::shared_ptr<UIScrollView> myscrollView_;
    std::shared_ptr<UITableView> dataTableView_;
    std::shared_ptr<UILabel> carouselTitleLabel_;
    std::shared_ptr<PCPageControl> pageControl_;
    std::shared_ptr<RefreshView> refreshView_;
    std::shared_ptr<UIActivityIndicatorView> indicator_;
    std::vector<std::shared_ptr<NewsBean>> newsArr_, myMuArrCarouselImage_;
    std::vector<std::string> newsNameArr_;
    std::string newsNameString_ = "shanghai";
    std::shared_ptr<RequestData> requestDataList_, requestDataPic_;
    int page_ = 1;
    int shanglaPage_ = 1;
    bool isRefresh_ = false;
    int requestsUnanswered_ = 0;   // of the load under way: its page and its carousel
    NextPageTrigger nextPage_;
    bool reloadWanted_ = false;
    int currentBtnTag_ = 0;
};
