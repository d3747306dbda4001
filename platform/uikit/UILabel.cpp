/*
 * Draws and measures labels, image views and activity indicators. A label gathers its settings
 * into a text style and measures with the text-block helpers. It caches the laid-out block in
 * laidOut_, so drawing unchanged text again skips layout; when single-line shrinking is on, the
 * smaller font is chosen before layout and kept in the cache. Image views size themselves from
 * their image, and activity indicators draw twelve fading spokes and set their own hidden state as
 * they start and stop.
 */
#include "platform/uikit/UILabel.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"

// ---------------------------------------------------------------------------------------------
// UILabel

UILabel::UILabel() {
    // Labels start non-interactive and non-opaque; these base-view fields are overwritten after
    // the base constructor has run.
    userInteractionEnabled_ = false;
    opaque_ = false;
}

void UILabel::setText(std::optional<std::string> t) {
    text_ = std::move(t);
    // Only requests a redraw. The cached layout is not dropped here; drawTextInRect finds it stale
    // when its stored text differs.
    setNeedsDisplay();
}

std::shared_ptr<UIFont> UILabel::font() const { return font_ ? font_ : UIFont::systemFontOfSize(17); }
std::shared_ptr<UIColor> UILabel::textColor() const { return textColor_ ? textColor_ : UIColor::blackColor(); }

namespace {
// The line count is a parameter so that textRectForBounds can measure for a count other than
// numberOfLines. The highlighted colour replaces the text colour only while highlighted and only
// when one is set.
TextBlockStyle styleOf(const UILabel& l, long lines) {
    TextBlockStyle st;
    st.font = l.font();
    st.lineBreakMode = l.lineBreakMode();
    st.alignment = l.textAlignment();
    st.numberOfLines = int(lines);
    st.textColor = (l.isHighlighted() && l.highlightedTextColor()) ? l.highlightedTextColor() : l.textColor();
    st.shadowColor = l.shadowColor();
    st.shadowOffset = l.shadowOffset();
    return st;
}
}  // namespace

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (!text_ || text_->empty()) return CGSizeZero;
    // Width is bounded only for labels not limited to one line that are given a positive width;
    // height is never bounded. A one-line label asked for sizeThatFits({100, 0}) measures against
    // {1e7, 1e7}, so it reports the text's full width even past 100.
    CGSize limit = {size.width > 0 && lines_ != 1 ? size.width : 1e7, 1e7};
    return TextBlockSize(*text_, styleOf(*this, lines_), limit);
}

CGRect UILabel::textRectForBounds(CGRect b, long lines) const {
    if (!text_ || text_->empty()) return CGRectMake(b.origin.x, b.origin.y, 0, 0);
    CGSize s = TextBlockSize(*text_, styleOf(*this, lines), b.size);
    // Both sides are clipped to the bounds and the rectangle keeps the bounds' origin, so it sits
    // top-left and may be smaller than the text.
    return CGRectMake(b.origin.x, b.origin.y, std::min(s.width, b.size.width), std::min(s.height, b.size.height));
}

void UILabel::drawTextInRect(CGRect rect) {
    if (!text_ || text_->empty()) return;
    auto st = styleOf(*this, lines_);
    // Applied after styleOf, so disabled grey also wins over a highlighted colour.
    if (!enabled_) st.textColor = UIColor::grayColor();
    auto font = st.font;
    auto& l = laidOut_;
    // Layout is redone when any layout input differs: text, the label's own font name and size,
    // line break, line count, draw size, shrinking or its minimum. The key records the label's
    // font, not the shrunk one, so an unchanged label still hits the cache after shrinking.
    if (!l || l->text != *text_ || l->fontName != font->fontName() || l->fontSize != font->pointSize() ||
        l->lineBreak != lineBreak_ || l->lines != lines_ || !(l->size == rect.size) || l->adjustsFont != adjustsFont_ ||
        l->minimumFontSize != minimumFontSize_) {
        if (adjustsFont_ && lines_ == 1) {
            // Shrink the font (down to the minimum) until one line fits the width.
            CGFloat size = st.font->pointSize();
            // With no minimum set, the floor is half the font size and at least 1. Starting from
            // 17pt, the floor is 8.5; each pass takes 1pt off while the size is above the floor
            // and one line is still wider than the rect, so shrinking can stop at 8.
            CGFloat minSize = minimumFontSize_ > 0 ? minimumFontSize_ : std::max<CGFloat>(1, size / 2);
            while (size > minSize && sizeWithFont(*text_, st.font).width > rect.size.width) {
                size -= 1;
                st.font = st.font->fontWithSize(size);
            }
        }
        // The key fields store the unshrunk font, while font and block keep the shrunk one
        // actually used for layout.
        l = LaidOutText{*text_, font->fontName(), font->pointSize(), minimumFontSize_, lineBreak_, lines_, adjustsFont_,
                        rect.size, st.font, TextBlock(*text_, st, rect.size)};
    }
    // Drawing uses the cached font, so a shrunk size applies on cache hits as well as on fresh
    // layouts.
    st.font = l->font;
    CGSize s = l->block.size();
    // The text is centred vertically in the label, as on the platform.
    CGFloat y = rect.origin.y + std::max<CGFloat>(0, (rect.size.height - s.height) / 2);
    l->block.draw(CGRectMake(rect.origin.x, y, rect.size.width, std::min(s.height, rect.size.height)), st);
}

// Ignores the dirty rectangle and draws the text in the whole bounds.
void UILabel::drawRect(CGRect) { drawTextInRect(bounds_); }

// ---------------------------------------------------------------------------------------------
// UIImageView

UIImageView::UIImageView() {
    userInteractionEnabled_ = false;
    opaque_ = false;
}

// A null image gives a zero frame at the origin. The image is stored directly after initWithFrame
// rather than through the virtual setImage, so an override of setImage is not called here.
void UIImageView::initWithImage(std::shared_ptr<UIImage> image) {
    CGSize s = image ? image->size() : CGSizeZero;
    initWithFrame(CGRectMake(0, 0, s.width, s.height));
    image_ = std::move(image);
}
void UIImageView::initWithImage(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted) {
    initWithImage(std::move(image));
    highlightedImage_ = std::move(highlighted);
}
void UIImageView::setImage(std::shared_ptr<UIImage> i) {
    image_ = std::move(i);
    setNeedsDisplay();
}
std::shared_ptr<UIImage> UIImageView::displayedImage() const {
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}
CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSizeZero; }

// ---------------------------------------------------------------------------------------------
// UIActivityIndicatorView

UIActivityIndicatorView::UIActivityIndicatorView() {
    hidden_ = true;
    opaque_ = false;
    userInteractionEnabled_ = false;
}
// The style is stored before measuring because the size depends on it: 37×37 for white-large,
// 20×20 otherwise.
void UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    CGSize s = sizeThatFits(CGSizeZero);
    initWithFrame(CGRectMake(0, 0, s.width, s.height));
}
void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s) { style_ = s; setNeedsDisplay(); }
void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    // Starting always shows the indicator; stopping hides it only while hidesWhenStopped is on.
    hidden_ = false;
}
void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) hidden_ = true;
}
void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning the option on while stopped hides the view at once; turning it off leaves the
    // current visibility as it is.
    if (h && !animating_) hidden_ = true;
}
CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
    return style_ == UIActivityIndicatorViewStyleWhiteLarge ? CGSizeMake(37, 37) : CGSizeMake(20, 20);
}
void UIActivityIndicatorView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // An explicit colour wins. Otherwise the grey style draws grey, and both white styles draw
    // white.
    auto c = color_ ? color_ : (style_ == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor());
    ctx->setStrokeColorWithColor(c);
    CGFloat r = std::min(bounds_.size.width, bounds_.size.height) / 2;
    CGFloat cx = bounds_.size.width / 2, cy = bounds_.size.height / 2;
    // For a 20×20 view the radius is 10 and the line width is max(1.5, 2) = 2.
    ctx->setLineWidth(std::max<CGFloat>(1.5, r / 5));
    ctx->setLineCap(kCGLineCapRound);
    // Twelve spokes, 30° (π/6) apart, each running from half to 0.95 of the radius. Opacity rises
    // linearly from 0.25 on the first spoke to 1.0 on the last, giving a fading trail.
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        ctx->setAlpha(0.25 + 0.75 * i / 11.0);
        ctx->beginPath();
        ctx->moveToPoint(cx + std::cos(a) * r * 0.5, cy + std::sin(a) * r * 0.5);
        ctx->addLineToPoint(cx + std::cos(a) * r * 0.95, cy + std::sin(a) * r * 0.95);
        ctx->strokePath();
    }
    // Leaves the context at full opacity for whatever draws next.
    ctx->setAlpha(1);
}
