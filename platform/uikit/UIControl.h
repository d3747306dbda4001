#pragma once
// Controls with target-action: the base control, buttons, switches and page controls.
//
// Target-action: a callable registered for a set of control events, holding its target weakly
// (a target that has gone is skipped). Touches drive the events as on the platform: touch down,
// drag inside/outside, touch up inside/outside, cancel.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

class UIControl : public UIView {
public:
    using Action = std::function<void(const std::shared_ptr<UIControl>& sender, UIEvent* event)>;

    // The core form: `target` is the identity removeTarget uses (may be null), `alive` says
    // whether the target still exists.
    void addAction(const void* target, std::weak_ptr<void> alive, Action action, UIControlEvents events);
    // A method with no argument: [target action].
    template <class P, class C>
    void addTarget(const std::shared_ptr<P>& target, void (C::*m)(), UIControlEvents events) {
        std::weak_ptr<P> w = target;
        addAction(target.get(), w, [w, m](const std::shared_ptr<UIControl>&, UIEvent*) { if (auto t = w.lock()) ((*t).*m)(); }, events);
    }
    // A method taking the sender: [target action:sender]; the sender is cast to the parameter type.
    template <class P, class C, class S>
    void addTarget(const std::shared_ptr<P>& target, void (C::*m)(std::shared_ptr<S>), UIControlEvents events) {
        std::weak_ptr<P> w = target;
        addAction(target.get(), w, [w, m](const std::shared_ptr<UIControl>& s, UIEvent*) {
            if (auto t = w.lock()) ((*t).*m)(std::dynamic_pointer_cast<S>(s)); }, events);
    }
    template <class P, class C, class S>
    void addTarget(const std::shared_ptr<P>& target, void (C::*m)(const std::shared_ptr<S>&), UIControlEvents events) {
        std::weak_ptr<P> w = target;
        addAction(target.get(), w, [w, m](const std::shared_ptr<UIControl>& s, UIEvent*) {
            if (auto t = w.lock()) ((*t).*m)(std::dynamic_pointer_cast<S>(s)); }, events);
    }
    // A callable without a target.
    void addTarget(std::function<void(const std::shared_ptr<UIControl>&)> fn, UIControlEvents events);
    // Removes the target's actions for `events` (every target when null).
    void removeTarget(const void* target, UIControlEvents events);
    size_t actionCount(UIControlEvents events) const;
    virtual void sendActionsForControlEvents(UIControlEvents events, UIEvent* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    // A disabled control takes no touches.
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;

protected:
    // Hooks for subclasses: a completed tap inside (after touch-up-inside was sent).
    virtual void tapEnded(const UITouchSet&, UIEvent*) {}
    struct Entry { const void* target; std::weak_ptr<void> alive; bool hasTarget; Action action; UIControlEvents events; };
    std::vector<Entry> actions_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, touchInside_ = false;
    UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignmentCenter;
    UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignmentCenter;
};

class UIButton : public UIControl {
public:
    UIButton();
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    UIButtonType buttonType() const { return type_; }

    // Per-state content. A state without its own value shows the normal state's.
    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::shared_ptr<UIColor> color, unsigned state);
    std::shared_ptr<UIColor> titleColorForState(unsigned state) const;
    void setTitleShadowColor(std::shared_ptr<UIColor> color, unsigned state);
    std::shared_ptr<UIColor> titleShadowColorForState(unsigned state) const;
    void setImage(std::shared_ptr<UIImage> image, unsigned state);
    std::shared_ptr<UIImage> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state);
    std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::shared_ptr<UIColor> currentTitleColor() const;
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets i) { contentInsets_ = i; setNeedsLayout(); }
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets i) { titleInsets_ = i; setNeedsLayout(); }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets i) { imageInsets_ = i; setNeedsLayout(); }
    bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsWhenHighlighted_ = a; }
    bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool a) { adjustsWhenDisabled_ = a; }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }
    // The older font property.
    void setFont(std::shared_ptr<UIFont> f);

    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;       // the background image
    // Rectangles the content takes for the current state.
    CGRect backgroundRectForBounds(CGRect bounds) const { return bounds; }
    CGRect imageRectForContentRect(CGRect contentRect) const;
    CGRect titleRectForContentRect(CGRect contentRect) const;

private:
    void refreshContent();
    UIButtonType type_ = UIButtonTypeCustom;
    std::map<unsigned, std::optional<std::string>> titles_;
    std::map<unsigned, std::shared_ptr<UIColor>> titleColors_, shadowColors_;
    std::map<unsigned, std::shared_ptr<UIImage>> images_, backgrounds_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UIEdgeInsets contentInsets_{}, titleInsets_{}, imageInsets_{};
    bool adjustsWhenHighlighted_ = true, adjustsWhenDisabled_ = true, showsTouch_ = false;
};

// The platform's switch: a tap toggles it and sends value-changed.
class UISwitch : public UIControl {
public:
    UISwitch();
    void initWithFrame(CGRect frame) override;   // the size is always the switch's own
    bool isOn() const { return on_; }
    void setOn(bool on) { on_ = on; setNeedsDisplay(); }
    void setOn(bool on, bool /*animated*/) { setOn(on); }
    std::shared_ptr<UIColor> onTintColor() const { return onTint_; }
    void setOnTintColor(std::shared_ptr<UIColor> c) { onTint_ = std::move(c); }
    std::shared_ptr<UIImage> onImage() const { return onImage_; }
    void setOnImage(std::shared_ptr<UIImage> i) { onImage_ = std::move(i); }
    std::shared_ptr<UIImage> offImage() const { return offImage_; }
    void setOffImage(std::shared_ptr<UIImage> i) { offImage_ = std::move(i); }
    void setFrame(CGRect frame) override;
    CGSize sizeThatFits(CGSize) const override;
    void drawRect(CGRect rect) override;
protected:
    void tapEnded(const UITouchSet&, UIEvent*) override;
private:
    bool on_ = false;
    std::shared_ptr<UIColor> onTint_;
    std::shared_ptr<UIImage> onImage_, offImage_;
};

// The platform's page control. Its dots are image-view subviews, one per page, in order.
class UIPageControl : public UIControl {
public:
    UIPageControl();
    long numberOfPages() const { return pages_; }
    virtual void setNumberOfPages(long n);
    long currentPage() const { return current_; }
    virtual void setCurrentPage(long p);
    bool hidesForSinglePage() const { return hidesForSingle_; }
    void setHidesForSinglePage(bool h) { hidesForSingle_ = h; }
    bool defersCurrentPageDisplay() const { return defers_; }
    void setDefersCurrentPageDisplay(bool d) { defers_ = d; }
    void updateCurrentPageDisplay();
    CGSize sizeForNumberOfPages(long n) const;
    std::shared_ptr<UIColor> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::shared_ptr<UIColor> c) { tint_ = std::move(c); }
    std::shared_ptr<UIColor> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::shared_ptr<UIColor> c) { currentTint_ = std::move(c); }
    long displayedPage() const { return displayed_; }
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
protected:
    // A tap left of the centre goes back one page, right of it forward one, sending value-changed.
    void tapEnded(const UITouchSet& touches, UIEvent* event) override;
private:
    void rebuildDots();
    long pages_ = 0, current_ = 0, displayed_ = 0;
    bool hidesForSingle_ = false, defers_ = false;
    std::shared_ptr<UIColor> tint_, currentTint_;
};
