#pragma once
// A label whose text is laid out by the typesetter, with space between lines and paragraphs and
// an optional kerning of one point, and the measuring the list cells use for their row heights.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/CoreText.h"
#include "platform/uikit/UILabel.h"

class TextLayoutLabel : public UILabel {
public:
    void init() override;                        // line spacing 3
    void initWithFrame(CGRect frame) override;   // character spacing 2, line spacing 100

    float characterSpacing() const { return characterSpacing_; }
    void setCharacterSpacing(float s) { characterSpacing_ = s; setNeedsDisplay(); }
    int linesSpacing() const { return linesSpacing_; }
    void setLinesSpacing(int s) { linesSpacing_ = s; setNeedsDisplay(); }
    int paragraphSpacing() const { return paragraphSpacing_; }
    void setParagraphSpacing(int s) { paragraphSpacing_ = s; setNeedsDisplay(); }

    // The text with the attributes it is drawn with; nil without text.
    NSMutableAttributedStringPtr attributedTextForDrawing() const;
    // Lays the text out in the bounds and draws it; the rectangle is not used.
    void drawTextInRect(CGRect rect) override;
    // The size the text takes as the label draws it (its spacings and kerning) within the width
    // (none: one line a paragraph); lines that do not fit the bounds are not drawn, so a label
    // given this size draws all of its text.
    CGSize sizeThatFits(CGSize size) const override;

    // The size the text needs within `size`, always kerned, left-aligned.
    static CGSize CGSizeOfString(const std::string& text, const UIFontPtr& font, CGSize size, int lineSpace,
                                 int paragraphSpacing);
    // Line spacing 5, paragraph spacing 0.
    static CGSize CGSizeOfString(const std::string& text, const UIFontPtr& font, CGSize size);

private:
    float characterSpacing_ = 2.0f;
    int linesSpacing_ = 100, paragraphSpacing_ = 0;
    // The frame last laid out for drawing and what it was laid out for: drawn again unchanged, the
    // text is not laid out again.
    struct LaidOutFrame {
        std::string text, fontName;
        CGFloat fontSize = 0;
        NSTextAlignment alignment = NSTextAlignmentLeft;
        float characterSpacing = 0;
        int linesSpacing = 0, paragraphSpacing = 0;
        std::shared_ptr<UIColor> textColor;
        CGSize size{};
        CTFrameRef frame;
    };
    std::optional<LaidOutFrame> laidOut_;
};
