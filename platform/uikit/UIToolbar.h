#pragma once
// Toolbars: a row of bar buttons laid out left to right. Fixed spaces take their own width,
// flexible spaces share what is left; every other item becomes a button (or its custom view)
// that runs the item's action when tapped.
#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIToolbar : public UIView {
public:
    UIToolbar();
    void initWithFrame(CGRect frame) override;

    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; setNeedsDisplay(); }
    bool isTranslucent() const { return translucent_ || barStyle_ == UIBarStyleBlackTranslucent; }
    void setTranslucent(bool t) { translucent_ = t; setNeedsDisplay(); }
    // Background pictures per bar metrics (kept; the bar draws its style's colour).
    void setBackgroundImage(std::shared_ptr<UIImage> image, long toolbarPosition, UIBarMetrics metrics);
    std::shared_ptr<UIImage> backgroundImageForToolbarPosition(long toolbarPosition, UIBarMetrics metrics) const;

    // 44 points, or 32 on a phone in landscape.
    static CGFloat barHeightForCurrentOrientation();
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    // The view that stands for an item (its button or custom view), or null for spaces.
    std::shared_ptr<UIView> viewForItem(const std::shared_ptr<UIBarButtonItem>& item) const;

    static constexpr CGFloat kEdgeMargin = 6, kItemGap = 8;

private:
    std::vector<std::shared_ptr<UIBarButtonItem>> items_;
    std::vector<std::shared_ptr<UIView>> itemViews_;   // one per item; null for spaces
    std::map<std::pair<long, int>, std::shared_ptr<UIImage>> backgrounds_;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    bool translucent_ = false;
};
