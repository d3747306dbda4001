/*
 * Draws and measures label text through Core Text instead of the label's own drawing.
 * layoutAttributes builds the font, kerning and paragraph attributes that both drawing and
 * measuring share, and attributedTextForDrawing adds the colour and the mapped alignment to them.
 * drawTextInRect keeps the laid-out frame in laidOut_ and rebuilds it only when the text, font,
 * alignment, spacings, colour or bounds size have changed. sizeThatFits measures exactly what
 * drawing would lay out, while the static CGSizeOfString measures with fixed kerning and left
 * alignment.
 */
#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"

namespace {

// The attributes both drawing and measuring give the whole text.
AttributeDictionary layoutAttributes(const UIFontPtr& font, bool kern, CTTextAlignment alignment, int lineSpace,
                                     int paragraphSpacing) {
    // Without a font no font attribute is set, but the paragraph style is still added, so the
    // spacings apply with the typesetter's default font.
    AttributeDictionary attributes;
    if (font) attributes[kCTFontAttributeName] = CTFontCreateWithName(font->fontName(), font->pointSize());
    // Kerning is on or off: any non-zero characterSpacing_ gives exactly one point, so 2.0 and 0.5
    // both draw with a kern of 1.0.
    if (kern) attributes[kCTKernAttributeName] = 1.0;
    CTParagraphStyle style;
    style.alignment = alignment;
    style.lineSpacingAdjustment = CGFloat(lineSpace);
    style.paragraphSpacing = CGFloat(paragraphSpacing);
    attributes[kCTParagraphStyleAttributeName] = style;
    return attributes;
}

}  // namespace

// initWithFrame sets the line spacing to 100 and this then overrides it, so a label made with init
// has 3 while one made with a frame keeps 100.
void TextLayoutLabel::init() {
    initWithFrame(CGRectZero);
    linesSpacing_ = 3;
}

void TextLayoutLabel::initWithFrame(CGRect frame) {
    UILabel::initWithFrame(frame);
    characterSpacing_ = 2.0f;
    linesSpacing_ = 100;
    paragraphSpacing_ = 0;
}

NSMutableAttributedStringPtr TextLayoutLabel::attributedTextForDrawing() const {
    auto text = this->text();
    if (!text) return nullptr;
    CTTextAlignment alignment = kCTLeftTextAlignment;
    // Only centre and right are mapped; justified, natural and any other alignment draw
    // left-aligned.
    if (textAlignment() == NSTextAlignmentCenter) alignment = kCTCenterTextAlignment;
    else if (textAlignment() == NSTextAlignmentRight) alignment = kCTRightTextAlignment;
    auto attributes = layoutAttributes(font(), characterSpacing_ != 0, alignment, linesSpacing_, paragraphSpacing_);
    attributes[kCTForegroundColorAttributeName] = textColor();
    auto string = NSMutableAttributedString::attributedString(*text);
    string->addAttributes(attributes, CFRangeMake(0, string->length()));
    return string;
}

void TextLayoutLabel::drawTextInRect(CGRect) {
    auto text = this->text();
    auto ctx = UIGraphicsGetCurrentContext();
    if (!text || !ctx) return;
    CGRect box = CGRectMake(0, 0, bounds().size.width, bounds().size.height);
    auto font = this->font();
    auto colour = textColor();
    auto& l = laidOut_;
    // The frame is reused only when every input matches, the bounds size included, so a setter
    // call or a resize lays the text out again; the colour is compared with isEqual, not by
    // pointer.
    if (!l || l->text != *text || l->fontName != font->fontName() || l->fontSize != font->pointSize() ||
        l->alignment != textAlignment() || l->characterSpacing != characterSpacing_ || l->linesSpacing != linesSpacing_ ||
        l->paragraphSpacing != paragraphSpacing_ || !l->textColor || !l->textColor->isEqual(*colour) || !(l->size == box.size)) {
        auto framesetter = CTFramesetterCreateWithAttributedString(attributedTextForDrawing());
        CGPath path;
        // The path covers the whole bounds from the origin; lines beyond its height are left out
        // of the frame and not drawn.
        path.addRect(nullptr, box);
        l = LaidOutFrame{*text, font->fontName(), font->pointSize(), textAlignment(), characterSpacing_, linesSpacing_,
                         paragraphSpacing_, colour, box.size, CTFramesetterCreateFrame(framesetter, CFRangeMake(0, 0), path)};
    }
    ctx->saveGState();
    // The text matrix is reset so that a transform left in the context does not skew the glyphs.
    ctx->setTextMatrix(CGAffineTransformIdentity);
    // Core Text draws with y pointing up, so the context is moved down by the height and then
    // flipped; in this order the first line lands at the top of the bounds.
    ctx->translateCTM(0, box.size.height);
    ctx->scaleCTM(1, -1);
    CTFrameDraw(l->frame, ctx);
    ctx->restoreGState();
}

CGSize TextLayoutLabel::sizeThatFits(CGSize size) const {
    auto string = attributedTextForDrawing();
    // Without text or with an empty string the size is zero, with no framesetter made.
    if (!string || string->length() == 0) return CGSizeZero;
    // A width of zero or less becomes 1e7, so no line wraps and each paragraph takes one line; the
    // 1e8 height leaves the height effectively unbounded.
    CGSize limit = CGSizeMake(size.width > 0 ? size.width : 1e7, 1e8);
    return CTFramesetterSuggestFrameSizeWithConstraints(CTFramesetterCreateWithAttributedString(string), CFRangeMake(0, 0),
                                                        limit, nullptr);
}

CGSize TextLayoutLabel::CGSizeOfString(const std::string& text, const UIFontPtr& font, CGSize size, int lineSpace,
                                       int paragraphSpacing) {
    auto string = NSMutableAttributedString::attributedString(text);
    string->addAttributes(layoutAttributes(font, true, kCTLeftTextAlignment, lineSpace, paragraphSpacing),
                          CFRangeMake(0, string->length()));
    auto framesetter = CTFramesetterCreateWithAttributedString(string);
    return CTFramesetterSuggestFrameSizeWithConstraints(framesetter, CFRangeMake(0, 0), size, nullptr);
}

CGSize TextLayoutLabel::CGSizeOfString(const std::string& text, const UIFontPtr& font, CGSize size) {
    // The line spacing here is 5, while the label itself defaults to 3 or 100, so a height
    // measured this way matches only a label whose line spacing was set to 5.
    return CGSizeOfString(text, font, size, 5, 0);
}
