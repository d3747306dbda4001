// Draws the shell's bundle pictures (tab buttons, title bar, guide pages, hint overlays).
// Build and run by hand when the artwork changes:
//   g++ -std=c++20 make_artwork.cpp $(pkg-config --cflags --libs pangocairo) -o /tmp/make_artwork
//   /tmp/make_artwork <resources folder>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string outDir;

struct RGB { double r, g, b; };
const RGB kBlue{0.11, 0.36, 0.66};
const RGB kDark{0.16, 0.17, 0.20};
const RGB kRed{0.80, 0.16, 0.16};
const RGB kWhite{1, 1, 1};

void fill(cairo_t* cr, RGB c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void text(cairo_t* cr, const std::string& s, double size, RGB c, double cx, double cy, bool bold = false) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    std::string font = std::string("WenQuanYi Micro Hei ") + (bold ? "Bold " : "") + std::to_string(size) + "px";
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s.c_str(), -1);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    fill(cr, c);
    cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

template <class Draw>
void picture(const std::string& name, int w, int h, Draw draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    draw(cr, w, h);
    cairo_destroy(cr);
    std::string path = outDir + "/" + name;
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    cairo_surface_destroy(surface);
}

void tab(const std::string& word, bool pressed) {
    picture(word + (pressed ? "_press" : "") + ".png", 64, 44, [&](cairo_t* cr, int w, int h) {
        fill(cr, pressed ? kBlue : kDark);
        cairo_paint(cr);
        fill(cr, pressed ? kWhite : RGB{0.45, 0.47, 0.52});
        cairo_rectangle(cr, 0, 0, w, 1);
        cairo_fill(cr);
        cairo_arc(cr, w / 2.0, 14, 6, 0, 2 * M_PI);
        cairo_fill(cr);
        text(cr, word, 12, pressed ? kWhite : RGB{0.80, 0.81, 0.84}, w / 2.0, 32);
        (void)h;
    });
}

void titleButton(const std::string& name, const std::string& glyph, bool pressed) {
    picture(name, 50, 44, [&](cairo_t* cr, int w, int h) {
        if (pressed) {
            fill(cr, kWhite, 0.25);
            cairo_rectangle(cr, 6, 6, w - 12, h - 12);
            cairo_fill(cr);
        }
        text(cr, glyph, 20, kWhite, w / 2.0, h / 2.0, true);
    });
}

void guidePage(const std::string& prefix, int h, int n) {
    static const char* lines[] = {"本地新闻 · 天气空气", "民调投票 · 视频图片", "观点评论 · 离线阅读"};
    picture(prefix + std::to_string(n) + ".png", 320, h, [&](cairo_t* cr, int w, int hh) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, hh);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.45, 0.78);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.05, 0.20, 0.42);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        text(cr, "岚屿网", 44, kWhite, w / 2.0, hh * 0.36, true);
        text(cr, lines[n - 1], 20, kWhite, w / 2.0, hh * 0.50);
        for (int i = 0; i < 3; ++i) {
            fill(cr, kWhite, i == n - 1 ? 1.0 : 0.4);
            cairo_arc(cr, w / 2.0 - 20 + 20 * i, hh - 60, 4, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        if (n == 3) text(cr, "向左滑动进入", 16, kWhite, w / 2.0, hh - 100);
    });
}

void pollsHint(const std::string& name, int h) {
    picture(name, 320, h, [&](cairo_t* cr, int w, int hh) {
        fill(cr, RGB{0, 0, 0}, 0.65);
        cairo_paint(cr);
        text(cr, "点击民调条目参与投票", 20, kWhite, w / 2.0, hh * 0.40, true);
        text(cr, "投票后可查看结果\n点击任意处关闭", 15, kWhite, w / 2.0, hh * 0.52);
    });
}

}  // namespace

int main(int argc, char** argv) {
    outDir = argc > 1 ? argv[1] : ".";
    for (const char* word : {"新闻", "民调", "视频", "图片", "观点"}) {
        tab(word, false);
        tab(word, true);
    }
    picture("岚屿网-登录_顶部导航.png", 320, 44, [](cairo_t* cr, int w, int h) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.16, 0.46, 0.80);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.09, 0.31, 0.60);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        (void)w;
    });
    titleButton("岚屿网-登录_返回.png", "〈", false);
    titleButton("岚屿网-登录_返回按下状态.png", "〈", true);
    titleButton("岚屿网-登录_设置.png", "⚙", false);
    titleButton("岚屿网-登录_设置按下状态.png", "⚙", true);
    for (int n = 1; n <= 3; ++n) {
        guidePage("p5岚屿网-", 568, n);
        guidePage("p4岚屿网-", 480, n);
    }
    pollsHint("民调提示-5.png", 568);
    pollsHint("民调提示-4.png", 480);
    return 0;
}
