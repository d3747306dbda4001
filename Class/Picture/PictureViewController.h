#pragma once
// The pictures tab: one month at a time, with a day strip and a pager of day pages that follow
// each other, the weekday and day of the day shown, a month button opening the month picker, a
// today button and the settings button. Days after today cannot be reached: both snap back to
// today. The screen opens on yesterday's page.
#include <memory>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Picture/DateHelper.h"
#include "Class/Picture/GroupPictureRecords.h"
#include "Class/Request/RequestData.h"
#include "GVGridView/GVGridView.h"
#include "platform/uikit/UITableView.h"

class PictureViewController : public NaViewController, public ScreenSingleton<PictureViewController>, public ShowContentClient,
                              public UITableViewDataSource, public UITableViewDelegate, public GVGridViewDataSource,
                              public GVGridViewTransformationDelegate, public GVGridViewSortingDelegate, public RequestDelegates {
public:
    static constexpr long kPageTag = 3443534, kHeaderTag = 2434323, kWeekLabelTag = 234, kDayLabelTag = 235, kTodayTag = 1;
    static constexpr CGFloat kRow = 30, kInset = 112.5, kStart = -102.5;
    static void registerNib();
    ~PictureViewController() override;
    void init() override;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void loadData(int flag) override;
    void rightAction() override;
    void monthAction(const std::shared_ptr<UIButton>& sender);
    void pickerNotification(const NSNotification& n);
    void reloadDataWithDate(double date);
    void showYesterdayPic();

    // The strip.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    // The pager.
    int32_t numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>& grid) override;
    CGSize GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>& grid, UIInterfaceOrientation) override;
    std::shared_ptr<GVGridViewCell> GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t index) override;
    CGSize GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(const std::shared_ptr<GVGridView>& grid,
                                                                          const std::shared_ptr<GVGridViewCell>&, int32_t,
                                                                          UIInterfaceOrientation) override;
    std::shared_ptr<UIView> GVGridView_fullSizeViewForCell_atIndex(const std::shared_ptr<GVGridView>& grid,
                                                                  const std::shared_ptr<GVGridViewCell>&, int32_t index) override;
    void GVGridView_didStartTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) override;
    void GVGridView_didEndTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) override;
    void GVGridView_didStartMovingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) override;
    void GVGridView_didEndMovingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) override;
    std::optional<bool> GVGridView_shouldAllowShakingBehaviorWhenMovingCell_atIndex(const std::shared_ptr<GVGridView>&,
                                                                                    const std::shared_ptr<GVGridViewCell>&, int32_t) override {
        return true;
    }
    void GVGridView_moveItemAtIndex_toIndex(const std::shared_ptr<GVGridView>&, int32_t, int32_t) override {}
    void GVGridView_exchangeItemAtIndex_withItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t, int32_t) override {}
    // Both scroll views.
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;
    void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>& sv) override;
    // A reply handed to the screen itself (nothing in the application sends one).
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value&, const std::shared_ptr<RequestData>&) override {}
    void handleNetData(const Value& reply);

    std::shared_ptr<UIButton> monthBtn, todayBtn;
    std::shared_ptr<UILabel> currentWeekdayLabel, currentDayLabel;
    std::shared_ptr<UITableView> table() const { return table_; }
    std::shared_ptr<GVGridView> gvGridView2() const { return grid_; }
    const std::vector<std::shared_ptr<CalendarDay>>& calendarSourceMutArr() const { return days_; }
    int currentMonth() const { return currentMonth_; }
    int shownYear() const { return shownYear_; }
    int isScroling() const { return isScroling_; }
    bool showCurrentDay() const { return showCurrentDay_; }
    std::shared_ptr<GroupPictureNSObject> groupPictureRecord() const { return groupPictureRecord_; }
    // The marker over the day shown, and the part of the strip left uncovered (whole days only),
    // both in the screen's view.
    std::shared_ptr<UIImageView> stripMarker() const { return stripMarker_; }
    CGRect stripWindow() const { return stripWindow_; }
    // Whether day `day` of the shown month lies after today.
    bool isFutureDay(int day) const;

private:
    // Puts page t of the month of `date` on screen, strip and pager together.
    void goToDay(int t, double date);
    void placeStripAtRow(double row);
    void setPagerX(CGFloat x);
    void showLabelsOfEntry(long index);
    void reloadStripAndPager();
    // Whether the shown month lies before today's month.
    bool shownMonthIsPast() const;
    CGFloat pageWidth() const;

    std::shared_ptr<UITableView> table_;
    std::shared_ptr<GVGridView> grid_;
    std::vector<std::shared_ptr<CalendarDay>> days_;
    int currentMonth_ = 0, shownYear_ = 0;
    bool built_ = false;
    int isScroling_ = 0;
    bool showCurrentDay_ = false;
    // Set while the screen moves the strip or the pager itself: the scroll callbacks this causes
    // at once are the screen's own doing and change nothing.
    bool movingItself_ = false;
    std::shared_ptr<GroupPictureNSObject> groupPictureRecord_;
    std::shared_ptr<UIImageView> stripMarker_;
    CGRect stripWindow_ = CGRectZero;
};
