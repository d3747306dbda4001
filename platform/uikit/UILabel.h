/*
 * Label, image-view and activity-indicator views built on UIView. Some label setters request a
 * redraw, while others only store their value. A label's drawing reads the settings through its
 * getters and keeps one cached layout, which it compares field by field with the current settings.
 * Image views hold a normal and a highlighted image, and an indicator's visibility follows its
 * animating state.
 */
#pragma once
// Labels, image views and activity indicators.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIView.h"

class UILabel : public UIView {
public:
    UILabel();
    std::optional<std::string> text() const { return text_; }
    void setText(std::optional<std::string> t);
    std::shared_ptr<UIFont> font() const;                 // the system font of 17 when unset
    void setFont(std::shared_ptr<UIFont> f) { font_ = std::move(f); setNeedsDisplay(); }
    std::shared_ptr<UIColor> textColor() const;           // black when unset
    void setTextColor(std::shared_ptr<UIColor> c) { textColor_ = std::move(c); setNeedsDisplay(); }
    std::shared_ptr<UIColor> highlightedTextColor() const { return highlightedTextColor_; }
    // Unlike the setters for text, font, text colour, alignment, line break and line count, this
    // setter and the remaining label setters store the value without requesting a redraw.
    void setHighlightedTextColor(std::shared_ptr<UIColor> c) { highlightedTextColor_ = std::move(c); }
    std::shared_ptr<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::shared_ptr<UIColor> c) { shadowColor_ = std::move(c); }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize s) { shadowOffset_ = s; }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    NSLineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(NSLineBreakMode m) { lineBreak_ = m; setNeedsDisplay(); }
    // 1 by default, and 0 allows any number of lines. Only exactly 1 makes sizeThatFits ignore the
    // proposed width.
    long numberOfLines() const { return lines_; }
    void setNumberOfLines(long n) { lines_ = n; setNeedsDisplay(); }
    bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
    // Shrinking happens only when numberOfLines is 1.
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
    CGFloat minimumFontSize() const { return minimumFontSize_; }
    // 0 means half of the current point size, but at least 1.
    void setMinimumFontSize(CGFloat s) { minimumFontSize_ = s; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

    // Unset or empty text measures as zero.
    CGSize sizeThatFits(CGSize size) const override;
    // The rectangle the text takes inside `bounds` with at most `lines` lines (0: any).
    virtual CGRect textRectForBounds(CGRect bounds, long lines) const;
    // Centres the text block vertically in `rect` and draws it grey when disabled.
    virtual void drawTextInRect(CGRect rect);
    void drawRect(CGRect rect) override;

private:
    std::optional<std::string> text_;
    std::shared_ptr<UIFont> font_;
    std::shared_ptr<UIColor> textColor_, highlightedTextColor_, shadowColor_;
    CGSize shadowOffset_{0, -1};
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    NSLineBreakMode lineBreak_ = NSLineBreakByTruncatingTail;
    long lines_ = 1;
    bool adjustsFont_ = false, highlighted_ = false, enabled_ = true;
    CGFloat minimumFontSize_ = 0;
    // The text as last laid out for drawing and what it was laid out for: drawn again unchanged,
    // it is not laid out again. Colours, shadow and alignment only paint, so they are not part of it.
    struct LaidOutText {
        std::string text, fontName;
        // fontSize is the label's own point size before any shrinking; the shrunk size lives only
        // in font.
        CGFloat fontSize = 0, minimumFontSize = 0;
        NSLineBreakMode lineBreak = NSLineBreakByTruncatingTail;
        long lines = 0;
        bool adjustsFont = false;
        // The rectangle size the text was laid out for; drawing into a rect of another size lays
        // the text out again.
        CGSize size{};
        UIFontPtr font;   // the font drawn: smaller than the label's when shrunk to fit
        TextBlock block;
    };
    // Empty until the first draw of non-empty text. It is replaced as a whole, never patched, when
    // any key field changes.
    std::optional<LaidOutText> laidOut_;
};

class UIImageView : public UIView {
public:
    UIImageView();
    void initWithImage(std::shared_ptr<UIImage> image);   // frame = the image's size at (0, 0)
    void initWithImage(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted);
    std::shared_ptr<UIImage> image() const { return image_; }
    virtual void setImage(std::shared_ptr<UIImage> i);
    std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> i) { highlightedImage_ = std::move(i); setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    // Unlike the label's setHighlighted, this one requests a redraw.
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
    // The image shown now (highlighted one when highlighted and set).
    std::shared_ptr<UIImage> displayedImage() const;
    const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> a) { animationImages_ = std::move(a); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    long animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(long n) { animationRepeatCount_ = n; }
    // Starts only when animation images are set; with an empty list it stays stopped. Duration and
    // repeat count are only stored.
    void startAnimating() { animating_ = !animationImages_.empty(); }
    void stopAnimating() { animating_ = false; }
    bool isAnimating() const { return animating_; }
    // Returns the normal image's size whatever size is proposed, ignoring the highlighted image.
    CGSize sizeThatFits(CGSize size) const override;

private:
    std::shared_ptr<UIImage> image_, highlightedImage_;
    std::vector<std::shared_ptr<UIImage>> animationImages_;
    double animationDuration_ = 0;
    long animationRepeatCount_ = 0;
    bool highlighted_ = false, animating_ = false;
};

class UIActivityIndicatorView : public UIView {
public:
    // Constructed hidden to match hidesWhenStopped's default of true, so a new indicator shows
    // only once started.
    UIActivityIndicatorView();
    void initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style);
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    std::shared_ptr<UIColor> color() const { return color_; }
    void setColor(std::shared_ptr<UIColor> c) { color_ = std::move(c); }
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
private:
    // White by default, which measures 20×20 and draws white.
    UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyleWhite;
    bool animating_ = false, hidesWhenStopped_ = true;
    // Unset by default, in which case drawing picks a colour from the style.
    std::shared_ptr<UIColor> color_;
};
