/*
 * Implements the grid cell, which holds a content view for normal display, an optional full-size
 * view shown when the cell is enlarged, and a delete button kept in front of both. Entering edit
 * mode fades the button in, blocks touches on the content and starts a shake animation on the
 * cell's own layer. The separate shake() call rotates only the content view and keeps track of its
 * state. switchToFullSizeMode cross-fades between the content and full-size views while animating
 * the full-size frame, and layoutSubviews keeps that frame in place afterwards. Free helpers
 * follow: a layer shake, a recursive subview walk, a recogniser reset and a gesture-state test.
 */
#include "GVGridView/GVGridViewCell.h"

#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

namespace {
// With all four margins flexible, the view keeps its size and stays centred as the cell resizes.
constexpr unsigned kAllMargins = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                 UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;

CGPoint centreOf(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }
// Builds a rect of size s centred on the given point. For example, centre (50,50) with size 20x10
// gives origin (40,45).
CGRect sized(CGPoint centre, CGSize s) { return {{centre.x - s.width / 2, centre.y - s.height / 2}, s}; }

// Packs the affine transform as the six numbers a, b, c, d, tx, ty so it can serve as an animation
// value.
Value transformValue(CGAffineTransform t) { return Value::array({t.a, t.b, t.c, t.d, t.tx, t.ty}); }
}  // namespace

// deleteButton_ is assigned before the icon and offset setters run because both read it through
// deleteButton(). The result is a grey 35x35 "X" at (-5,-5), just over the top-left corner, kept
// at alpha 0 until editing starts.
void GVGridViewCell::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // Autoresizing is turned off because layoutSubviews sets the full-size view's frame itself.
    setAutoresizesSubviews(false);
    editing_ = false;
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
    deleteButton_ = button;
    setDeleteButtonIcon(nullptr);
    setDeleteButtonOffset({-5, -5});
    button->setAlpha(0);
    addSubview(button);
    button->addTarget(self<GVGridViewCell>(), &GVGridViewCell::actionDelete, UIControlEventTouchUpInside);
}

// Stopping the shake first clears inShakingMode_ before the old view goes away. The new view takes
// the old view's frame, or the cell's bounds if there was none; a null view just removes the old
// one. The delete button is then raised above the new view.
void GVGridViewCell::setContentView(const std::shared_ptr<UIView>& view) {
    shake(false);
    CGRect frame = contentView_ ? contentView_->frame() : bounds();
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = view;
    if (!view) return;
    view->setFrame(frame);
    view->setAutoresizingMask(UIViewAutoresizingNone);
    addSubview(view);
    if (auto b = deleteButton()) bringSubviewToFront(b);
}

// In full-size mode, a replacement takes the old view's frame and alpha so the swap does not show.
// Otherwise it starts hidden at the cell's bounds. The new view also inherits the old one's
// autoresizing mask, or none.
void GVGridViewCell::setFullSizeView(const std::shared_ptr<UIView>& view) {
    auto old = fullSizeView_;
    if (view) {
        if (inFullSizeMode_ && old) {
            view->setFrame(old->frame());
            view->setAlpha(old->alpha());
        } else {
            view->setFrame(bounds());
            view->setAlpha(0);
        }
        // Keeps the view's own mask plus all four flexible margins; switchToFullSizeMode(true)
        // applies it later.
        defaultFullsizeViewResizingMask_ = view->autoresizingMask() | kAllMargins;
        view->setAutoresizingMask(old ? old->autoresizingMask() : UIViewAutoresizingNone);
    }
    if (old) old->removeFromSuperview();
    fullSizeView_ = view;
    if (view) {
        addSubview(view);
        if (auto b = deleteButton()) bringSubviewToFront(b);
    }
}

// Walks every subview of the content view, at any depth, and highlights the controls, labels,
// image views and table cells it finds; the casts are tried in that order and the first match
// wins.
void GVGridViewCell::setHighlighted(bool h) {
    highlighted_ = h;
    if (!contentView_) return;
    recursiveEnumerateSubviewsUsingBlock(contentView_, [h](const std::shared_ptr<UIView>& v, bool&) {
        if (auto c = std::dynamic_pointer_cast<UIControl>(v)) c->setHighlighted(h);
        else if (auto l = std::dynamic_pointer_cast<UILabel>(v)) l->setHighlighted(h);
        else if (auto i = std::dynamic_pointer_cast<UIImageView>(v)) i->setHighlighted(h);
        else if (auto t = std::dynamic_pointer_cast<UITableViewCell>(v)) t->setHighlighted(h);
    });
}

std::shared_ptr<UIImage> GVGridViewCell::deleteButtonIcon() const {
    auto b = deleteButton();
    return b ? b->currentImage() : nullptr;
}

// A null icon gives a grey 35x35 button titled "X"; an image sizes the button to the image and
// removes the title. The origin is kept either way, so the offset survives an icon change.
void GVGridViewCell::setDeleteButtonIcon(const std::shared_ptr<UIImage>& icon) {
    auto b = deleteButton();
    if (!b) return;
    b->setImage(icon, UIControlStateNormal);
    CGPoint origin = b->frame().origin;
    if (icon) {
        b->setFrame({origin, icon->size()});
        b->setTitle(std::nullopt, UIControlStateNormal);
        b->setBackgroundColor(UIColor::clearColor());
    } else {
        b->setFrame({origin, {35, 35}});
        b->setTitle(std::string("X"), UIControlStateNormal);
        b->setBackgroundColor(UIColor::lightGrayColor());
    }
}

CGPoint GVGridViewCell::deleteButtonOffset() const {
    auto b = deleteButton();
    return b ? b->frame().origin : CGPointZero;
}

// The offset is the button's origin in the cell's coordinates and may be negative, which places
// the button outside the cell.
void GVGridViewCell::setDeleteButtonOffset(CGPoint offset) {
    if (auto b = deleteButton()) b->setFrame({offset, b->frame().size});
}

// Does nothing when the state is unchanged. The fade lambda holds the button weakly so the
// animation does not keep it alive. Touches to the content are blocked while editing. This shake
// runs on the cell's own layer and is not recorded in inShakingMode_.
void GVGridViewCell::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    std::weak_ptr<UIButton> weakButton = deleteButton_;
    auto fade = [weakButton, editing] { if (auto b = weakButton.lock()) b->setAlpha(editing ? 1 : 0); };
    if (animated) UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionAllowUserInteraction, fade, nullptr);
    else fade();
    if (contentView_) contentView_->setUserInteractionEnabled(!editing);
    shakeStatus(self<UIView>(), editing);
}

// inShakingMode_ makes repeated calls with the same value do nothing; only the content view is
// animated.
void GVGridViewCell::shake(bool on) {
    if (on == inShakingMode_) return;
    if (contentView_) shakeStatus(contentView_, on);
    inShakingMode_ = on;
}

// Called by the delete button on touch-up inside; passes this cell to the delete block and does
// nothing if no block is set.
void GVGridViewCell::actionDelete() {
    if (deleteBlock_) deleteBlock_(self<GVGridViewCell>());
}

// Drops the delete block so a reused cell cannot call the handler of the item it showed before;
// editing is left without animation.
void GVGridViewCell::prepareForReuse() {
    fullSize_ = CGSizeZero;
    setFullSizeView(nullptr);
    setEditing(false, false);
    deleteBlock_ = nullptr;
}

// In full-size mode, fullSize_ is centred in the bounds: bounds 100x100 with a full size of
// 300x200 gives origin (-100,-50). Otherwise the view fills the bounds.
void GVGridViewCell::layoutSubviews() {
    if (!fullSizeView_) return;
    CGRect b = bounds();
    if (inFullSizeMode_)
        fullSizeView_->setFrame({{(b.size.width - fullSize_.width) * 0.5, (b.size.height - fullSize_.height) * 0.5}, fullSize_});
    else
        fullSizeView_->setFrame(b);
}

// Turning on grows the full-size view to fullSize_ around its current centre, hides the content
// and fades the full-size view to 1 over 0.3 s. Turning off hides the full-size view, raises the
// content from 0.6 to 1 and shrinks the frame back to the bounds. Both completions reach the cell
// weakly, so a released cell is not kept alive.
void GVGridViewCell::switchToFullSizeMode(bool on) {
    std::weak_ptr<GVGridViewCell> weak = self<GVGridViewCell>();
    auto full = fullSizeView_;
    auto content = contentView_;
    if (on) {
        CGPoint centre = full ? full->center() : centreOf(bounds());
        if (full) {
            full->setAutoresizingMask(defaultFullsizeViewResizingMask_);
            full->setFrame(sized(centre, fullSize_));
        }
        inFullSizeMode_ = true;
        // The full-size view starts no fainter than the content it replaces: with content at 0.8
        // and the full view at 0.3, it starts at 0.8.
        if (full) full->setAlpha(std::max(full->alpha(), content ? content->alpha() : 0.0));
        if (content) content->setAlpha(0);
        CGSize size = fullSize_;
        UIView::animateWithDuration(0.3, 0, 0, [full, centre, size] {
            if (!full) return;
            full->setAlpha(1);
            full->setFrame(sized(centre, size));
        }, [weak](bool) { if (auto c = weak.lock()) c->setNeedsLayout(); });
    } else {
        if (full) full->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        inFullSizeMode_ = false;
        if (full) full->setAlpha(0);
        if (content) content->setAlpha(0.6);
        CGRect b = bounds();
        UIView::animateWithDuration(0.3, 0, 0, [full, content, b] {
            if (content) content->setAlpha(1);
            if (full) full->setFrame(b);
        }, [weak](bool) { if (auto c = weak.lock()) c->setNeedsLayout(); });
    }
}

// ---------------------------------------------------------------------------------------------
// Additions

void shakeStatus(const std::shared_ptr<UIView>& view, bool on) {
    if (!view) return;
    auto layer = view->layer();
    if (!layer) return;
    if (!on) {
        layer->removeAnimationForKey("shakeAnimation");
        return;
    }
    CGAffineTransform t = view->transform();
    auto shake = CABasicAnimation::animationWithKeyPath("transform");
    shake->setDuration(0.13);
    shake->setAutoreverses(true);
    shake->setRepeatCount(std::numeric_limits<float>::max());
    shake->setRemovedOnCompletion(false);
    shake->setFromValue(transformValue(CGAffineTransformRotate(t, -0.03)));
    shake->setToValue(transformValue(CGAffineTransformRotate(t, 0.03)));
    layer->addAnimation(shake, "shakeAnimation");
}

// Visits the subviews depth-first, each one before its children. Setting stop skips that subview's
// children and its later siblings, but the callers' loops at higher levels keep going. The auto
// copy of the subviews list lets the block change the hierarchy.
void recursiveEnumerateSubviewsUsingBlock(const std::shared_ptr<UIView>& view,
                                          const std::function<void(const std::shared_ptr<UIView>&, bool& stop)>& block) {
    if (!view || !block) return;
    auto children = view->subviews();
    for (auto& sub : children) {
        bool stop = false;
        block(sub, stop);
        if (stop) break;
        recursiveEnumerateSubviewsUsingBlock(sub, block);
    }
}

// Disabling a recogniser cancels any gesture in progress; its earlier enabled state is then
// restored, so a disabled recogniser stays disabled.
void end(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    bool enabled = recognizer->isEnabled();
    recognizer->setEnabled(false);
    recognizer->setEnabled(enabled);
}

// Only the Began and Changed states count; Possible, Ended, Cancelled and Failed return false, as
// does a null recogniser.
bool hasRecognizedValidGesture(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return false;
    auto s = recognizer->state();
    return s == UIGestureRecognizerStateBegan || s == UIGestureRecognizerStateChanged;
}
