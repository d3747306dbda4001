/*
 * Feeds a two-wheel picker from its own settings: row counts, widths and labels come from the
 * month names, the year limits and the wheel order. setDate turns the stored first-of-month date
 * into selected rows, and pickerView_didSelectRow turns the selected rows back into a date. Each
 * setter that changes rows reloads the wheels, and all but setWrapMonths then call setDate to
 * reselect the stored month. The month picker's own delegate is told only on user selection,
 * before and after date_ changes.
 */
#include "Class/Components/YMMonthPicker/YMMonthPicker.h"

#include <algorithm>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UILabel.h"

namespace {
// setDate selects a row in the middle copy, month-1 + 12*170, so the wheel can turn far either
// way. March gives row 2042, and 2042 % 12 + 1 reads back 3.
constexpr long kWrapRepeats = 340;
constexpr long kLastYear = 99999;
}  // namespace

void YMMonthPicker::initWithDate(double date) {
    // Calling the base class's initWithFrame by name does not reach this class's override, so the
    // wheels are prepared only once here.
    UIPickerView::initWithFrame(CGRectZero);
    prepare();
    setDate(date);
    setShowsSelectionIndicator(true);
}

void YMMonthPicker::init() { initWithDate(NSDateNow()); }

void YMMonthPicker::initWithFrame(CGRect frame) {
    UIPickerView::initWithFrame(frame);
    prepare();
    if (!hasDate_) setDate(NSDateNow());
}

void YMMonthPicker::prepare() {
    enableColourRow_ = true;
    wrapMonths_ = true;
    UIPickerView::setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(self<YMMonthPicker>()));
    UIPickerView::setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(self<YMMonthPicker>()));
}

void YMMonthPicker::setDataSource(std::weak_ptr<UIPickerViewDataSource> d) {
    auto given = d.lock();
    // Anything other than this picker, including an expired or empty pointer, is ignored without a
    // log.
    if (given && dynamic_cast<YMMonthPicker*>(given.get()) == this) UIPickerView::setDataSource(d);
}
void YMMonthPicker::setDelegate(std::weak_ptr<UIPickerViewDelegate> d) {
    auto given = d.lock();
    if (given && dynamic_cast<YMMonthPicker*>(given.get()) == this) UIPickerView::setDelegate(d);
}

std::vector<std::string> YMMonthPicker::monthStrings() const {
    NSDateFormatter f;
    f.setDateFormat("MMMM");
    NSCalendar calendar = NSCalendar::currentCalendar();
    std::vector<std::string> out;
    for (int m = 1; m <= 12; ++m) out.push_back(f.stringFromDate(calendar.dateWithYear(2000, m, 15)));
    return out;
}

// Row 0 is the minimum year, or year 1 without one: with a minimum of 2000, row 5 is 2005.
long YMMonthPicker::yearFromRow(long row) const { return row + (minimumYear_ ? *minimumYear_ : 1); }
long YMMonthPicker::rowFromYear(long year) const { return year - (minimumYear_ ? *minimumYear_ : 1); }

long YMMonthPicker::pickerView_numberOfRowsInComponent(const std::shared_ptr<UIPickerView>&, long component) {
    long months = long(monthStrings().size());
    if (component == monthComponent()) return wrapMonths_ ? months * kWrapRepeats : months;
    // Never fewer than one row, whatever the limits say.
    return std::max(1L, rowFromYear(maximumYear_ ? *maximumYear_ : kLastYear) + 1);
}

std::optional<CGFloat> YMMonthPicker::pickerView_widthForComponent(const std::shared_ptr<UIPickerView>&, long component) {
    return component == monthComponent() ? 150 : 76;
}

std::shared_ptr<UIView> YMMonthPicker::pickerView_viewForRow(const std::shared_ptr<UIPickerView>&, long row, long component,
                                                             const std::shared_ptr<UIView>&) {
    // A new label is made for every row; the view offered for reuse is ignored.
    auto label = std::make_shared<UILabel>();
    std::string pattern;
    if (component == monthComponent()) {
        auto names = monthStrings();
        // A month wheel on the left is right-aligned, leaving 9 points toward the year wheel; on
        // the right it is left-aligned, 9 points in.
        if (component == 0) {
            label->initWithFrame({0, 0, 150 - 9, 45});
            label->setTextAlignment(NSTextAlignmentRight);
        } else {
            label->initWithFrame({9, 0, 150 - 18, 45});
            label->setTextAlignment(NSTextAlignmentLeft);
        }
        label->setText(names[size_t(row % long(names.size()))]);
        pattern = "MMMM";
    } else {
        label->initWithFrame({0, 0, 76, 45});
        label->setText(std::to_string(yearFromRow(row)));
        label->setTextAlignment(NSTextAlignmentCenter);
        pattern = "y";
    }
    // The current date, formatted with the wheel's pattern, is compared with the label's text. So
    // the current month's name is coloured on every repeat of the wheel, whatever year is chosen.
    if (enableColourRow_ && NSDateFormatter::format(NSDateNow(), pattern) == label->text())
        label->setTextColor(UIColor::colorWithRed(0, 0.35, 0.91, 1));
    label->setFont(UIFont::boldSystemFontOfSize(24));
    label->setBackgroundColor(UIColor::clearColor());
    label->setShadowColor(UIColor::whiteColor());
    label->setShadowOffset({0, 0.1});
    return label;
}

void YMMonthPicker::setDate(double date) {
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents c = calendar.components(date);
    int year = c.year, month = c.month;
    // Only the year is clamped into the limits: a 1995 date with a minimum of 2000 shows the same
    // month of 2000.
    if (minimumYear_ && year < *minimumYear_) year = *minimumYear_;
    else if (maximumYear_ && year > *maximumYear_) year = *maximumYear_;
    long months = long(monthStrings().size());
    selectRow(wrapMonths_ ? month - 1 + months * (kWrapRepeats / 2) : month - 1, monthComponent(), false);
    selectRow(rowFromYear(year), yearComponent(), false);
    // Day and time are dropped, so the stored value is the first of the month, after any clamping
    // of the year.
    date_ = calendar.dateWithYear(year, month, 1);
    hasDate_ = true;
}

void YMMonthPicker::pickerView_didSelectRow(const std::shared_ptr<UIPickerView>&, long, long) {
    long months = long(monthStrings().size());
    // Both wheels are read whichever one moved, since either wheel changes the date.
    long month = selectedRowInComponent(monthComponent()) % months + 1;
    long year = yearFromRow(selectedRowInComponent(yearComponent()));
    auto me = self<YMMonthPicker>();
    if (auto d = monthPickerDelegate()) d->monthPickerWillChangeDate(me);
    date_ = NSCalendar::currentCalendar().dateWithYear(int(year), int(month), 1);
    if (auto d = monthPickerDelegate()) d->monthPickerDidChangeDate(me);
}

void YMMonthPicker::setYearFirst(bool y) {
    yearFirst_ = y;
    // The components swap places, so the rows are reloaded before setDate reselects the stored
    // month in its new positions.
    reloadAllComponents();
    setNeedsLayout();
    setDate(date_);
}

void YMMonthPicker::setMinimumYear(std::optional<int> year) {
    // A minimum above the maximum is logged and refused; nothing changes.
    if (year && maximumYear_ && *year > *maximumYear_) {
        NSLog("YMMonthPicker: minimum year %d lies above the maximum %d; keeping %@", *year, *maximumYear_,
              minimumYear_ ? std::to_string(*minimumYear_) : std::string("none"));
        return;
    }
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents c = calendar.components(date_);
    int y = c.year;
    // The stored year is lifted to the new minimum before reloading, because the row count and the
    // row-to-year mapping change with the minimum.
    if (year && y < *year) y = *year;
    minimumYear_ = year;
    reloadAllComponents();
    setDate(calendar.dateWithYear(y, c.month, 1));
}

void YMMonthPicker::setMaximumYear(std::optional<int> year) {
    if (year && minimumYear_ && *year < *minimumYear_) {
        NSLog("YMMonthPicker: maximum year %d lies below the minimum %d; keeping %@", *year, *minimumYear_,
              maximumYear_ ? std::to_string(*maximumYear_) : std::string("none"));
        return;
    }
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents c = calendar.components(date_);
    int y = c.year;
    if (year && y > *year) y = *year;
    maximumYear_ = year;
    reloadAllComponents();
    setDate(calendar.dateWithYear(y, c.month, 1));
}

void YMMonthPicker::setWrapMonths(bool w) {
    wrapMonths_ = w;
    reloadAllComponents();
}
