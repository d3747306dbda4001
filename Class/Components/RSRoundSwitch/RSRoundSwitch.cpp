/*
 * Draws and animates a round-knob on/off switch built from three layers. The toggle strip is wider
 * than the control and carries both tint halves and the two texts. The outline with its shine is a
 * sublayer of the strip, and the knob sits centred on the strip's midpoint. Changing state moves
 * the strip's x between -1 (on) and H/2 - TW/2 (off), and positionLayersAndMask then realigns the
 * knob, outline and mask. While the strip moves, a shape-layer mask clips it and both tints are
 * drawn; once it settles, the mask is removed and the strip clips itself and draws only the tint
 * of the current state. A tap flips the state, and a pan slides the strip and, on release, picks
 * the side its middle ended on.
 */
#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/UIApplication.h"

namespace {
CGPath roundedRect(CGRect r, CGFloat radius) {
    CGPath p;
    p.addRoundedRect(nullptr, r, radius, radius);
    return p;
}
void linearGradient(const std::shared_ptr<CGContext>& ctx, std::shared_ptr<UIColor> from, std::shared_ptr<UIColor> to, CGPoint a, CGPoint b) {
    // A gradient from the first colour at location 0 to the second at location 1, drawn between
    // points a and b.
    auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {std::move(from), std::move(to)}, {0, 1});
    ctx->drawLinearGradient(g, a, b, 0);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Layers

void RSRoundSwitchToggleLayer::initWithOnString(std::string on, std::string off, std::shared_ptr<UIColor> onTint) {
    onString = std::move(on);
    offString = std::move(off);
    onTintColor = std::move(onTint);
}
void RSRoundSwitchToggleLayer::initWithOnString(std::string on, std::string off, std::shared_ptr<UIColor> onTint,
                                                std::shared_ptr<UIColor> offTint) {
    initWithOnString(std::move(on), std::move(off), std::move(onTint));
    offTintColor = std::move(offTint);
}

std::shared_ptr<UIFont> RSRoundSwitchToggleLayer::labelFont() const {
    // The font height follows the layer at 60% of its height, rounded up. For the default
    // 27-point-high control, 16.2 rounds up to 17.
    return UIFont::boldSystemFontOfSize(std::ceil(0.6 * bounds().size.height));
}

// The strip is split at its middle. The left half takes the on tint and the right half the off
// tint or a light grey, the knob well is outlined at the middle, and each text is centred in the
// space on its side of the well.
void RSRoundSwitchToggleLayer::drawInContext(const std::shared_ptr<CGContext>& ctx) {
    const CGFloat TW = bounds().size.width, TH = bounds().size.height, d = TH - 2, mid = TW / 2;
    // In clip mode the strip draws only what the control shows: a capsule starting at the
    // control's left edge and as wide as half the strip plus half its height, less 1.5. With the
    // default 77×27 control this is 76.5 points.
    if (clip) {
        ctx->beginPath();
        ctx->addPath(roundedRect({0.5 - frame().origin.x, 0, TW / 2 + TH / 2 - 1.5, TH}, TH / 2));
        ctx->clip();
    }
    if (drawOnTint && onTintColor) {
        ctx->setFillColorWithColor(onTintColor);
        ctx->fillRect({0, 0, mid, TH});
    }
    ctx->setFillColorWithColor(drawOffTint && offTintColor ? offTintColor : UIColor::colorWithWhite(0.963, 1));
    ctx->fillRect({mid, 0, TW - mid, TH});
    // The well the knob sits in.
    ctx->setShadowWithColor({0, 0}, 1.5, UIColor::colorWithWhite(0.2, 1));
    ctx->setStrokeColorWithColor(UIColor::colorWithWhite(0.42, 1));
    ctx->setLineWidth(3);
    ctx->strokeEllipseInRect({mid - d / 2, 1, d, d});
    ctx->setShadowWithColor({0, 0}, 0, nullptr);
    auto font = labelFont();
    // u is the width beside the well on each side. The ON text is shifted towards the well by 0.15
    // of its diameter and the OFF text by 0.14.
    const CGFloat u = mid - d / 2;
    CGSize on = sizeWithFont(onString, font), off = sizeWithFont(offString, font);
    CGFloat onX = 0.15 * d + (u - on.width) / 2, onY = std::floor((TH - on.height) / 2);
    ctx->setFillColorWithColor(UIColor::colorWithWhite(0.45, 1));
    // Each text is drawn twice, one point apart, in grey and white.
    drawAtPoint(onString, {onX, onY}, font);
    ctx->setFillColorWithColor(UIColor::whiteColor());
    drawAtPoint(onString, {onX, onY + 1}, font);
    CGFloat offX = 0.86 * d + u + (u - off.width) / 2, offY = std::floor((TH - off.height) / 2);
    ctx->setFillColorWithColor(UIColor::whiteColor());
    drawAtPoint(offString, {offX, offY + 2}, font);
    ctx->setFillColorWithColor(UIColor::colorWithWhite(0.52, 1));
    drawAtPoint(offString, {offX, offY + 1}, font);
}

void RSRoundSwitchKnobLayer::drawInContext(const std::shared_ptr<CGContext>& ctx) {
    CGRect b = bounds();
    // A supplied image replaces the drawn knob and is stretched to the layer bounds.
    if (image) {
        ctx->drawImage(b, image->CGImage());
        return;
    }
    CGRect r = CGRectInset(b, 2, 2);
    ctx->setStrokeColorWithColor(UIColor::colorWithWhite(0.62, 1));
    ctx->setLineWidth(1.5);
    ctx->strokeEllipseInRect(r);
    ctx->setShadowWithColor({0, 0}, 0, nullptr);
    ctx->saveGState();
    ctx->beginPath();
    ctx->addEllipseInRect(r);
    ctx->clip();
    // The body gradient runs from top to bottom; a gripped knob ends darker, at 0.894 instead of
    // 0.996.
    linearGradient(ctx, UIColor::colorWithWhite(0.82, 1), UIColor::colorWithWhite(gripped_ ? 0.894 : 0.996, 1), {0, 0}, {0, b.size.height});
    ctx->beginPath();
    ctx->addEllipseInRect(CGRectInset(r, 0.5, 0.5));
    ctx->addEllipseInRect(CGRectInset(r, 1.5, 1.5));
    // An even-odd clip between two inset ellipses leaves a one-point ring, which is filled with a
    // white highlight.
    ctx->eoClip();
    linearGradient(ctx, UIColor::whiteColor(), UIColor::colorWithWhite(1, 0.5), {0, 0}, {0, b.size.height});
    ctx->restoreGState();
}

// Clips to the capsule, paints a translucent shine in the lower half, then strokes the rim twice
// with a shadow.
void RSRoundSwitchOutlineLayer::drawInContext(const std::shared_ptr<CGContext>& ctx) {
    CGRect b = bounds(), F = frame();
    const CGFloat H = b.size.height;
    ctx->beginPath();
    ctx->addPath(roundedRect(b, H / 2));
    ctx->clip();
    ctx->saveGState();
    CGRect shine{0.05 * F.size.width, 0.5 * F.size.height, b.size.width - 0.1 * F.size.width, 0.5 * H};
    CGPath top;
    top.addRoundedRectCorners(nullptr, shine, 1 | 2, {0.3 * H, 0.3 * H});
    ctx->beginPath();
    ctx->addPath(top);
    ctx->clip();
    linearGradient(ctx, UIColor::colorWithWhite(1, 0.14), UIColor::colorWithWhite(1, 0.5), {0, CGRectGetMinY(shine)}, {0, CGRectGetMaxY(shine)});
    ctx->restoreGState();
    ctx->setShadowWithColor({0, 1}, 2, UIColor::colorWithRed(0.1, 0.1, 0.1, 1));
    ctx->setLineWidth(0.5);
    ctx->setStrokeColorWithColor(UIColor::colorWithWhite(0.6, 1));
    CGPath rim = roundedRect(CGRectOffset(b, -0.5, 0), H / 2);
    for (int i = 0; i < 2; ++i) {
        ctx->beginPath();
        ctx->addPath(rim);
        ctx->strokePath();
    }
}

// ---------------------------------------------------------------------------------------------
// The switch

void RSRoundSwitch::init() { initWithFrame({0, 0, 77, 27}); }

void RSRoundSwitch::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(frame);
    setup();
}

void RSRoundSwitch::initWithFrame(CGRect frame, std::shared_ptr<UIImage> image) {
    UIControl::initWithFrame(frame);
    image_ = std::move(image);
    setup();
}

void RSRoundSwitch::setup() {
    setBackgroundColor(UIColor::clearColor());
    // Clears flexible width and height so autoresizing cannot stretch the switch; setFrame derives
    // the layer geometry from the bounds.
    setAutoresizingMask(autoresizingMask() & ~unsigned(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    onText_ = "ON";
    offText_ = "OFF";
    toggleLayer_ = std::make_shared<RSRoundSwitchToggleLayer>();
    // Until the first setOn finishes, neither tint flag is set, so only the grey right half is
    // painted.
    toggleLayer_->initWithOnString(onText_, offText_, UIColor::colorWithRed(0, 0.478, 0.882, 1), UIColor::colorWithWhite(0.963, 1));
    toggleLayer_->drawOnTint = false;
    toggleLayer_->drawOffTint = false;
    toggleLayer_->clip = true;
    layer()->addSublayer(toggleLayer_);
    outlineLayer_ = std::make_shared<RSRoundSwitchOutlineLayer>();
    toggleLayer_->addSublayer(outlineLayer_);
    knobLayer_ = std::make_shared<RSRoundSwitchKnobLayer>();
    knobLayer_->image = image_;
    layer()->addSublayer(knobLayer_);
    // All three layers draw at the screen scale.
    CGFloat scale = UIScreen::mainScreen()->scale();
    for (std::shared_ptr<CALayer> l : {std::shared_ptr<CALayer>(toggleLayer_), std::shared_ptr<CALayer>(outlineLayer_),
                                       std::shared_ptr<CALayer>(knobLayer_)}) {
        l->setContentsScale(scale);
        l->setNeedsDisplay();
    }
    auto me = self<RSRoundSwitch>();
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->initWithTarget(me, &RSRoundSwitch::tapped);
    addGestureRecognizer(tap);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->initWithTarget(me, &RSRoundSwitch::toggleDragged);
    addGestureRecognizer(pan);
    // Re-applying the frame now sizes the layers, a step that setFrame skipped while toggleLayer_
    // was still null.
    setFrame(frame());
    positionLayersAndMask();
}

void RSRoundSwitch::setFrame(CGRect f) {
    UIControl::setFrame(f);
    if (!toggleLayer_) return;   // the superclass sets the frame before set-up
    // The strip width is TW = 2W - H + 2. For 77×27 this gives TW 129, a 29×29 knob and an off
    // position of 13.5 - 64.5 = -51.
    const CGFloat W = bounds().size.width, H = bounds().size.height, TW = 2 * W - H + 2;
    knobLayer_->setFrame({0, 0, H + 2, H + 2});
    toggleLayer_->setFrame({on_ ? -1 : H / 2 - TW / 2, toggleLayer_->frame().origin.y, TW, H});
    positionLayersAndMask();
}

// Keeps the mask and outline fixed over the control by offsetting them opposite to the strip, and
// centres the knob on the strip's midpoint one point above the top. For example, strip x -51 with
// width 129 puts the knob at -51 + 64.5 - 14.5 = -1.
void RSRoundSwitch::positionLayersAndMask() {
    CGRect T = toggleLayer_->frame();
    if (auto m = toggleLayer_->mask()) m->setFrame({{-T.origin.x, 0}, m->frame().size});
    outlineLayer_->setFrame({-T.origin.x, 0, bounds().size.width, bounds().size.height});
    CGSize k = knobLayer_->frame().size;
    knobLayer_->setFrame({{T.origin.x + T.size.width / 2 - k.width / 2, -1}, k});
}

// Puts the strip into the mode used while it moves: both tints drawn, self-clipping off, and a
// capsule mask the size of the control.
void RSRoundSwitch::useLayerMasking() {
    toggleLayer_->clip = false;
    toggleLayer_->drawOnTint = true;
    toggleLayer_->drawOffTint = true;
    toggleLayer_->setNeedsDisplay();
    clipLayer_ = CAShapeLayer::layer();
    clipLayer_->setFrame({{0, 0}, bounds().size});
    clipLayer_->setPath(roundedRect(bounds(), bounds().size.height / 2));
    toggleLayer_->setMask(clipLayer_);
}

// Returns to the resting mode with implicit animation disabled: self-clipping on and only the
// current state's tint drawn.
void RSRoundSwitch::removeLayerMask() {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    toggleLayer_->setMask(nullptr);
    toggleLayer_->clip = true;
    toggleLayer_->drawOnTint = on_;
    toggleLayer_->drawOffTint = !on_;
    toggleLayer_->setNeedsDisplay();
    CATransaction::commit();
}

// Works through two chained transactions. The first, 0.014 s long, grips the knob and turns on
// masking. In its completion the strip slides to the new side, animated or not, and the knob is
// released. The second completion removes the mask, accepts taps again and sends ValueChanged only
// if the state really changed and events are not ignored.
void RSRoundSwitch::setOn(bool newOn, bool animated, bool ignoreControlEvents) {
    bool previous = on_;
    on_ = newOn;
    // Taps and touches are ignored until the second completion, so a tap during the animation
    // cannot start another change.
    ignoreTap_ = true;
    std::weak_ptr<RSRoundSwitch> weak = self<RSRoundSwitch>();
    CATransaction::begin();
    CATransaction::setAnimationDuration(0.014);
    knobLayer_->setGripped(true);
    useLayerMasking();
    positionLayersAndMask();
    CATransaction::setCompletionBlock([weak, animated, previous, ignoreControlEvents] {
        auto s = weak.lock();
        if (!s) return;
        CATransaction::begin();
        CATransaction::setDisableActions(!animated);
        CGRect T = s->toggleLayer_->frame();
        CGFloat x = s->on_ ? -1 : T.size.height / 2 - T.size.width / 2;
        s->toggleLayer_->setFrame({{x, T.origin.y}, T.size});
        // If an earlier change's final completion removed the mask in the meantime, masking is
        // turned back on.
        if (!s->toggleLayer_->mask()) {
            s->useLayerMasking();
            s->toggleLayer_->setNeedsDisplay();
        }
        s->positionLayersAndMask();
        s->knobLayer_->setGripped(false);
        CATransaction::setCompletionBlock([weak, previous, ignoreControlEvents] {
            auto s = weak.lock();
            if (!s) return;
            s->removeLayerMask();
            s->ignoreTap_ = false;
            if (s->on_ != previous && !ignoreControlEvents) s->sendActionsForControlEvents(UIControlEventValueChanged);
        });
        CATransaction::commit();
    });
    CATransaction::commit();
}

void RSRoundSwitch::setOnText(std::string t) {
    onText_ = std::move(t);
    toggleLayer_->onString = onText_;
    toggleLayer_->setNeedsDisplay();
}
void RSRoundSwitch::setOffText(std::string t) {
    offText_ = std::move(t);
    toggleLayer_->offString = offText_;
    toggleLayer_->setNeedsDisplay();
}
void RSRoundSwitch::setOnTintColor(std::shared_ptr<UIColor> c) {
    // The comparison is by pointer, so an equal but distinct colour object still redraws.
    if (c == onTintColor_) return;
    onTintColor_ = c;
    toggleLayer_->onTintColor = std::move(c);
    toggleLayer_->setNeedsDisplay();
}
void RSRoundSwitch::setOffTintColor(std::shared_ptr<UIColor> c) {
    if (c == offTintColor_) return;
    offTintColor_ = c;
    toggleLayer_->offTintColor = std::move(c);
    toggleLayer_->setNeedsDisplay();
}

// The width becomes the wider of the two texts plus twice the current strip width, keeping the
// right edge fixed; the height is unchanged.
void RSRoundSwitch::sizeToFit() {
    UIControl::sizeToFit();
    auto font = toggleLayer_->labelFont();
    CGFloat text = std::max(sizeWithFont(onText_, font).width, sizeWithFont(offText_, font).width);
    CGRect f = frame();
    CGFloat width = text + 2 * toggleLayer_->bounds().size.width;
    setFrame({CGRectGetMaxX(f) - width, f.origin.y, width, f.size.height});
}

void RSRoundSwitch::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // While setOn is running, touches are dropped before the control sees them.
    if (ignoreTap_) return;
    UIControl::touchesBegan(touches, event);
    knobLayer_->setGripped(true);
}
void RSRoundSwitch::touchesEnded(const UITouchSet& touches, UIEvent* event) { UIControl::touchesEnded(touches, event); }
void RSRoundSwitch::touchesCancelled(const UITouchSet& touches, UIEvent* event) { UIControl::touchesCancelled(touches, event); }

void RSRoundSwitch::tapped(const std::shared_ptr<UITapGestureRecognizer>& g) {
    // Only a finished tap flips the state, and it is ignored while a change is animating.
    if (ignoreTap_ || !g || g->state() != UIGestureRecognizerStateEnded) return;
    setOn(!on_, true);
}

void RSRoundSwitch::toggleDragged(const std::shared_ptr<UIPanGestureRecognizer>& g) {
    if (!g) return;
    auto me = self<RSRoundSwitch>();
    CGRect T = toggleLayer_->frame();
    // minX is the off position; the strip's x is kept between minX and -1, the on position.
    const CGFloat minX = -T.size.width / 2 + T.size.height / 2;
    switch (g->state()) {
    case UIGestureRecognizerStateBegan:
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        useLayerMasking();
        positionLayersAndMask();
        knobLayer_->setGripped(true);
        CATransaction::commit();
        break;
    case UIGestureRecognizerStateChanged: {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        if (!knobLayer_->gripped()) knobLayer_->setGripped(true);
        // The translation is reset after each move, so every Changed event adds only the movement
        // since the previous one.
        CGFloat x = std::min(std::max(T.origin.x + g->translationInView(me).x, minX), -1.0);
        toggleLayer_->setFrame({{x, T.origin.y}, T.size});
        positionLayersAndMask();
        g->setTranslation(CGPointZero, me);
        CATransaction::commit();
        break;
    }
    case UIGestureRecognizerStateEnded:
        // On release, the state follows the half of the control that holds the strip's middle.
        // With W 77 the midpoint must pass 38.5, which means an x above -26.
        setOn(CGRectGetMidX(toggleLayer_->frame()) > CGRectGetMidX(bounds()), true);
        break;
    default: break;
    }
    // Every pan event, Began and Ended included, also reports a drag inside or outside depending
    // on whether the finger lies within the bounds.
    CGPoint at = g->locationInView(me);
    sendActionsForControlEvents(CGRectContainsPoint(bounds(), at) ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside);
}
