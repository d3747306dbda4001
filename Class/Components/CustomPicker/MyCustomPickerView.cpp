/*
 * Shows a pop-up sheet that lets the user pick one string per column and returns them joined.
 * MyCustomPickerView is a row of table views, one per component, each padded so that any row can
 * be scrolled into a central band. When a drag or deceleration ends, the table snaps to the
 * nearest row through selectRow, and selectRow reports the choice to the delegate.
 * PickerWithBtnView builds a sheet with a done strip above such a picker, slides it up over a
 * dimming view on a screen's view, and finds both views again by tag to remove them. update must
 * run after the components are set, because the tables are created only there.
 */
#include "Class/Components/CustomPicker/MyCustomPickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
// A rectangle given in the screen's coordinates, in the host view's: the host's window need not
// start at the top of the screen. A host outside any window takes it as it is.
CGRect onScreen(const std::shared_ptr<UIView>& host, CGRect screenRect) {
    // The screen rectangle is converted into the window's coordinates first, and then from the
    // window into the host's.
    auto window = host->window();
    return window ? host->convertRect_fromView(window->convertRect_fromWindow(screenRect, nullptr), nullptr) : screenRect;
}

// The sheet's size: the done button's strip over the picker.
constexpr CGFloat kSheetWidth = 320, kSheetHeight = 243;
}  // namespace

// Sets the defaults only, with shadows on and black text; no tables exist until update builds
// them.
void MyCustomPickerView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
    fontColor_ = UIColor::blackColor();
    shouldUseShadows_ = true;
}

// Changing the shading rebuilds every subview, because the shadow bands are created only in
// addContent.
void MyCustomPickerView::setShouldUseShadows(bool s) {
    shouldUseShadows_ = s;
    update();
}

// The order matters: updateDelegateSubviews needs the tables, centralRowOffset_ and rowHeight_
// that addContent sets. Its overlay and selector are added last, so they sit above the tables and
// shadows.
void MyCustomPickerView::update() {
    removeContent();
    addContent();
    updateDelegateSubviews();
    reloadData();
}

// An out-of-range component has 0 rows; this covers the -1 that componentFromTableView gives for a
// table it does not own.
long MyCustomPickerView::numberOfRowsInComponent(long component) const {
    return component >= 0 && component < numberOfComponents() ? long(myComponents_[component].size()) : 0;
}
std::shared_ptr<UITableView> MyCustomPickerView::tableViewForComponent(long component) const {
    return component >= 0 && component < long(tables_.size()) ? tables_[component] : nullptr;
}
long MyCustomPickerView::componentFromTableView(const std::shared_ptr<UITableView>& table) const {
    auto it = std::find(tables_.begin(), tables_.end(), table);
    return it == tables_.end() ? -1 : long(it - tables_.begin());
}
long MyCustomPickerView::selectedRowInComponent(long component) const {
    return component >= 0 && component < long(selectedRowIndexes_.size()) ? selectedRowIndexes_[component] : -1;
}
// Each component gets an equal, rounded share of the width: 320 points over 3 components gives 107
// each.
CGFloat MyCustomPickerView::widthForComponent(long) const {
    long n = numberOfComponents();
    return n > 0 ? std::round(bounds_.size.width / n) : 0;
}

void MyCustomPickerView::removeContent() {
    for (auto& t : tables_) t->removeFromSuperview();
    tables_.clear();
    selectedRowIndexes_.clear();
    for (auto& s : shadows_) s->removeFromSuperview();
    shadows_.clear();
    for (auto* v : {&backgroundView_, &overlay_, &selector_}) {
        if (*v) (*v)->removeFromSuperview();
        v->reset();
    }
}

// With H = 203, centralRowOffset_ = (203 - 50) / 2 = 76.5. The equal top and bottom insets let
// both row 0 and the last row scroll into the central band.
void MyCustomPickerView::addContent() {
    CGFloat W = bounds_.size.width, H = bounds_.size.height;
    rowHeight_ = 50;
    centralRowOffset_ = (H - rowHeight_) * 0.5f;
    tables_.clear();
    selectedRowIndexes_.clear();
    CGFloat x = 0;
    for (long i = 0; i < numberOfComponents(); ++i) {
        CGFloat w = widthForComponent(i);
        auto t = std::make_shared<UITableView>();
        t->initWithFrame(CGRectMake(x, 0, w, H));
        t->setRowHeight(rowHeight_);
        t->setContentInset(UIEdgeInsets{centralRowOffset_, 0, centralRowOffset_, 0});
        t->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
        t->setShowsVerticalScrollIndicator(false);
        t->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self<MyCustomPickerView>()));
        t->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self<MyCustomPickerView>()));
        addSubview(t);
        // An offset of -76.5 puts row 0's top at y 76.5, so the initial 0 in selectedRowIndexes_
        // matches what is shown.
        t->setContentOffset(CGPointMake(0, -centralRowOffset_));   // row 0 in the band, as recorded
        tables_.push_back(t);
        selectedRowIndexes_.push_back(0);
        // Neighbouring tables overlap by 5 points: two 160-point components start at x 0 and x
        // 155.
        x = x + w - 5;
    }
    if (shouldUseShadows_) {
        // Shading at the top and bottom: bands of black fading towards the middle.
        for (int edge = 0; edge < 2; ++edge) {
            auto band = std::make_shared<UIView>();
            // Each band is a third of the height and is split into 24 strips. The alpha falls from
            // 0.5 at the edge to 0.5 × 1/24 ≈ 0.02 next to the middle. The extra 0.5 point on each
            // strip's height closes gaps between strips.
            band->initWithFrame(CGRectMake(0, edge == 0 ? 0 : H - H / 3, W, H / 3));
            band->setUserInteractionEnabled(false);
            band->setBackgroundColor(UIColor::clearColor());
            const int steps = 24;
            for (int s = 0; s < steps; ++s) {
                auto strip = std::make_shared<UIView>();
                strip->initWithFrame(CGRectMake(0, (H / 3) * s / steps, W, (H / 3) / steps + 0.5));
                int fromEdge = edge == 0 ? s : steps - 1 - s;
                strip->setBackgroundColor(UIColor::colorWithWhite(0, 0.5 * (1 - double(fromEdge) / steps)));
                strip->setUserInteractionEnabled(false);
                band->addSubview(strip);
            }
            addSubview(band);
            shadows_.push_back(band);
        }
    }
}

// All three views come from the delegate when it supplies them, with colour fallbacks otherwise.
// Tables default to white and the picker to gray. An overlay exists only if the delegate gives a
// view or a colour. A selector band always exists, by default black at alpha 0.3. Touches are
// turned off on the overlay and selector so they reach the tables below.
void MyCustomPickerView::updateDelegateSubviews() {
    for (auto* v : {&backgroundView_, &overlay_, &selector_}) {
        if (*v) (*v)->removeFromSuperview();
        v->reset();
    }
    auto me = self<MyCustomPickerView>();
    auto d = delegate();
    for (long i = 0; i < long(tables_.size()); ++i) {
        std::shared_ptr<UIView> bg = d ? d->datePicker_backgroundViewForComponent(me, i) : nullptr;
        if (bg) {
            tables_[i]->setBackgroundView(bg);
        } else {
            auto c = d ? d->datePicker_backgroundColorForComponent(me, i) : nullptr;
            tables_[i]->setBackgroundColor(c ? c : UIColor::whiteColor());
        }
    }
    if (auto bg = d ? d->backgroundViewForDatePicker(me) : nullptr) {
        backgroundView_ = bg;
        addSubview(bg);
        sendSubviewToBack(bg);
    } else {
        auto c = d ? d->backgroundColorForDatePicker(me) : nullptr;
        setBackgroundColor(c ? c : UIColor::grayColor());
    }
    std::shared_ptr<UIView> overlay = d ? d->overlayViewForDatePickerSelector(me) : nullptr;
    if (!overlay && d) {
        if (auto c = d->overlayColorForDatePickerSelector(me)) {
            overlay = std::make_shared<UIView>();
            overlay->init();
            overlay->setBackgroundColor(c);
        }
    }
    if (overlay) {
        overlay_ = overlay;
        overlay_->setUserInteractionEnabled(false);
        overlay_->setFrame(bounds_);
        addSubview(overlay_);
    }
    std::shared_ptr<UIView> band = d ? d->viewForDatePickerSelector(me) : nullptr;
    if (!band) {
        band = std::make_shared<UIView>();
        band->init();
        band->setAlpha(0.3);
        auto c = d ? d->viewColorForDatePickerSelector(me) : nullptr;
        band->setBackgroundColor(c ? c : UIColor::blackColor());
    }
    selector_ = band;
    selector_->setUserInteractionEnabled(false);
    // The band covers exactly one row at centralRowOffset_, which is where selectRow and the
    // initial offset place the chosen row.
    selector_->setFrame(CGRectMake(0, centralRowOffset_, bounds_.size.width, rowHeight_));
    addSubview(selector_);
}

void MyCustomPickerView::reloadData() {
    for (auto& t : tables_) t->reloadData();
}
void MyCustomPickerView::reloadDataInComponent(long component) {
    if (auto t = tableViewForComponent(component)) t->reloadData();
}

// Joins the selected texts with no separator: rows "a" and "b" in two components give "ab".
std::string MyCustomPickerView::getCurrentString() const {
    std::string out;
    for (long c = 0; c < numberOfComponents(); ++c) {
        long row = selectedRowInComponent(c);
        const auto& list = myComponents_[c];
        if (row >= 0 && row < long(list.size())) out += list[row];   // an empty component adds nothing
    }
    return out;
}

// Both arguments are ignored; it only selects the first row of the first component.
void MyCustomPickerView::setDate(double, bool) { selectRow(0, 0, true); }

// The row is clamped into range, and the delegate is told on every call, including snaps after a
// scroll and the first selection when the sheet is shown. For example, row 3 with a top inset of
// 76.5 gives offset 150 - 76.5 = 73.5.
void MyCustomPickerView::selectRow(long row, long component, bool animated) {
    if (component < 0 || component >= long(selectedRowIndexes_.size())) return;
    long count = numberOfRowsInComponent(component);
    if (count == 0) return;   // an empty component has no row to select
    row = std::clamp<long>(row, 0, count - 1);
    selectedRowIndexes_[component] = row;
    tables_[component]->setContentOffset(CGPointMake(0, rowHeight_ * row - tables_[component]->contentInset().top), animated);
    if (auto d = delegate()) d->datePicker_didSelectRow(self<MyCustomPickerView>(), row, component);
}

// The font of 19 set here is replaced by 14 or 12 in setDataForView each time a cell is filled.
std::shared_ptr<UILabel> MyCustomPickerView::viewForComponent(long, CGRect rect) {
    auto l = std::make_shared<UILabel>();
    l->initWithFrame(rect);
    l->setBackgroundColor(UIColor::clearColor());
    l->setTextAlignment(NSTextAlignmentCenter);
    l->setFont(UIFont::systemFontOfSize(19));
    return l;
}

// Measures the text at 14 points within 300 × 1000 and wraps it. If it is still wider than 250, it
// measures again at 12 points. The label is then centred in its cell's content view.
void MyCustomPickerView::setDataForView(const std::shared_ptr<UILabel>& label, long row, long component) {
    if (!label) return;
    label->setFont(UIFont::systemFontOfSize(14));
    CGRect area = label->superview() ? label->superview()->bounds() : label->frame();
    label->setFrame(area);
    label->setNumberOfLines(0);
    // A row outside the component shows empty text rather than reading past the list.
    std::string text = row >= 0 && row < numberOfRowsInComponent(component) ? myComponents_[component][row] : "";
    CGSize size = sizeWithFont(text, label->font(), CGSizeMake(300, 1000), UILineBreakModeWordWrap);
    if (size.width > 250) {
        label->setFont(UIFont::systemFontOfSize(12));
        size = sizeWithFont(text, label->font(), CGSizeMake(300, 1000), UILineBreakModeWordWrap);
    }
    // Centred in the row of the component's own table (not a fixed 320-point row).
    CGFloat w = area.size.width > 0 ? area.size.width : widthForComponent(component);
    CGFloat h = area.size.height > 0 ? area.size.height : rowHeight_;
    label->setFrame(CGRectMake((w - size.width) * 0.5, (h - size.height) * 0.5, size.width, size.height));
    label->setText(text);
}

// Rounds the scrolled distance to the nearest row. For example, offset 40 with inset 76.5 gives
// 116.5 / 50 = 2.33, so row 2. A bounce to offset -120 gives -0.87, which rounds to -1 and is
// clamped to 0.
void MyCustomPickerView::alignTableViewToRowBoundary(const std::shared_ptr<UITableView>& table) {
    long component = componentFromTableView(table);
    long count = numberOfRowsInComponent(component);
    if (component < 0 || count == 0) return;
    long row = long(std::round((table->contentOffset().y + table->contentInset().top) / rowHeight_));
    selectRow(std::clamp<long>(row, 0, count - 1), component, true);   // a bounce past either end stays on the list
}

long MyCustomPickerView::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long) {
    return numberOfRowsInComponent(componentFromTableView(tv));
}

std::shared_ptr<UITableViewCell> MyCustomPickerView::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                     const NSIndexPath& ip) {
    // All components share one reuse identifier. The label is built once, with kRowLabelTag, and
    // its colour and text are reset on every reuse.
    auto cell = tv->dequeueReusableCellWithIdentifier("PickerCell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, "PickerCell");
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        cell->setFrame(CGRectMake(0, 0, tv->bounds().size.width, rowHeight_));
        auto label = viewForComponent(componentFromTableView(tv), cell->contentView()->bounds());
        label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        label->setTag(kRowLabelTag);
        label->setUserInteractionEnabled(true);
        cell->setUserInteractionEnabled(true);
        cell->contentView()->addSubview(label);
    }
    auto label = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kRowLabelTag));
    if (label) label->setTextColor(fontColor_);
    cell->contentView()->setFrame(CGRectMake(0, 0, tv->bounds().size.width, rowHeight_));
    setDataForView(label, ip.row, componentFromTableView(tv));
    return cell;
}

void MyCustomPickerView::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    long component = componentFromTableView(tv);
    // The delegate hears about the click before selectRow reports the selection for the same row.
    if (auto d = delegate()) d->datePicker_didClickRow(self<MyCustomPickerView>(), ip.row, component);
    selectRow(ip.row, component, true);
}

void MyCustomPickerView::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    // While the table is still decelerating, the snap waits for scrollViewDidEndDecelerating;
    // otherwise it happens now.
    if (!decelerate)
        if (auto t = std::dynamic_pointer_cast<UITableView>(sv)) alignTableViewToRowBoundary(t);
}
void MyCustomPickerView::scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>& sv) {
    if (auto t = std::dynamic_pointer_cast<UITableView>(sv)) alignTableViewToRowBoundary(t);
}

// ---------------------------------------------------------------------------------------------

void PickerWithBtnView::registerNib() {
    // Registers a factory under the nib name that builds the sheet in code. Its single object is a
    // 320 × 243 panel: a 40-point strip with the done button at the top and the 203-point picker
    // below it.
    UINib::registerNib("PickerWithBtnView", [](const std::shared_ptr<NSObject>&) -> std::vector<std::shared_ptr<NSObject>> {
        auto panel = std::make_shared<PickerWithBtnView>();
        panel->initWithFrame(CGRectMake(0, 0, kSheetWidth, kSheetHeight));
        panel->setBackgroundColor(UIColor::colorWithWhite(0.15, 1));
        auto done = UIButton::buttonWithType(UIButtonTypeCustom);
        done->setFrame(CGRectMake(250, 4, 64, 32));
        done->setTitle(std::string("完成"), UIControlStateNormal);
        done->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        done->addTarget(panel, &PickerWithBtnView::doneAction, UIControlEventTouchUpInside);
        panel->addSubview(done);
        panel->setDoneButton(done);
        auto picker = std::make_shared<MyCustomPickerView>();
        picker->initWithFrame(CGRectMake(0, 40, 320, 203));
        picker->setTag(kPickerTag);
        panel->addSubview(picker);
        panel->setMyPicker(picker);
        return {panel};
    });
}

// A panel already on the host, found by kPanelTag, is reused and only its dimming is reset.
// Otherwise a non-interactive dimming view covering the screen and a new panel are added. The
// screen becomes the panel's delegate only if it implements PickerWithBtnViewDelegete.
void PickerWithBtnView::showPickViewWithBtnOnViewController(const std::shared_ptr<UIViewController>& screen,
                                                            std::vector<std::vector<std::string>> components) {
    if (!screen) return;
    auto host = screen->view();
    CGRect sb = UIScreen::mainScreen()->bounds();
    auto panel = std::dynamic_pointer_cast<PickerWithBtnView>(host->viewWithTag(kPanelTag));
    if (!panel) {
        auto dim = std::make_shared<UIView>();
        dim->initWithFrame(onScreen(host, sb));
        dim->setBackgroundColor(UIColor::blackColor());
        dim->setUserInteractionEnabled(false);
        dim->setTag(kDimTag);
        dim->setAlpha(0.7);
        host->addSubview(dim);
        if (!UINib::hasNib("PickerWithBtnView")) registerNib();
        auto objects = UINib::loadNibNamed("PickerWithBtnView", screen);
        panel = objects.empty() ? nullptr : std::dynamic_pointer_cast<PickerWithBtnView>(objects.front());
        if (!panel) return;
        // If the screen does not implement the delegate, the cast yields null and doneAction
        // reports to no one.
        panel->setDelegate(std::dynamic_pointer_cast<PickerWithBtnViewDelegete>(screen));
        panel->setTag(kPanelTag);
        host->addSubview(panel);
    } else if (auto dim = host->viewWithTag(kDimTag)) {
        dim->setAlpha(0.7);
    }
    auto picker = std::dynamic_pointer_cast<MyCustomPickerView>(panel->viewWithTag(kPickerTag));
    panel->myComponents_ = components;
    if (picker) {
        // The panel acts as the picker's delegate and supplies its dark column colour. Rebuilding
        // and selecting row 0 resets any earlier choice on each show.
        picker->setDelegate(std::static_pointer_cast<PBPickerDelegate>(panel));
        picker->setFontColor(UIColor::whiteColor());
        picker->setMyComponents(components);
        picker->update();
        picker->selectRow(0, 0, true);
    }
    CGRect f = panel->frame();
    // The start frame lies a full panel height below the screen's bottom, so the sheet slides up
    // from out of view.
    panel->setFrame(onScreen(host, CGRectMake(f.origin.x, sb.size.height + f.size.height, f.size.width, f.size.height)));
    UIView::beginAnimations("PickViewAppear");
    UIView::setAnimationDuration(0.25);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    // Its bottom on the screen's bottom edge: the whole sheet in view.
    panel->setFrame(onScreen(host, CGRectMake(0, sb.size.height - kSheetHeight, kSheetWidth, kSheetHeight)));
    UIView::commitAnimations();
}

void PickerWithBtnView::dismissPickerViewWithBtnFromView(const std::shared_ptr<UIView>& host) {
    if (!host) return;
    auto panel = host->viewWithTag(kPanelTag);
    auto dim = host->viewWithTag(kDimTag);
    if (!panel) return;
    CGRect sb = UIScreen::mainScreen()->bounds();
    // The callback holds the host only weakly, so a pending animation does not keep it alive. The
    // views are found again by tag when it stops.
    std::weak_ptr<UIView> weakHost = host;
    UIView::beginAnimations("PickViewDisAppear");
    UIView::setAnimationDuration(0.25);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDelegate(panel);
    UIView::setAnimationDidStopSelector([weakHost](const std::string& name, bool, void*) {
        // Only the end of this animation's name removes the panel and the dimming view.
        if (name != "PickViewDisAppear") return;
        auto h = weakHost.lock();
        if (!h) return;
        if (auto p = h->viewWithTag(kPanelTag)) p->removeFromSuperview();
        if (auto d = h->viewWithTag(kDimTag)) d->removeFromSuperview();
    });
    CGRect f = panel->frame();
    // Slides the panel below the screen and fades the dimming view to 0 together in one animation
    // block.
    panel->setFrame(onScreen(host, CGRectMake(f.origin.x, sb.size.height + f.size.height, f.size.width, f.size.height)));
    if (dim) dim->setAlpha(0);
    UIView::commitAnimations();
}

std::shared_ptr<UIColor> PickerWithBtnView::datePicker_backgroundColorForComponent(const std::shared_ptr<MyCustomPickerView>&, long) {
    return UIColor::colorWithWhite(0.22, 1);
}

void PickerWithBtnView::doneAction() {
    std::string text = myPicker_ ? myPicker_->getCurrentString() : "";
    // The delegate receives the string before the sheet is dismissed from the panel's own
    // superview, which is the host it was added to.
    if (auto d = delegate()) d->doneWithString(text);
    dismissPickerViewWithBtnFromView(superview());
}
