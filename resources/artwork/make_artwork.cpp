// Draws the shell's bundle pictures (tab buttons, title bar, guide pages, hint overlays, the
// components' arrows, dots, placeholders and the switch knob, the photo browser's toolbar arrows
// and check mark, the weather strip's icons and the
// district choice's pictures).
// Build and run by hand when the artwork changes:
//   g++ -std=c++20 make_artwork.cpp $(pkg-config --cflags --libs pangocairo) -o /tmp/make_artwork
//   /tmp/make_artwork <resources folder>
// (from the resources folder, with FONTCONFIG_FILE=fonts/fonts.conf so the text uses the bundle's font)
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

// Every picture is drawn twice from the same point-based drawing: "name.png" at one pixel per
// point and "name@2x.png" at two, which the two-pixel screens load.
template <class Draw>
void picture(const std::string& name, int w, int h, Draw draw) {
    for (int scale : {1, 2}) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        draw(cr, w, h);
        cairo_destroy(cr);
        std::string file = name;
        if (scale == 2) file.insert(file.rfind('.'), "@2x");
        std::string path = outDir + "/" + file;
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        cairo_surface_destroy(surface);
    }
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The tab's symbol, about 20 by 16 points around (cx, cy), in the current colour.
void tabIcon(cairo_t* cr, const std::string& word, double cx, double cy) {
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (word == "新闻") {   // a page of text
        roundedRect(cr, cx - 8, cy - 8, 16, 16, 2);
        cairo_stroke(cr);
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, cx - 4.5, cy - 3.5 + 3.5 * i);
            cairo_line_to(cr, cx + 4.5, cy - 3.5 + 3.5 * i);
        }
        cairo_stroke(cr);
    } else if (word == "民调") {   // a bar chart
        const double heights[] = {7, 13, 10};
        for (int i = 0; i < 3; ++i) cairo_rectangle(cr, cx - 8 + 6 * i, cy + 8 - heights[i], 4, heights[i]);
        cairo_fill(cr);
    } else if (word == "视频") {   // a play button
        cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - 2.5, cy - 4.5);
        cairo_line_to(cr, cx + 4.5, cy);
        cairo_line_to(cr, cx - 2.5, cy + 4.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (word == "图片") {   // a framed landscape
        roundedRect(cr, cx - 10, cy - 7.5, 20, 15, 2);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - 7.5, cy + 5);
        cairo_line_to(cr, cx - 2.5, cy - 1.5);
        cairo_line_to(cr, cx + 1, cy + 2.5);
        cairo_line_to(cr, cx + 3.5, cy);
        cairo_line_to(cr, cx + 7.5, cy + 5);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_arc(cr, cx + 4.5, cy - 3.5, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
    } else {   // a speech bubble
        roundedRect(cr, cx - 9.5, cy - 7.5, 19, 12.5, 3);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - 4, cy + 5);
        cairo_line_to(cr, cx - 5.5, cy + 9);
        cairo_line_to(cr, cx + 1, cy + 5);
        cairo_stroke(cr);
        for (int i = -1; i <= 1; ++i) cairo_arc(cr, cx + 4.5 * i, cy - 1.2, 1.2, 0, 2 * M_PI), cairo_fill(cr);
    }
}

void tab(const std::string& word, bool pressed) {
    picture(word + (pressed ? "_press" : "") + ".png", 64, 44, [&](cairo_t* cr, int w, int h) {
        fill(cr, pressed ? kBlue : kDark);
        cairo_paint(cr);
        fill(cr, pressed ? kWhite : RGB{0.45, 0.47, 0.52});
        cairo_rectangle(cr, 0, 0, w, 1);
        cairo_fill(cr);
        tabIcon(cr, word, w / 2.0, 14);
        text(cr, word, 12, pressed ? kWhite : RGB{0.80, 0.81, 0.84}, w / 2.0, 32);
        (void)h;
    });
}

// A title-bar button: a white back chevron or settings gear, drawn as shapes so that no font
// needs the symbol; pressed, a light square behind it.
void titleButton(const std::string& name, bool gear, bool pressed) {
    picture(name, 50, 44, [&](cairo_t* cr, int w, int h) {
        if (pressed) {
            fill(cr, kWhite, 0.25);
            roundedRect(cr, 6, 6, w - 12, h - 12, 4);
            cairo_fill(cr);
        }
        double cx = w / 2.0, cy = h / 2.0;
        fill(cr, kWhite);
        if (!gear) {
            cairo_set_line_width(cr, 2.5);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, cx + 3, cy - 8);
            cairo_line_to(cr, cx - 5, cy);
            cairo_line_to(cr, cx + 3, cy + 8);
            cairo_stroke(cr);
            return;
        }
        const int teeth = 8;
        for (int i = 0; i < teeth; ++i) {   // each tooth a short thick spoke
            double a = 2 * M_PI * i / teeth;
            cairo_set_line_width(cr, 3.4);
            cairo_move_to(cr, cx + 6 * std::cos(a), cy + 6 * std::sin(a));
            cairo_line_to(cr, cx + 10 * std::cos(a), cy + 10 * std::sin(a));
            cairo_stroke(cr);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_arc(cr, cx, cy, 7.5, 0, 2 * M_PI);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, 3, 0, 2 * M_PI);
        cairo_fill(cr);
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

// The pull-to-refresh arrow: a shaft with a head, pointing down (the header turns it up).
void refreshArrow() {
    picture("refresh_arrow.png", 20, 40, [](cairo_t* cr, int w, int h) {
        fill(cr, kBlue);
        cairo_rectangle(cr, w / 2.0 - 2, 4, 4, h - 16);
        cairo_fill(cr);
        cairo_move_to(cr, 2, h - 14);
        cairo_line_to(cr, w - 2, h - 14);
        cairo_line_to(cr, w / 2.0, h - 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

// A round page dot of the given diameter, filled, with a light rim.
void pageDot(const std::string& name, int size, RGB colour, double alpha) {
    picture(name, size, size, [=](cairo_t* cr, int w, int h) {
        cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 0.5, 0, 2 * M_PI);
        fill(cr, colour, alpha);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 0.8);
        fill(cr, kWhite, 0.7);
        cairo_stroke(cr);
        (void)h;
    });
}

// A list picture's placeholder: a grey panel with a framed landscape and the portal's name.
void placeholder(const std::string& name, int w, int h) {
    picture(name, w, h, [=](cairo_t* cr, int pw, int ph) {
        fill(cr, RGB{0.90, 0.91, 0.93});
        cairo_paint(cr);
        double size = std::min(pw, ph) * 0.5;
        fill(cr, RGB{0.72, 0.75, 0.80});
        cairo_set_line_width(cr, std::max(1.0, size / 16));
        cairo_rectangle(cr, pw / 2.0 - size / 2, ph / 2.0 - size * 0.45, size, size * 0.7);
        cairo_stroke(cr);
        cairo_move_to(cr, pw / 2.0 - size * 0.4, ph / 2.0 + size * 0.18);
        cairo_line_to(cr, pw / 2.0 - size * 0.1, ph / 2.0 - size * 0.15);
        cairo_line_to(cr, pw / 2.0 + size * 0.1, ph / 2.0 + size * 0.05);
        cairo_line_to(cr, pw / 2.0 + size * 0.25, ph / 2.0 - size * 0.05);
        cairo_line_to(cr, pw / 2.0 + size * 0.4, ph / 2.0 + size * 0.18);
        cairo_close_path(cr);
        cairo_fill(cr);
        if (ph >= 60) text(cr, "岚屿网", std::max(10.0, ph / 12.0), RGB{0.60, 0.63, 0.68}, pw / 2.0, ph / 2.0 + size * 0.5);
    });
}

// The round switch's knob: a white disc shaded to light grey at the bottom, with a grey rim.
void switchKnob() {
    picture("bg_change_bt.png", 29, 29, [](cairo_t* cr, int w, int h) {
        double r = w / 2.0 - 1.5;
        cairo_arc(cr, w / 2.0, h / 2.0 + 0.5, r, 0, 2 * M_PI);
        fill(cr, RGB{0, 0, 0}, 0.18);
        cairo_fill(cr);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.84, 0.85, 0.87);
        cairo_arc(cr, w / 2.0, h / 2.0, r, 0, 2 * M_PI);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        cairo_set_line_width(cr, 1);
        fill(cr, RGB{0.62, 0.64, 0.67});
        cairo_stroke(cr);
    });
}

// ---- The weather strip's icons (30 x 30), the air-quality faces (24 x 24), the district
// button and the district check mark.
const RGB kSun{0.98, 0.72, 0.10};
const RGB kCloud{0.62, 0.67, 0.74};
const RGB kCloudDark{0.42, 0.46, 0.53};
const RGB kRain{0.20, 0.50, 0.90};

void sun(cairo_t* cr, double cx, double cy, double r) {
    fill(cr, kSun);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.5);
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        cairo_move_to(cr, cx + std::cos(a) * (r + 2), cy + std::sin(a) * (r + 2));
        cairo_line_to(cr, cx + std::cos(a) * (r + 5), cy + std::sin(a) * (r + 5));
    }
    cairo_stroke(cr);
}

void cloud(cairo_t* cr, double x, double y, double w, RGB c) {
    fill(cr, c);
    double r = w / 4;
    cairo_arc(cr, x + r, y + r * 1.4, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, x + w * 0.5, y + r, r * 1.3, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, x + w - r, y + r * 1.4, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, x + r, y + r * 1.2, w - 2 * r, r * 1.2);
    cairo_fill(cr);
}

void drops(cairo_t* cr, double y) {
    fill(cr, kRain);
    cairo_set_line_width(cr, 1.6);
    for (double x : {9.0, 15.0, 21.0}) {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x - 2, y + 6);
    }
    cairo_stroke(cr);
}

void bolt(cairo_t* cr, double x, double y) {
    fill(cr, kSun);
    cairo_move_to(cr, x + 3, y);
    cairo_line_to(cr, x - 2, y + 7);
    cairo_line_to(cr, x + 1, y + 7);
    cairo_line_to(cr, x - 1, y + 13);
    cairo_line_to(cr, x + 5, y + 5);
    cairo_line_to(cr, x + 2, y + 5);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void moon(cairo_t* cr, double cx, double cy, double r) {
    fill(cr, RGB{0.95, 0.85, 0.40});
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_arc_negative(cr, cx + r * 0.55, cy - r * 0.3, r * 0.85, 2 * M_PI, 0);
    cairo_fill(cr);
}

void weatherIcons() {
    auto icon = [](const std::string& name, auto draw) { picture(name, 30, 30, [draw](cairo_t* cr, int, int) { draw(cr); }); };
    icon("晴.png", [](cairo_t* cr) { sun(cr, 15, 15, 7); });
    icon("多云.png", [](cairo_t* cr) { sun(cr, 11, 10, 5); cloud(cr, 6, 11, 21, kCloud); });
    icon("阴.png", [](cairo_t* cr) { cloud(cr, 3, 8, 24, kCloudDark); });
    icon("阴天.png", [](cairo_t* cr) { cloud(cr, 8, 4, 18, kCloud); cloud(cr, 2, 11, 22, kCloudDark); });
    icon("雨.png", [](cairo_t* cr) { cloud(cr, 3, 3, 24, kCloudDark); drops(cr, 20); });
    icon("晴雨.png", [](cairo_t* cr) { sun(cr, 10, 9, 5); cloud(cr, 7, 7, 20, kCloud); drops(cr, 21); });
    icon("晚上雨.png", [](cairo_t* cr) { moon(cr, 10, 9, 6); cloud(cr, 7, 7, 20, kCloudDark); drops(cr, 21); });
    icon("晚上.png", [](cairo_t* cr) { moon(cr, 15, 15, 9); });
    icon("雷电.png", [](cairo_t* cr) { cloud(cr, 3, 2, 24, kCloudDark); bolt(cr, 15, 15); });
    icon("雷阵雨.png", [](cairo_t* cr) {
        cloud(cr, 3, 2, 24, kCloudDark);
        bolt(cr, 15, 15);
        drops(cr, 19);
    });
    icon("冰雹.png", [](cairo_t* cr) {
        cloud(cr, 3, 3, 24, kCloudDark);
        fill(cr, RGB{0.80, 0.90, 1.0});
        for (double x : {9.0, 15.0, 21.0}) {
            cairo_arc(cr, x, 23, 2.2, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    });
    icon("雪.png", [](cairo_t* cr) {
        cloud(cr, 3, 3, 24, kCloud);
        fill(cr, RGB{0.55, 0.75, 0.95});
        cairo_set_line_width(cr, 1.2);
        for (double x : {9.0, 15.0, 21.0})
            for (int i = 0; i < 3; ++i) {
                double a = i * M_PI / 3;
                cairo_move_to(cr, x - std::cos(a) * 2.5, 24 - std::sin(a) * 2.5);
                cairo_line_to(cr, x + std::cos(a) * 2.5, 24 + std::sin(a) * 2.5);
            }
        cairo_stroke(cr);
    });
    icon("雾.png", [](cairo_t* cr) {
        fill(cr, kCloud);
        cairo_set_line_width(cr, 2.5);
        for (double y : {9.0, 15.0, 21.0}) {
            cairo_move_to(cr, 5, y);
            cairo_line_to(cr, 25, y);
        }
        cairo_stroke(cr);
    });
    icon("彩虹.png", [](cairo_t* cr) {
        const RGB colours[] = {{0.90, 0.20, 0.20}, {0.98, 0.60, 0.10}, {0.98, 0.85, 0.10}, {0.25, 0.70, 0.30}, {0.20, 0.45, 0.90}};
        cairo_set_line_width(cr, 2);
        for (int i = 0; i < 5; ++i) {
            fill(cr, colours[i]);
            cairo_arc(cr, 15, 24, 12 - i * 2, M_PI, 2 * M_PI);
            cairo_stroke(cr);
        }
    });
    icon("台风.png", [](cairo_t* cr) {
        fill(cr, RGB{0.30, 0.45, 0.70});
        cairo_set_line_width(cr, 2);
        for (double t = 0; t < 4 * M_PI; t += 0.1) {
            double r = 1 + t * 0.9;
            double x = 15 + std::cos(t) * r, y = 15 + std::sin(t) * r;
            if (t == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
    });
}

void aqiFace(const std::string& name, RGB colour, double mood) {
    picture(name, 24, 24, [=](cairo_t* cr, int w, int h) {
        fill(cr, colour);
        cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 1, 0, 2 * M_PI);
        cairo_fill(cr);
        fill(cr, kWhite);
        cairo_arc(cr, 8.5, 9.5, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_arc(cr, 15.5, 9.5, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
        // mood 1: a smile; -1: a frown.
        cairo_set_line_width(cr, 1.6);
        cairo_move_to(cr, 7, 15.5 - mood * 1.5);
        cairo_curve_to(cr, 10, 15.5 + mood * 3, 14, 15.5 + mood * 3, 17, 15.5 - mood * 1.5);
        cairo_stroke(cr);
    });
}

void districtArtwork() {
    // The title bar's district button: a white map pin.
    picture("xinwen_selectdis_bg.png", 50, 44, [](cairo_t* cr, int, int) {
        fill(cr, kWhite);
        cairo_arc(cr, 25, 19, 8, M_PI * 0.85, M_PI * 2.15);
        cairo_line_to(cr, 25, 33);
        cairo_close_path(cr);
        cairo_fill(cr);
        fill(cr, kBlue);
        cairo_arc(cr, 25, 19, 3.2, 0, 2 * M_PI);
        cairo_fill(cr);
    });
    // A chosen district's check mark.
    picture("SheZhi_select.png", 16, 16, [](cairo_t* cr, int, int) {
        fill(cr, kBlue);
        cairo_arc(cr, 8, 8, 7.5, 0, 2 * M_PI);
        cairo_fill(cr);
        fill(cr, kWhite);
        cairo_set_line_width(cr, 1.8);
        cairo_move_to(cr, 4.2, 8.3);
        cairo_line_to(cr, 7, 11);
        cairo_line_to(cr, 11.8, 5.2);
        cairo_stroke(cr);
    });
}

}  // namespace

// The photo browser's toolbar arrows (white triangles) and the HUD's check mark, in a bundle
// folder of their own.
void photoBrowserArtwork() {
    const std::string dir = "PBPhotoBrowser.bundle/images";
    std::filesystem::create_directories(outDir + "/" + dir);
    for (bool left : {true, false}) {
        picture(dir + (left ? "/UIBarButtonItemArrowLeft.png" : "/UIBarButtonItemArrowRight.png"), 20, 20, [left](cairo_t* cr, int w, int h) {
            double tip = left ? 4 : w - 4, base = left ? w - 5 : 5;
            cairo_move_to(cr, tip, h / 2.0);
            cairo_line_to(cr, base, 3);
            cairo_line_to(cr, base, h - 3);
            cairo_close_path(cr);
            fill(cr, kWhite);
            cairo_fill(cr);
        });
    }
    picture(dir + "/Checkmark.png", 37, 37, [](cairo_t* cr, int w, int h) {
        cairo_set_line_width(cr, 4.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, w * 0.18, h * 0.55);
        cairo_line_to(cr, w * 0.42, h * 0.78);
        cairo_line_to(cr, w * 0.84, h * 0.24);
        fill(cr, kWhite);
        cairo_stroke(cr);
    });
}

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
    titleButton("岚屿网-登录_返回.png", false, false);
    titleButton("岚屿网-登录_返回按下状态.png", false, true);
    titleButton("岚屿网-登录_设置.png", true, false);
    titleButton("岚屿网-登录_设置按下状态.png", true, true);
    for (int n = 1; n <= 3; ++n) {
        guidePage("p5岚屿网-", 568, n);
        guidePage("p4岚屿网-", 480, n);
    }
    pollsHint("民调提示-5.png", 568);
    pollsHint("民调提示-4.png", 480);
    refreshArrow();
    pageDot("index_page_normal.png", 8, kWhite, 0.55);
    pageDot("index_page.png", 8, kRed, 1);
    pageDot("红点.png", 7, kRed, 1);
    pageDot("灰点.png", 7, RGB{0.55, 0.57, 0.60}, 1);
    placeholder("xinwen_defaltIMG1.png", 100, 75);
    placeholder("xinwen_defaltIMG2.png", 300, 180);
    placeholder("xinwen_defaltIMG3.png", 320, 160);
    switchKnob();
    weatherIcons();
    aqiFace("优(AQI-0~50).png", RGB{0.20, 0.70, 0.30}, 1);
    aqiFace("良(AQI-51~100).png", RGB{0.95, 0.75, 0.10}, 0.6);
    aqiFace("轻度污染(AQI-101~150).png", RGB{0.98, 0.50, 0.10}, 0);
    aqiFace("中度污染(AQI-151~200).png", RGB{0.88, 0.20, 0.20}, -0.5);
    aqiFace("重度污染(AQI-201~300).png", RGB{0.55, 0.20, 0.60}, -1);
    aqiFace("严重污染(AQI-301~500).png", RGB{0.45, 0.10, 0.15}, -1);
    districtArtwork();
    photoBrowserArtwork();
    return 0;
}
