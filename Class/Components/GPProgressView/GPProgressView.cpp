/*
 * Implements the gradient progress bar. GPProgressView::initWithFrame normalises the colours, then
 * adds an optional border view, a GPProgressViewGradient and a grey cover view, in that order.
 * setProgress clamps the value and calls changeWhiteView, which sizes the cover from fraction().
 * The subviews are kept only as weak pointers, so their accessors return null once nothing else
 * holds them, and each method checks for that.
 */
#include "Class/Components/GPProgressView/GPProgressView.h"

#include <algorithm>

#include "platform/graphics/CGContext.h"

void GPProgressViewGradient::initWithFrame(CGRect frame) {
    // A single red colour, so the view is a plain red background and drawRect draws nothing.
    initWithFrame(frame, {UIColor::redColor()}, false);
}

void GPProgressViewGradient::initWithFrame(CGRect frame, std::vector<UIColorPtr> colors, bool vertical) {
    UIView::initWithFrame(frame);
    vertical_ = vertical;
    gradientColors_ = std::move(colors);
    // With one colour the background is the whole picture, which is why drawRect returns early in
    // that case.
    if (gradientColors_.size() == 1) setBackgroundColor(gradientColors_[0]);
}

void GPProgressViewGradient::drawRect(CGRect rect) {
    if (gradientColors_.size() == 1) return;
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // The rectangle is cleared first, so an empty colour list leaves it transparent.
    ctx->clearRect(rect);
    if (gradientColors_.empty()) return;
    std::vector<double> components;
    for (const auto& c : gradientColors_) {
        // Four numbers per colour (red, green, blue, alpha), matching the RGB colour space.
        // Passing nullptr locations spreads the colours evenly from start to end.
        components.insert(components.end(), {c->red(), c->green(), c->blue(), c->alpha()});
    }
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components.data(), nullptr,
                                                        gradientColors_.size());
    CGPoint start, end;
    if (vertical_) {
        // The start point is at the bottom, so the first colour is at the bottom and the last at
        // the top.
        start = CGPointMake(rect.origin.x, CGRectGetMaxY(rect));
        end = CGPointMake(rect.origin.x, rect.origin.y);
    } else {
        start = CGPointMake(rect.origin.x, rect.origin.y);
        // The end point uses the view's full width, not the redrawn rectangle's, so a partial
        // redraw still shows the same blend across the bar.
        end = CGPointMake(bounds().size.width, rect.origin.y);
    }
    // The gradient fills whatever is not clipped: keep it inside the rectangle.
    ctx->saveGState();
    ctx->clipToRect(rect);
    ctx->drawLinearGradient(gradient, start, end, 0);
    ctx->restoreGState();
}

void GPProgressView::initWithFrame(CGRect frame) { initWithFrame(frame, {}, false, false); }

void GPProgressView::initWithFrame(CGRect frame, const std::vector<UIColorPtr>& colors, bool outsideBorder,
                                   bool vertical) {
    UIView::initWithFrame(frame);
    // Set before changeWhiteView runs, so the cover's first placement happens at once instead of
    // animating.
    firstTimeProgressValueIsSet_ = true;
    outsideBorder_ = outsideBorder;
    vertical_ = vertical;

    // Grey-scale colours become their RGB equals, so every colour has four components.
    const std::pair<UIColorPtr, double> greys[] = {
        {UIColor::blackColor(), 0}, {UIColor::darkGrayColor(), 1.0 / 3},
        {UIColor::lightGrayColor(), 2.0 / 3}, {UIColor::whiteColor(), 1}};
    for (const auto& c : colors) {
        // Null colours are skipped.
        if (!c) continue;
        UIColorPtr taken = c;
        for (const auto& [grey, level] : greys)
            if (c->isEqual(*grey)) taken = UIColor::colorWithRed(level, level, level, 1);
        gradientColors_.push_back(taken);
    }
    if (colors.empty())
        gradientColors_ = {UIColor::colorWithRed(1, 0, 0, 1), UIColor::colorWithRed(1, 0.8, 0, 1),
                           UIColor::colorWithRed(0, 0.8, 0, 1)};

    auto white = std::make_shared<UIView>();
    white->initWithFrame(CGRectZero);
    // The cover is light grey, RGB 224/255 on each channel.
    white->setBackgroundColor(UIColor::colorWithRed(224 / 255.0, 224 / 255.0, 224 / 255.0, 1));
    whiteView_ = white;
    minimumValue_ = 0;
    maximumValue_ = 1;
    // This must come after whiteView_ is assigned. Otherwise the alpha would not reach the cover.
    setEmptyPartAlpha(0.75f);
    progressAnimationDuration_ = 0.2f;
    outsideBorderColor_ = UIColor::blackColor();

    CGFloat w = frame.size.width, h = frame.size.height;
    auto gradient = std::make_shared<GPProgressViewGradient>();
    if (outsideBorder_) {
        auto border = std::make_shared<UIView>();
        // The border fills the whole frame. The gradient is inset by one point inside it, so the
        // border shows as a one-point frame.
        border->initWithFrame(CGRectMake(0, 0, w, h));
        border->setBackgroundColor(outsideBorderColor_);
        addSubview(border);
        borderView_ = border;
        gradient->initWithFrame(CGRectMake(1, 1, w - 2, h - 2), gradientColors_, vertical_);
    } else {
        gradient->initWithFrame(CGRectMake(0, 0, w, h), gradientColors_, vertical_);
    }
    gradientView_ = gradient;
    // The cover is added last, so it sits above the gradient.
    addSubview(gradient);
    addSubview(white);
    // With progress 0 the cover spans the whole inner area. For example, at width 100 with no
    // border it gets x 0 and width 100.
    changeWhiteView();
}

void GPProgressView::setProgress(float value) {
    // The comparisons are ordered so that a value that is no number ends at the minimum.
    float v = minimumValue_;
    // For example, with bounds 0..1 a value of 1.5 becomes 1, and -2 becomes 0.
    if (v < value) v = value;
    if (maximumValue_ < v) v = maximumValue_;
    progress_ = v;
    changeWhiteView();
}

void GPProgressView::setEmptyPartAlpha(float alpha) {
    emptyPartAlpha_ = alpha;
    if (auto w = whiteView()) w->setAlpha(alpha);
}

void GPProgressView::setOutsideBorderColor(UIColorPtr color) {
    outsideBorderColor_ = std::move(color);
    if (auto b = borderView()) b->setBackgroundColor(outsideBorderColor_);
}

float GPProgressView::fraction() const {
    float range = maximumValue_ - minimumValue_;
    // A zero, negative or NaN range gives 0 instead of dividing.
    if (!(range > 0)) return 0;
    float f = (progress_ - minimumValue_) / range;
    // NaN is the only value that is not equal to itself, so this turns NaN into 0.
    return f == f ? f : 0;
}

void GPProgressView::changeWhiteView() {
    auto white = whiteView();
    if (!white) return;
    CGFloat w = frame().size.width, h = frame().size.height;
    CGFloat inset = outsideBorder_ ? 1 : 0;
    CGFloat f = fraction();
    CGRect cover;
    if (vertical_) {
        // In vertical mode the cover hangs from the top. For example, h = 20 with no border and f
        // = 0.25 gives a 15-point cover, leaving the bottom quarter coloured.
        cover = CGRectMake(inset, inset, w - 2 * inset, std::max<CGFloat>(0, (h - 2 * inset) * (1 - f)));
    } else {
        CGFloat m = outsideBorder_ ? w - 1 : w;
        // For example, w = 100 with no border and f = 0.3 gives x = 30 and width 70. With a
        // border, w = 102 and f = 0.5 give m = 101, x = 51.5 and width 49.5.
        CGFloat x = inset + f * m;
        cover = CGRectMake(x, inset, std::max<CGFloat>(0, m - x), h - 2 * inset);
    }
    // The cover animates only after its first placement and only when the duration is positive.
    if (progressAnimationDuration_ > 0 && !firstTimeProgressValueIsSet_) {
        UIView::animateWithDuration(progressAnimationDuration_, [white, cover] { white->setFrame(cover); });
    } else {
        white->setFrame(cover);
    }
    // Cleared here, so every later change animates.
    firstTimeProgressValueIsSet_ = false;
}
