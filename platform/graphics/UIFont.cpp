#include "platform/graphics/UIFont.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/PangoSupport.h"
#include "platform/foundation/ExitTime.h"

namespace gfx {
namespace {
// Text must measure the same everywhere: unless the environment names a font configuration, the
// one shipped in the bundle's "fonts" folder is used. Done once, before fontconfig starts.
void useBundledFontConfiguration() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const char* set = std::getenv("FONTCONFIG_FILE"); set && *set) return;
        std::string path = NSBundle::mainBundle()->resourcePath() + "/fonts/fonts.conf";
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            std::fclose(f);
            ::setenv("FONTCONFIG_FILE", path.c_str(), 0);
        }
    });
}
}  // namespace

PangoContext* pangoContext() {
    struct Holder {
        PangoFontMap* map = nullptr;
        PangoContext* ctx = nullptr;
        Holder() {
            useBundledFontConfiguration();
            map = pango_cairo_font_map_new();
            pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
            ctx = pango_font_map_create_context(map);
            cairo_font_options_t* opts = cairo_font_options_create();
            cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(ctx, opts);
            cairo_font_options_destroy(opts);
            pango_cairo_context_set_resolution(ctx, 72.0);
            pango_context_set_round_glyph_positions(ctx, FALSE);
            pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
        }
        ~Holder() {
            if (ctx) g_object_unref(ctx);
            if (map) g_object_unref(map);
        }
    };
    LANYU_THREAD_LOCALS_BEGIN
    thread_local Holder holder;
    LANYU_THREAD_LOCALS_END
    return holder.ctx;
}
namespace {
std::atomic<unsigned long long> layoutsMade{0};
}
PangoLayout* newLayout() {
    ++layoutsMade;
    return pango_layout_new(pangoContext());
}
LayoutPtr wrapLayout(PangoLayout* layout) {
    return LayoutPtr(layout, [](PangoLayout* l) { if (l) g_object_unref(l); });
}
}  // namespace gfx

unsigned long long TextLayoutCount() { return gfx::layoutsMade.load(); }

namespace {
constexpr const char* kFamily = "Noto Sans CJK SC";

}  // namespace

UIFont::UIFont(std::string name, CGFloat size) : name_(std::move(name)), size_(size) {
    std::string l = lowercaseASCII(name_);
    for (const char* w : {"bold", "heavy", "black", "semibold"})
        if (l.find(w) != std::string::npos) bold_ = true;
    italic_ = l.find("italic") != std::string::npos || l.find("oblique") != std::string::npos;
    // Metrics are in proportion to the size (metrics are not hinted), so each face is measured
    // once, at a large size, and every size is scaled from it and rounded to Pango's units: that is
    // within one unit of what Pango measures at the size itself (its arithmetic is fixed point).
    // The ascent and descent are the face's own extents, which Pango's font metrics report too;
    // asking Pango for its metrics would also lay out and measure a sample text, which costs the
    // start more than all the rest of the face's loading (the CJK faces' glyphs are slow to load).
    static std::mutex mutex;
    static std::map<std::pair<bool, bool>, std::pair<int, int>>& faces = *new std::map<std::pair<bool, bool>, std::pair<int, int>>;  // ascent, descent at kMeasuredSize
    constexpr double kMeasuredSize = 1000;
    std::pair<int, int> measured;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = faces.find({bold_, italic_});
        if (it == faces.end()) {
            PangoFontDescription* d = newPangoDescription(kMeasuredSize);
            PangoFont* font = pango_context_load_font(gfx::pangoContext(), d);
            hb_font_extents_t extents{};
            if (font) hb_font_get_h_extents(pango_font_get_hb_font(font), &extents);
            it = faces.emplace(std::make_pair(bold_, italic_), std::make_pair(int(extents.ascender), int(-extents.descender)))
                     .first;
            if (font) g_object_unref(font);
            pango_font_description_free(d);
        }
        measured = it->second;
    }
    auto scaled = [&](int units) { return std::round(units * (size_ / kMeasuredSize)) / PANGO_SCALE; };
    ascender_ = scaled(measured.first);
    descender_ = -scaled(measured.second);
    // The face has no separate cap/x heights in the metrics Pango offers; the usual proportions serve.
    capHeight_ = ascender_ * 0.8;
    xHeight_ = ascender_ * 0.6;
}

UIFontPtr UIFont::fontWithName(const std::string& fontName, CGFloat fontSize) {
    if (fontName.empty() || !(fontSize > 0)) return nullptr;
    return std::make_shared<UIFont>(fontName, fontSize);
}
UIFontPtr UIFont::systemFontOfSize(CGFloat fontSize) { return fontWithName("Helvetica", fontSize > 0 ? fontSize : 14); }
UIFontPtr UIFont::boldSystemFontOfSize(CGFloat fontSize) {
    return fontWithName("Helvetica-Bold", fontSize > 0 ? fontSize : 14);
}
UIFontPtr UIFont::italicSystemFontOfSize(CGFloat fontSize) {
    return fontWithName("Helvetica-Oblique", fontSize > 0 ? fontSize : 14);
}
UIFontPtr UIFont::fontWithSize(CGFloat fontSize) const { return fontWithName(name_, fontSize); }

std::string UIFont::familyName() const {
    auto dash = name_.find('-');
    return dash == std::string::npos ? name_ : name_.substr(0, dash);
}

bool UIFont::isEqual(const UIFont& other) const { return name_ == other.name_ && size_ == other.size_; }

std::string UIFont::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %gpt", size_);
    return "<UIFont: " + name_ + buf + ">";
}

PangoFontDescription* UIFont::newPangoDescription() const { return newPangoDescription(size_); }

PangoFontDescription* UIFont::newPangoDescription(CGFloat size) const {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kFamily);
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic_ ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    return d;
}
