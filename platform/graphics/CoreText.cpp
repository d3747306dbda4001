/*
 * Implements attributed strings indexed in UTF-16 units over UTF-8 storage, and a Core Text style
 * layout API built on Pango. A string keeps its UTF-8 text, a unit-to-byte map and one attribute
 * dictionary per unit. runs() merges equal neighbouring dictionaries into byte ranges, which
 * layOut turns into Pango attributes. layOut splits the requested range into paragraphs, builds
 * one Pango layout per paragraph, and returns lines with tops and baselines stacked y-down. The
 * framesetter and typesetter calls keep the lines that fit and convert positions to y-up frame
 * origins. Each CTLine holds its paragraph's layout so CTFrameDraw can draw it later.
 */
#include "platform/graphics/CoreText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/graphics/PangoSupport.h"

// ---- attributed strings ----

std::shared_ptr<NSAttributedString> NSAttributedString::attributedString(const std::string& text,
                                                                        const AttributeDictionary& attributes) {
    auto s = std::make_shared<NSAttributedString>();
    s->initWithString(text, attributes);
    return s;
}

// Starts with no attributes on any unit.
void NSAttributedString::initWithString(const std::string& text) { initWithString(text, {}); }

void NSAttributedString::initWithString(const std::string& text, const AttributeDictionary& attributes) {
    text_ = text;
    rebuildIndex();
    // One dictionary per unit: the map has one more entry than there are units, so an empty string
    // gets no dictionaries.
    attrs_.assign(utf16ToByte_.size() - 1, attributes);
}

// Walks the UTF-8 bytes, pushing each unit's starting byte, then a final end entry. For "aé😀"
// (bytes 0, 1–2, 3–6, size 7) the map is [0, 1, 3, 3, 7], a length of 4, with the four-byte
// character taking two units at the same byte.
void NSAttributedString::rebuildIndex() {
    utf16ToByte_.clear();
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    while (i < text_.size()) {
        unsigned char c = s[i];
        // Sequence length comes from the lead byte's high bits: 0xxxxxxx is one byte, 110xxxxx
        // two, 1110xxxx three and 11110xxx four; any other byte, such as a stray continuation
        // byte, counts as one byte and one unit.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken one byte at a time.
        if (i + len > text_.size()) len = 1;
        utf16ToByte_.push_back(i);
        if (len == 4) utf16ToByte_.push_back(i);  // a surrogate pair: two units
        i += len;
    }
    utf16ToByte_.push_back(text_.size());
}

long NSAttributedString::length() const { return long(utf16ToByte_.size()) - 1; }

// Out-of-range indices give an empty dictionary and a zero-length range at that index.
AttributeDictionary NSAttributedString::attributesAtIndex(long index, CFRange* effectiveRange) const {
    if (index < 0 || index >= length()) {
        if (effectiveRange) *effectiveRange = {index, 0};
        return {};
    }
    if (effectiveRange) {
        // Grows the range outward from index while neighbouring units hold equal dictionaries;
        // with units A A B B B, index 3 gives {2, 3}.
        long a = index, b = index + 1;
        while (a > 0 && attrs_[std::size_t(a - 1)] == attrs_[std::size_t(index)]) --a;
        while (b < length() && attrs_[std::size_t(b)] == attrs_[std::size_t(index)]) ++b;
        *effectiveRange = {a, b - a};
    }
    return attrs_[std::size_t(index)];
}

// Splits the units into maximal runs of equal dictionaries, each with its UTF-16 range and its
// byte offsets from the map; an empty string yields no runs.
std::vector<NSAttributedString::Run> NSAttributedString::runs() const {
    std::vector<Run> out;
    long n = length();
    long start = 0;
    for (long i = 1; i <= n; ++i) {
        // i == n closes the last run; units A A B give runs {0, 2} and {2, 1}.
        if (i == n || !(attrs_[std::size_t(i)] == attrs_[std::size_t(start)])) {
            out.push_back({utf16ToByte_[std::size_t(start)], utf16ToByte_[std::size_t(i)], {start, i - start},
                           attrs_[std::size_t(start)]});
            start = i;
        }
    }
    return out;
}

std::shared_ptr<NSMutableAttributedString> NSMutableAttributedString::attributedString(const std::string& text) {
    auto s = std::make_shared<NSMutableAttributedString>();
    s->initWithString(text);
    return s;
}

namespace {
// Clamps r to [0, length) and reports whether anything is left; a negative length counts as zero.
// With length 10, {-2, 5} becomes {0, 3}, while {12, 4} is empty and returns false.
bool clipRange(CFRange& r, long length) {
    long a = std::max(0L, r.location), b = std::min(length, r.location + std::max(0L, r.length));
    if (b <= a) return false;
    r = {a, b - a};
    return true;
}
}  // namespace

void NSMutableAttributedString::addAttribute(const std::string& name, const AttributeValue& value, CFRange range) {
    if (!clipRange(range, length())) return;
    // Sets or overwrites one key per unit and keeps that unit's other keys.
    for (long i = range.location; i < range.location + range.length; ++i) attrs_[std::size_t(i)][name] = value;
}
void NSMutableAttributedString::addAttributes(const AttributeDictionary& attributes, CFRange range) {
    // Each key is applied by its own call, so the same range is clipped again for every key.
    for (const auto& [k, v] : attributes) addAttribute(k, v, range);
}
void NSMutableAttributedString::setAttributes(const AttributeDictionary& attributes, CFRange range) {
    if (!clipRange(range, length())) return;
    // Replaces each unit's whole dictionary, dropping any key not in attributes.
    for (long i = range.location; i < range.location + range.length; ++i) attrs_[std::size_t(i)] = attributes;
}
void NSMutableAttributedString::removeAttribute(const std::string& name, CFRange range) {
    if (!clipRange(range, length())) return;
    for (long i = range.location; i < range.location + range.length; ++i) attrs_[std::size_t(i)].erase(name);
}

// ---- layout ----

struct CTLine::Impl {
    // Shared with the other lines cut from the same paragraph; it keeps the layout, and so the
    // line, alive as long as the CTLine.
    gfx::LayoutPtr layout;
    // Owned by layout and read only.
    PangoLayoutLine* line = nullptr;
};

class CTFramesetter {
public:
    NSAttributedStringPtr string;
};

class CTTypesetter {
public:
    NSAttributedStringPtr string;
};

namespace {

// One laid-out line with its geometry, held before lines are cut to fit a frame; top plus height
// is its bottom.
struct LaidLine {
    CTLineRef line;
    double top = 0, height = 0, baseline = 0, x = 0;  // from the layout's top, y down
};

// Returns the value under key only when it holds type T; a key holding another alternative counts
// as absent.
template <class T>
const T* attr(const AttributeDictionary& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end()) return nullptr;
    return std::get_if<T>(&it->second);
}

const UIFontPtr* fontAttr(const AttributeDictionary& d) { return attr<UIFontPtr>(d, kCTFontAttributeName); }
// The Core Text key wins when both color keys are set.
const UIColorPtr* colorAttr(const AttributeDictionary& d) {
    if (auto* c = attr<UIColorPtr>(d, kCTForegroundColorAttributeName)) return c;
    return attr<UIColorPtr>(d, NSForegroundColorAttributeName);
}

// Maps a byte offset back to the first unit starting at or after it; with the map [0, 1, 3, 3, 7],
// byte 3 gives unit 2, the first half of the surrogate pair.
long byteToUnit(const std::vector<std::size_t>& map, std::size_t byte) {
    return long(std::lower_bound(map.begin(), map.end(), byte) - map.begin());
}

// Lays out units [from, to) of the string in paragraphs within `width` (<= 0: unbounded).
std::vector<LaidLine> layOut(const NSAttributedString& s, CFRange range, double width) {
    std::vector<LaidLine> out;
    const std::string& text = s.string();
    long n = s.length();
    // A non-positive length means through the end; the end is clamped to [from, n].
    long from = std::clamp(range.location, 0L, n);
    long to = range.length <= 0 ? n : std::clamp(range.location + range.length, from, n);
    if (from >= to) return out;
    // UTF-16 -> byte map (same rule as the string's own index).
    std::vector<std::size_t> u2b;
    {
        std::size_t i = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        while (i < text.size()) {
            unsigned char c = p[i];
            std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            if (i + len > text.size()) len = 1;
            u2b.push_back(i);
            if (len == 4) u2b.push_back(i);
            i += len;
        }
        u2b.push_back(text.size());
    }
    // Runs are computed once over the whole string and clipped to each paragraph below.
    auto runs = s.runs();
    double y = 0;
    bool firstLine = true;
    // The lineSpacingAdjustment of the paragraph that produced the previous line; it is added
    // before the next line even across a paragraph break.
    CGFloat prevLineSpacing = 0;
    long p = from;
    // Each pass lays out one paragraph [p, q) and then steps past its separator.
    while (p < to) {
        // One paragraph: up to and including its separator.
        long q = p;
        long sepLen = 0;
        while (q < to) {
            char c = text[u2b[std::size_t(q)]];
            if (c == '\n') { sepLen = 1; break; }
            // CR LF counts as one two-unit separator, and a lone CR as one unit.
            if (c == '\r') { sepLen = (q + 1 < to && text[u2b[std::size_t(q + 1)]] == '\n') ? 2 : 1; break; }
            // U+2029 is three bytes in UTF-8 but one unit.
            if (text.compare(u2b[std::size_t(q)], 3, "\xE2\x80\xA9") == 0) { sepLen = 1; break; }
            ++q;
        }
        std::size_t pb = u2b[std::size_t(p)], pe = u2b[std::size_t(q)];
        // The paragraph's first unit sets its paragraph style and base font; a paragraph with no
        // style keeps CTParagraphStyle's defaults.
        AttributeDictionary first = s.attributesAtIndex(p, nullptr);
        CTParagraphStyle ps;
        if (auto* st = attr<CTParagraphStyle>(first, kCTParagraphStyleAttributeName)) ps = *st;
        else if (auto* st2 = attr<CTParagraphStyle>(first, NSParagraphStyleAttributeName)) ps = *st2;

        auto layout = gfx::wrapLayout(gfx::newLayout());
        PangoLayout* L = layout.get();
        {
            // Fallback when the first unit has no font; runs with their own font override it
            // below.
            UIFontPtr f = UIFont::fontWithName("Helvetica", 12);
            if (auto* fa = fontAttr(first); fa && *fa) f = *fa;
            PangoFontDescription* d = f->newPangoDescription();
            pango_layout_set_font_description(L, d);
            pango_font_description_free(d);
        }
        // Only the paragraph's bytes go in, without its separator, so every Pango index below is
        // relative to pb.
        pango_layout_set_text(L, text.c_str() + pb, int(pe - pb));
        PangoAttrList* list = pango_attr_list_new();
        for (const auto& r : runs) {
            // Clips the run to the paragraph and rebases it to the paragraph's first byte.
            std::size_t a = std::max(r.byteStart, pb), b = std::min(r.byteEnd, pe);
            if (a >= b) continue;
            auto place = [&](PangoAttribute* at) {
                at->start_index = guint(a - pb);
                at->end_index = guint(b - pb);
                pango_attr_list_insert(list, at);
            };
            if (auto* f = fontAttr(r.attributes); f && *f) {
                PangoFontDescription* d = (*f)->newPangoDescription();
                place(pango_attr_font_desc_new(d));
                pango_font_description_free(d);
            }
            if (auto* c = colorAttr(r.attributes); c && *c) {
                // Color components in [0, 1] are scaled to Pango's 16-bit range.
                place(pango_attr_foreground_new(guint16((*c)->red() * 65535), guint16((*c)->green() * 65535),
                                                guint16((*c)->blue() * 65535)));
                // Alpha goes as its own attribute and is floored at 1 out of 65535.
                place(pango_attr_foreground_alpha_new(guint16(std::max(1.0, (*c)->alpha() * 65535))));
            }
            // Kerning in points becomes Pango letter spacing in Pango units; zero kerning adds no
            // attribute.
            if (auto* k = attr<double>(r.attributes, kCTKernAttributeName); k && *k != 0)
                place(pango_attr_letter_spacing_new(int(*k * PANGO_SCALE)));
        }
        pango_layout_set_attributes(L, list);
        pango_attr_list_unref(list);
        // Without a width Pango does not wrap, so each paragraph becomes one line and no alignment
        // is set.
        if (width > 0) {
            pango_layout_set_width(L, int(width * PANGO_SCALE));
            // Every mode except character wrapping breaks at words, breaking inside a word only
            // when that word alone is too wide.
            pango_layout_set_wrap(L, ps.lineBreakMode == kCTLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
            switch (ps.alignment) {
                case kCTCenterTextAlignment: pango_layout_set_alignment(L, PANGO_ALIGN_CENTER); break;
                case kCTRightTextAlignment: pango_layout_set_alignment(L, PANGO_ALIGN_RIGHT); break;
                // Justified keeps Pango's default alignment and stretches the wrapped lines.
                case kCTJustifiedTextAlignment: pango_layout_set_justify(L, TRUE); break;
                default: pango_layout_set_alignment(L, PANGO_ALIGN_LEFT);
            }
        }
        // Skipped before the very first line of the whole layout.
        if (!firstLine) y += ps.paragraphSpacingBefore;

        PangoLayoutIter* it = pango_layout_get_iter(L);
        std::vector<LaidLine> lines;
        // A Pango layout has at least one line, so an empty paragraph between two separators still
        // yields a line.
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
            double top = double(logical.y) / PANGO_SCALE, h = double(logical.height) / PANGO_SCALE;
            // Distance from the line's top down to its baseline.
            double asc = double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE - top;
            double extra = 0;
            // A line shorter than the minimum is padded by the difference, and the padding goes
            // above its baseline.
            if (ps.minimumLineHeight > 0 && h < ps.minimumLineHeight) { extra = ps.minimumLineHeight - h; }
            // The maximum caps height plus padding by shrinking h. With h 20, minimum 30 and
            // maximum 25, extra is 10 and h becomes 15, so the line takes 25.
            if (ps.maximumLineHeight > 0 && h + extra > ps.maximumLineHeight) h = ps.maximumLineHeight - extra;
            if (!firstLine) y += prevLineSpacing;
            auto line = std::make_shared<CTLine>();
            line->impl = std::make_shared<CTLine::Impl>();
            line->impl->layout = layout;
            line->impl->line = pl;
            // pl->start_index is relative to the paragraph text, so pb is added before mapping
            // back to units.
            long u0 = byteToUnit(u2b, pb + std::size_t(pl->start_index));
            long u1 = byteToUnit(u2b, pb + std::size_t(pl->start_index + pl->length));
            line->range_ = {u0, u1 - u0};
            line->width_ = double(logical.width) / PANGO_SCALE;
            // Ascent includes the padding, and descent is the rest of h below the baseline.
            line->ascent_ = asc + extra;
            line->descent_ = h - asc;
            LaidLine ll;
            ll.line = line;
            ll.top = y;
            ll.height = h + extra;
            ll.baseline = y + extra + asc;
            ll.x = double(logical.x) / PANGO_SCALE;
            lines.push_back(ll);
            // The next line starts at this one's bottom, before any line spacing.
            y += h + extra;
            firstLine = false;
            prevLineSpacing = ps.lineSpacingAdjustment;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        // The separator belongs to the paragraph's last line.
        if (!lines.empty()) lines.back().line->range_.length += sepLen;
        for (auto& l : lines) out.push_back(std::move(l));
        p = q + sepLen;
        // Paragraph spacing only goes between paragraphs inside the range.
        if (p < to) y += ps.paragraphSpacing;
    }
    return out;
}

// Non-positive, non-finite or huge (1e7 or more) widths become 0, which layOut takes as unbounded.
double boundedWidth(double w) { return (w > 0 && std::isfinite(w) && w < 1e7) ? w : 0; }
// Non-positive or non-finite heights mean no limit.
double boundedHeight(double h) { return (h > 0 && std::isfinite(h)) ? h : std::numeric_limits<double>::infinity(); }

}  // namespace

// A null line gives an empty range.
CFRange CTLineGetStringRange(const CTLineRef& line) { return line ? line->stringRange() : CFRange{}; }

double CTLineGetTypographicBounds(const CTLineRef& line, CGFloat* ascent, CGFloat* descent, CGFloat* leading) {
    if (!line) return 0;
    if (ascent) *ascent = line->ascent();
    if (descent) *descent = line->descent();
    // Leading is always 0.
    if (leading) *leading = 0;
    return line->width();
}

// A null string gives null. The framesetter shares the string, so attribute changes made later
// show up in later layouts.
CTFramesetterRef CTFramesetterCreateWithAttributedString(const NSAttributedStringPtr& string) {
    if (!string) return nullptr;
    auto f = std::make_shared<CTFramesetter>();
    f->string = string;
    return f;
}

CGSize CTFramesetterSuggestFrameSizeWithConstraints(const CTFramesetterRef& framesetter, CFRange range,
                                                    CGSize constraints, CFRange* fitRange) {
    // Set first so the early return on a null framesetter still reports an empty fit.
    if (fitRange) *fitRange = {range.location, 0};
    if (!framesetter) return CGSizeZero;
    auto lines = layOut(*framesetter->string, range, boundedWidth(constraints.width));
    double maxH = boundedHeight(constraints.height);
    double w = 0, h = 0;
    long end = range.location;
    for (const auto& l : lines) {
        // Stops at the first line whose bottom passes the height, with 1e-6 slack for rounding.
        // Later lines are not checked, so the fit is always a prefix of whole lines.
        if (l.top + l.height > maxH + 1e-6) break;
        w = std::max(w, l.line->width());
        h = l.top + l.height;
        // end includes each line's trailing separator.
        end = l.line->range_.location + l.line->range_.length;
    }
    if (fitRange) *fitRange = {range.location, end - range.location};
    // Rounds up to whole points and ignores tiny overshoot: 20.0000001 gives 20, and 20.3 gives
    // 21.
    return {std::ceil(w - 1e-6), std::ceil(h - 1e-6)};
}

CTFrameRef CTFramesetterCreateFrame(const CTFramesetterRef& framesetter, CFRange range, const CGPath& path) {
    if (!framesetter) return nullptr;
    auto frame = std::make_shared<CTFrame>();
    frame->bounds = path.boundingBox();
    // The rectangle's width is passed as it is, so a width of 0 or less lays out without wrapping.
    auto lines = layOut(*framesetter->string, range, frame->bounds.size.width);
    long end = range.location;
    for (const auto& l : lines) {
        // Same fit rule as the size suggestion, measured against the rectangle's height.
        if (l.top + l.height > frame->bounds.size.height + 1e-6) break;
        frame->lines.push_back(l.line);
        // Converts the y-down baseline to y-up from the rectangle's bottom: height 100 and
        // baseline 14 give y 86.
        frame->origins.push_back({l.x, frame->bounds.size.height - l.baseline});
        end = l.line->range_.location + l.line->range_.length;
    }
    frame->visibleRange = {range.location, end - range.location};
    return frame;
}

std::vector<CTLineRef> CTFrameGetLines(const CTFrameRef& frame) { return frame ? frame->lines : std::vector<CTLineRef>{}; }

// Copies origins [a, b) into the caller's array from index 0, which must have room for b − a
// points; with 5 origins, range {3, 0} copies origins 3 and 4.
void CTFrameGetLineOrigins(const CTFrameRef& frame, CFRange range, CGPoint* origins) {
    if (!frame || !origins) return;
    long n = long(frame->origins.size());
    long a = std::clamp(range.location, 0L, n);
    long b = range.length <= 0 ? n : std::clamp(range.location + range.length, a, n);
    for (long i = a; i < b; ++i) origins[i - a] = frame->origins[std::size_t(i)];
}

CFRange CTFrameGetVisibleStringRange(const CTFrameRef& frame) { return frame ? frame->visibleRange : CFRange{}; }

void CTFrameDraw(const CTFrameRef& frame, const CGContextRef& ctx) {
    if (!frame || !ctx || frame->lines.empty()) return;
    // Read once and applied to every line.
    CGAffineTransform tm = ctx->textMatrix();
    ctx->paintWith([&](cairo_t* cr) {
        for (std::size_t i = 0; i < frame->lines.size(); ++i) {
            const auto& line = frame->lines[i];
            cairo_save(cr);
            // Moves to the line's origin, offset by the frame rectangle's own origin.
            cairo_translate(cr, frame->bounds.origin.x + frame->origins[i].x, frame->bounds.origin.y + frame->origins[i].y);
            cairo_matrix_t m;
            cairo_matrix_init(&m, tm.a, tm.b, tm.c, tm.d, tm.tx, tm.ty);
            // A singular text matrix is not applied.
            if (tm.a * tm.d - tm.b * tm.c != 0) cairo_transform(cr, &m);
            cairo_scale(cr, 1, -1);  // glyphs are laid out y-down; text space is y-up
            // Default color for runs without a foreground attribute; runs with a color attribute
            // draw in that color.
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_move_to(cr, 0, 0);
            pango_cairo_show_layout_line(cr, line->impl->line);
            cairo_restore(cr);
        }
    });
}

CTTypesetterRef CTTypesetterCreateWithAttributedString(const NSAttributedStringPtr& string) {
    if (!string) return nullptr;
    auto t = std::make_shared<CTTypesetter>();
    t->string = string;
    return t;
}

long CTTypesetterSuggestLineBreak(const CTTypesetterRef& typesetter, long startIndex, double width) {
    // A null typesetter, or a startIndex outside the string, gives 0.
    if (!typesetter || startIndex < 0 || startIndex >= typesetter->string->length()) return 0;
    auto lines = layOut(*typesetter->string, {startIndex, typesetter->string->length() - startIndex}, boundedWidth(width));
    // The first line's length includes its paragraph separator when the line ends its paragraph.
    return lines.empty() ? 0 : lines.front().line->range_.length;
}

CTLineRef CTTypesetterCreateLine(const CTTypesetterRef& typesetter, CFRange range) {
    if (!typesetter) return nullptr;
    // Width 0 means no wrapping, so the first line is the whole first paragraph of the range;
    // later paragraphs are laid out and dropped.
    auto lines = layOut(*typesetter->string, range, 0);
    return lines.empty() ? nullptr : lines.front().line;
}
