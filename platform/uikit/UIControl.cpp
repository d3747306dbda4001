/*
 * Implements the control base and three concrete controls on top of UIView. UIControl keeps a list
 * of actions, each tied to a set of control events and optionally to a weakly held target. The
 * touch callbacks turn a single touch's begin, move, end and cancel into those events, and call
 * the protected tapEnded hook on a touch-up inside. UIButton keeps per-state maps of title,
 * colours and images. Each setter and state change pushes the current state's content into a title
 * label and image view, then lays them out. UISwitch and UIPageControl change their value in
 * tapEnded and send value-changed.
 */
#include "platform/uikit/UIControl.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"

// ---------------------------------------------------------------------------------------------
// UIControl

void UIControl::addAction(const void* target, std::weak_ptr<void> alive, Action action, UIControlEvents events) {
    // An empty callable is dropped rather than stored, so a registered entry can always be called.
    // A null target counts as having no target, so its entry never expires.
    if (!action) return;
    actions_.push_back({target, std::move(alive), target != nullptr, std::move(action), events});
}

void UIControl::addTarget(std::function<void(const std::shared_ptr<UIControl>&)> fn, UIControlEvents events) {
    if (!fn) return;
    // Entries added here have no target, so only removeTarget(nullptr, ...) can remove them.
    actions_.push_back({nullptr, {}, false, [fn](const std::shared_ptr<UIControl>& s, UIEvent*) { fn(s); }, events});
}

// Clears only the given event bits from matching entries. An entry is removed once no bits remain.
// For example, an entry for TouchDown|TouchUpInside keeps TouchDown after a removal for
// TouchUpInside.
void UIControl::removeTarget(const void* target, UIControlEvents events) {
    for (auto it = actions_.begin(); it != actions_.end();) {
        if (!target || it->target == target) {
            it->events &= ~events;
            if (it->events == 0) { it = actions_.erase(it); continue; }
        }
        ++it;
    }
}

size_t UIControl::actionCount(UIControlEvents events) const {
    size_t n = 0;
    for (auto& a : actions_)
        if ((a.events & events) && (!a.hasTarget || !a.alive.expired())) ++n;
    return n;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events, UIEvent* event) {
    // Targets that have gone are dropped; the list may change while actions run.
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.hasTarget && e.alive.expired(); }),
                   actions_.end());
    // The matching actions are copied out first so a handler can add or remove actions without
    // invalidating this loop.
    std::vector<Action> run;
    for (auto& a : actions_)
        if (a.events & events) run.push_back(a.action);
    if (run.empty()) return;
    // Holding a shared pointer keeps the control alive even if a handler drops the last other
    // reference to it.
    auto me = self<UIControl>();
    for (auto& a : run) a(me, event);
}

void UIControl::setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); }
void UIControl::setSelected(bool s) { selected_ = s; setNeedsDisplay(); }
void UIControl::setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }

unsigned UIControl::state() const {
    // The flags are OR'd onto the normal state, so a pressed, selected button reports
    // Highlighted|Selected; UIButton's lookups resolve such combinations.
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

std::shared_ptr<UIView> UIControl::hitTest(CGPoint p, UIEvent* e) {
    // The disabled path repeats the usual visibility and bounds checks but returns itself without
    // searching subviews.
    if (!enabled_) {
        // A disabled control is still hit (it keeps touches from the views behind it), but its
        // own subviews are not, and it ignores the touches.
        if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(p, e)) return nullptr;
        return self<UIView>();
    }
    return UIView::hitTest(p, e);
}

namespace {
// The tracking area reaches 70 points beyond the bounds on every side. A 100x44 control tracks
// from (-70,-70) through (170,114), so a drag slightly off the control still counts as inside.
bool insideTracking(const UIView& v, CGPoint p) {
    return CGRectContainsPoint(CGRectInset(v.bounds(), -70, -70), p);
}
}  // namespace

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty()) return;
    // Keeps the control alive while handlers run, since an action may remove it from its view
    // tree.
    auto keep = self<UIControl>();
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    UIControlEvents ev = UIControlEventTouchDown;
    // Only the first touch is looked at; a tap count of 2 or more adds TouchDownRepeat to the same
    // dispatch.
    if (touches.front()->tapCount() > 1) ev |= UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(ev, event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!tracking_ || touches.empty()) return;
    auto keep = self<UIControl>();
    bool inside = insideTracking(*this, touches.front()->locationInView(keep));
    UIControlEvents ev = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Enter or exit is added only on the step where the inside/outside result flips.
    if (inside != touchInside_) ev |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(ev, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!tracking_) return;
    auto keep = self<UIControl>();
    tracking_ = false;
    // With no touch to locate, the last tracked inside state decides.
    bool inside = touches.empty() ? touchInside_ : insideTracking(*this, touches.front()->locationInView(keep));
    touchInside_ = false;
    setHighlighted(false);
    if (inside) {
        // tapEnded runs before the TouchUpInside actions, so a switch's ValueChanged actions run
        // before TouchUpInside ones.
        tapEnded(touches, event);
        sendActionsForControlEvents(UIControlEventTouchUpInside, event);
    } else {
        sendActionsForControlEvents(UIControlEventTouchUpOutside, event);
    }
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
    if (!tracking_) return;
    auto keep = self<UIControl>();
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

// ---------------------------------------------------------------------------------------------
// UIButton

UIButton::UIButton() {
    // Title label and image view start hidden; refreshContent shows them once there is content to
    // show.
    opaque_ = false;
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleLabel_->setBackgroundColor(UIColor::clearColor());
    titleLabel_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    titleLabel_->setHidden(true);
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentModeCenter);
    imageView_->setHidden(true);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = std::make_shared<UIButton>();
    b->type_ = type;
    // The type is set before initWithFrame so initialisation already sees it.
    b->initWithFrame(CGRectZero);
    if (type == UIButtonTypeRoundedRect) {
        // The rounded-rect type seeds normal and highlighted title colours of one hue, with the
        // highlighted one at 0.3 alpha. These are written straight into the map without a refresh.
        b->titleColors_[UIControlStateNormal] = UIColor::colorWithRed(0.0, 0.48, 1.0, 1);
        b->titleColors_[UIControlStateHighlighted] = UIColor::colorWithRed(0.0, 0.48, 1.0, 0.3);
        b->titleLabel_->setFont(UIFont::boldSystemFontOfSize(15));
    }
    return b;
}

namespace {
// Resolves per-state content: the exact state's non-null entry first. For a Highlighted|Selected
// state, the Selected entry comes next, then the Highlighted one. Last comes the Normal entry,
// which is returned even if null, or an empty T when there is none.
template <class T>
T lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end() && it->second) return it->second;
    // A combined state falls back to highlighted (when touching) or selected first.
    if ((state & UIControlStateHighlighted) && (state & UIControlStateSelected)) {
        it = m.find(UIControlStateSelected);
        if (it != m.end() && it->second) return it->second;
        it = m.find(UIControlStateHighlighted);
        if (it != m.end() && it->second) return it->second;
    }
    it = m.find(UIControlStateNormal);
    if (it != m.end()) return it->second;
    return T{};
}
}  // namespace

void UIButton::setTitle(std::optional<std::string> title, unsigned state) { titles_[state] = std::move(title); refreshContent(); }
std::optional<std::string> UIButton::titleForState(unsigned state) const {
    auto it = titles_.find(state);
    if (it != titles_.end() && it->second) return it->second;
    // Unlike lookup, the title fallback for a combined state tries Selected only and then goes
    // straight to Normal.
    if ((state & UIControlStateHighlighted) && (state & UIControlStateSelected)) {
        it = titles_.find(UIControlStateSelected);
        if (it != titles_.end() && it->second) return it->second;
    }
    it = titles_.find(UIControlStateNormal);
    return it != titles_.end() ? it->second : std::nullopt;
}
void UIButton::setTitleColor(std::shared_ptr<UIColor> c, unsigned state) { titleColors_[state] = std::move(c); refreshContent(); }
std::shared_ptr<UIColor> UIButton::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }
void UIButton::setTitleShadowColor(std::shared_ptr<UIColor> c, unsigned state) { shadowColors_[state] = std::move(c); refreshContent(); }
std::shared_ptr<UIColor> UIButton::titleShadowColorForState(unsigned state) const { return lookup(shadowColors_, state); }
void UIButton::setImage(std::shared_ptr<UIImage> i, unsigned state) { images_[state] = std::move(i); refreshContent(); }
std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const { return lookup(images_, state); }
void UIButton::setBackgroundImage(std::shared_ptr<UIImage> i, unsigned state) { backgrounds_[state] = std::move(i); refreshContent(); }
std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const { return lookup(backgrounds_, state); }
std::shared_ptr<UIColor> UIButton::currentTitleColor() const {
    auto c = titleColorForState(state());
    // With no colour set for the state or for normal, titles are drawn white.
    return c ? c : UIColor::whiteColor();
}
void UIButton::setFont(std::shared_ptr<UIFont> f) { titleLabel_->setFont(std::move(f)); setNeedsLayout(); }

void UIButton::setEnabled(bool e) { UIControl::setEnabled(e); refreshContent(); }
void UIButton::setSelected(bool s) { UIControl::setSelected(s); refreshContent(); }
void UIButton::setHighlighted(bool h) { UIControl::setHighlighted(h); refreshContent(); }

void UIButton::refreshContent() {
    // A button not yet owned by a shared_ptr, for example during construction, cannot hand out
    // self, so it skips the refresh.
    if (weak_from_this().expired()) return;
    auto me = self<UIView>();
    // The label is appended on top; the image view goes to index 0, behind the label and any other
    // subviews.
    if (titleLabel_->superview() != me) addSubview(titleLabel_);
    if (imageView_->superview() != me) insertSubview(imageView_, 0);
    auto title = currentTitle();
    titleLabel_->setText(title);
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setShadowColor(titleShadowColorForState(state()));
    // An empty title is treated like no title, so the label is hidden rather than laid out at zero
    // size.
    titleLabel_->setHidden(!title || title->empty());
    auto img = currentImage();
    imageView_->setImage(img);
    imageView_->setHidden(!img);
    setNeedsDisplay();
    setNeedsLayout();
    // Layout runs right away so frames match the new content without waiting for a layout pass.
    layoutSubviews();
}

CGRect UIButton::imageRectForContentRect(CGRect content) const {
    auto img = currentImage();
    if (!img) return CGRectMake(content.origin.x, content.origin.y, 0, 0);
    CGSize s = img->size();
    // An oversized image is scaled down uniformly to fit. A 40x20 image in 30x30 gives k =
    // min(0.75, 1.5) = 0.75, so it becomes 30x15. max(1.0, ...) avoids dividing by a zero size.
    if (s.width > content.size.width || s.height > content.size.height) {
        double k = std::min(content.size.width / std::max(1.0, s.width), content.size.height / std::max(1.0, s.height));
        s = {s.width * k, s.height * k};
    }
    auto title = currentTitle();
    CGFloat tw = (title && !title->empty()) ? sizeWithFont(*title, titleLabel_->font()).width : 0;
    // Image and title are aligned as one group whose width is capped at the content width; Fill is
    // placed like Center.
    CGFloat total = std::min(content.size.width, s.width + tw);
    CGFloat x = content.origin.x;
    if (hAlign_ == UIControlContentHorizontalAlignmentCenter || hAlign_ == UIControlContentHorizontalAlignmentFill)
        x += (content.size.width - total) / 2;
    else if (hAlign_ == UIControlContentHorizontalAlignmentRight) x += content.size.width - total;
    CGFloat y = content.origin.y + (content.size.height - s.height) / 2;
    if (vAlign_ == UIControlContentVerticalAlignmentTop) y = content.origin.y;
    else if (vAlign_ == UIControlContentVerticalAlignmentBottom) y = content.origin.y + content.size.height - s.height;
    // Image insets shift and shrink the final rect, after alignment.
    return UIEdgeInsetsInsetRect(CGRectMake(x, y, s.width, s.height), imageInsets_);
}

CGRect UIButton::titleRectForContentRect(CGRect content) const {
    auto title = currentTitle();
    if (!title || title->empty()) return CGRectMake(content.origin.x, content.origin.y, 0, 0);
    CGRect img = imageRectForContentRect(content);
    // The title's width budget is what the image leaves. A 100-wide content with a 30-wide image
    // lets the title take at most 70.
    CGFloat iw = currentImage() ? img.size.width : 0;
    CGSize ts = sizeWithFont(*title, titleLabel_->font());
    CGFloat avail = std::max<CGFloat>(0, content.size.width - iw);
    CGFloat tw = std::min(ts.width, avail);
    CGFloat x;
    if (currentImage()) {
        // With an image, the title starts where the image rect ends, adjusted by the image insets.
        // With zero insets, an image at x=10 and width 20 puts the title at x=30.
        x = img.origin.x - imageInsets_.left + img.size.width + imageInsets_.right;
    } else {
        x = content.origin.x;
        if (hAlign_ == UIControlContentHorizontalAlignmentCenter || hAlign_ == UIControlContentHorizontalAlignmentFill)
            x += (content.size.width - tw) / 2;
        else if (hAlign_ == UIControlContentHorizontalAlignmentRight) x += content.size.width - tw;
    }
    // The title height is capped to the content height, then placed by vertical alignment like the
    // image.
    CGFloat th = std::min(ts.height, content.size.height);
    CGFloat y = content.origin.y + (content.size.height - th) / 2;
    if (vAlign_ == UIControlContentVerticalAlignmentTop) y = content.origin.y;
    else if (vAlign_ == UIControlContentVerticalAlignmentBottom) y = content.origin.y + content.size.height - th;
    return UIEdgeInsetsInsetRect(CGRectMake(x, y, tw, th), titleInsets_);
}

void UIButton::layoutSubviews() {
    // Content insets shrink the bounds before image and title rects are computed from the
    // remainder.
    CGRect content = UIEdgeInsetsInsetRect(bounds_, contentInsets_);
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

CGSize UIButton::sizeThatFits(CGSize) const {
    // The size ignores the proposed size. For example, a 20x20 image beside a 60x18 title gives
    // 80x20; with insets of 5 on every side that becomes 90x30.
    CGSize s{0, 0};
    if (auto img = currentImage()) s = img->size();
    if (auto t = currentTitle(); t && !t->empty()) {
        CGSize ts = sizeWithFont(*t, titleLabel_->font());
        s.width += ts.width;
        s.height = std::max(s.height, ts.height);
    }
    if (auto bg = currentBackgroundImage()) {
        // The background image acts as a minimum size, not as added size.
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    s.width += contentInsets_.left + contentInsets_.right;
    s.height += contentInsets_.top + contentInsets_.bottom;
    return s;
}

void UIButton::drawRect(CGRect) {
    // A background image is stretched over the bounds. Without one, only the rounded-rect type
    // fills white, and a custom button draws nothing itself.
    if (auto bg = currentBackgroundImage()) bg->drawInRect(bounds_);
    else if (type_ == UIButtonTypeRoundedRect) {
        if (auto ctx = UIGraphicsGetCurrentContext()) {
            ctx->setFillColorWithColor(UIColor::whiteColor());
            ctx->fillRect(bounds_);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// UISwitch

namespace {
// One of two fixed sizes, picked by the system version number; the switch ignores any other
// requested size.
CGSize switchSize() { return UISystemVersionNumber() >= 7.0 ? CGSizeMake(51, 31) : CGSizeMake(79, 27); }
}  // namespace

UISwitch::UISwitch() { opaque_ = false; }
void UISwitch::initWithFrame(CGRect frame) {
    CGSize s = switchSize();
    // Only the origin of the requested frame is kept.
    UIControl::initWithFrame(CGRectMake(frame.origin.x, frame.origin.y, s.width, s.height));
}
void UISwitch::setFrame(CGRect frame) {
    CGSize s = switchSize();
    UIControl::setFrame(CGRectMake(frame.origin.x, frame.origin.y, s.width, s.height));
}
CGSize UISwitch::sizeThatFits(CGSize) const { return switchSize(); }
void UISwitch::tapEnded(const UITouchSet&, UIEvent* event) {
    // A tap flips the value, and value-changed is sent on every completed tap.
    setOn(!on_, true);
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}
void UISwitch::drawRect(CGRect) {
    // An image for the current state replaces the drawn switch entirely.
    if (auto img = on_ ? onImage_ : offImage_) { img->drawInRect(bounds_); return; }
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGFloat h = bounds_.size.height, w = bounds_.size.width;
    ctx->setFillColorWithColor(on_ ? (onTint_ ? onTint_ : UIColor::colorWithRed(0.3, 0.85, 0.39, 1)) : UIColor::lightGrayColor());
    // The track is a capsule: two h-sized circles at the ends joined by a rectangle. At 51x31 the
    // ends sit at x=0 and x=20, and the rectangle spans x 15.5 to 35.5.
    ctx->fillEllipseInRect(CGRectMake(0, 0, h, h));
    ctx->fillEllipseInRect(CGRectMake(w - h, 0, h, h));
    ctx->fillRect(CGRectMake(h / 2, 0, w - h, h));
    ctx->setFillColorWithColor(UIColor::whiteColor());
    // The thumb is a circle 1 point smaller on each side, at the right end when on and the left
    // end when off. At 51x31 it is 29 across at x=21 or x=1.
    ctx->fillEllipseInRect(CGRectMake(on_ ? w - h + 1 : 1, 1, h - 2, h - 2));
}

// ---------------------------------------------------------------------------------------------
// UIPageControl

UIPageControl::UIPageControl() { opaque_ = false; }

void UIPageControl::setNumberOfPages(long n) {
    // Negative counts become 0, and setting the same count again does nothing.
    n = std::max(0L, n);
    if (n == pages_) return;
    pages_ = n;
    // A current page past the new end moves to the last page, or to 0 with no pages. Five pages on
    // page 4 cut to three leaves page 2, and the displayed page follows it.
    if (current_ >= pages_) current_ = displayed_ = std::max(0L, pages_ - 1);
    rebuildDots();
}

void UIPageControl::setCurrentPage(long p) {
    // The page is clamped to [0, pages-1], and the display follows at once even when display is
    // deferred.
    p = std::clamp(p, 0L, std::max(0L, pages_ - 1));
    current_ = p;
    displayed_ = p;
    rebuildDots();
}

void UIPageControl::updateCurrentPageDisplay() {
    displayed_ = current_;
    rebuildDots();
}

CGSize UIPageControl::sizeForNumberOfPages(long n) const {
    n = std::max(0L, n);
    // Dots are 7 points wide on a 16-point pitch, so n dots need 16n - 9. Three pages give 39x36,
    // zero pages give 0x36.
    return CGSizeMake(n > 0 ? 16.0 * n - 9 : 0, 36);
}

void UIPageControl::rebuildDots() {
    // Needs a shared owner because addSubview is given this control.
    if (weak_from_this().expired()) return;
    while (long(subviews_.size()) > pages_) subviews_.back()->removeFromSuperview();
    while (long(subviews_.size()) < pages_) {
        auto dot = std::make_shared<UIImageView>();
        dot->initWithFrame(CGRectMake(0, 0, 7, 7));
        dot->layer()->setCornerRadius(3.5);
        addSubview(dot);
    }
    for (long i = 0; i < long(subviews_.size()); ++i) {
        auto& dot = subviews_[i];
        // The highlighted dot follows displayed_, not current_, so a deferred tap changes no
        // colour until updateCurrentPageDisplay.
        bool cur = i == displayed_;
        dot->setBackgroundColor(cur ? (currentTint_ ? currentTint_ : UIColor::whiteColor())
                                    : (tint_ ? tint_ : UIColor::colorWithWhite(1, 0.3)));
    }
    layoutSubviews();
    setNeedsDisplay();
}

void UIPageControl::layoutSubviews() {
    CGSize s = sizeForNumberOfPages(pages_);
    // The dot row is centred. A width of 100 with three pages puts dots at x = 30.5, 46.5 and
    // 62.5.
    CGFloat x = (bounds_.size.width - s.width) / 2;
    CGFloat y = (bounds_.size.height - 7) / 2;
    // With hidesForSingle_ set, the dots hide whenever there are zero or one pages.
    bool hide = hidesForSingle_ && pages_ <= 1;
    for (long i = 0; i < long(subviews_.size()); ++i) {
        subviews_[i]->setFrame(CGRectMake(x + 16.0 * i, y, 7, 7));
        subviews_[i]->setHidden(hide);
    }
}

void UIPageControl::drawRect(CGRect) {}

void UIPageControl::tapEnded(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty() || pages_ <= 0) return;
    CGPoint p = touches.front()->locationInView(self<UIView>());
    // A tap exactly at the centre counts as the right half.
    long target = p.x < bounds_.size.width / 2 ? current_ - 1 : current_ + 1;
    // A step past either end is ignored and sends nothing.
    if (target < 0 || target >= pages_) return;
    current_ = target;
    // With display deferred, only current_ changes; updateCurrentPageDisplay later moves the
    // highlight.
    if (!defers_) displayed_ = target;
    rebuildDots();
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}
