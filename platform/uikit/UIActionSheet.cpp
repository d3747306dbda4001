/*
 * Builds a view covering a host window: a dimming layer plus a bottom panel holding an optional
 * title label and one button row per title. initWithTitle fixes the button order and indexes, and
 * showInView builds the rows, lays them out and records the sheet in two process-wide lists. Those
 * lists hold shared_ptrs, so a recorded sheet stays alive. Row taps go through clickButtonAtIndex
 * and then dismissWithClickedButtonIndex, which takes the sheet off the visible list but leaves it
 * in the shown list.
 */
#include "platform/uikit/UIActionSheet.h"

#include <algorithm>

#include "platform/uikit/UIApplication.h"

namespace {
// Sheets shown and not yet dismissed, oldest first; the last is what topSheet returns. It is
// allocated with new and never destroyed, so it lives until the process ends.
std::vector<std::shared_ptr<UIActionSheet>>& visibleSheetList() {
    static std::vector<std::shared_ptr<UIActionSheet>>& v = *new std::vector<std::shared_ptr<UIActionSheet>>;
    return v;
}
// Every sheet shown, in order; dismissal leaves entries here and only clearRecordedSheets empties
// it.
std::vector<std::shared_ptr<UIActionSheet>>& shownSheetList() {
    static std::vector<std::shared_ptr<UIActionSheet>>& v = *new std::vector<std::shared_ptr<UIActionSheet>>;
    return v;
}
}  // namespace

// Example: destructive "Delete", others "A" and "B", cancel "Cancel" gives indexes 0, 1, 2, 3,
// with destructiveIndex_ 0 and cancelIndex_ 3.
void UIActionSheet::initWithTitle(std::optional<std::string> title, std::weak_ptr<UIActionSheetDelegate> delegate,
                                  std::optional<std::string> cancelButtonTitle,
                                  std::optional<std::string> destructiveButtonTitle,
                                  std::vector<std::string> otherButtonTitles) {
    initWithFrame(CGRectZero);
    title_ = std::move(title);
    delegate_ = std::move(delegate);
    // Reset so a repeated init starts from no buttons and no special indexes.
    buttons_.clear();
    cancelIndex_ = destructiveIndex_ = -1;
    if (destructiveButtonTitle) destructiveIndex_ = addButtonWithTitle(*destructiveButtonTitle);
    for (auto& t : otherButtonTitles) addButtonWithTitle(t);
    if (cancelButtonTitle) cancelIndex_ = addButtonWithTitle(*cancelButtonTitle);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

// Returns the new button's index; buttons added after init come after the cancel button, so cancel
// is not always last.
long UIActionSheet::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return long(buttons_.size()) - 1;
}

std::optional<std::string> UIActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= long(buttons_.size())) return std::nullopt;
    return buttons_[index];
}

// Example: Delete, A, Cancel gives 1; a sheet with only a cancel button gives -1.
long UIActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < long(buttons_.size()); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

// rows_ is filled only by buildRows during showInView, so this returns null before the first show.
std::shared_ptr<UIButton> UIActionSheet::buttonViewAtIndex(long index) const {
    return index >= 0 && index < long(rows_.size()) ? rows_[index] : nullptr;
}

// Rebuilds every row from buttons_ on each call, removing the old rows first; the dim layer and
// panel are made on the first call and reused.
void UIActionSheet::buildRows() {
    for (auto& r : rows_) r->removeFromSuperview();
    rows_.clear();
    if (!dim_) {
        dim_ = std::make_shared<UIView>();
        dim_->init();
        dim_->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
        addSubview(dim_);
        panel_ = std::make_shared<UIView>();
        panel_->init();
        addSubview(panel_);
    }
    bool dark = style_ == UIActionSheetStyleBlackTranslucent || style_ == UIActionSheetStyleBlackOpaque;
    // Black styles use a near-black panel (white 0.1), all others a mid gray (0.35); only the
    // translucent style lowers alpha, to 0.85.
    panel_->setBackgroundColor(UIColor::colorWithWhite(dark ? 0.1 : 0.35, style_ == UIActionSheetStyleBlackTranslucent ? 0.85 : 1));
    if (title_) {
        if (!titleLabel_) {
            titleLabel_ = std::make_shared<UILabel>();
            titleLabel_->init();
            titleLabel_->setBackgroundColor(UIColor::clearColor());
            titleLabel_->setTextColor(UIColor::whiteColor());
            titleLabel_->setFont(UIFont::systemFontOfSize(13));
            titleLabel_->setTextAlignment(NSTextAlignmentCenter);
            panel_->addSubview(titleLabel_);
        }
        titleLabel_->setText(title_);
    } else if (titleLabel_) {
        titleLabel_->removeFromSuperview();
        titleLabel_.reset();
    }
    // Captured weakly so a row's action does not hold the sheet; a tap after the sheet is gone
    // does nothing.
    std::weak_ptr<UIActionSheet> weakSelf = self<UIActionSheet>();
    for (long i = 0; i < long(buttons_.size()); ++i) {
        auto b = UIButton::buttonWithType(UIButtonTypeCustom);
        b->setTitle(buttons_[i], UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        bool cancel = i == cancelIndex_, destructive = i == destructiveIndex_;
        b->setBackgroundColor(destructive ? UIColor::colorWithRed(0.8, 0.1, 0.1, 1)
                                          : UIColor::colorWithWhite(cancel ? 0.2 : 0.93, 1));
        b->setTitleColor(destructive || cancel ? UIColor::whiteColor() : UIColor::blackColor(), UIControlStateNormal);
        b->layer()->setCornerRadius(6);
        b->addTarget([weakSelf, i](const std::shared_ptr<UIControl>&) {
            if (auto s = weakSelf.lock()) s->clickButtonAtIndex(i);
        }, UIControlEventTouchUpInside);
        panel_->addSubview(b);
        rows_.push_back(b);
    }
}

void UIActionSheet::layoutSubviews() {
    CGFloat w = bounds_.size.width, h = bounds_.size.height;
    // Nothing to place until buildRows has created the dim layer and panel.
    if (!dim_) return;
    dim_->setFrame(bounds_);
    // Example: title plus rows Other (0) and Cancel (1): the title sits at 16 and y becomes 44;
    // row 0 sits at 44 and y becomes 96; the cancel gap moves row 1 to 104 and y becomes 156; ph =
    // 156 - 8 + 16 = 164.
    CGFloat y = kPadding;
    if (titleLabel_) {
        titleLabel_->setFrame(CGRectMake(kPadding, y, w - 2 * kPadding, 20));
        y += 20 + kRowGap;
    }
    for (long i = 0; i < long(rows_.size()); ++i) {
        if (i == cancelIndex_ && i > 0) y += kRowGap;   // the cancel row stands apart
        rows_[i]->setFrame(CGRectMake(kPadding + 4, y, w - 2 * (kPadding + 4), kRowHeight));
        y += kRowHeight + kRowGap;
    }
    CGFloat ph = y - kRowGap + kPadding;
    panel_->setFrame(CGRectMake(0, h - ph, w, ph));
}

// Host order: the view's window, then the view itself, then the last visible window. With no host,
// the sheet is not added to any view but is still recorded as visible.
void UIActionSheet::showInView(const std::shared_ptr<UIView>& view) {
    if (visible_) return;
    std::shared_ptr<UIView> host = view ? std::static_pointer_cast<UIView>(view->window()) : nullptr;
    if (!host) host = view;
    if (!host) {
        auto windows = UIWindow::visibleWindows();
        if (!windows.empty()) host = windows.back();
    }
    auto me = self<UIActionSheet>();
    // Sent before buildRows, so title or button changes made here appear in the rows.
    if (auto d = delegate()) d->willPresentActionSheet(me);
    buildRows();
    if (host) {
        // The full host bounds make the dim layer cover the host; layout is forced so the rows
        // have frames before didPresent.
        setFrame(host->bounds());
        host->addSubview(me);
        setNeedsLayout();
        layoutIfNeeded();
    }
    visible_ = true;
    visibleSheetList().push_back(me);
    shownSheetList().push_back(me);
    if (auto d = delegate()) d->didPresentActionSheet(me);
}

void UIActionSheet::showFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>&, bool) { showInView(nullptr); }

void UIActionSheet::dismissWithClickedButtonIndex(long index, bool) {
    if (!visible_) return;
    // The visible-list entry removed below may be the sheet's last owner.
    auto me = self<UIActionSheet>();   // kept alive through the callbacks
    if (auto d = delegate()) d->actionSheet_willDismissWithButtonIndex(me, index);
    visible_ = false;
    auto& v = visibleSheetList();
    v.erase(std::remove(v.begin(), v.end(), me), v.end());
    removeFromSuperview();
    if (auto d = delegate()) d->actionSheet_didDismissWithButtonIndex(me, index);
}

void UIActionSheet::clickButtonAtIndex(long index) {
    // Clicked is sent before the dismissal's will-dismiss and did-dismiss.
    if (!visible_) return;
    auto me = self<UIActionSheet>();
    if (auto d = delegate()) d->actionSheet_clickedButtonAtIndex(me, index);
    dismissWithClickedButtonIndex(index, true);
}

void UIActionSheet::cancel() {
    if (!visible_) return;
    auto me = self<UIActionSheet>();
    if (auto d = delegate()) d->actionSheetCancel(me);
    // Uses cancelIndex_, which is -1 when the sheet has no cancel button.
    dismissWithClickedButtonIndex(cancelIndex_, false);
}

std::vector<std::shared_ptr<UIActionSheet>> UIActionSheet::visibleSheets() { return visibleSheetList(); }
std::shared_ptr<UIActionSheet> UIActionSheet::topSheet() { return visibleSheetList().empty() ? nullptr : visibleSheetList().back(); }
const std::vector<std::shared_ptr<UIActionSheet>>& UIActionSheet::shownSheets() { return shownSheetList(); }
void UIActionSheet::clearRecordedSheets() {
    visibleSheetList().clear();
    shownSheetList().clear();
}

// Example: a top sheet with 3 buttons rejects index 3 and clicks index 2.
bool UIActionSheet::answerTopSheet(long buttonIndex) {
    auto top = topSheet();
    if (!top || buttonIndex < 0 || buttonIndex >= top->numberOfButtons()) return false;
    top->clickButtonAtIndex(buttonIndex);
    return true;
}
