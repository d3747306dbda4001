#include "platform/uikit/WebDocument.h"

#include <litehtml.h>
#include <el_image.h>
#include <el_td.h>
#include <el_text.h>
#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <strings.h>

#include "platform/foundation/NSString.h"
#include "platform/graphics/PangoSupport.h"
#include "platform/graphics/UIFont.h"

namespace {

// The style every page starts from: the usual rendering of HTML's elements, with form controls
// drawn as fields and buttons.
const char* const kDefaultStyleSheet = R"CSS(
html, address, blockquote, body, center, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, menu, dir, hr, pre, article, aside, footer, header,
hgroup, main, nav, section, figure, figcaption, legend, details, summary { display: block; }
br { display: block; }
head, script, style, title, meta, link, base, template, noscript, area, param, datalist { display: none; }
body { margin: 8px; }
p, dl, blockquote, figure, multicol { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
center { text-align: center; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
ol ol, ol ul, ul ol, ul ul { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
dd { margin-left: 40px; }
pre, xmp, listing, plaintext { display: block; white-space: pre; margin-top: 1em; margin-bottom: 1em; }
hr { margin: 0.5em auto; border: 1px solid #999; height: 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
big { font-size: larger; }
small { font-size: smaller; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
nobr { white-space: nowrap; }
a:link { color: #0000ee; text-decoration: underline; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
input, textarea, select, button { display: inline-block; font-size: 15px; color: #000; vertical-align: middle; }
input, textarea, select { border: 1px solid #8e8e93; background-color: #ffffff; padding: 3px 4px; }
input { width: 180px; height: 20px; }
textarea { width: 220px; height: 60px; }
select { height: 20px; }
input[type="submit"], input[type="reset"], input[type="button"], button {
    width: auto; height: auto; padding: 5px 14px; border: 1px solid #7a7a80; border-radius: 5px;
    background-color: #e9e9ee; text-align: center; }
input[type="checkbox"], input[type="radio"] { width: 14px; height: 14px; padding: 0; margin: 3px 4px; }
input[type="radio"] { border-radius: 8px; }
input[type="hidden"], option, optgroup { display: none; }
)CSS";

bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Characters that a line may break before and after: the CJK ideographs, kana, Hangul and the
// full-width forms and punctuation, which are written without spaces between words.
bool breaksAround(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

CGRect toRect(const litehtml::position& p) { return CGRectMake(p.x, p.y, p.width, p.height); }

void setSource(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void roundedRectPath(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r) {
    double x = p.x, y = p.y, w = p.width, h = p.height;
    auto rad = [&](int a, int b) { return std::min({double(std::max(a, b)), w / 2, h / 2}); };
    double tl = rad(r.top_left_x, r.top_left_y), tr = rad(r.top_right_x, r.top_right_y);
    double br = rad(r.bottom_right_x, r.bottom_right_y), bl = rad(r.bottom_left_x, r.bottom_left_y);
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x + tl, y);
    cairo_line_to(cr, x + w - tr, y);
    if (tr > 0) cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
    cairo_line_to(cr, x + w, y + h - br);
    if (br > 0) cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
    cairo_line_to(cr, x + bl, y + h);
    if (bl > 0) cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
    cairo_line_to(cr, x, y + tl);
    if (tl > 0) cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

bool sameColor(const litehtml::web_color& a, const litehtml::web_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

bool hasRadius(const litehtml::border_radiuses& r) {
    return r.top_left_x || r.top_right_x || r.bottom_right_x || r.bottom_left_x || r.top_left_y || r.top_right_y ||
           r.bottom_right_y || r.bottom_left_y;
}

// <font color size face>: the legacy sizes 1 to 7 (or 3 plus or minus a number) as browsers
// read them, from x-small to xxx-large.
class FontElement : public litehtml::html_tag {
public:
    using html_tag::html_tag;
    void parse_attributes() override {
        if (const char* color = get_attr("color")) m_style.add_property("color", color, nullptr, false, this);
        if (const char* face = get_attr("face")) m_style.add_property("font-family", face, nullptr, false, this);
        if (const char* size = get_attr("size"))
            if (auto px = legacySize(size)) m_style.add_property("font-size", px, nullptr, false, this);
        html_tag::parse_attributes();
    }
    static const char* legacySize(const char* s) {
        static const char* const sizes[] = {"10px", "13px", "16px", "18px", "24px", "32px", "48px"};
        while (*s == ' ' || *s == '\t' || *s == '\n') ++s;
        int sign = 0;
        if (*s == '+' || *s == '-') sign = *s++ == '+' ? 1 : -1;
        if (!std::isdigit(static_cast<unsigned char>(*s))) return nullptr;
        long n = 0;
        while (std::isdigit(static_cast<unsigned char>(*s)) && n < 100) n = n * 10 + (*s++ - '0');
        long level = sign ? 3 + sign * n : n;
        return sizes[std::clamp(level, 1L, 7L) - 1];
    }
};

long tableSpan(const char* text, long largest);
constexpr long kMaxColspan = 1000, kMaxRowspan = 65534;

// A table cell: the engine makes a grid place for each column and row the cell spans, so its
// spans are bounded as browsers bound them.
class TableCellElement : public litehtml::el_td {
public:
    using el_td::el_td;
    void set_attr(const char* name, const char* value) override {
        if (name && value && strcasecmp(name, "colspan") == 0)
            return el_td::set_attr(name, std::to_string(tableSpan(value, kMaxColspan)).c_str());
        if (name && value && strcasecmp(name, "rowspan") == 0)
            return el_td::set_attr(name, std::to_string(tableSpan(value, kMaxRowspan)).c_str());
        el_td::set_attr(name, value);
    }
};

// <br> ends the line it is on. On a line of its own (right after another break, a block, or at
// the start of its block) it makes an empty line of the text's height, as in a browser: it holds
// an invisible word that gives the line its height.
class BreakElement : public litehtml::html_tag {
public:
    using html_tag::html_tag;
    void parse_attributes() override {
        if (startsLine()) appendChild(std::make_shared<litehtml::el_text>("\u200B", get_document()));
        html_tag::parse_attributes();
    }

private:
    bool startsLine();
};

// Borders of one width and colour all round, solid.
litehtml::borders solidBorders(int width, litehtml::web_color color) {
    litehtml::border side;
    side.width = width;
    side.style = litehtml::border_style_solid;
    side.color = color;
    litehtml::borders all;
    all.left = all.right = all.top = all.bottom = side;
    return all;
}

}  // namespace

// The engine's questions answered over Cairo and Pango. `hdc` is the CGContext being drawn into.
class WebDocumentContainer final : public litehtml::document_container {
public:
    explicit WebDocumentContainer(WebDocument::Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

    std::shared_ptr<NSURL> base;
    int viewportWidth = 320, viewportHeight = 480;
    std::map<std::string, UIImagePtr> pictures;     // arrived (a nil image: failed)
    std::map<std::string, CGSize> withheld;         // past what the page's pictures may hold: their size
    size_t pictureBytes = 0;                        // what the arrived ones hold decoded
    std::set<std::string> wanted;                   // asked for

    std::string resolve(const char* src, const char* baseurl) const {
        if (!src || !*src) return "";
        std::shared_ptr<NSURL> b = base;
        if (baseurl && *baseurl) b = NSURL::URLWithString(baseurl, base);
        auto url = NSURL::URLWithString(src, b);
        if (url) url = url->absoluteURL();
        return url ? url->absoluteString() : std::string(src);
    }
    UIImagePtr picture(const char* src, const char* baseurl) const {
        auto it = pictures.find(resolve(src, baseurl));
        return it == pictures.end() ? nullptr : it->second;
    }

    // --- fonts and text
    // What a font handle given to the engine points to.
    struct Font {
        PangoFontDescription* description = nullptr;
        unsigned decoration = 0;
        litehtml::font_metrics metrics;
        std::unordered_map<std::string, int> widths;   // words measured so far
        ~Font() { if (description) pango_font_description_free(description); }
    };
    litehtml::uint_ptr create_font(const char*, int size, int weight, litehtml::font_style italic, unsigned decoration,
                                   litehtml::font_metrics* fm) override {
        std::string name = weight >= 600 ? "Helvetica-Bold" : "Helvetica";
        if (italic == litehtml::fontStyleItalic) name += weight >= 600 ? "Oblique" : "-Oblique";
        // A page may ask for any size; the text library cannot make fonts of millions of pixels.
        auto uifont = UIFont::fontWithName(name, std::clamp(size, 1, WebDocument::kMaxFontSize));
        auto* f = new Font;
        f->description = uifont->newPangoDescription();
        f->decoration = decoration;
        f->metrics.ascent = int(std::ceil(uifont->ascender()));
        f->metrics.descent = int(std::ceil(-uifont->descender()));
        f->metrics.height = f->metrics.ascent + f->metrics.descent;
        f->metrics.x_height = int(std::round(uifont->xHeight()));
        f->metrics.draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
        if (fm) *fm = f->metrics;
        return reinterpret_cast<litehtml::uint_ptr>(f);
    }
    void delete_font(litehtml::uint_ptr font) override { delete reinterpret_cast<Font*>(font); }

    gfx::LayoutPtr layoutOf(const char* text, Font* f) const {
        auto layout = gfx::wrapLayout(gfx::newLayout());
        pango_layout_set_font_description(layout.get(), f->description);
        pango_layout_set_text(layout.get(), text, -1);
        return layout;
    }
    int text_width(const char* text, litehtml::uint_ptr font) override {
        auto* f = reinterpret_cast<Font*>(font);
        if (!f || !text || !*text) return 0;
        auto it = f->widths.find(text);
        if (it != f->widths.end()) return it->second;
        PangoRectangle logical;
        pango_layout_get_extents(layoutOf(text, f).get(), nullptr, &logical);
        int w = int(std::ceil(double(logical.width) / PANGO_SCALE));
        if (f->widths.size() < 20000) f->widths.emplace(text, w);
        return w;
    }
    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr font, litehtml::web_color color,
                   const litehtml::position& pos) override {
        auto* f = reinterpret_cast<Font*>(font);
        if (!f || !text) return;
        auto layout = layoutOf(text, f);
        double baseline = double(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
        double lineBase = pos.y + f->metrics.ascent;
        paint(hdc, [&](cairo_t* cr) {
            setSource(cr, color);
            cairo_move_to(cr, pos.x, lineBase - baseline);
            pango_cairo_show_layout(cr, layout.get());
            auto line = [&](double y) {
                cairo_rectangle(cr, pos.x, y, pos.width, 1);
                cairo_fill(cr);
            };
            if (f->decoration & litehtml::font_decoration_underline) line(lineBase + 1);
            if (f->decoration & litehtml::font_decoration_linethrough) line(lineBase - f->metrics.x_height / 2.0);
            if (f->decoration & litehtml::font_decoration_overline) line(pos.y);
        });
    }
    // Points are the page's pixels; a typographic point is 4/3 of one.
    int pt_to_px(int pt) const override { return pt * 4 / 3; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "Helvetica"; }
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        if (tt == litehtml::text_transform_uppercase) text = uppercaseString(text);
        else if (tt == litehtml::text_transform_lowercase) text = lowercaseString(text);
        else if (tt == litehtml::text_transform_capitalize) text = capitalizedString(text);
    }
    // Words and spaces; CJK characters are words of their own, so lines break between them.
    void split_text(const char* text, const std::function<void(const char*)>& onWord,
                    const std::function<void(const char*)>& onSpace) override {
        std::string word;
        auto flush = [&] {
            if (!word.empty()) onWord(word.c_str());
            word.clear();
        };
        size_t i = 0, n = std::strlen(text);
        while (i < n) {
            size_t start = i;
            char32_t c = decodeUTF8At(text, n, i);
            std::string ch(text + start, i - start);
            if (isSpace(c)) {
                flush();
                onSpace(ch.c_str());
            } else if (breaksAround(c)) {
                flush();
                onWord(ch.c_str());
            } else {
                word += ch;
            }
        }
        flush();
    }
    static char32_t decodeUTF8At(const char* s, size_t n, size_t& i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > n) len = 1;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        return cp;
    }

    // --- drawing
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        const litehtml::position& p = marker.pos;
        if (!marker.image.empty())
            if (auto img = picture(marker.image.c_str(), marker.baseurl)) return drawPicture(hdc, img, toRect(p));
        paint(hdc, [&](cairo_t* cr) {
            setSource(cr, marker.color);
            switch (marker.marker_type) {
            case litehtml::list_style_type_circle:
                cairo_set_line_width(cr, 1);
                cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, std::max(1.0, p.width / 2.0 - 0.5), 0, 2 * M_PI);
                cairo_stroke(cr);
                break;
            case litehtml::list_style_type_square:
                cairo_rectangle(cr, p.x, p.y, p.width, p.height);
                cairo_fill(cr);
                break;
            case litehtml::list_style_type_none: break;
            default:
                cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
                cairo_fill(cr);
                break;
            }
        });
    }
    void load_image(const char* src, const char* baseurl, bool) override {
        std::string url = resolve(src, baseurl);
        if (url.empty() || pictures.count(url) || wanted.count(url)) return;
        wanted.insert(url);
        if (callbacks_.wantPicture) callbacks_.wantPicture(url);
    }
    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override {
        std::optional<CGSize> known;
        if (auto img = picture(src, baseurl)) known = img->size();
        else known = withheldSize(src, baseurl);
        sz.width = known ? int(std::lround(known->width)) : 0;
        sz.height = known ? int(std::lround(known->height)) : 0;
    }
    std::optional<CGSize> withheldSize(const char* src, const char* baseurl) const {
        auto it = withheld.find(resolve(src, baseurl));
        return it == withheld.end() ? std::nullopt : std::optional<CGSize>(it->second);
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        paint(hdc, [&](cairo_t* cr) {
            cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
            cairo_clip(cr);
            if (bg.color.alpha) {
                if (hasRadius(bg.border_radius)) roundedRectPath(cr, bg.border_box, bg.border_radius);
                else cairo_rectangle(cr, bg.border_box.x, bg.border_box.y, bg.border_box.width, bg.border_box.height);
                setSource(cr, bg.color);
                cairo_fill(cr);
            }
        });
        if (bg.image.empty()) return;
        auto img = picture(bg.image.c_str(), bg.baseurl.c_str());
        if (!img || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
        const int w = bg.image_size.width, h = bg.image_size.height;
        const litehtml::position& c = bg.clip_box;
        int x0 = bg.position_x, y0 = bg.position_y, x1 = x0 + w, y1 = y0 + h;
        bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
        bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
        if (repeatX) {
            x0 -= ((x0 - c.x) / w + 1) * w;
            x1 = c.x + c.width;
        }
        if (repeatY) {
            y0 -= ((y0 - c.y) / h + 1) * h;
            y1 = c.y + c.height;
        }
        auto* ctx = reinterpret_cast<CGContext*>(hdc);
        ctx->saveGState();
        ctx->clipToRect(toRect(c));
        applyClips(ctx);
        int tiles = 0;   // a tiny picture over a large box: drawn at most this often
        for (int y = y0; y < y1 && tiles < 4096; y += h)
            for (int x = x0; x < x1 && tiles < 4096; x += w, ++tiles)
                if (x + w > c.x && y + h > c.y) img->drawInRect(CGRectMake(x, y, w, h));
        ctx->restoreGState();
    }
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
        paint(hdc, [&](cairo_t* cr) {
            auto visible = [](const litehtml::border& s) {
                return s.width > 0 && s.style != litehtml::border_style_none && s.style != litehtml::border_style_hidden;
            };
            bool same = b.left.width == b.top.width && b.right.width == b.top.width && b.bottom.width == b.top.width &&
                        sameColor(b.left.color, b.top.color) && sameColor(b.right.color, b.top.color) &&
                        sameColor(b.bottom.color, b.top.color);
            if (same && visible(b.top) && visible(b.left) && visible(b.right) && visible(b.bottom) && hasRadius(b.radius)) {
                double half = b.top.width / 2.0;
                litehtml::position inner = p;
                inner.x = int(p.x + half), inner.y = int(p.y + half);
                inner.width = int(p.width - 2 * half), inner.height = int(p.height - 2 * half);
                roundedRectPath(cr, inner, b.radius);
                setSource(cr, b.top.color);
                cairo_set_line_width(cr, b.top.width);
                cairo_stroke(cr);
                return;
            }
            auto side = [&](const litehtml::border& s, double x, double y, double w, double h) {
                if (!visible(s)) return;
                setSource(cr, s.color);
                cairo_rectangle(cr, x, y, w, h);
                cairo_fill(cr);
            };
            side(b.top, p.x, p.y, p.width, b.top.width);
            side(b.bottom, p.x, p.y + p.height - b.bottom.width, p.width, b.bottom.width);
            side(b.left, p.x, p.y, b.left.width, p.height);
            side(b.right, p.x + p.width - b.right.width, p.y, b.right.width, p.height);
        });
    }
    void drawPicture(litehtml::uint_ptr hdc, const UIImagePtr& img, CGRect r) {
        auto* ctx = reinterpret_cast<CGContext*>(hdc);
        ctx->saveGState();
        applyClips(ctx);
        img->drawInRect(r);
        ctx->restoreGState();
    }

    void set_caption(const char*) override {}
    void set_base_url(const char* url) override {
        if (!url || !*url) return;
        auto u = NSURL::URLWithString(url, base);
        if (u) u = u->absoluteURL();
        // Only a base the page's links may go to (not a script or data).
        std::string scheme = u && u->scheme() ? lowercaseString(*u->scheme()) : "";
        if (scheme == "http" || scheme == "https" || scheme == "file") base = u;
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
    void set_cursor(const char*) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        clips_.push_back(pos);
    }
    void del_clip() override {
        if (!clips_.empty()) clips_.pop_back();
    }
    void get_client_rect(litehtml::position& client) const override {
        client.x = client.y = 0;
        client.width = viewportWidth;
        client.height = viewportHeight;
    }
    std::shared_ptr<litehtml::element> create_element(const char* tag, const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    // Text drawn by a form control: one line (vertically centred) or wrapped within the box.
    void drawControlText(litehtml::uint_ptr hdc, const std::string& text, litehtml::uint_ptr font,
                         const litehtml::web_color& color, const litehtml::position& box, bool wrap) {
        auto* f = reinterpret_cast<Font*>(font);
        if (!f || text.empty()) return;
        auto layout = layoutOf(text.c_str(), f);
        if (wrap) {
            pango_layout_set_width(layout.get(), std::max(1, box.width) * PANGO_SCALE);
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        } else {
            pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
        }
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        double height = double(logical.height) / PANGO_SCALE;
        double y = wrap ? box.y : box.y + (box.height - height) / 2;
        paint(hdc, [&](cairo_t* cr) {
            cairo_rectangle(cr, box.x, box.y, box.width, box.height);
            cairo_clip(cr);
            setSource(cr, color);
            cairo_move_to(cr, box.x, y);
            pango_cairo_show_layout(cr, layout.get());
        });
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = viewportWidth;
        media.height = media.device_height = viewportHeight;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "zh-CN";
    }

    // Runs a paint step through the context's state, inside the clips the engine set.
    void paint(litehtml::uint_ptr hdc, const std::function<void(cairo_t*)>& step) {
        auto* ctx = reinterpret_cast<CGContext*>(hdc);
        if (!ctx) return;
        ctx->paintWith([&](cairo_t* cr) {
            cairo_save(cr);
            for (const auto& c : clips_) {
                cairo_rectangle(cr, c.x, c.y, c.width, c.height);
                cairo_clip(cr);
            }
            step(cr);
            cairo_restore(cr);
        });
    }
    void applyClips(CGContext* ctx) {
        for (const auto& c : clips_) ctx->clipToRect(toRect(c));
    }

    // How far the children of a parent have been looked through for what stands before each
    // <br> (the parser visits a parent's children in order): the next child to look at and the
    // last one before it that is not white space. Only while a page is parsed.
    struct ChildScan {
        size_t next = 0;
        litehtml::element::ptr before;
    };
    std::unordered_map<const litehtml::element*, ChildScan> childScans;

private:
    WebDocument::Callbacks callbacks_;
    std::vector<litehtml::position> clips_;
};

namespace {

bool BreakElement::startsLine() {
    static const std::set<std::string>& blocks = *new std::set<std::string>{"br", "p", "div", "center", "h1", "h2", "h3", "h4", "h5", "h6", "ul",
                                                 "ol", "li", "table", "form", "hr", "pre", "blockquote", "dl", "dd",
                                                 "dt", "section", "article", "header", "footer", "nav", "address"};
    auto p = parent();
    if (!p) return true;
    // Each parent's children are looked through once, not from the first for every break: a
    // page of many breaks in one block took minutes.
    auto* container = dynamic_cast<WebDocumentContainer*>(get_document()->container());
    WebDocumentContainer::ChildScan fresh;
    WebDocumentContainer::ChildScan& scan = container ? container->childScans[p.get()] : fresh;
    const size_t count = p->get_children_count();
    auto lookFrom = [&](WebDocumentContainer::ChildScan start) -> std::optional<WebDocumentContainer::ChildScan> {
        for (size_t i = start.next; i < count; ++i) {
            auto c = p->get_child(int(i));
            if (c.get() == this) return WebDocumentContainer::ChildScan{i, start.before};
            if (!c->is_white_space() && !c->is_comment()) start.before = c;
        }
        return std::nullopt;
    };
    auto found = lookFrom(scan);
    if (!found) found = lookFrom({});   // not after the last one looked at: from the first
    if (!found) return true;
    scan = {found->next + 1, shared_from_this()};
    litehtml::element::ptr before = found->before;
    if (!before) return true;
    const char* tag = before->get_tagName();
    return tag && blocks.count(lowercaseString(tag));
}

}  // namespace

namespace {

// A form control: laid out as an inline block by the style sheet (fields and boxes at a fixed
// size; buttons around their label), drawn by itself, worked by the web view.
class ControlElement : public litehtml::html_tag, public WebFormControl {
public:
    ControlElement(const std::shared_ptr<litehtml::document>& doc, const std::string& tag, const litehtml::string_map& attrs)
        : html_tag(doc) {
        auto attr = [&](const char* n) -> std::optional<std::string> {
            auto it = attrs.find(n);
            return it == attrs.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        if (tag == "textarea") {
            kind_ = Kind::TextArea;
        } else if (tag == "select") {
            kind_ = Kind::Select;
        } else {
            static const std::map<std::string, Kind>& kinds = *new std::map<std::string, Kind>{
                {"text", Kind::Text}, {"password", Kind::Password}, {"hidden", Kind::Hidden},
                {"checkbox", Kind::Checkbox}, {"radio", Kind::Radio}, {"submit", Kind::Submit},
                {"reset", Kind::Reset}, {"button", Kind::Button}, {"image", Kind::Submit}};
            auto it = kinds.find(lowercaseString(attr("type").value_or("text")));
            kind_ = it == kinds.end() ? Kind::Text : it->second;   // email, search, tel, ...: text
        }
        name_ = attr("name").value_or("");
        value_ = attr("value").value_or(kind_ == Kind::Checkbox || kind_ == Kind::Radio ? "on" : "");
        checked_ = attr("checked").has_value();
        disabled_ = attr("disabled").has_value();
    }
    std::shared_ptr<litehtml::element> element() override { return shared_from_this(); }

    void parse_attributes() override {
        if (kind_ == Kind::TextArea) {
            litehtml::tstring text;
            get_text(text);
            if (!text.empty() && text[0] == '\n') text.erase(0, 1);
            value_ = text;
            m_children.clear();   // the text is the field's value, drawn by the field
        } else if (kind_ == Kind::Select) {
            readOptions();
        } else if (isButton()) {
            std::string label = value_;
            if (label.empty() && kind_ == Kind::Submit) label = "提交";
            if (label.empty() && kind_ == Kind::Reset) label = "重置";
            appendChild(std::make_shared<litehtml::el_text>(label.c_str(), get_document()));
        }
        html_tag::parse_attributes();
    }

    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
        html_tag::draw(hdc, x, y, clip);   // background and border
        auto* container = dynamic_cast<WebDocumentContainer*>(get_document()->container());
        if (!container) return;
        litehtml::position box = m_pos;
        box.x += x;
        box.y += y;
        litehtml::web_color ink = get_color("color", true, litehtml::web_color(0, 0, 0));
        if (disabled_) ink = litehtml::web_color(142, 142, 147);
        switch (kind_) {
        case Kind::Text:
        case Kind::Password:
        case Kind::TextArea: {
            std::string shown = value_;
            if (kind_ == Kind::Password) {
                shown.clear();
                for (size_t i = 0; i < value_.size(); ++i)
                    if ((static_cast<unsigned char>(value_[i]) & 0xC0) != 0x80) shown += "\u2022";
            }
            container->drawControlText(hdc, shown, get_font(), ink, box, kind_ == Kind::TextArea);
            if (focused_) {
                // The focus ring and, after the text, the caret.
                const litehtml::web_color focusBlue(0, 122, 255);
                litehtml::borders ring = solidBorders(2, focusBlue);
                litehtml::position outer = box;
                outer.x -= m_padding.left + m_borders.left;
                outer.y -= m_padding.top + m_borders.top;
                outer.width += m_padding.left + m_padding.right + m_borders.left + m_borders.right;
                outer.height += m_padding.top + m_padding.bottom + m_borders.top + m_borders.bottom;
                container->draw_borders(hdc, ring, outer, false);
                if (kind_ != Kind::TextArea) {
                    int caret = std::min(box.width - 1, container->text_width(shown.c_str(), get_font()));
                    litehtml::background_paint bar;
                    bar.color = focusBlue;
                    bar.clip_box.x = bar.border_box.x = box.x + caret;
                    bar.clip_box.y = bar.border_box.y = box.y + 1;
                    bar.clip_box.width = bar.border_box.width = 1;
                    bar.clip_box.height = bar.border_box.height = std::max(1, box.height - 2);
                    container->draw_background(hdc, bar);
                }
            }
            break;
        }
        case Kind::Checkbox:
        case Kind::Radio:
            if (checked_) {
                litehtml::position mark = box;
                int inset = std::max(1, box.width / 4);
                mark.x += inset, mark.y += inset, mark.width -= 2 * inset, mark.height -= 2 * inset;
                litehtml::background_paint dot;
                dot.color = ink;
                dot.clip_box = dot.border_box = mark;
                if (kind_ == Kind::Radio) {
                    int r = mark.width / 2;
                    dot.border_radius.top_left_x = dot.border_radius.top_left_y = r;
                    dot.border_radius.top_right_x = dot.border_radius.top_right_y = r;
                    dot.border_radius.bottom_left_x = dot.border_radius.bottom_left_y = r;
                    dot.border_radius.bottom_right_x = dot.border_radius.bottom_right_y = r;
                }
                container->draw_background(hdc, dot);
            }
            break;
        case Kind::Select:
            if (selected_ < options_.size())
                container->drawControlText(hdc, options_[selected_].first + "  \u25BE", get_font(), ink, box, false);
            break;
        default: break;
        }
    }

private:
    void readOptions() {
        eachOption(shared_from_this(), [&](const litehtml::element::ptr& option) {
            litehtml::tstring text;
            option->get_text(text);
            // An option's label (and, without a value, its value) is its text, white space
            // stripped and collapsed.
            std::string label;
            bool space = false;
            for (char c : text) {
                if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                    space = !label.empty();
                    continue;
                }
                if (space) label += ' ';
                space = false;
                label += c;
            }
            const char* value = option->get_attr("value");
            if (option->get_attr("selected")) selected_ = options_.size();
            options_.emplace_back(label, value ? value : label);
        });
        if (selected_ < options_.size()) value_ = options_[selected_].second;
        // As wide as the widest option, as a browser makes it.
        size_t widest = 0;
        for (const auto& o : options_) widest = std::max(widest, o.first.size());
        std::string width = std::to_string(std::min<size_t>(300, 16 + 9 * widest)) + "px";
        m_style.add_property("width", width.c_str(), nullptr, false, this);
    }
    template <typename F>
    static void eachOption(const litehtml::element::ptr& el, F&& f) {
        for (size_t i = 0; i < el->get_children_count(); ++i) {
            auto c = el->get_child(int(i));
            const char* tag = c->get_tagName();
            if (tag && std::strcmp(tag, "option") == 0) f(c);
            else if (tag && std::strcmp(tag, "optgroup") == 0) eachOption(c, f);
        }
    }
};

}  // namespace

namespace {

// A picture (<img>): one that the page's pictures had no room for draws as a placeholder in its
// box, as browsers draw a picture they do not show.
class PictureElement : public litehtml::el_image {
public:
    using el_image::el_image;
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
        el_image::draw(hdc, x, y, clip);
        auto* container = dynamic_cast<WebDocumentContainer*>(get_document()->container());
        if (!container || !container->withheldSize(get_attr("src"), nullptr)) return;
        litehtml::position box = m_pos;
        box.x += x;
        box.y += y;
        if (box.width <= 0 || box.height <= 0 || (clip && !box.does_intersect(clip))) return;
        litehtml::background_paint fill;
        fill.color = litehtml::web_color(236, 236, 240);
        fill.clip_box = fill.border_box = box;
        container->draw_background(hdc, fill);
        container->draw_borders(hdc, solidBorders(1, litehtml::web_color(190, 190, 196)), box, false);
    }
};

}  // namespace

std::shared_ptr<litehtml::element> WebDocumentContainer::create_element(const char* tag, const litehtml::string_map& attributes,
                                                                        const std::shared_ptr<litehtml::document>& doc) {
    std::string name = tag ? lowercaseString(tag) : "";
    if (name == "font") return std::make_shared<FontElement>(doc);
    if (name == "br") return std::make_shared<BreakElement>(doc);
    if (name == "td" || name == "th") return std::make_shared<TableCellElement>(doc);
    if (name == "img") return std::make_shared<PictureElement>(doc);
    if (name == "input" || name == "textarea" || name == "select") return std::make_shared<ControlElement>(doc, name, attributes);
    return nullptr;
}

// ------------------------------------------------------------------------------------------------

namespace {

// The parser's memory, counted as it takes it. The HTML parser re-opens the formatting elements
// left open in every paragraph that follows them, so a few kilobytes of source can make millions
// of elements: past `limit` bytes in all the parse is stopped where it is (the allocation jumps
// back to the parse's caller). Its many small blocks are cut from large ones and go all at once
// with the arena.
struct ParserArena {
    static constexpr size_t kBlock = 1u << 20;
    // Before each large block: the one made before it. What follows stays aligned as malloc's
    // own blocks are.
    struct alignas(std::max_align_t) Block {
        Block* previous;
    };
    Block* last = nullptr;
    unsigned char* next = nullptr;
    size_t room = 0;
    size_t taken = 0, limit = 0;
    std::jmp_buf stop;

    explicit ParserArena(size_t most) : limit(most) {}
    ~ParserArena() {
        while (last) std::free(std::exchange(last, last->previous));
    }
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;

    static void* allocate(void* userdata, size_t size) {
        auto* a = static_cast<ParserArena*>(userdata);
        constexpr size_t align = alignof(std::max_align_t);
        size = std::max(align, (size + align - 1) / align * align);
        a->taken += size;
        if (a->taken > a->limit) std::longjmp(a->stop, 1);
        if (size > a->room) {
            size_t bytes = std::max(size, kBlock);
            auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
            if (!b) std::longjmp(a->stop, 1);
            b->previous = a->last;
            a->last = b;
            a->next = reinterpret_cast<unsigned char*>(b + 1);
            a->room = bytes;
        }
        void* p = a->next;
        a->next += size;
        a->room -= size;
        return p;
    }
    static void deallocate(void*, void*) {}
};

// The parse, within the arena's limit: nil when the parser went past it. Nothing here has a
// destructor, so the jump back skips none.
GumboOutput* parseWithin(ParserArena& arena, const GumboOptions& options, const std::string& html) {
    if (setjmp(arena.stop)) return nullptr;
    return gumbo_parse_with_options(&options, html.data(), html.size());
}

// A table cell's colspan or rowspan as browsers read it: digits after optional white space and
// "+", at least 1 (what is no number spans one), at most `largest`.
long tableSpan(const char* text, long largest) {
    if (!text) return 1;
    const char* s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f') ++s;
    if (*s == '+') ++s;
    long n = 0;
    while (*s >= '0' && *s <= '9') n = std::min(largest, n * 10 + (*s++ - '0'));
    return std::max(1L, n);
}

// What the parser may take for a page: bytes for each byte of the page and for each element or
// word a page may have (pages within the limits take up to about 40 and 320).
constexpr size_t kParserMemoryPerByte = 16, kParserMemoryPerPiece = 512;
// The table grids' places in all (each about 80 bytes), and the steps the engine takes placing
// the cells (about a second for 200 million).
constexpr size_t kMaxTableCells = 500000;
constexpr size_t kMaxTableScans = 200000000;
// Selectors of the page's style sheets (each about 500 bytes once parsed), and selectors tried on
// elements in all (about a second for 10 million).
constexpr size_t kMaxSelectors = 50000;
constexpr size_t kMaxSelectorTrials = 20000000;

// How many selectors a style sheet gives the engine to try on every element: each rule's
// comma-separated selectors, those inside @media blocks included.
size_t selectorCount(std::string_view css) {
    size_t count = 0, commas = 0, i = 0;
    const size_t n = css.size();
    // Past a comment or a quoted string starting at i.
    auto skipQuoted = [&](size_t& k) {
        if (css.compare(k, 2, "/*") == 0) {
            size_t e = css.find("*/", k + 2);
            k = e == std::string_view::npos ? n : e + 2;
            return true;
        }
        if (css[k] == '"' || css[k] == '\'') {
            size_t e = k + 1;
            while (e < n && css[e] != css[k] && css[e] != '\n') e += css[e] == '\\' ? 2 : 1;
            k = std::min(n, e + 1);
            return true;
        }
        return false;
    };
    size_t preludeStart = 0;
    while (i < n) {
        if (skipQuoted(i)) continue;
        char c = css[i];
        if (c == ',') ++commas;
        if (c == ';' || c == '}') {
            preludeStart = i + 1;
            commas = 0;
        }
        if (c == '{') {
            size_t p = css.find_first_not_of(" \t\r\n\f", preludeStart);
            if (p < i && css[p] != '@') {
                // A style rule: its selectors, then past its declarations.
                count += commas + 1;
                int depth = 1;
                ++i;
                while (i < n && depth > 0) {
                    if (skipQuoted(i)) continue;
                    depth += css[i] == '{' ? 1 : css[i] == '}' ? -1 : 0;
                    ++i;
                }
                preludeStart = i;
                commas = 0;
                continue;
            }
            preludeStart = i + 1;   // an @media block (or the like) holds rules
            commas = 0;
        }
        ++i;
    }
    return count;
}

// Words of a text as the layout makes boxes of them: each run of non-blanks, and each character
// of a script written without spaces (a lead byte of three or four).
size_t wordCount(const char* text, size_t length) {
    size_t words = 0;
    bool inWord = false;
    for (size_t k = 0; k < length; ++k) {
        unsigned char c = static_cast<unsigned char>(text[k]);
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if ((!space && !inWord) || c >= 0xE0) ++words;
        inWord = !space;
    }
    return words;
}

// An element or word nested deeper than kDeepPiece counts as depth / kDeepPiece of them (in
// kDeepPiece-ths): the engine looks its inherited style up through every element above it, so
// that a page of 100,000 elements 200 deep took twice as long as a flat one, and formatting
// elements re-opened in every paragraph make such pages of a few kilobytes.
constexpr size_t kDeepPiece = 32;
size_t pieceWeight(int depth) { return std::max(kDeepPiece, size_t(depth)); }

// What the tree the HTML parser builds will cost the layout engine.
struct TreeMeasure {
    bool parsed = false;        // false: the parser went past its memory limit
    int depth = 0;
    size_t pieces = 0;          // elements and words, those nested deep counting for more (see pieceWeight)
    size_t elements = 0;
    size_t styleBytes = 0, selectors = 0;
    size_t tableCells = 0;      // the cells of the tables' grids, spanned ones included
    size_t tableScans = 0;      // the steps the engine takes to find where each cell goes
};

const GumboElement* elementOf(const GumboNode* node) {
    return node && node->type == GUMBO_NODE_ELEMENT ? &node->v.element : nullptr;
}

// A table's grid as the engine builds it: every row as wide as the widest, a spanning cell
// standing in each row and column it spans. Placing a cell, the engine looks through every row
// above for a cell that spans down into its place.
void measureTable(const GumboNode* table, TreeMeasure& m) {
    std::vector<const GumboNode*> rows;
    const GumboVector& children = table->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        auto* child = static_cast<const GumboNode*>(children.data[i]);
        const GumboElement* e = elementOf(child);
        if (!e) continue;
        if (e->tag == GUMBO_TAG_TR) rows.push_back(child);
        if (e->tag == GUMBO_TAG_THEAD || e->tag == GUMBO_TAG_TBODY || e->tag == GUMBO_TAG_TFOOT)
            for (unsigned k = 0; k < e->children.length; ++k) {
                auto* row = static_cast<const GumboNode*>(e->children.data[k]);
                if (elementOf(row) && elementOf(row)->tag == GUMBO_TAG_TR) rows.push_back(row);
            }
    }
    // The spans from rows above reaching into the row being placed, by the row they stop before.
    std::multimap<size_t, size_t> spanEnds;
    size_t spannedIn = 0, widest = 0;
    std::vector<std::pair<size_t, size_t>> started;
    for (size_t r = 0; r < rows.size() && m.tableScans <= (size_t(1) << 40); ++r) {
        while (!spanEnds.empty() && spanEnds.begin()->first <= r) {
            spannedIn -= spanEnds.begin()->second;
            spanEnds.erase(spanEnds.begin());
        }
        const size_t fromAbove = spannedIn;
        size_t width = fromAbove, cells = 0;
        started.clear();
        const GumboVector& cellNodes = rows[r]->v.element.children;
        for (unsigned k = 0; k < cellNodes.length; ++k) {
            const GumboElement* cell = elementOf(static_cast<const GumboNode*>(cellNodes.data[k]));
            if (!cell || (cell->tag != GUMBO_TAG_TD && cell->tag != GUMBO_TAG_TH)) continue;
            const GumboAttribute* colspan = gumbo_get_attribute(&cell->attributes, "colspan");
            const GumboAttribute* rowspan = gumbo_get_attribute(&cell->attributes, "rowspan");
            auto across = size_t(tableSpan(colspan ? colspan->value : nullptr, kMaxColspan));
            auto down = size_t(tableSpan(rowspan ? rowspan->value : nullptr, kMaxRowspan));
            width += across;
            ++cells;
            if (down > 1) started.emplace_back(r + down, across);
        }
        for (const auto& s : started) {
            spanEnds.insert(s);
            spannedIn += s.second;
        }
        widest = std::max(widest, width);
        // Each cell of the row, and each place a span from above takes in it, looks through the
        // rows above.
        m.tableScans += (cells + fromAbove) * r;
    }
    m.tableCells += rows.size() * widest;
}

TreeMeasure measureParsedTree(const std::string& html, size_t parserMemory) {
    TreeMeasure m;
    ParserArena arena(parserMemory);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::deallocate;
    options.userdata = &arena;
    GumboOutput* output = parseWithin(arena, options, html);
    if (!output) return m;
    m.parsed = true;
    std::vector<std::pair<const GumboNode*, int>> stack{{output->document, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        m.depth = std::max(m.depth, depth);
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            children = &node->v.element.children;
            ++m.elements;
            m.pieces += pieceWeight(depth);
            if (node->v.element.tag == GUMBO_TAG_TABLE) measureTable(node, m);
            if (node->v.element.tag == GUMBO_TAG_STYLE)
                for (unsigned i = 0; i < children->length; ++i) {
                    auto* text = static_cast<const GumboNode*>(children->data[i]);
                    if (text->type != GUMBO_NODE_TEXT && text->type != GUMBO_NODE_WHITESPACE) continue;
                    std::string_view css(text->v.text.text);
                    m.styleBytes += css.size();
                    m.selectors += selectorCount(css);
                }
        } else if (node->type == GUMBO_NODE_TEXT && node->parent && elementOf(node->parent) &&
                   elementOf(node->parent)->tag != GUMBO_TAG_STYLE && elementOf(node->parent)->tag != GUMBO_TAG_SCRIPT) {
            m.pieces += wordCount(node->v.text.text, std::strlen(node->v.text.text)) * pieceWeight(depth);
        }
        if (children)
            for (unsigned i = 0; i < children->length; ++i)
                stack.emplace_back(static_cast<const GumboNode*>(children->data[i]), depth + 1);
    }
    gumbo_destroy_output(&options, output);
    return m;
}

}  // namespace

WebDocument::Refusal WebDocument::check(const std::string& html) {
    if (html.size() > kMaxHTMLBytes) return Refusal::TooLarge;
    // The nesting the parser will build, estimated from the tags: elements that HTML closes
    // itself (void elements; a paragraph, item or cell before another) do not nest.
    static const std::set<std::string>& voids = *new std::set<std::string>{"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                                "meta", "param", "source", "track", "wbr", "keygen", "basefont",
                                                "frame", "isindex", "!doctype"};
    // An element of these names ends the open one of the same name (up to the boundary names).
    static const std::map<std::string, std::set<std::string>>& endsSame = *new std::map<std::string, std::set<std::string>>{
        {"li", {"ul", "ol", "menu"}}, {"dt", {"dl"}}, {"dd", {"dl"}}, {"option", {"select"}},
        {"tr", {"table"}}, {"td", {"table", "tr"}}, {"th", {"table", "tr"}}, {"a", {}}};
    // A block ends an open paragraph.
    static const std::set<std::string>& blocks = *new std::set<std::string>{"address", "article", "aside", "blockquote", "center", "details", "div",
                                                 "dl", "fieldset", "figure", "footer", "form", "h1", "h2", "h3", "h4",
                                                 "h5", "h6", "header", "main", "menu", "nav", "ol", "p", "pre",
                                                 "section", "table", "ul", "li", "dd", "dt"};
    static const std::set<std::string>& paragraphBoundary = *new std::set<std::string>{"table", "td", "th", "button", "caption", "object"};
    auto closeOpen = [](std::vector<std::string>& open, const std::string& name, const std::set<std::string>& boundary) {
        for (size_t k = open.size(); k-- > 0;) {
            if (open[k] == name) {
                open.resize(k);
                return;
            }
            if (boundary.count(open[k])) return;
        }
    };
    std::vector<std::string> open;
    size_t pieces = 0;   // elements and words
    size_t i = 0;
    const size_t n = html.size();
    while (i < n) {
        size_t lt = html.find('<', i);
        // The text before the tag: each word, and each character of a script written without
        // spaces (a lead byte of three or four), becomes a box of its own.
        bool inWord = false;
        for (size_t k = i, end = lt == std::string::npos ? n : lt; k < end; ++k) {
            unsigned char c = static_cast<unsigned char>(html[k]);
            bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if ((!space && !inWord) || c >= 0xE0) ++pieces;
            inWord = !space;
        }
        if (pieces > kMaxElements) return Refusal::TooLarge;
        if (lt == std::string::npos || lt + 1 >= n) break;
        if (html.compare(lt, 4, "<!--") == 0) {
            size_t end = html.find("-->", lt + 4);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        bool closing = html[lt + 1] == '/';
        size_t s = lt + 1 + closing, e = s;
        while (e < n && (std::isalnum(static_cast<unsigned char>(html[e])) || html[e] == '!' || html[e] == '-')) ++e;
        std::string name = lowercaseString(html.substr(s, e - s));
        size_t gt = html.find('>', e);
        i = gt == std::string::npos ? n : gt + 1;
        if (name.empty()) continue;
        bool selfClosed = gt != std::string::npos && gt > 0 && html[gt - 1] == '/';
        if (name == "script" || name == "style" || name == "textarea" || name == "title") {
            if (closing) continue;
            size_t end = html.find("</", i);
            while (end != std::string::npos && strncasecmp(html.c_str() + end + 2, name.c_str(), name.size()) != 0)
                end = html.find("</", end + 2);
            i = end == std::string::npos ? n : end;
            continue;
        }
        if (!closing && ++pieces > kMaxElements) return Refusal::TooLarge;
        if (voids.count(name)) continue;
        if (closing) {
            auto it = std::find(open.rbegin(), open.rend(), name);
            if (it != open.rend()) open.erase(std::next(it).base(), open.end());
            continue;
        }
        if (selfClosed) continue;
        if (auto it = endsSame.find(name); it != endsSame.end()) closeOpen(open, name, it->second);
        if (blocks.count(name)) closeOpen(open, "p", paragraphBoundary);
        open.push_back(name);
        if (int(open.size()) > kMaxNesting) return Refusal::TooDeep;
    }
    // The estimate above cannot follow every rule by which HTML keeps elements open (a block that
    // a misnested link or bold leaves open, a slash that closes nothing, formatting elements
    // re-opened in every paragraph): the tree the parser builds is measured before the engine,
    // which walks it recursively, is given it, and the parser is stopped when it takes more
    // memory than any page within these limits does.
    TreeMeasure tree = measureParsedTree(html, kParserMemoryPerByte * html.size() + kParserMemoryPerPiece * kMaxElements);
    if (!tree.parsed || tree.pieces > kMaxElements * kDeepPiece) return Refusal::TooLarge;
    if (tree.depth > kMaxNesting) return Refusal::TooDeep;
    if (tree.tableCells > kMaxTableCells || tree.tableScans > kMaxTableScans) return Refusal::TooLarge;
    // Every selector of the style sheets is tried on every element.
    static const size_t defaultSelectors = selectorCount(kDefaultStyleSheet);
    if (tree.styleBytes > kMaxStyleBytes || tree.selectors > kMaxSelectors ||
        (defaultSelectors + tree.selectors) * tree.elements > kMaxSelectorTrials)
        return Refusal::TooLarge;
    return Refusal::None;
}

WebDocument::WebDocument(Callbacks callbacks)
    : container_(std::make_unique<WebDocumentContainer>(std::move(callbacks))),
      context_(std::make_unique<litehtml::context>()) {
    context_->load_master_stylesheet(kDefaultStyleSheet);
}

WebDocument::~WebDocument() {
    document_.reset();   // the document's fonts go back to the container
}

bool WebDocument::load(const std::string& html, const std::shared_ptr<NSURL>& baseURL, Refusal* refusal) {
    Refusal why = check(html);
    if (refusal) *refusal = why;
    if (why != Refusal::None) return false;
    container_->base = baseURL;
    container_->childScans.clear();
    document_ = litehtml::document::createFromUTF8(html.c_str(), container_.get(), context_.get());
    container_->childScans.clear();
    return document_ != nullptr;
}

int WebDocument::layout(int width, int viewportHeight) {
    if (!document_) return 0;
    container_->viewportWidth = std::max(1, width);
    container_->viewportHeight = std::max(1, viewportHeight);
    document_->media_changed();   // media queries read the new width
    document_->render(std::max(1, width));
    return document_->height();
}

int WebDocument::width() const { return document_ ? document_->width() : 0; }
int WebDocument::height() const { return document_ ? document_->height() : 0; }

void WebDocument::draw(const CGContextRef& ctx, CGPoint origin, CGRect clip) {
    if (!document_ || !ctx) return;
    ctx->saveGState();
    ctx->translateCTM(origin.x, origin.y);
    litehtml::position c;
    c.x = int(std::floor(clip.origin.x));
    c.y = int(std::floor(clip.origin.y));
    c.width = int(std::ceil(clip.size.width)) + 1;
    c.height = int(std::ceil(clip.size.height)) + 1;
    UIGraphicsPushContext(ctx);
    document_->draw(reinterpret_cast<litehtml::uint_ptr>(ctx.get()), 0, 0, &c);
    UIGraphicsPopContext();
    ctx->restoreGState();
}

namespace {
size_t decodedBytes(size_t width, size_t height) { return width * height * 4; }
size_t decodedBytes(const UIImagePtr& image) {
    return image ? decodedBytes(CGImageGetWidth(image->CGImage()), CGImageGetHeight(image->CGImage())) : 0;
}
}  // namespace

bool WebDocument::pictureFits(size_t width, size_t height) const {
    size_t held = container_->pictureBytes;
    return held <= kMaxPictureBytes && decodedBytes(width, height) <= kMaxPictureBytes - held;
}

void WebDocument::forgetPicture(const std::string& url) {
    auto& pictures = container_->pictures;
    if (auto old = pictures.find(url); old != pictures.end()) {
        container_->pictureBytes -= decodedBytes(old->second);
        pictures.erase(old);
    }
    container_->withheld.erase(url);
}

bool WebDocument::pictureArrived(const std::string& url, const UIImagePtr& image) {
    forgetPicture(url);
    if (image && !pictureFits(CGImageGetWidth(image->CGImage()), CGImageGetHeight(image->CGImage())))
        return pictureWithheld(url, image->size());
    container_->pictureBytes += decodedBytes(image);
    container_->pictures[url] = image;
    return image != nullptr;
}

bool WebDocument::pictureWithheld(const std::string& url, CGSize size) {
    forgetPicture(url);
    container_->withheld[url] = size;
    return true;
}

size_t WebDocument::pictureBytes() const { return container_->pictureBytes; }

bool WebDocument::isWithheld(const std::string& url) const { return container_->withheld.count(url) > 0; }

bool WebDocument::hasPicture(const std::string& url) const {
    auto it = container_->pictures.find(url);
    return it != container_->pictures.end() && it->second;
}

const std::set<std::string>& WebDocument::picturesWanted() const { return container_->wanted; }

std::shared_ptr<litehtml::element> WebDocument::root() const { return document_ ? document_->root() : nullptr; }

std::shared_ptr<NSURL> WebDocument::baseURL() const { return container_->base; }

namespace {

template <typename F>
void eachElement(const litehtml::element::ptr& el, F&& f) {
    if (!el) return;
    // Iteratively: pages are nested at most kMaxNesting deep, but a stack of our own costs nothing.
    std::vector<litehtml::element::ptr> stack{el};
    while (!stack.empty()) {
        auto e = stack.back();
        stack.pop_back();
        if (!f(e)) continue;
        for (size_t i = e->get_children_count(); i-- > 0;) stack.push_back(e->get_child(int(i)));
    }
}

std::string textOf(const litehtml::element::ptr& el) {
    litehtml::tstring t;
    el->get_text(t);
    std::string out;
    bool space = false;
    for (char c : t) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

const char* tagOf(const litehtml::element::ptr& el) {
    const char* t = el ? el->get_tagName() : nullptr;
    return t ? t : "";
}

}  // namespace

std::optional<CGRect> WebDocument::boxOf(const std::shared_ptr<litehtml::element>& element) const {
    if (!element) return std::nullopt;
    litehtml::position p = element->get_placement();
    if (p.width > 0 && p.height > 0) return toRect(p);
    // An inline element: the union of its words' boxes.
    std::optional<CGRect> r;
    eachElement(element, [&](const litehtml::element::ptr& e) {
        if (e->get_children_count() == 0) {
            litehtml::position q = e->get_placement();
            if (q.width > 0 && q.height > 0) r = r ? CGRectUnion(*r, toRect(q)) : toRect(q);
        }
        return true;
    });
    return r;
}

std::optional<CGRect> WebDocument::linkBox(const std::string& textOrHref) const {
    std::shared_ptr<litehtml::element> found, byHref;
    eachElement(root(), [&](const litehtml::element::ptr& e) {
        if (found) return false;
        if (std::strcmp(tagOf(e), "a") == 0) {
            const char* href = e->get_attr("href");
            if (href && textOf(e) == textOrHref) found = e;
            else if (href && !byHref && textOrHref == href) byHref = e;
        }
        return true;
    });
    if (!found) found = byHref;
    // The first word of the link: a tap there lands on it even when the link wraps.
    std::optional<CGRect> first;
    eachElement(found, [&](const litehtml::element::ptr& e) {
        if (first) return false;
        litehtml::position q = e->get_placement();
        if (e->get_children_count() == 0 && q.width > 0 && q.height > 0) first = toRect(q);
        return true;
    });
    return first ? first : boxOf(found);
}

WebDocument::Hit WebDocument::hitTest(int x, int y) const {
    Hit hit;
    if (!document_ || !document_->root()) return hit;
    CGPoint point = CGPointMake(x + 0.5, y + 0.5);
    for (const auto& c : controls()) {
        if (c->kind() == WebFormControl::Kind::Hidden) continue;
        auto box = boxOf(c->element());
        if (!box) continue;
        // The control's whole box, padding and border included.
        auto el = c->element();
        CGRect outer = CGRectInset(*box, -CGFloat(el->padding_left() + el->border_left()),
                                   -CGFloat(el->padding_top() + el->border_top()));
        if (CGRectContainsPoint(outer, point)) {
            hit.control = c;
            return hit;
        }
    }
    auto el = document_->root()->get_element_by_point(x, y, x, y);
    for (auto e = el; e; e = e->parent()) {
        const char* tag = tagOf(e);
        if (!hit.button && std::strcmp(tag, "button") == 0) hit.button = e;
        if (hit.href.empty() && std::strcmp(tag, "a") == 0)
            if (const char* href = e->get_attr("href")) hit.href = href;
    }
    return hit;
}

std::vector<std::shared_ptr<WebFormControl>> WebDocument::controls() const {
    std::vector<std::shared_ptr<WebFormControl>> out;
    eachElement(root(), [&](const litehtml::element::ptr& e) {
        if (auto c = std::dynamic_pointer_cast<ControlElement>(e)) out.push_back(c);
        return true;
    });
    return out;
}

std::shared_ptr<litehtml::element> WebDocument::formOf(const std::shared_ptr<litehtml::element>& el) {
    for (auto e = el; e; e = e->parent())
        if (std::strcmp(tagOf(e), "form") == 0) return e;
    return nullptr;
}

std::shared_ptr<litehtml::element> WebDocument::defaultButton(const std::shared_ptr<litehtml::element>& from) const {
    auto form = formOf(from);
    std::shared_ptr<litehtml::element> found;
    eachElement(form, [&](const litehtml::element::ptr& e) {
        if (found) return false;
        auto c = std::dynamic_pointer_cast<ControlElement>(e);
        const char* type = e->get_attr("type");
        if ((c && c->kind() == WebFormControl::Kind::Submit) ||
            (std::strcmp(tagOf(e), "button") == 0 && (!type || lowercaseString(type) == "submit")))
            found = e;
        return true;
    });
    return found;
}

std::optional<WebDocument::Submission> WebDocument::formSubmission(const std::shared_ptr<litehtml::element>& from,
                                                                   const std::shared_ptr<litehtml::element>& submitter) const {
    auto form = formOf(from);
    if (!form) return std::nullopt;
    Submission out;
    const char* action = form->get_attr("action");
    out.action = action ? action : "";
    out.method = lowercaseString(form->get_attr("method", "get")) == "post" ? "POST" : "GET";
    out.acceptCharset = form->get_attr("accept-charset", "");
    eachElement(form, [&](const litehtml::element::ptr& e) {
        if (e != form && std::strcmp(tagOf(e), "form") == 0) return false;   // a form inside a form is its own
        if (std::strcmp(tagOf(e), "button") == 0) {
            const char* name = e->get_attr("name");
            if (e == submitter && name && *name) out.fields.emplace_back(name, e->get_attr("value", ""));
            return true;
        }
        auto c = std::dynamic_pointer_cast<ControlElement>(e);
        if (!c || c->name().empty() || c->disabled()) return true;
        using Kind = WebFormControl::Kind;
        switch (c->kind()) {
        case Kind::Checkbox:
        case Kind::Radio:
            if (c->checked()) out.fields.emplace_back(c->name(), c->value());
            break;
        case Kind::Submit:
        case Kind::Reset:
        case Kind::Button:
            if (e == submitter && c->kind() == Kind::Submit) out.fields.emplace_back(c->name(), c->value());
            break;
        case Kind::Select:
            if (!c->options().empty()) out.fields.emplace_back(c->name(), c->value());
            break;
        default: out.fields.emplace_back(c->name(), c->value()); break;
        }
        return true;
    });
    return out;
}

std::optional<CGRect> WebDocument::controlBox(const std::string& nameOrLabel) const {
    for (const auto& c : controls())
        if (c->kind() != WebFormControl::Kind::Hidden && (c->name() == nameOrLabel || (c->isButton() && c->value() == nameOrLabel)))
            return boxOf(c->element());
    std::optional<CGRect> found;
    eachElement(root(), [&](const litehtml::element::ptr& e) {
        if (found) return false;
        if (std::strcmp(tagOf(e), "button") == 0 && (textOf(e) == nameOrLabel || nameOrLabel == e->get_attr("name", "")))
            found = boxOf(e);
        return true;
    });
    return found;
}

std::optional<CGFloat> WebDocument::anchorTop(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    std::shared_ptr<litehtml::element> byId, byName;
    eachElement(root(), [&](const litehtml::element::ptr& e) {
        if (byId) return false;
        if (const char* id = e->get_attr("id"); id && name == id) {
            byId = e;
            return false;
        }
        if (!byName && std::strcmp(tagOf(e), "a") == 0)
            if (const char* n = e->get_attr("name"); n && name == n) byName = e;
        return true;
    });
    auto target = byId ? byId : byName;
    if (!target) return std::nullopt;
    // The top of its border.
    if (auto box = boxOf(target)) return box->origin.y - target->padding_top() - target->border_top();
    // An empty anchor has no box of its own: it stands where what follows it begins.
    std::optional<CGFloat> next;
    bool passed = false;
    eachElement(root(), [&](const litehtml::element::ptr& e) {
        if (next) return false;
        if (e == target) {
            passed = true;
            return false;
        }
        if (passed && e->get_children_count() == 0)
            if (auto box = boxOf(e)) next = box->origin.y;
        return true;
    });
    if (next) return next;
    auto parent = target->parent();
    auto box = parent ? boxOf(parent) : std::nullopt;
    return box ? std::optional<CGFloat>(box->origin.y) : std::nullopt;
}

void WebFormControl::select(size_t i) {
    if (i < options_.size()) {
        selected_ = i;
        value_ = options_[i].second;
    }
}
