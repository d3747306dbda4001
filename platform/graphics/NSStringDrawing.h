#pragma once
// Measuring and drawing plain text (UTF-8) in a font, as the platform's string drawing does.
// Lines wrap at word boundaries (a word longer than the line is broken between characters) or
// between characters; explicit line feeds start new lines. Measured sizes are rounded up to whole
// points. Drawing goes to the current context (UIGraphicsGetCurrentContext; nothing without one),
// y-down, in the context's fill colour.
#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

enum UILineBreakMode {
    UILineBreakModeWordWrap = 0,
    UILineBreakModeCharacterWrap = 1,
    UILineBreakModeClip = 2,
    UILineBreakModeHeadTruncation = 3,
    UILineBreakModeTailTruncation = 4,
    UILineBreakModeMiddleTruncation = 5,
};
using NSLineBreakMode = UILineBreakMode;
inline constexpr UILineBreakMode NSLineBreakByWordWrapping = UILineBreakModeWordWrap;
inline constexpr UILineBreakMode NSLineBreakByCharWrapping = UILineBreakModeCharacterWrap;
inline constexpr UILineBreakMode NSLineBreakByClipping = UILineBreakModeClip;
inline constexpr UILineBreakMode NSLineBreakByTruncatingHead = UILineBreakModeHeadTruncation;
inline constexpr UILineBreakMode NSLineBreakByTruncatingTail = UILineBreakModeTailTruncation;
inline constexpr UILineBreakMode NSLineBreakByTruncatingMiddle = UILineBreakModeMiddleTruncation;

enum NSTextAlignment {
    NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2, NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4
};
using UITextAlignment = NSTextAlignment;
inline constexpr NSTextAlignment UITextAlignmentLeft = NSTextAlignmentLeft;
inline constexpr NSTextAlignment UITextAlignmentCenter = NSTextAlignmentCenter;
inline constexpr NSTextAlignment UITextAlignmentRight = NSTextAlignmentRight;

// One line, no limit.
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font);
// One line cut to the width with the line-break mode.
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font, CGFloat forWidth, UILineBreakMode mode);
// Wrapped within the size (word wrap); the height holds only whole lines that fit (at least one).
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font, CGSize constrainedToSize);
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font, CGSize constrainedToSize, UILineBreakMode mode);

CGSize drawAtPoint(const std::string& text, CGPoint point, const UIFontPtr& font);
CGSize drawAtPoint(const std::string& text, CGPoint point, CGFloat forWidth, const UIFontPtr& font,
                   UILineBreakMode mode);
CGSize drawInRect(const std::string& text, CGRect rect, const UIFontPtr& font);
CGSize drawInRect(const std::string& text, CGRect rect, const UIFontPtr& font, UILineBreakMode mode);
CGSize drawInRect(const std::string& text, CGRect rect, const UIFontPtr& font, UILineBreakMode mode,
                  NSTextAlignment alignment);

// The general form the label and button renderers use.
struct TextBlockStyle {
    UIFontPtr font;                                   // nil: system font 17
    UILineBreakMode lineBreakMode = UILineBreakModeWordWrap;
    NSTextAlignment alignment = NSTextAlignmentLeft;
    int numberOfLines = 0;                            // 0 = as many as fit
    UIColorPtr textColor;                             // nil: the context's fill colour
    UIColorPtr shadowColor;                           // nil: no shadow
    CGSize shadowOffset{0, -1};
};
// Size of the text laid out within the size under the style (whole lines only, numberOfLines
// honoured, the last shown line truncated per the mode when text remains).
CGSize TextBlockSize(const std::string& text, const TextBlockStyle& style, CGSize constraint);
// Draws the text from the rectangle's top-left within its width (lines below its height are not
// drawn), aligned horizontally; returns the size drawn.
CGSize TextBlockDraw(const std::string& text, const TextBlockStyle& style, CGRect rect);

// Text laid out once under a style within a constraint, to be measured and drawn as often as
// needed: a label keeps its own while its text, font and size stay, so that a frame that shows
// it again draws it without laying it out again.
class TextBlock {
public:
    TextBlock() = default;
    TextBlock(const std::string& text, const TextBlockStyle& style, CGSize constraint);
    // The size TextBlockSize gives for the same text, style and constraint.
    CGSize size() const;
    // Draws the lines as TextBlockDraw does from the rectangle's top-left, in the colour, shadow
    // and alignment of `style` (the font, wrapping and lines are the layout's).
    void draw(CGRect rect, const TextBlockStyle& style) const;
    struct LaidOut;

private:
    std::shared_ptr<const LaidOut> laidOut_;
};

// How many times text has been laid out in this process: every measuring and every drawing that
// lays text out (strings, the typesetter's frames and lines, web pages) counts.
unsigned long long TextLayoutCount();
