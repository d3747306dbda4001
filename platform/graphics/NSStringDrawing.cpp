/*
 * Measures and draws plain text in one font with Pango, for the string-drawing calls and
 * TextBlock. layoutBlock builds one Pango layout from the style and constraint and collects its
 * lines. It keeps the whole lines that fit the height and line limit, lays out again with
 * ellipsizing when text is cut off, and records the rounded size. paintBlock then draws the kept
 * lines y-down from a rectangle's top-left, shadow first. TextBlock keeps one layout to measure
 * and draw repeatedly, while the free functions lay out afresh on each call.
 */
#include "platform/graphics/NSStringDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/PangoSupport.h"

// A text laid out under a style: the lines that show and the size they take.
struct TextBlock::LaidOut {
    struct Line {
        // Points into layout, which the block owns through its shared pointer.
        PangoLayoutLine* line;
        double top, height, baseline, width, x;  // points, from the layout's top-left
    };
    gfx::LayoutPtr layout;
    std::vector<Line> lines;
    // Width and height rounded up to whole points.
    CGSize size{};
};

namespace {

using ShownLine = TextBlock::LaidOut::Line;
using Block = TextBlock::LaidOut;

// Rounds up and ignores overshoot below 1e-6: 12.0000004 gives 12, and 12.2 gives 13.
double ceilPoints(double v) { return std::ceil(v - 1e-6); }

// Only the truncating modes ellipsize; word wrap, character wrap and clip give none.
PangoEllipsizeMode ellipsizeFor(UILineBreakMode m) {
    switch (m) {
        case UILineBreakModeHeadTruncation: return PANGO_ELLIPSIZE_START;
        case UILineBreakModeMiddleTruncation: return PANGO_ELLIPSIZE_MIDDLE;
        case UILineBreakModeTailTruncation: return PANGO_ELLIPSIZE_END;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

void collectLines(PangoLayout* layout, std::vector<ShownLine>& out) {
    // Cleared because layoutBlock collects a second time when it lays out again with ellipsizing.
    out.clear();
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        int baseline = pango_layout_iter_get_baseline(it);
        ShownLine l{};
        l.line = pango_layout_iter_get_line_readonly(it);
        l.top = double(logical.y) / PANGO_SCALE;
        l.height = double(logical.height) / PANGO_SCALE;
        // An absolute y in layout coordinates, not an offset from the line's top.
        l.baseline = double(baseline) / PANGO_SCALE;
        l.width = double(logical.width) / PANGO_SCALE;
        l.x = double(logical.x) / PANGO_SCALE;
        out.push_back(l);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
}

// Lays the text out under the style within the constraint, keeping only the lines that fit.
Block layoutBlock(const std::string& text, const TextBlockStyle& style, CGSize constraint, bool singleLine) {
    Block b;
    // Falls back to the 17-point system font.
    UIFontPtr font = style.font ? style.font : UIFont::systemFontOfSize(17);
    b.layout = gfx::wrapLayout(gfx::newLayout());
    PangoLayout* L = b.layout.get();
    PangoFontDescription* d = font->newPangoDescription();
    pango_layout_set_font_description(L, d);
    pango_font_description_free(d);
    pango_layout_set_text(L, text.c_str(), int(text.size()));
    double width = constraint.width;
    // Same bound as the framesetter's: a width of 1e7 or more, such as kUnbounded, counts as
    // unlimited.
    bool limitWidth = width > 0 && std::isfinite(width) && width < 1e7;
    // numberOfLines == 1 forces single-line layout as well.
    bool oneLine = singleLine || style.numberOfLines == 1;
    if (limitWidth) pango_layout_set_width(L, int(width * PANGO_SCALE));
    if (oneLine) {
        // One line: no wrapping; the text is cut to the width per the mode.
        pango_layout_set_single_paragraph_mode(L, TRUE);
        // With a width, the truncating modes cut the single line with an ellipsis at its head,
        // middle or tail.
        if (limitWidth) pango_layout_set_ellipsize(L, ellipsizeFor(style.lineBreakMode));
        // Word wrap and clip wrap the text and keep only its first line, since keep is capped at 1
        // below; clip breaks between characters so the line fills the width.
        if (limitWidth && style.lineBreakMode != UILineBreakModeCharacterWrap &&
            ellipsizeFor(style.lineBreakMode) == PANGO_ELLIPSIZE_NONE) {
            // Word wrap / clip: the first line of the wrapped text is what a single line shows.
            pango_layout_set_single_paragraph_mode(L, FALSE);
            pango_layout_set_wrap(L, style.lineBreakMode == UILineBreakModeClip ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        } else if (limitWidth && style.lineBreakMode == UILineBreakModeCharacterWrap) {
            pango_layout_set_single_paragraph_mode(L, FALSE);
            pango_layout_set_wrap(L, PANGO_WRAP_CHAR);
        }
    } else {
        // Multi-line layout: only character wrap breaks inside words. Without a width set, Pango
        // does not wrap at all.
        pango_layout_set_wrap(L, style.lineBreakMode == UILineBreakModeCharacterWrap ? PANGO_WRAP_CHAR
                                                                                     : PANGO_WRAP_WORD_CHAR);
    }
    collectLines(L, b.lines);
    // Whole lines within the height and the line limit (the first line always shows).
    std::size_t keep = b.lines.size();
    if (oneLine) keep = std::min<std::size_t>(keep, 1);
    // A numberOfLines of 0 means no line limit.
    if (style.numberOfLines > 0) keep = std::min<std::size_t>(keep, std::size_t(style.numberOfLines));
    // A non-positive height means no limit.
    double maxH = constraint.height > 0 ? constraint.height : std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < keep; ++i) {
        if (b.lines[i].top + b.lines[i].height - b.lines[0].top > maxH + 1e-6) { keep = i; break; }
    }
    // Only for multi-line truncating modes, and only when lines were dropped.
    if (keep < b.lines.size() && ellipsizeFor(style.lineBreakMode) != PANGO_ELLIPSIZE_NONE && !oneLine) {
        // More text than shows: the last shown line is truncated per the mode.
        double h = b.lines[keep - 1].top + b.lines[keep - 1].height - b.lines[0].top;
        pango_layout_set_ellipsize(L, ellipsizeFor(style.lineBreakMode));
        // Limits the layout to the kept lines' height, floored to Pango units plus 2 units, so
        // Pango ellipsizes the last line that fits.
        pango_layout_set_height(L, int(std::floor(h * PANGO_SCALE)) + 2);
        collectLines(L, b.lines);
        // The new layout may have fewer lines than before.
        keep = std::min(keep, b.lines.size());
    }
    b.lines.resize(keep);
    double w = 0;
    for (auto& l : b.lines) w = std::max(w, l.width);
    if (limitWidth) w = std::min(w, width);
    // Height spans from the first line's top to the last line's bottom.
    double h = b.lines.empty() ? 0 : b.lines.back().top + b.lines.back().height - b.lines.front().top;
    b.size = {ceilPoints(w), ceilPoints(h)};
    return b;
}

// Paints the laid-out lines from the rectangle's top-left in the current context.
void paintBlock(const Block& b, const TextBlockStyle& style, CGRect rect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // With no text color, the context's current fill color is used.
    UIColorPtr color = style.textColor ? style.textColor : ctx->fillColor();
    // Lines are shifted so the first line's top sits at rect.origin.y.
    double top0 = b.lines.empty() ? 0 : b.lines.front().top;
    auto paintLines = [&](double dx, double dy, const UIColorPtr& c) {
        ctx->paintWith([&](cairo_t* cr) {
            cairo_set_source_rgba(cr, c->red(), c->green(), c->blue(), c->alpha());
            for (const auto& l : b.lines) {
                double x = rect.origin.x;
                // Alignment is applied per line within the rectangle's width.
                if (style.alignment == NSTextAlignmentCenter) x += (rect.size.width - l.width) / 2;
                else if (style.alignment == NSTextAlignmentRight) x += rect.size.width - l.width;
                // The move point is the line's baseline, since the line is shown from there.
                cairo_move_to(cr, x + dx, rect.origin.y + (l.baseline - top0) + dy);
                pango_cairo_show_layout_line(cr, l.line);
            }
        });
    };
    // The shadow is painted first so the text covers it.
    if (style.shadowColor) paintLines(style.shadowOffset.width, style.shadowOffset.height, style.shadowColor);
    paintLines(0, 0, color);
}

CGSize drawBlock(const std::string& text, const TextBlockStyle& style, CGRect rect, bool singleLine) {
    // Empty text draws nothing and measures zero.
    if (text.empty()) return CGSizeZero;
    Block b = layoutBlock(text, style, rect.size, singleLine);
    paintBlock(b, style, rect);
    return b.size;
}

TextBlockStyle styleOf(const UIFontPtr& font, UILineBreakMode mode, NSTextAlignment alignment = NSTextAlignmentLeft) {
    TextBlockStyle s;
    s.font = font;
    s.lineBreakMode = mode;
    s.alignment = alignment;
    return s;
}

// Counts as no width limit in layoutBlock because it is at least 1e7.
constexpr double kUnbounded = std::numeric_limits<double>::max();

}  // namespace

TextBlock::TextBlock(const std::string& text, const TextBlockStyle& style, CGSize constraint) {
    // Empty text leaves laidOut_ null, so size is zero and draw paints nothing.
    if (text.empty()) return;
    laidOut_ = std::make_shared<const LaidOut>(layoutBlock(text, style, constraint, false));
}

CGSize TextBlock::size() const { return laidOut_ ? laidOut_->size : CGSizeZero; }

// Lines were broken under the constructor's style; the style given here only sets color, shadow
// and alignment.
void TextBlock::draw(CGRect rect, const TextBlockStyle& style) const {
    if (laidOut_) paintBlock(*laidOut_, style, rect);
}

CGSize TextBlockSize(const std::string& text, const TextBlockStyle& style, CGSize constraint) {
    if (text.empty()) return CGSizeZero;
    return layoutBlock(text, style, constraint, false).size;
}

CGSize TextBlockDraw(const std::string& text, const TextBlockStyle& style, CGRect rect) {
    return drawBlock(text, style, rect, false);
}

CGSize sizeWithFont(const std::string& text, const UIFontPtr& font) {
    if (text.empty()) return CGSizeZero;
    // One line at unlimited width gives the whole text's natural size.
    return layoutBlock(text, styleOf(font, UILineBreakModeWordWrap), {kUnbounded, kUnbounded}, true).size;
}
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font, CGFloat forWidth, UILineBreakMode mode) {
    if (text.empty()) return CGSizeZero;
    // One line, cut to forWidth according to the mode.
    return layoutBlock(text, styleOf(font, mode), {forWidth, kUnbounded}, true).size;
}
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font, CGSize constrainedToSize) {
    return sizeWithFont(text, font, constrainedToSize, UILineBreakModeWordWrap);
}
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font, CGSize constrainedToSize, UILineBreakMode mode) {
    if (text.empty()) return CGSizeZero;
    // Multi-line, within both the width and the height.
    return layoutBlock(text, styleOf(font, mode), constrainedToSize, false).size;
}

CGSize drawAtPoint(const std::string& text, CGPoint point, const UIFontPtr& font) {
    // A zero-size rectangle means no width or height limit: one line drawn at the point.
    return drawBlock(text, styleOf(font, UILineBreakModeWordWrap), CGRectMake(point.x, point.y, 0, 0), true);
}
CGSize drawAtPoint(const std::string& text, CGPoint point, CGFloat forWidth, const UIFontPtr& font,
                   UILineBreakMode mode) {
    // One line cut to forWidth; a height of 0 means no limit.
    return drawBlock(text, styleOf(font, mode), CGRectMake(point.x, point.y, forWidth, 0), true);
}
CGSize drawInRect(const std::string& text, CGRect rect, const UIFontPtr& font) {
    return drawInRect(text, rect, font, UILineBreakModeWordWrap, NSTextAlignmentLeft);
}
CGSize drawInRect(const std::string& text, CGRect rect, const UIFontPtr& font, UILineBreakMode mode) {
    return drawInRect(text, rect, font, mode, NSTextAlignmentLeft);
}
CGSize drawInRect(const std::string& text, CGRect rect, const UIFontPtr& font, UILineBreakMode mode,
                  NSTextAlignment alignment) {
    // Multi-line within the rectangle; only the whole lines that fit its height are drawn.
    return drawBlock(text, styleOf(font, mode, alignment), rect, false);
}
