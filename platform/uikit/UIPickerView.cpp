/*
 * Lays out each component as a column of rows centred on its selected row. Row counts come from
 * the data source on reload, and layoutSubviews rebuilds the visible row views, asking the
 * delegate for a view or a title for each row. Selections are clamped to the row counts, and only
 * userSelectRow reports to the delegate.
 */
#include "platform/uikit/UIPickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UILabel.h"

UIPickerView::UIPickerView() {
    backgroundColor_ = UIColor::whiteColor();
    clipsToBounds_ = true;
}

// The height is fixed at 216 whatever frame is passed, here and in setFrame.
void UIPickerView::initWithFrame(CGRect frame) { UIView::initWithFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, 216)); }
void UIPickerView::setFrame(CGRect frame) {
    UIView::setFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, 216));
}

long UIPickerView::numberOfRowsInComponent(long c) const { return c >= 0 && c < long(rows_.size()) ? rows_[c] : 0; }

CGSize UIPickerView::rowSizeForComponent(long c) {
    auto d = delegate();
    // Columns share the width evenly unless the delegate gives one, and the divisor is at least
    // one, so it is never zero. For example, 320 points and 2 components give 160 each, with a row
    // height of 32 by default.
    long n = std::max(1L, numberOfComponents());
    CGFloat w = bounds_.size.width / n, h = 32;
    if (d) {
        if (auto dw = d->pickerView_widthForComponent(me(), c)) w = *dw;
        if (auto dh = d->pickerView_rowHeightForComponent(me(), c)) h = *dh;
    }
    return {w, h};
}

void UIPickerView::reloadAllComponents() {
    if (weak_from_this().expired()) return;
    auto ds = dataSource();
    long n = ds ? std::max(0L, ds->numberOfComponentsInPickerView(me())) : 0;
    rows_.assign(size_t(n), 0);
    // resize keeps the earlier selections of components that remain, and reloadComponent then
    // clamps them.
    selected_.resize(size_t(n), 0);
    for (long c = 0; c < n; ++c) reloadComponent(c);
    setNeedsLayout();
    layoutSubviews();
}

void UIPickerView::reloadComponent(long c) {
    auto ds = dataSource();
    if (!ds || c < 0 || c >= long(rows_.size())) return;
    rows_[c] = std::max(0L, ds->pickerView_numberOfRowsInComponent(me(), c));
    // A selection past the end moves to the last row: 5 rows and selection 7 give 4. No rows give
    // 0, which selectedRowInComponent reports as -1.
    if (selected_[c] >= rows_[c]) selected_[c] = std::max(0L, rows_[c] - 1);
    layoutSubviews();
}

long UIPickerView::selectedRowInComponent(long c) const {
    if (c < 0 || c >= long(rows_.size()) || rows_[c] == 0) return -1;
    return selected_[c];
}

void UIPickerView::selectRow(long row, long c, bool) {
    if (c < 0 || c >= long(rows_.size()) || row < 0 || row >= rows_[c]) return;
    selected_[c] = row;
    layoutSubviews();
}

void UIPickerView::userSelectRow(long row, long c) {
    if (c < 0 || c >= long(rows_.size()) || row < 0 || row >= rows_[c]) return;
    selectRow(row, c, true);
    if (auto d = delegate()) d->pickerView_didSelectRow(me(), row, c);
}

std::shared_ptr<UIView> UIPickerView::viewForRow(long row, long c) const {
    for (auto& s : shown_)
        if (s.row == row && s.component == c) return s.view;
    return nullptr;
}

void UIPickerView::layoutSubviews() {
    if (weak_from_this().expired()) return;
    auto d = delegate();
    for (auto& s : shown_) s.view->removeFromSuperview();
    auto old = std::move(shown_);
    shown_.clear();
    CGFloat x = 0, midY = bounds_.size.height / 2;
    for (long c = 0; c < long(rows_.size()); ++c) {
        CGSize rs = rowSizeForComponent(c);
        // At most seven rows are built, three on either side of the selection: selection 5 of 20
        // rows shows rows 2 to 8, each offered its previous view for reuse.
        for (long r = std::max(0L, selected_[c] - 3); r < std::min(rows_[c], selected_[c] + 4); ++r) {
            std::shared_ptr<UIView> reuse;
            for (auto& o : old) if (o.row == r && o.component == c) reuse = o.view;
            std::shared_ptr<UIView> v = d ? d->pickerView_viewForRow(me(), r, c, reuse) : nullptr;
            if (!v) {
                auto l = std::make_shared<UILabel>();
                l->init();
                l->setTextAlignment(NSTextAlignmentCenter);
                l->setFont(UIFont::boldSystemFontOfSize(20));
                l->setText(d ? d->pickerView_titleForRow(me(), r, c) : std::nullopt);
                if (r != selected_[c]) l->setTextColor(UIColor::grayColor());
                v = l;
            }
            // Rows are stacked from the middle: with height 216 and row height 32, the selected
            // row starts at 92 and the next at 124.
            CGFloat y = midY + (r - selected_[c]) * rs.height - rs.height / 2;
            v->setFrame(CGRectMake(x, y, rs.width, rs.height));
            addSubview(v);
            shown_.push_back({r, c, v});
        }
        x += rs.width;
    }
}
