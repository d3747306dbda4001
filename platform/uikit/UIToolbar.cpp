/*
 * Builds a horizontal bar of bar button items and fills its background with a colour chosen by bar
 * style. setItems rebuilds two parallel vectors, items_ and itemViews_, with one view per item (a
 * generated button, the item's custom view, or null for a space), adds the views as subviews and
 * lays them out at once. layoutSubviews first measures every item that is not a flexible space,
 * then splits the width left over among the flexible spaces, then places the views left to right,
 * centred vertically. Background images are stored by position and metrics, but drawRect does not
 * read them.
 */
#include "platform/uikit/UIToolbar.h"

#include <algorithm>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Both fixed and flexible system items count as spaces; an item with no system item is not one.
bool isSpace(const std::shared_ptr<UIBarButtonItem>& item) {
    auto s = item->systemItem();
    return s && (*s == UIBarButtonSystemItemFlexibleSpace || *s == UIBarButtonSystemItemFixedSpace);
}
bool isFlexible(const std::shared_ptr<UIBarButtonItem>& item) {
    // An empty optional never equals an engaged one, so a plain item is never flexible.
    return item->systemItem() == std::optional<int>(UIBarButtonSystemItemFlexibleSpace);
}
}  // namespace

UIToolbar::UIToolbar() { autoresizingMask_ = UIViewAutoresizingFlexibleWidth; }

void UIToolbar::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

// The animated flag is ignored; the change is always immediate.
void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    // Views from the previous items are detached first, so replaced buttons do not stay in the
    // toolbar.
    for (auto& v : itemViews_)
        if (v) v->removeFromSuperview();
    itemViews_.clear();
    items_.clear();
    for (auto& item : items) {
        // Null items are skipped for both vectors, which keeps items_ and itemViews_ the same
        // length with matching indices.
        if (!item) continue;
        items_.push_back(item);
        std::shared_ptr<UIView> view;
        if (item->customView()) {
            view = item->customView();
        } else if (!isSpace(item)) {
            auto btn = UIButton::buttonWithType(UIButtonTypeCustom);
            // An item with an image shows only the image; its title is cleared on the button.
            btn->setTitle(item->image() ? std::nullopt : item->title(), UIControlStateNormal);
            btn->setImage(item->image(), UIControlStateNormal);
            btn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
            btn->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
            btn->setTitleColor(UIColor::colorWithWhite(1, 0.4), UIControlStateDisabled);
            // The tap closure holds the item weakly, so the button does not keep it alive; once
            // the item is gone, a tap does nothing.
            std::weak_ptr<UIBarButtonItem> w = item;
            btn->addTarget([w](const std::shared_ptr<UIControl>&) { if (auto i = w.lock()) i->performAction(); },
                           UIControlEventTouchUpInside);
            view = btn;
        }
        if (view) addSubview(view);
        // Spaces push a null view, so index i in itemViews_ always belongs to items_[i].
        itemViews_.push_back(view);
    }
    setNeedsLayout();
    // Layout runs now, so the views have their frames when setItems returns.
    layoutIfNeeded();
}

void UIToolbar::setBackgroundImage(std::shared_ptr<UIImage> image, long toolbarPosition, UIBarMetrics metrics) {
    // Setting an image for the same position and metrics again replaces the earlier one.
    backgrounds_[{toolbarPosition, int(metrics)}] = std::move(image);
}
std::shared_ptr<UIImage> UIToolbar::backgroundImageForToolbarPosition(long toolbarPosition, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({toolbarPosition, int(metrics)});
    return it == backgrounds_.end() ? nullptr : it->second;
}

CGFloat UIToolbar::barHeightForCurrentOrientation() {
    auto app = UIApplication::sharedApplication();
    // With no shared application the bar is treated as portrait.
    bool landscape = app && UIInterfaceOrientationIsLandscape(app->statusBarOrientation());
    bool phone = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone;
    // Both conditions are needed for 32: a landscape pad, or a portrait phone, gets 44.
    return landscape && phone ? 32 : 44;
}

// The proposed width is kept; only the height follows the orientation.
CGSize UIToolbar::sizeThatFits(CGSize size) const { return {size.width, barHeightForCurrentOrientation()}; }

std::shared_ptr<UIView> UIToolbar::viewForItem(const std::shared_ptr<UIBarButtonItem>& item) const {
    // Linear search; if the same item appears twice, the first one's view is returned.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return itemViews_[i];
    return nullptr;
}

void UIToolbar::layoutSubviews() {
    CGFloat w = bounds_.size.width, h = bounds_.size.height;
    // Widths: a fixed space its own width, an item its own width or its content's, a flexible
    // space a share of what is left. Items sit kItemGap apart; spaces add no gap of their own.
    std::vector<CGFloat> widths(items_.size(), 0);
    // used starts with the margins at both ends.
    CGFloat used = 2 * kEdgeMargin;
    int flexible = 0, buttons = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (isFlexible(item)) { ++flexible; continue; }
        if (isSpace(item)) {
            // A negative fixed width counts as 0.
            widths[i] = std::max<CGFloat>(item->width(), 0);
        } else if (item->width() > 0) {
            widths[i] = item->width();
        } else if (item->customView()) {
            widths[i] = item->customView()->frame().size.width;
        } else if (item->image()) {
            // An image gets 12 points of padding; a title is measured in the button's bold
            // 12-point font, rounded up, plus 20. For example, a title measuring 37.3 gets 58.
            widths[i] = item->image()->size().width + 12;
        } else {
            widths[i] = std::ceil(sizeWithFont(item->title().value_or(""), UIFont::boldSystemFontOfSize(12)).width) + 20;
        }
        used += widths[i];
        // Only real items are counted, because gaps go between items and never around spaces.
        if (!isSpace(item)) ++buttons;
    }
    if (buttons > 1) used += kItemGap * (buttons - 1);
    // Example: bar width 320, items 58 and 40, one flexible space: used = 12 + 98 + 8 = 118, share
    // = 202. When the items overflow, the share is 0 and the items may run past the right edge.
    CGFloat share = flexible > 0 ? std::max<CGFloat>(0, (w - used) / flexible) : 0;
    CGFloat x = kEdgeMargin;
    bool placedItem = false;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (isFlexible(item)) { x += share; continue; }
        if (isSpace(item)) { x += widths[i]; continue; }
        // Every item after the first is preceded by a gap, even when spaces lie between them.
        if (placedItem) x += kItemGap;
        placedItem = true;
        if (auto v = itemViews_[i]) {
            // A custom view keeps its own height, capped at the bar's height; a generated button
            // fills the bar's height. Both are centred, and the offset is floored to whole points.
            CGFloat vh = item->customView() ? std::min(v->frame().size.height, h) : h;
            v->setFrame(CGRectMake(x, std::floor((h - vh) / 2), widths[i], vh));
            // The enabled state is copied only to generated buttons; custom views are left as they
            // are.
            if (auto c = std::dynamic_pointer_cast<UIControl>(v); c && !item->customView()) c->setEnabled(item->isEnabled());
        }
        x += widths[i];
    }
}

void UIToolbar::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    UIColorPtr fill;
    // The default opaque style uses the tint colour or a fixed fallback colour; every other case
    // is black, half transparent when translucent (which includes the black-translucent style).
    if (barStyle_ == UIBarStyleDefault && !translucent_)
        fill = tintColor() ? tintColor() : UIColor::colorWithRed(0.43, 0.52, 0.64, 1);
    else
        fill = UIColor::colorWithWhite(0, isTranslucent() ? 0.5 : 1);
    ctx->setFillColorWithColor(fill);
    ctx->fillRect(bounds_);
}
