/*
 * Shows a page's choice list as a sheet covering a window. showInView picks the host window,
 * builds a dimmed backdrop and a bottom panel holding a toolbar and a picker wheel, then adds the
 * sheet to the window. It also remembers the sheet weakly, so visibleSheet can find it while the
 * window owns it. The picker reads its single column of rows from labels_ through the data-source
 * methods. Done and cancel each act only while the sheet is shown.
 */
#include "platform/uikit/WebChoiceSheet.h"

#include <algorithm>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIToolbar.h"

namespace {
std::weak_ptr<WebChoiceSheet>& lastChoiceSheet() {
    // Allocated and never freed, so the pointer stays usable even after static destructors run;
    // being weak, it never keeps a closed sheet alive.
    static std::weak_ptr<WebChoiceSheet>& sheet = *new std::weak_ptr<WebChoiceSheet>;
    return sheet;
}
}  // namespace

std::shared_ptr<WebChoiceSheet> WebChoiceSheet::showInView(const std::shared_ptr<UIView>& view, std::vector<std::string> labels,
                                                           size_t selected, Chosen chosen) {
    // The view's window is used first; with no view or no window, the key window hosts the sheet.
    std::shared_ptr<UIView> host = view ? std::static_pointer_cast<UIView>(view->window()) : nullptr;
    if (!host) host = UIApplication::sharedApplication()->keyWindow();
    if (!host || labels.empty()) return nullptr;
    auto sheet = std::make_shared<WebChoiceSheet>();
    sheet->initWithFrame(host->bounds());
    sheet->labels_ = std::move(labels);
    sheet->chosen_ = std::move(chosen);
    // Clamps the selected index into range: with 3 labels, a selected index of 9 turns the wheel
    // to row 2. The empty check above keeps size() - 1 from wrapping.
    sheet->build(std::min(selected, sheet->labels_.size() - 1));
    host->addSubview(sheet);
    sheet->layoutIfNeeded();
    // Showing a new sheet replaces the remembered one, even if the older sheet still shows.
    lastChoiceSheet() = sheet;
    return sheet;
}

std::shared_ptr<WebChoiceSheet> WebChoiceSheet::visibleSheet() {
    auto sheet = lastChoiceSheet().lock();
    // A sheet still held by a caller but already removed from its window counts as not shown.
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

void WebChoiceSheet::build(size_t selected) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The dimmed window takes the taps around the sheet: the page under it waits for an answer.
    dim_ = std::make_shared<UIView>();
    dim_->init();
    dim_->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    addSubview(dim_);
    panel_ = std::make_shared<UIView>();
    panel_->init();
    panel_->setBackgroundColor(UIColor::whiteColor());
    addSubview(panel_);
    auto me = self<WebChoiceSheet>();
    auto cancelItem = std::make_shared<UIBarButtonItem>();
    cancelItem->initWithTitle(std::string("取消"), UIBarButtonItemStyleBordered, me, &WebChoiceSheet::cancel);
    auto space = std::make_shared<UIBarButtonItem>();
    space->initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr);
    auto doneItem = std::make_shared<UIBarButtonItem>();
    doneItem->initWithTitle(std::string("完成"), UIBarButtonItemStyleDone, me, &WebChoiceSheet::done);
    bar_ = std::make_shared<UIToolbar>();
    bar_->initWithFrame(CGRectMake(0, 0, bounds().size.width, kBarHeight));
    bar_->setBarStyle(UIBarStyleBlack);
    panel_->addSubview(bar_);
    bar_->setItems({cancelItem, space, doneItem});
    picker_ = std::make_shared<UIPickerView>();
    picker_->initWithFrame(CGRectMake(0, kBarHeight, bounds().size.width, 0));
    picker_->setShowsSelectionIndicator(true);
    panel_->addSubview(picker_);
    picker_->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(me));
    picker_->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(me));
    // Set only after the data source, so the picker can count the rows it turns to.
    picker_->selectRow(long(selected), 0, false);
    setNeedsLayout();
}

void WebChoiceSheet::layoutSubviews() {
    // Parts are null until build runs, and layout may be asked for before then.
    if (!panel_) return;
    CGFloat w = bounds().size.width, h = bounds().size.height;
    dim_->setFrame(bounds());
    // The picker keeps its own height and the panel sits on the bottom edge: with h 480 and a
    // picker 216 tall, the panel starts at 220 and is 260 tall.
    CGFloat pickerHeight = picker_->bounds().size.height;
    CGFloat panelHeight = kBarHeight + pickerHeight;
    panel_->setFrame(CGRectMake(0, h - panelHeight, w, panelHeight));
    bar_->setFrame(CGRectMake(0, 0, w, kBarHeight));
    picker_->setFrame(CGRectMake(0, kBarHeight, w, pickerHeight));
}

std::optional<std::string> WebChoiceSheet::pickerView_titleForRow(const std::shared_ptr<UIPickerView>&, long row, long) {
    if (row < 0 || row >= long(labels_.size())) return std::nullopt;
    return labels_[size_t(row)];
}

void WebChoiceSheet::done() {
    // A second tap after closing does nothing.
    if (!isVisible()) return;
    long row = picker_->selectedRowInComponent(0);
    // The row is read and the callback moved out before close, so the callback runs once, after
    // the sheet is gone.
    auto chosen = std::move(chosen_);
    close();
    // A negative row, meaning no row is selected, reports nothing.
    if (chosen && row >= 0) chosen(size_t(row));
}

void WebChoiceSheet::cancel() {
    if (!isVisible()) return;
    chosen_ = nullptr;
    close();
}

void WebChoiceSheet::close() {
    auto me = self<WebChoiceSheet>();   // alive until the call that closed it returns
    removeFromSuperview();
}
