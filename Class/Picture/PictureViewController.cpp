/*
 * Runs the picture tab as a calendar. It has a band with the month button and 今天, a strip of the
 * shown month's days turned so it runs left to right, and a horizontally paged grid with one page
 * per day that loads that day's pictures. Dragging the strip or the pager moves the other to the
 * same day through scrollViewDidScroll. movingItself_ marks the screen's own moves so those
 * callbacks ignore them, and isScroling_ records which of the two the reader is driving (1 strip,
 * 2 pager, 0 neither). Days after today cannot be settled on, and both views snap back to today.
 * The month is built by reloadDataWithDate, which is reached through goToDay, the 今天 button or the
 * month picker's notification.
 */
#include "Class/Picture/PictureViewController.h"

#include <cmath>
#include <cstdio>

#include "Class/More/MyMoreViewController.h"
#include "Class/Picture/MonthPickerView.h"
#include "Class/Picture/NewPictureCell.h"
#include "Class/Picture/PictureableView.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
const double kPi = 3.14159265358979323846;

// The same grey fills the strip's band and the covers at the strip's ends, so the covers blend
// into the band.
std::shared_ptr<UIColor> kStripBandColour() { return UIColor::colorWithRed(0.93, 0.93, 0.93, 1); }

// Builds the 10-point centred labels used by the strip's day cells and by the header of the month
// before.
std::shared_ptr<UILabel> smallLabel(CGRect frame, std::shared_ptr<UIColor> colour) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setFont(UIFont::systemFontOfSize(10));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(std::move(colour));
    return label;
}
}  // namespace

// Builds the layout in code under the name the base class loads. The hasNib check registers it
// only once. When the owner is not a PictureViewController the views are still built but left
// unwired.
void PictureViewController::registerNib() {
    if (UINib::hasNib("PictureViewController")) return;
    UINib::registerNib("PictureViewController", [](const std::shared_ptr<NSObject>& owner) {
        auto screen = std::dynamic_pointer_cast<PictureViewController>(owner);
        CGRect bounds = screenBounds();
        CGFloat W = bounds.size.width;
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(UIColor::blackColor());
        // The month band under the title bar: the month on the left, 今天 on the right.
        auto band = std::make_shared<UIView>();
        // The band sits at y 44 and is 35 tall, so it ends at 79, where the strip and the pager
        // begin.
        band->initWithFrame(CGRectMake(0, 44, W, 35));
        band->setBackgroundColor(UIColor::colorWithRed(0.16, 0.16, 0.16, 1));
        root->addSubview(band);
        auto month = UIButton::buttonWithType(UIButtonTypeCustom);
        month->setFrame(CGRectMake(6, 47, 80, 29));
        month->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        month->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
        month->setAccessibilityLabel("月份");
        root->addSubview(month);
        auto today = UIButton::buttonWithType(UIButtonTypeCustom);
        today->setFrame(CGRectMake(W - 66, 48, 60, 27));
        today->setTag(kTodayTag);
        today->setTitle("今天", UIControlStateNormal);
        today->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        today->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        today->layer()->setCornerRadius(4);
        today->layer()->setBorderWidth(1);
        today->layer()->setBorderColor(UIColor::colorWithRed(0.6, 0.6, 0.6, 1));
        root->addSubview(today);
        // The weekday and day labels fill the 45 points left of the strip (which starts at x 45)
        // and show the day under the marker.
        auto weekday = std::make_shared<UILabel>();
        weekday->initWithFrame(CGRectMake(0, 80, 45, 16));
        weekday->setFont(UIFont::boldSystemFontOfSize(11));
        weekday->setTextAlignment(NSTextAlignmentCenter);
        weekday->setTextColor(UIColor::colorWithRed(0.8, 0.15, 0.1, 1));
        weekday->setBackgroundColor(UIColor::clearColor());
        root->addSubview(weekday);
        auto day = std::make_shared<UILabel>();
        day->initWithFrame(CGRectMake(0, 95, 45, 18));
        day->setFont(UIFont::boldSystemFontOfSize(15));
        day->setTextAlignment(NSTextAlignmentCenter);
        day->setTextColor(UIColor::colorWithRed(0.8, 0.15, 0.1, 1));
        day->setBackgroundColor(UIColor::clearColor());
        root->addSubview(day);
        if (screen) {
            // Both buttons go to monthAction, which tells them apart by the kTodayTag tag set on
            // 今天.
            month->addTarget(screen, &PictureViewController::monthAction, UIControlEventTouchUpInside);
            today->addTarget(screen, &PictureViewController::monthAction, UIControlEventTouchUpInside);
            screen->monthBtn = month;
            screen->todayBtn = today;
            screen->currentWeekdayLabel = weekday;
            screen->currentDayLabel = day;
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

PictureViewController::~PictureViewController() {
    // The notification observer added in viewDidLoad is removed here, and the grid is left with no
    // delegate pointing at this screen.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (grid_) grid_->setDelegate({});
}

void PictureViewController::init() {
    registerNib();
    NaViewController::init();
}

// A page is one screen wide, so day index t lies at pager x = t * W.
CGFloat PictureViewController::pageWidth() const { return screenBounds().size.width; }

void PictureViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    titleLabel()->setText("图片");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    auto self = this->self<PictureViewController>();
    NSNotificationCenter::defaultCenter().addObserver(self, kMonthPickerViewNotification, &PictureViewController::pickerNotification);

    CGFloat W = screenBounds().size.width, H = screenBounds().size.height;
    // The strip: a table turned a quarter round, its rows running left to right.
    table_ = std::make_shared<UITableView>();
    table_->initWithFrame(CGRectMake(0, 0, W - 95, 35));
    table_->setBackgroundColor(UIColor::clearColor());
    table_->setBackgroundView(nullptr);
    table_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table_->setShowsVerticalScrollIndicator(false);
    table_->layer()->setAnchorPoint(CGPointMake(0, 0));
    // The anchor at (0, 0) and a -90° turn lay the table's rows out left to right. The frame is
    // set again after the turn so the strip lands at (45, 79).
    table_->setTransform(CGAffineTransformMakeRotation(-kPi / 2));
    table_->setFrame(CGRectMake(45, 79, W - 95, 35));
    table_->setDecelerationRate(3.4028235e38);
    table_->setDelaysContentTouches(true);
    table_->setBounces(false);
    table_->setDelegate(weakSelf<UITableViewDelegate>());
    table_->setDataSource(weakSelf<UITableViewDataSource>());
    table_->setAccessibilityLabel("日期条");
    // Index 1 puts the strip above the pager, which is inserted at index 0 further down.
    view()->insertSubview(table_, 1);

    // The strip's marker, framing the day shown: a day put under it starts -kStart points into
    // the strip.
    CGFloat stripLeft = 45, stripRight = 45 + (W - 95);
    stripMarker_ = std::make_shared<UIImageView>();
    // placeStripAtRow sets the offset to row * kRow + kStart. Row r's top then lies at 45 + r *
    // kRow - (r * kRow + kStart) = 45 - kStart, which is exactly this marker's x.
    stripMarker_->initWithFrame(CGRectMake(stripLeft - kStart, 79, kRow, 35));
    stripMarker_->setImage(UIImage::imageNamed("TuPian_Dangqian.png"));
    stripMarker_->setUserInteractionEnabled(false);
    view()->addSubview(stripMarker_);
    // At rest the days lie on a grid of whole days around the marker, which does not meet the
    // strip's ends: the parts of the days cut there are covered with the band's colour, so the
    // strip shows whole days only.
    CGFloat firstWhole = stripMarker_->frame().origin.x - kRow * std::floor((stripMarker_->frame().origin.x - stripLeft) / kRow);
    CGFloat lastWhole = firstWhole + kRow * std::floor((stripRight - firstWhole) / kRow);
    stripWindow_ = CGRectMake(firstWhole, 79, lastWhole - firstWhole, 35);
    for (CGRect cover : {CGRectMake(stripLeft, 79, firstWhole - stripLeft, 35), CGRectMake(lastWhole, 79, stripRight - lastWhole, 35)}) {
        // A cover is skipped when the grid meets that end of the strip exactly.
        if (cover.size.width <= 0) continue;
        auto band = std::make_shared<UIView>();
        band->initWithFrame(cover);
        band->setBackgroundColor(kStripBandColour());
        band->setUserInteractionEnabled(false);
        view()->addSubview(band);
    }

    grid_ = std::make_shared<GVGridView>();
    // The pager starts under the strip at y 79 and stops 44 points above the bottom of the screen.
    grid_->initWithFrame(CGRectMake(0, 79, W, H - 123));
    grid_->setStyle(0);
    grid_->setBackgroundColor(UIColor::blackColor());
    grid_->setMinEdgeInsets(UIEdgeInsetsMake(0, 0, 0, 0));
    grid_->setCenterGrid(true);
    grid_->setEditing(false);
    grid_->setEnableEditOnLongPress(false);
    // The horizontal, paged, left-to-right layout gives one day per screen-wide page.
    grid_->setLayoutStrategy(GVGridViewLayoutStrategyFactory::strategyFromType(GVGridViewLayoutHorizontalPagedLTR));
    grid_->setBouncesZoom(false);
    grid_->setBounces(false);
    grid_->setDirectionalLockEnabled(true);
    grid_->setContentSize(CGSizeMake(W, 40));
    grid_->setTransformDelegate(weakSelf<GVGridViewTransformationDelegate>());
    grid_->setDelegate(weakSelf<UIScrollViewDelegate>());
    grid_->setMainSuperView(view());
    grid_->setAccessibilityLabel("图片日页");
    // Below the bands, so the strip and the day labels stay over its top.
    view()->insertSubview(grid_, 0);
    // The strip's band: the day shown on its left, the strip's marker in its middle.
    auto stripBand = std::make_shared<UIView>();
    stripBand->initWithFrame(CGRectMake(0, 79, W, 35));
    stripBand->setBackgroundColor(kStripBandColour());
    // The band goes right under the strip, so it stays over the pager but below the rotated table.
    view()->insertSubview_belowSubview(stripBand, table_);
    grid_->setDataSource(weakSelf<GVGridViewDataSource>());

    auto settings = UIButton::buttonWithType(UIButtonTypeCustom);
    settings->setFrame(CGRectMake(270, 2, 50, 44));
    settings->setImage(UIImage::imageNamed("岚屿网-登录_设置.png"), UIControlStateNormal);
    settings->setImage(UIImage::imageNamed("岚屿网-登录_设置按下状态.png"), UIControlStateHighlighted);
    settings->setAccessibilityLabel("设置");
    settings->addTarget(self, &PictureViewController::rightAction, UIControlEventTouchUpInside);
    titleBar()->addSubview(settings);
    // The settings button takes the place of the bar's own right button.
    if (righttBt()) righttBt()->setHidden(true);

    // The screen opens on yesterday's page.
    showYesterdayPic();
}

void PictureViewController::viewDidUnload() {
    NaViewController::viewDidUnload();
    // These references are wired by the nib. Each use elsewhere checks them for null, so they can
    // be dropped here.
    monthBtn.reset();
    todayBtn.reset();
    currentWeekdayLabel.reset();
    currentDayLabel.reset();
}

// This acts as if 今天 were pressed. With todayBtn already dropped, the null sender takes the
// month-picker path instead.
void PictureViewController::loadData(int) { monthAction(todayBtn); }

void PictureViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }

// ---- the month

void PictureViewController::reloadDataWithDate(double date) {
    // The shown year and month are what goToDay, isFutureDay and scrollViewDidScroll compare
    // against today; built_ tells goToDay they hold a real month.
    currentMonth_ = DateHelper::month(date);
    shownYear_ = DateHelper::year(date);
    built_ = true;
    // days_ gets one entry per day of the month. Its index is the day number minus one and is
    // shared by strip rows and pager pages.
    int N = DateHelper::numberDaysInMonthOfDate(date);
    if (monthBtn) monthBtn->setTitle(" " + std::to_string(currentMonth_) + "月", UIControlStateNormal);
    days_.clear();
    for (int d = 1; d <= N; ++d) {
        auto day = std::make_shared<CalendarDay>();
        day->dayNum = std::to_string(d);
        day->weekNum = weekNameOfDay(shownYear_, currentMonth_, d);
        // This text is what a pager page passes to requestDataWithDate to load that day.
        day->date = dayText(shownYear_, currentMonth_, d);
        days_.push_back(day);
    }
    if (table_) {
        // Any header from an earlier month is removed first, so headers do not stack up.
        if (auto old = table_->viewWithTag(kHeaderTag)) old->removeFromSuperview();
        // The last four days of the month before, in grey before day 1.
        auto header = std::make_shared<UIView>();
        // In the rotated table, negative y is left of day 1. The header shows there because
        // placeStripAtRow gives the table a kInset top inset.
        header->initWithFrame(CGRectMake(0, -110, 35, 112));
        header->setBackgroundColor(UIColor::clearColor());
        header->setTag(kHeaderTag);
        // Day 0 of the shown month gives P, read as the month before's last day, along with that
        // month's own year and month, so January takes December of the year before. With P = 31
        // the loop shows 28, 29, 30 and 31.
        double previous = DateHelper::dateWithYear(shownYear_, currentMonth_, 0);
        int P = DateHelper::day(previous), py = DateHelper::year(previous), pm = DateHelper::month(previous);
        for (int k = 0; k < 4; ++k) {
            int d = P - 3 + k;
            auto week = smallLabel(CGRectMake(20, -20 + 30 * k, 30, 17), UIColor::grayColor());
            week->setText(weekNameOfDay(py, pm, d));
            auto number = smallLabel(CGRectMake(3, -20 + 30 * k, 30, 17), UIColor::grayColor());
            number->setText(std::to_string(d));
            for (auto& label : {week, number}) {
                label->layer()->setAnchorPoint(CGPointMake(0, 0));
                // A +90° turn undoes the table's -90°, so these labels read upright.
                label->setTransform(CGAffineTransformMakeRotation(kPi / 2));
                header->addSubview(label);
            }
        }
        table_->insertSubview(header, 0);
    }
    // The old value is saved and put back rather than cleared, so a call nested inside another of
    // the screen's own moves leaves the outer one still marked.
    bool moving = movingItself_;
    movingItself_ = true;
    if (table_) table_->reloadData();
    if (grid_) {
        grid_->reloadData();
        grid_->reloadData();
    }
    // When today's day or a picked month is being shown, the caller places the strip itself; only
    // a plain month load goes to day 1.
    if (!showCurrentDay_) placeStripAtRow(0);   // the month's start
    movingItself_ = moving;
}

// row may be fractional. The inset at both ends lets the first and last rows scroll under the
// marker.
void PictureViewController::placeStripAtRow(double row) {
    if (!table_) return;
    bool moving = movingItself_;
    movingItself_ = true;
    table_->setContentInset(UIEdgeInsetsMake(kInset, 0, kInset, 0));
    table_->setContentOffset(CGPointMake(0, row * kRow + kStart));
    movingItself_ = moving;
}

void PictureViewController::setPagerX(CGFloat x) {
    if (!grid_) return;
    bool moving = movingItself_;
    movingItself_ = true;
    // Only x changes; the pager's vertical offset is kept.
    grid_->contentOffset(CGPointMake(x, grid_->contentOffset().y));
    movingItself_ = moving;
}

void PictureViewController::showLabelsOfEntry(long index) {
    // An index outside the month is ignored, which leaves the labels as they were.
    if (index < 0 || index >= long(days_.size())) return;
    if (currentWeekdayLabel) currentWeekdayLabel->setText(days_[std::size_t(index)]->weekNum);
    if (currentDayLabel) currentDayLabel->setText(days_[std::size_t(index)]->dayNum);
}

void PictureViewController::reloadStripAndPager() {
    bool moving = movingItself_;
    movingItself_ = true;
    if (table_) table_->reloadData();
    if (grid_) grid_->reloadData();
    movingItself_ = moving;
}

// t is the zero-based day index. For yesterday the 15th, t = 14 and the pager goes to x = 14 * W,
// which is 4480 on a 320-wide screen.
void PictureViewController::goToDay(int t, double date) {
    CGFloat W = pageWidth();
    // Already there only when the month (year and month) and the page both match.
    bool sameMonth = built_ && shownYear_ == DateHelper::year(date) && currentMonth_ == DateHelper::month(date);
    // Nothing is rebuilt when the same month is already built and its pager already sits on page
    // t.
    if (sameMonth && grid_ && grid_->contentOffset().x == t * W) return;
    reloadDataWithDate(date);
    placeStripAtRow(t);
    setPagerX(t * W);
    showLabelsOfEntry(t);
    reloadStripAndPager();
}

void PictureViewController::showYesterdayPic() {
    showCurrentDay_ = true;
    // This steps back one day (86400 seconds). On the 1st it lands in the month before, so that
    // month opens at its last day.
    double yesterday = Clock::now() - 86400;
    goToDay(DateHelper::day(yesterday) - 1, yesterday);
}

void PictureViewController::monthAction(const std::shared_ptr<UIButton>& sender) {
    // Cleared first, so only 今天 leaves it set.
    showCurrentDay_ = false;
    if (sender && sender->tag() == kTodayTag) {
        showCurrentDay_ = true;
        double now = Clock::now();
        goToDay(DateHelper::day(now) - 1, now);
        return;
    }
    // Before the picker shows, the strip and pager go to day 1, and pickerNotification then reads
    // its labels from there.
    placeStripAtRow(0);
    setPagerX(0);
    MonthPickerView::showMonthPickerViewOnViewController(self<PictureViewController>());
}

void PictureViewController::pickerNotification(const NSNotification& n) {
    // A null userInfo means no month was picked. A picked entry that is not a date falls back to
    // now.
    const Value& chosen = n.userInfo[kMonthPickerViewNotification];
    if (!n.userInfo.isNull()) {
        // Setting this before reloadDataWithDate keeps that call from placing the strip itself, so
        // both views stay at day 1 where monthAction left them.
        showCurrentDay_ = true;
        double date = chosen.asDate().value_or(Clock::now());
        reloadDataWithDate(date);
        // The labels follow the day now under the marker (day 1 of the month picked).
        CGFloat W = pageWidth();
        showLabelsOfEntry(grid_ && W > 0 ? long(std::floor(grid_->contentOffset().x / W)) : 0);
    } else {
        showCurrentDay_ = false;
    }
    // The picker is dismissed whether or not a month was picked.
    MonthPickerView::dismissMonthPickerViewFromView(view());
}

// day is 1-based within the shown month. A later month is future throughout and an earlier one is
// not. In today's month with today the 10th, day 11 is future and day 10 is not.
bool PictureViewController::isFutureDay(int day) const {
    double now = Clock::now();
    int Y = DateHelper::year(now), M = DateHelper::month(now);
    if (shownYear_ != Y || currentMonth_ != M) return shownYear_ > Y || (shownYear_ == Y && currentMonth_ > M);
    return day > DateHelper::day(now);
}

bool PictureViewController::shownMonthIsPast() const {
    double now = Clock::now();
    int Y = DateHelper::year(now), M = DateHelper::month(now);
    return shownYear_ < Y || (shownYear_ == Y && currentMonth_ < M);
}

// ---- the strip

long PictureViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long) {
    // Besides the strip, any other table this screen serves lists the records of its own reply,
    // and has no rows until a reply arrives.
    if (tv == table_) return long(days_.size());
    return groupPictureRecord_ && groupPictureRecord_->result ? long(groupPictureRecord_->result->record.size()) : 0;
}

std::shared_ptr<UITableViewCell> PictureViewController::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                       const NSIndexPath& ip) {
    if (tv != table_) {
        // Another table shows the screen's own reply, one picture-set row each.
        auto cell = std::dynamic_pointer_cast<NewPictureCell>(tv->dequeueReusableCellWithIdentifier("NewPictureCell"));
        if (!cell) {
            NewPictureCell::registerNib();
            auto objects = UINib::loadNibNamed("NewPictureCell", self<PictureViewController>());
            // When the nib yields no NewPictureCell, a plain empty cell is returned.
            cell = objects.empty() ? nullptr : std::dynamic_pointer_cast<NewPictureCell>(objects.front());
            if (!cell) return std::make_shared<UITableViewCell>();
            cell->contentView()->setBackgroundColor(UIColor::blackColor());
        }
        const auto& records = groupPictureRecord_->result->record;
        // A row past the records gets a null record.
        cell->setGroupPictureRecord(ip.row < int(records.size()) ? records[std::size_t(ip.row)] : nullptr);
        cell->reloadNewPictureCell();
        return cell;
    }
    auto cell = tv->dequeueReusableCellWithIdentifier("HoriCellIdentifier");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("HoriCellIdentifier"));
        cell->setBackgroundColor(UIColor::clearColor());
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        // The cell's content is turned back +90° so its text reads upright in the rotated strip,
        // with the weekday above the day number.
        cell->contentView()->setTransform(CGAffineTransformMakeRotation(kPi / 2));
        auto week = smallLabel(CGRectMake(0, 0, 30, 17), UIColor::darkGrayColor());
        week->setTag(kWeekLabelTag);
        week->setText(std::string());
        auto day = smallLabel(CGRectMake(0, 17, 30, 17), UIColor::blackColor());
        day->setTag(kDayLabelTag);
        day->setText(std::string());
        cell->contentView()->addSubview(week);
        cell->contentView()->addSubview(day);
    }
    // Rows outside days_ keep whatever text the reused cell already had.
    if (ip.row >= 0 && ip.row < int(days_.size())) {
        const auto& day = days_[std::size_t(ip.row)];
        // Days after today cannot be reached: they show in grey, as the month before's.
        bool future = isFutureDay(int(ip.row) + 1);
        auto week = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kWeekLabelTag));
        auto number = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kDayLabelTag));
        if (week) {
            week->setText(day->weekNum);
            week->setTextColor(future ? UIColor::lightGrayColor() : UIColor::darkGrayColor());
        }
        if (number) {
            number->setText(day->dayNum);
            number->setTextColor(future ? UIColor::lightGrayColor() : UIColor::blackColor());
        }
    }
    return cell;
}

std::optional<CGFloat> PictureViewController::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                               const NSIndexPath& ip) {
    // Strip rows are kRow wide along the strip. The other table takes each row's height from its
    // record.
    if (tv == table_) return kRow;
    const auto& records = groupPictureRecord_->result->record;
    return ip.row < int(records.size()) ? NewPictureCell::heightOfNewPictureCellWith(*records[std::size_t(ip.row)]) : 0;
}

void PictureViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) {
    NSLog("didSelectRowAtIndexPath %d", ip.row);
}

// ---- the pager

int32_t PictureViewController::numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>&) { return int32_t(days_.size()); }

CGSize PictureViewController::GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>& grid,
                                                                           UIInterfaceOrientation) {
    // Each item fills the grid's bounds, which makes a page one grid-width wide.
    return grid ? grid->bounds().size : CGSizeZero;
}

std::shared_ptr<GVGridViewCell> PictureViewController::GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid,
                                                                                    int32_t index) {
    CGSize size = GVGridView_sizeForItemsInInterfaceOrientation(grid, UIInterfaceOrientationPortrait);
    auto cell = grid->dequeueReusableCellWithIdentifier("PivtureViewCell");
    if (!cell) {
        cell = std::make_shared<GVGridViewCell>();
        cell->initWithFrame(CGRectMake(0, 0, size.width, size.height));
        cell->setReuseIdentifier("PivtureViewCell");
        cell->setBackgroundColor(UIColor::blackColor());
        auto content = std::make_shared<UIView>();
        content->initWithFrame(CGRectMake(0, 0, size.width, size.height));
        content->setBackgroundColor(UIColor::blackColor());
        content->setClipsToBounds(false);
        content->layer()->setShadowColor(UIColor::blackColor());
        cell->setContentView(content);
        auto page = std::make_shared<PictureableView>();
        page->init();
        page->setFrame(CGRectMake(0, 0, size.width, size.height));
        page->setBackgroundColor(UIColor::clearColor());
        page->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
        page->setShowsVerticalScrollIndicator(false);
        page->setTag(kPageTag);
        page->setRowHeight(30);
        page->setDelegate(page->weakSelf<UITableViewDelegate>());
        page->setDataSource(page->weakSelf<UITableViewDataSource>());
        page->setBounces(false);
        page->setDirectionalLockEnabled(true);
        // The day's first row starts below the strip that lies over the pager's top.
        auto gap = std::make_shared<UIView>();
        gap->initWithFrame(CGRectMake(0, 0, size.width, 35));
        gap->setBackgroundColor(UIColor::clearColor());
        page->setTableHeaderView(gap);
        auto loading = std::make_shared<UIImageView>();
        loading->initWithFrame(CGRectMake(0, 0, size.width, size.height));
        loading->setImage(UIImage::imageNamed(UISystemVersionNumber() >= 7 ? "picture_loading5.png" : "picture_loading4.png"));
        loading->setContentMode(UIViewContentModeCenter);
        page->setBackgroundView(loading);
        cell->contentView()->addSubview(page);
    }
    // The page is found by its tag, for new and reused cells alike. Each time a cell is handed out
    // its page is pointed at that index's day.
    auto page = std::dynamic_pointer_cast<PictureableView>(cell->contentView()->viewWithTag(kPageTag));
    if (page && index >= 0 && index < int32_t(days_.size())) {
        // The request for the day's date text (empty when it has none) starts at once. The stored
        // copy is loaded 0.1 s later through a weak reference to the page.
        RunLoop::main().performAfterDelay(0.1, page->weakSelf<PictureableView>(), [](PictureableView& p) { p.loadDataFromDB(); });
        page->requestDataWithDate(days_[std::size_t(index)]->date.value_or(""));
    }
    return cell;
}

CGSize PictureViewController::GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(const std::shared_ptr<GVGridView>& grid,
                                                                                             const std::shared_ptr<GVGridViewCell>&,
                                                                                             int32_t, UIInterfaceOrientation) {
    return grid ? grid->bounds().size : CGSizeZero;
}

std::shared_ptr<UIView> PictureViewController::GVGridView_fullSizeViewForCell_atIndex(const std::shared_ptr<GVGridView>& grid,
                                                                                     const std::shared_ptr<GVGridViewCell>&, int32_t index) {
    // The full-size view is as big as the grid and shows the cell's index as text.
    CGSize size = grid ? grid->bounds().size : CGSizeZero;
    auto full = std::make_shared<UIView>();
    full->initWithFrame(CGRectMake(0, 0, size.width, size.height));
    full->setBackgroundColor(UIColor::yellowColor());
    full->setClipsToBounds(false);
    full->layer()->setCornerRadius(8);
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(full->bounds());
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::boldSystemFontOfSize(15));
    label->setText("Fullscreen View for cell at index " + std::to_string(index));
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    full->addSubview(label);
    return full;
}

namespace {
// Animates the content view's colour and shadow, and lets touches through while the animation
// runs.
void tint(const std::shared_ptr<GVGridViewCell>& cell, std::shared_ptr<UIColor> colour, float shadow, double duration) {
    if (!cell || !cell->contentView()) return;
    auto content = cell->contentView();
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionAllowUserInteraction,
                                [content, colour, shadow] {
                                    content->setBackgroundColor(colour);
                                    content->layer()->setShadowOpacity(shadow);
                                },
                                nullptr);
}
}  // namespace

void PictureViewController::GVGridView_didStartTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) {
    // Starting a transform tints the cell blue with a shadow; ending it returns the cell to black
    // with no shadow. Moving the cell does the same in orange, over 0.3 s.
    tint(cell, UIColor::blueColor(), 0.7f, 0.5);
}
void PictureViewController::GVGridView_didEndTransformingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) {
    tint(cell, UIColor::blackColor(), 0, 0.5);
}
void PictureViewController::GVGridView_didStartMovingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) {
    tint(cell, UIColor::orangeColor(), 0.7f, 0.3);
}
void PictureViewController::GVGridView_didEndMovingCell(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>& cell) {
    tint(cell, UIColor::blackColor(), 0, 0.3);
}

// ---- the coupling of strip and pager

void PictureViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    // The screen's own moves are ignored here; only the reader's drags get past this check.
    if (movingItself_ || !sv || !grid_ || !table_) return;
    CGFloat W = pageWidth();
    double now = Clock::now();
    int T = DateHelper::day(now);
    bool pastMonth = shownMonthIsPast();
    if (sv == table_) {
        // While the pager is driving, the strip's animated follow-up must not drive the pager
        // back.
        if (isScroling_ == 2) return;
        isScroling_ = 1;
        // The strip's offset plus its inset, divided into whole rows, gives the row r being looked
        // at.
        int r = int(std::floor((table_->contentOffset().y + kInset) / kRow));
        // A later month than today's counts as today's month: it snaps back to today.
        bool sameMonthAsToday = shownYear_ == DateHelper::year(now) && currentMonth_ == DateHelper::month(now);
        // Free browsing is allowed in a past month, or in today's month before today. The labels
        // are copied from the visible strip cell, and the pager follows only when that cell has a
        // weekday.
        if (pastMonth || (sameMonthAsToday && r < T - 1)) {
            showCurrentDay_ = false;
            auto cell = table_->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0));
            auto week = cell ? std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kWeekLabelTag)) : nullptr;
            auto day = cell ? std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kDayLabelTag)) : nullptr;
            if (week && week->text() && !week->text()->empty()) {
                if (currentWeekdayLabel) currentWeekdayLabel->setText(week->text());
                if (currentDayLabel && day) currentDayLabel->setText(day->text());
                setPagerX(r * W);
            }
            return;
        }
        // Anything else, today or later, snaps back to today. A later month is rebuilt as today's
        // month.
        showCurrentDay_ = true;
        // The pager is already on today's page, so nothing moves.
        if (sameMonthAsToday && grid_->contentOffset().x == (T - 1) * W) return;
        bool moving = movingItself_;
        movingItself_ = true;
        reloadDataWithDate(now);
        placeStripAtRow(T - 1);
        setPagerX((T - 1) * W);
        showLabelsOfEntry(T - 1);
        reloadStripAndPager();
        movingItself_ = moving;
        return;
    }
    if (sv != grid_) return;
    long p;
    // The strip is driving, so only the labels follow the pager's page.
    if (isScroling_ == 1) {
        p = long(std::floor(grid_->contentOffset().x / W));
    } else {
        isScroling_ = 2;
        long q = long(std::floor(grid_->contentOffset().x / W));
        bool sameMonthAsToday = shownYear_ == DateHelper::year(now) && currentMonth_ == DateHelper::month(now);
        // With today the 10th and W = 320, a pager at x 3300 gives q = 10 (day 11). That is not
        // past, so p = 9: the strip animates to row 9 and the labels show day 10. The pager is
        // pulled back when it stops.
        bool past = pastMonth || (sameMonthAsToday && q < T - 1);
        showCurrentDay_ = !past;
        p = past ? q : T - 1;
        bool moving = movingItself_;
        movingItself_ = true;
        UIView::beginAnimations("CommenShareViewAppear2");
        UIView::setAnimationDuration(1.25);
        UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
        table_->setContentOffset(CGPointMake(0, p * kRow + kStart));
        UIView::commitAnimations();
        movingItself_ = moving;
    }
    showLabelsOfEntry(p);
}

void PictureViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    // A drag that ends without deceleration is also the end of the scroll, so it is settled the
    // same way.
    if (!decelerate) scrollViewDidEndDecelerating(sv);
}

void PictureViewController::scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>&) {
    if (!grid_ || !table_) return;
    CGFloat W = pageWidth();
    int T = DateHelper::day(Clock::now());
    bool moving = movingItself_;
    movingItself_ = true;
    // While today is being shown, a pager that stopped past today's page (T - 1) * W animates back
    // to it. T is today's day number whichever month is shown.
    if (showCurrentDay_ && grid_->contentOffset().x > (T - 1) * W) {
        auto grid = grid_;
        UIView::beginAnimations("TableInPosition");
        UIView::setAnimationDuration(1.25);
        UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
        grid->contentOffset(CGPointMake((T - 1) * W, grid->contentOffset().y));
        UIView::commitAnimations();
    }
    // After the reader drags the strip, it settles on the row of the pager's whole page, so a
    // half-way position ends on a whole day.
    if (isScroling_ == 1) {
        UIView::beginAnimations("TableInPosition");
        UIView::setAnimationDuration(1.25);
        UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
        table_->setContentOffset(CGPointMake(0, std::floor(grid_->contentOffset().x / W) * kRow + kStart));
        UIView::commitAnimations();
    }
    movingItself_ = moving;
    // Reset here, so the next drag on either view can claim the lead.
    isScroling_ = 0;
}

// ---- a reply of the screen's own

void PictureViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    // The reply is handled 0.1 s later on the main loop, and only while the screen still exists.
    RunLoop::main().performAfterDelay(0.1, weakSelf<PictureViewController>(), [reply](PictureViewController& s) { s.handleNetData(reply); });
}

void PictureViewController::handleNetData(const Value& reply) {
    groupPictureRecord_ = GroupPictureNSObject::modelObjectWithDictionary(reply);
    // Only the pager is reloaded; any table listing the records reads groupPictureRecord_ on its
    // next reload.
    if (grid_) grid_->reloadData();
}
