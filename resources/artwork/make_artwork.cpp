// Draws the shell's bundle pictures (tab buttons, title bar, guide pages, hint overlays, the
// components' arrows, dots, placeholders and the switch knob, the photo browser's toolbar arrows
// and check mark, the weather strip's icons and the district choice's pictures, the news home's
// channel buttons, strip and play button, the settings screens' buttons, the video channel's
// buttons and play mark and the application icon).
// Built with the project, run by hand when the artwork changes:
//   build/artwork/make_artwork <resources folder>
// (from the resources folder, with FONTCONFIG_FILE=fonts/fonts.conf so the text uses the bundle's font)
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Folder every picture is written into, joined to each name with "/". main sets it from the first
// argument, or "." when none is given, before any picture is drawn. The folder must already exist,
// because writing a PNG opens the file without creating folders. Only the photo browser's
// subfolder is created here.
std::string outDir;

// Colour components on cairo's 0 to 1 scale, with no alpha. Opacity is passed to fill separately.
struct RGB { double r, g, b; };
const RGB kBlue{0.11, 0.36, 0.66};
const RGB kDark{0.16, 0.17, 0.20};
const RGB kRed{0.80, 0.16, 0.16};
const RGB kWhite{1, 1, 1};

// Only makes the colour the current source; nothing is painted until the caller fills, strokes or
// paints. The source stays in force for every later drawing call until something replaces it.
void fill(cairo_t* cr, RGB c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Paints the whole picture from `top` down to `bottom` over a height of h.
void paintVertically(cairo_t* cr, int h, RGB top, RGB bottom) {
    // The gradient runs down the y axis from 0 to h in user units. Those are points, because
    // picture scales the context before drawing. paint then covers the whole surface, so callers
    // draw their shapes afterwards, on top.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    // cairo_set_source holds its own reference to the pattern, so the pattern can be released
    // right after painting.
    cairo_pattern_destroy(p);
}

// Centres the text on (cx, cy): the layout is measured once font and text are set, and the pen
// moves back by half its width and height. With a "\n" in the text, each line is centred within
// the widest one, as in the polls hint.
void text(cairo_t* cr, const std::string& s, double size, RGB c, double cx, double cy, bool bold = false) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The size is given in px, which is read in the context's user units, that is points; on the
    // 2x pass the scaled context doubles it just like the shapes.
    std::string font = std::string("Noto Sans CJK SC ") + (bold ? "Bold " : "") + std::to_string(size) + "px";
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s.c_str(), -1);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int w = 0, h = 0;
    // The size comes back in the user units of the context the layout was made for, so the
    // centring is right at both scales.
    pango_layout_get_pixel_size(layout, &w, &h);
    // fill changes the context's source, so after text returns the text colour is the current
    // source for whatever the caller draws next.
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
    // One pass per scale, with the same draw callback both times; it always receives w and h in
    // points, not pixels. Example: tab asks for 64 by 44, giving a 64x44-pixel file and a
    // 128x88-pixel "@2x" file.
    for (int scale : {1, 2}) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
        cairo_t* cr = cairo_create(surface);
        // Scaling before drawing lets every draw function work in points; on the second pass a
        // 1-point line covers two pixels.
        cairo_scale(cr, scale, scale);
        // draw runs here, before picture returns, so the lambdas below can capture their
        // function's parameters and loop variables by reference.
        draw(cr, w, h);
        cairo_destroy(cr);
        std::string file = name;
        if (scale == 2) file.insert(file.rfind('.'), "@2x");
        std::string path = outDir + "/" + file;
        // A failed write only prints a message and the loop goes on, so the other scale and all
        // later pictures are still attempted.
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        cairo_surface_destroy(surface);
    }
}

// Traces a closed rounded rectangle clockwise on screen (cairo's angles grow toward +y), one
// quarter arc per corner from the top-right, with cairo adding the straight edges between arcs.
// Corners meet cleanly only while 2r fits in both w and h. channelButton's 61 by 24 box with r =
// 12 has 2r equal to its height, so its ends become full half circles.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A new sub-path keeps the first arc from drawing a line from whatever current point the path
    // already had.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    // Only builds the path; each caller picks fill, stroke or fill_preserve.
    cairo_close_path(cr);
}

// The tab's symbol, about 20 by 16 points around (cx, cy), in the current colour.
void tabIcon(cairo_t* cr, const std::string& word, double cx, double cy) {
    // The width, joins and caps stay set on the context after this returns.
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Any word not matched here falls to the speech bubble at the end, which is what "观点" gets
    // from main.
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
        // Bars 4 wide and 6 apart from cx - 8, bottoms aligned at cy + 8, so the 13-point bar
        // reaches cy - 5.
        for (int i = 0; i < 3; ++i) cairo_rectangle(cr, cx - 8 + 6 * i, cy + 8 - heights[i], 4, heights[i]);
        cairo_fill(cr);
    } else if (word == "视频") {   // a play button
        cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The triangle runs from cx - 2.5 to cx + 4.5, right of centre, so that its visual weight
        // sits in the middle of the ring.
        cairo_move_to(cr, cx - 2.5, cy - 4.5);
        cairo_line_to(cr, cx + 4.5, cy);
        cairo_line_to(cr, cx - 2.5, cy + 4.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (word == "图片") {   // a framed landscape
        roundedRect(cr, cx - 10, cy - 7.5, 20, 15, 2);
        cairo_stroke(cr);
        // Mountains as one filled outline along the frame's bottom, then a small sun disc in the
        // upper right.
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
        // The comma operator fills each dot right after its arc is added, giving three separate
        // dots at cx - 4.5, cx and cx + 4.5.
        for (int i = -1; i <= 1; ++i) cairo_arc(cr, cx + 4.5 * i, cy - 1.2, 1.2, 0, 2 * M_PI), cairo_fill(cr);
    }
}

void tab(const std::string& word, bool pressed) {
    // The pressed picture's name adds "_press" to the word, such as "视频_press.png".
    picture(word + (pressed ? "_press" : "") + ".png", 64, 44, [&](cairo_t* cr, int w, int h) {
        // Background first, then a 1-point line across the top edge, white when pressed and grey
        // otherwise.
        fill(cr, pressed ? kBlue : kDark);
        cairo_paint(cr);
        fill(cr, pressed ? kWhite : RGB{0.45, 0.47, 0.52});
        cairo_rectangle(cr, 0, 0, w, 1);
        cairo_fill(cr);
        // Symbol centred at y 14 and word at y 32 in the 44-point height, both on the vertical
        // centre line at x 32.
        tabIcon(cr, word, w / 2.0, 14);
        text(cr, word, 12, pressed ? kWhite : RGB{0.80, 0.81, 0.84}, w / 2.0, 32);
        (void)h;
    });
}

// A title-bar button: a white back chevron or settings gear, drawn as shapes so that no font
// needs the symbol; pressed, a light square behind it.
void titleButton(const std::string& name, bool gear, bool pressed) {
    // Back and settings buttons share the 50 by 44 size and the pressed square.
    picture(name, 50, 44, [&](cairo_t* cr, int w, int h) {
        if (pressed) {
            fill(cr, kWhite, 0.25);
            // The pressed square is inset 6 points on each side: 38 by 32 with radius 4.
            roundedRect(cr, 6, 6, w - 12, h - 12, 4);
            cairo_fill(cr);
        }
        double cx = w / 2.0, cy = h / 2.0;
        fill(cr, kWhite);
        // The chevron branch returns early, so the gear code below runs only when gear is true.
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
        // Eight spokes 45 degrees apart, each from radius 6 out to 10 and stroked on its own.
        for (int i = 0; i < teeth; ++i) {   // each tooth a short thick spoke
            double a = 2 * M_PI * i / teeth;
            cairo_set_line_width(cr, 3.4);
            cairo_move_to(cr, cx + 6 * std::cos(a), cy + 6 * std::sin(a));
            cairo_line_to(cr, cx + 10 * std::cos(a), cy + 10 * std::sin(a));
            cairo_stroke(cr);
        }
        // Under even-odd filling, the 7.5 disc minus the area inside the 3 disc is covered once
        // and filled, while the centre is covered twice and left empty, giving a ring with a hole.
        // The spokes start at radius 6, inside the ring, so they join it.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_arc(cr, cx, cy, 7.5, 0, 2 * M_PI);
        // Without a new sub-path, cairo_arc would draw a line from the outer circle's end to the
        // inner circle's start, and that line would cut into the ring.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, 3, 0, 2 * M_PI);
        cairo_fill(cr);
    });
}

void guidePage(const std::string& prefix, int h, int n) {
    // lines is indexed with n - 1, so n must be 1, 2 or 3.
    static const char* lines[] = {"本地新闻 · 天气空气", "民调投票 · 视频图片", "观点评论 · 离线阅读"};
    // The name is prefix, page number, ".png", for example "p5岚屿网-2.png". hh is the picture's
    // height in points, the same value as h.
    picture(prefix + std::to_string(n) + ".png", 320, h, [&](cairo_t* cr, int w, int hh) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, hh);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.45, 0.78);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.05, 0.20, 0.42);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        // Title at 36% and line at 50% of the height: 204.5 and 284 points on the 568-point page,
        // 172.8 and 240 on the 480-point one.
        text(cr, "岚屿网", 44, kWhite, w / 2.0, hh * 0.36, true);
        text(cr, lines[n - 1], 20, kWhite, w / 2.0, hh * 0.50);
        // Three dots 20 points apart at x 140, 160 and 180 on the 320-point width, 60 points above
        // the bottom. This page's dot (i == n - 1) is opaque and the others are at 40%.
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
        // A 65% black shade over the whole picture.
        fill(cr, RGB{0, 0, 0}, 0.65);
        cairo_paint(cr);
        // The hint's own panel: the list under the shade must not show through its text.
        roundedRect(cr, 30, hh * 0.40 - 30, w - 60, hh * 0.12 + 75, 10);
        fill(cr, kDark, 0.96);
        cairo_fill(cr);
        text(cr, "点击民调条目参与投票", 20, kWhite, w / 2.0, hh * 0.40, true);
        text(cr, "投票后可查看结果\n点击任意处关闭", 15, kWhite, w / 2.0, hh * 0.52);
    });
}

// The pull-to-refresh arrow: a shaft with a head, pointing down (the header turns it up).
void refreshArrow() {
    // The shaft runs from y 4 for h - 16 = 24 points to y 28. The head spans y 26 to 38 and
    // overlaps the shaft's end.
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
    // colour and alpha are copied into the lambda. The radius is half the width less 0.5, so on an
    // 8-point dot the 0.8-point rim, half of it outside the path, ends 3.9 points from the centre,
    // inside the edge.
    picture(name, size, size, [=](cairo_t* cr, int w, int h) {
        cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 0.5, 0, 2 * M_PI);
        fill(cr, colour, alpha);
        // fill_preserve keeps the circle as the path for the rim stroke.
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
        // The frame's size is half the smaller side. For 100 by 75 that is 37.5, and the line
        // width is max(1, 37.5 / 16) = 2.34.
        double size = std::min(pw, ph) * 0.5;
        fill(cr, RGB{0.72, 0.75, 0.80});
        cairo_set_line_width(cr, std::max(1.0, size / 16));
        // The frame is size wide and 0.7 size tall, its top 0.45 size above centre, so it sits
        // slightly high and leaves room for the name below.
        cairo_rectangle(cr, pw / 2.0 - size / 2, ph / 2.0 - size * 0.45, size, size * 0.7);
        cairo_stroke(cr);
        cairo_move_to(cr, pw / 2.0 - size * 0.4, ph / 2.0 + size * 0.18);
        cairo_line_to(cr, pw / 2.0 - size * 0.1, ph / 2.0 - size * 0.15);
        cairo_line_to(cr, pw / 2.0 + size * 0.1, ph / 2.0 + size * 0.05);
        cairo_line_to(cr, pw / 2.0 + size * 0.25, ph / 2.0 - size * 0.05);
        cairo_line_to(cr, pw / 2.0 + size * 0.4, ph / 2.0 + size * 0.18);
        cairo_close_path(cr);
        cairo_fill(cr);
        // The name is drawn only on pictures at least 60 tall, with font size at least 10. At 75
        // tall, 75 / 12 = 6.25 becomes 10; at 210 tall it is 17.5, placed half the frame size
        // below centre.
        if (ph >= 60) text(cr, "岚屿网", std::max(10.0, ph / 12.0), RGB{0.60, 0.63, 0.68}, pw / 2.0, ph / 2.0 + size * 0.5);
    });
}

// The round switch's knob: a white disc shaded to light grey at the bottom, with a grey rim.
void switchKnob() {
    picture("bg_change_bt.png", 29, 29, [](cairo_t* cr, int w, int h) {
        // r = 13 on the 29-point knob, leaving 1.5 points for the rim and the shadow's half-point
        // drop.
        double r = w / 2.0 - 1.5;
        // The shadow disc sits 0.5 lower at 18% black. The knob drawn over it leaves only a thin
        // dark edge at the bottom.
        cairo_arc(cr, w / 2.0, h / 2.0 + 0.5, r, 0, 2 * M_PI);
        fill(cr, RGB{0, 0, 0}, 0.18);
        cairo_fill(cr);
        // The gradient spans the full height, so the knob goes from white at the top to light grey
        // at the bottom.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.84, 0.85, 0.87);
        cairo_arc(cr, w / 2.0, h / 2.0, r, 0, 2 * M_PI);
        cairo_set_source(cr, p);
        // fill_preserve keeps the circle for the rim. The pattern can be released here because the
        // context still holds it as source until fill replaces it.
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

// A disc of radius r and eight rays every 45 degrees, from r + 2 to r + 5, stroked together.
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

// r = w / 4: two side circles, a larger middle one and a rectangle under them for a flat base.
// With x 3, y 8, w 24: side circles centred at x 9 and 21, y 16.4; the middle one at x 15, y 14,
// radius 7.8; the base spans y 15.2 to 22.4.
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

// The drops stand at fixed x 9, 15 and 21, the thirds of a 30-point icon, whatever cloud they fall
// from; only y varies. Each slants 2 points left over 6 down.
void drops(cairo_t* cr, double y) {
    fill(cr, kRain);
    cairo_set_line_width(cr, 1.6);
    for (double x : {9.0, 15.0, 21.0}) {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x - 2, y + 6);
    }
    cairo_stroke(cr);
}

// A zigzag polygon 13 points tall from y, spanning x - 2 to x + 5.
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

// The second circle is traced in the opposite direction. Under cairo's default non-zero winding
// rule their overlap cancels and is left unfilled, so only a crescent shows.
void moon(cairo_t* cr, double cx, double cy, double r) {
    fill(cr, RGB{0.95, 0.85, 0.40});
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_arc_negative(cr, cx + r * 0.55, cy - r * 0.3, r * 0.85, 2 * M_PI, 0);
    cairo_fill(cr);
}

void weatherIcons() {
    // icon adapts a one-argument draw to picture's callback and copies it into the lambda. The 30
    // by 30 size is ignored because every icon uses fixed coordinates.
    auto icon = [](const std::string& name, auto draw) { picture(name, 30, 30, [draw](cairo_t* cr, int, int) { draw(cr); }); };
    icon("晴.png", [](cairo_t* cr) { sun(cr, 15, 15, 7); });
    // Later shapes cover earlier ones: the sun goes first so the cloud hides its lower part.
    icon("多云.png", [](cairo_t* cr) { sun(cr, 11, 10, 5); cloud(cr, 6, 11, 21, kCloud); });
    icon("阴.png", [](cairo_t* cr) { cloud(cr, 3, 8, 24, kCloudDark); });
    // A light cloud behind and above a darker one.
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
        // Three hail pellets at the same x positions as the drops.
        for (double x : {9.0, 15.0, 21.0}) {
            cairo_arc(cr, x, 23, 2.2, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    });
    icon("雪.png", [](cairo_t* cr) {
        cloud(cr, 3, 3, 24, kCloud);
        fill(cr, RGB{0.55, 0.75, 0.95});
        cairo_set_line_width(cr, 1.2);
        // Each flake is three 5-point strokes 60 degrees apart, crossing at (x, 24); all nine are
        // stroked together.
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
            // Angles from pi to 2 pi run over the top in cairo's y-down space, so each band is an
            // upper half circle. Radii 12 down to 4 nest the five bands around (15, 24).
            cairo_arc(cr, 15, 24, 12 - i * 2, M_PI, 2 * M_PI);
            cairo_stroke(cr);
        }
    });
    icon("台风.png", [](cairo_t* cr) {
        fill(cr, RGB{0.30, 0.45, 0.70});
        cairo_set_line_width(cr, 2);
        // A spiral whose radius grows 0.9 per radian from 1, two turns ending about 12.3 points
        // out. t starts at exactly 0, so the first point moves the pen and the rest extend the
        // line.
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
        // Eyes at fixed points for a 24-point face.
        cairo_arc(cr, 8.5, 9.5, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_arc(cr, 15.5, 9.5, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
        // mood 1: a smile; -1: a frown.
        cairo_set_line_width(cr, 1.6);
        // mood moves ends and controls in opposite directions. mood 1 puts the ends at 14 and the
        // controls at 18.5, bowing down into a smile; -1 puts the ends at 17 and the controls at
        // 12.5, a frown; 0 keeps all four at 15.5, a straight line.
        cairo_move_to(cr, 7, 15.5 - mood * 1.5);
        cairo_curve_to(cr, 10, 15.5 + mood * 3, 14, 15.5 + mood * 3, 17, 15.5 - mood * 1.5);
        cairo_stroke(cr);
    });
}

void districtArtwork() {
    // The title bar's district button: a white map pin.
    picture("xinwen_selectdis_bg.png", 50, 44, [](cairo_t* cr, int, int) {
        fill(cr, kWhite);
        // The arc from 0.85 pi to 2.15 pi passes through 1.5 pi, the top in y-down space. The line
        // down to (25, 33) and the closing edge make the pin's point.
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
        // A blue disc with a white tick stroked over it.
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

// The news home: the two channel buttons (normal and chosen), the strip behind them and the
// video row's play button (normal and pressed).
void channelButton(const std::string& name, const std::string& word, bool chosen) {
    picture(name, 62, 25, [&](cairo_t* cr, int w, int h) {
        // The pill's edge is inset half a point so the 1-point rim lies wholly inside the picture.
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 12);
        // Chosen: blue fill and white text; otherwise white fill and blue text. The rim is blue
        // either way.
        fill(cr, chosen ? kBlue : kWhite);
        cairo_fill_preserve(cr);
        fill(cr, kBlue);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // The last argument makes the text bold only when chosen.
        text(cr, word, 13, chosen ? kWhite : kBlue, w / 2.0, h / 2.0, chosen);
    });
}

void playButton(const std::string& name, bool pressed) {
    picture(name, 71, 71, [&](cairo_t* cr, int w, int h) {
        // A disc of radius 33 in the 71-point square. The triangle spans x 28 to 51 with its tip
        // at y 35.5, the vertical centre.
        cairo_arc(cr, w / 2.0, h / 2.0, 33, 0, 2 * M_PI);
        fill(cr, kDark, pressed ? 0.85 : 0.55);
        cairo_fill_preserve(cr);
        fill(cr, kWhite);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_move_to(cr, 28, 21);
        cairo_line_to(cr, 51, 35.5);
        cairo_line_to(cr, 28, 50);
        cairo_close_path(cr);
        // Pressed: the disc darkens to 85% and the triangle turns red.
        fill(cr, pressed ? kRed : kWhite);
        cairo_fill(cr);
    });
}

void newsHomeArtwork() {
    channelButton("main_bendi.png", "本地", false);
    channelButton("main_bendi2.png", "本地", true);
    channelButton("main_redian.png", "热点", false);
    channelButton("main_redian2.png", "热点", true);
    // The strip is a light vertical gradient with a 1-point darker line along its bottom edge.
    picture("ShouYe_Top2.png", 320, 36, [](cairo_t* cr, int w, int h) {
        paintVertically(cr, h, RGB{0.97, 0.97, 0.98}, RGB{0.90, 0.91, 0.93});
        fill(cr, RGB{0.78, 0.80, 0.84});
        cairo_rectangle(cr, 0, h - 1, w, 1);
        cairo_fill(cr);
    });
    playButton("vedioPlay_before.png", false);
    playButton("vedioPlay_after.png", true);
}

void settingsArtwork() {
    // The favourites' edit button in the title bar: a pencil, lighter when pressed.
    for (bool pressed : {false, true})
        picture(pressed ? "岚屿网-登录_编辑按下状态.png" : "岚屿网-登录_编辑.png", 50, 44, [pressed](cairo_t* cr, int, int) {
            // Pressed: a 36 by 32 translucent square behind the pencil.
            if (pressed) {
                fill(cr, kWhite, 0.25);
                roundedRect(cr, 7, 6, 36, 32, 5);
                cairo_fill(cr);
            }
            fill(cr, kWhite);
            cairo_set_line_width(cr, 3);
            // The pencil's shaft is a thick diagonal; a small filled triangle at its lower-left
            // end is the tip.
            cairo_move_to(cr, 17, 30);
            cairo_line_to(cr, 31, 16);
            cairo_stroke(cr);
            cairo_move_to(cr, 15, 33);
            cairo_line_to(cr, 16, 28.5);
            cairo_line_to(cr, 19.5, 32);
            cairo_close_path(cr);
            cairo_fill(cr);
        });
    // The red buttons of the registration form; darker when pressed.
    for (bool pressed : {false, true})
        picture(pressed ? "岚屿网-red_控件点击状态.png" : "岚屿网-red_控件原始状态.png", 120, 36, [pressed](cairo_t* cr, int w, int h) {
            // Pressed uses a darker red.
            fill(cr, pressed ? RGB{0.62, 0.10, 0.10} : kRed);
            roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
            cairo_fill(cr);
        });
    // The application's icon, posted with the recommendation.
    picture("icon.png", 57, 57, [](cairo_t* cr, int w, int h) {
        // A 57-point icon with corner radius 10, so its "@2x" file is 114 pixels wide.
        fill(cr, kBlue);
        roundedRect(cr, 0, 0, w, h, 10);
        cairo_fill(cr);
        text(cr, "岚屿", 18, kWhite, w / 2.0, h / 2.0, true);
    });
}

// The article screen: its bottom bar, the favourite notice's button, the comment separator, the
// application icon the shares fall back on, the play button and the share sheet's targets.
void star(cairo_t* cr, double cx, double cy, double r) {
    // Ten vertices 36 degrees apart, starting straight up, alternating between r and 0.45 r. It
    // only builds and closes the path; the caller fills or strokes it.
    for (int i = 0; i < 10; ++i) {
        double a = -M_PI / 2 + i * M_PI / 5, rr = i % 2 ? r * 0.45 : r;
        if (i == 0) cairo_move_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
        else cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
}
void bubble(cairo_t* cr, double x, double y, double w, double h) {
    // Only builds the path. The tail is an open sub-path below the box, so callers stroke it; a
    // fill would close the tail into a triangle.
    roundedRect(cr, x, y, w, h, 4);
    cairo_move_to(cr, x + 5, y + h);
    cairo_line_to(cr, x + 3, y + h + 5);
    cairo_line_to(cr, x + 11, y + h);
}
void articleArtwork() {
    // Colour shared by the unpressed comment and share icons.
    const RGB grey{0.45, 0.47, 0.50};
    picture("岚屿网-源文件_文字输入框back.png", 147, 28, [](cairo_t* cr, int w, int h) {
        fill(cr, kWhite);
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
        cairo_fill_preserve(cr);
        fill(cr, RGB{0.75, 0.76, 0.78});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // A pencil at the left, before the prompt.
        fill(cr, RGB{0.55, 0.57, 0.60});
        cairo_set_line_width(cr, 3);
        cairo_move_to(cr, 11, 20);
        cairo_line_to(cr, 22, 9);
        cairo_stroke(cr);
    });
    for (bool pressed : {false, true}) {
        // c is copied into each lambda: blue for the pressed pictures, grey otherwise.
        RGB c = pressed ? kBlue : grey;
        picture(pressed ? "评论按钮按下1.png" : "评论按钮.png", 70, 41, [c](cairo_t* cr, int, int) {
            cairo_set_line_width(cr, 1.6);
            fill(cr, c);
            bubble(cr, 6, 12, 18, 13);
            cairo_stroke(cr);
        });
        picture(pressed ? "分享按钮按下1.png" : "分享按钮1.png", 57, 38, [c](cairo_t* cr, int, int) {
            fill(cr, c);
            // Three dots, with two lines from the upper and lower dots meeting at the left one.
            for (auto [x, y] : {std::pair{22.0, 19.0}, {35.0, 11.0}, {35.0, 27.0}}) {
                cairo_arc(cr, x, y, 3.4, 0, 2 * M_PI);
                cairo_fill(cr);
            }
            cairo_set_line_width(cr, 1.6);
            cairo_move_to(cr, 35, 11);
            cairo_line_to(cr, 22, 19);
            cairo_line_to(cr, 35, 27);
            cairo_stroke(cr);
        });
        picture(pressed ? "收藏按钮按下1.png" : "收藏按钮按1.png", 43, 43, [pressed](cairo_t* cr, int, int) {
            star(cr, 21.5, 22, 11);
            // Pressed: the star is filled gold; otherwise only its grey outline is stroked.
            fill(cr, pressed ? RGB{0.96, 0.66, 0.10} : RGB{0.45, 0.47, 0.50});
            if (pressed) {
                cairo_fill(cr);
            } else {
                cairo_set_line_width(cr, 1.6);
                cairo_stroke(cr);
            }
        });
        picture(pressed ? "岚屿网-源文件_04分享按下.png" : "岚屿网-源文件_04分享.png", 280, 40, [pressed](cairo_t* cr, int w, int h) {
            fill(cr, pressed ? RGB{0.80, 0.82, 0.85} : RGB{0.92, 0.93, 0.95});
            roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
            cairo_fill_preserve(cr);
            fill(cr, RGB{0.70, 0.72, 0.75});
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        });
    }
    // A 300 by 2 separator painted in a single grey.
    picture("henglan.png", 300, 2, [](cairo_t* cr, int, int) {
        fill(cr, RGB{0.82, 0.83, 0.85});
        cairo_paint(cr);
    });
    // Drawn at 114 points, so its two files are 114 and 228 pixels wide, apart from icon.png.
    picture("icon_retina.png", 114, 114, [](cairo_t* cr, int w, int h) {
        fill(cr, kBlue);
        roundedRect(cr, 0, 0, w, h, 20);
        cairo_fill(cr);
        text(cr, "岚屿", 40, kWhite, w / 2.0, h / 2.0, true);
    });
    picture("video_play.png", 60, 60, [](cairo_t* cr, int, int) {
        fill(cr, kDark, 0.55);
        cairo_arc(cr, 30, 30, 28, 0, 2 * M_PI);
        cairo_fill(cr);
        fill(cr, kWhite);
        cairo_set_line_width(cr, 2.5);
        cairo_arc(cr, 30, 30, 27, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 23, 17);
        cairo_line_to(cr, 45, 30);
        cairo_line_to(cr, 23, 43);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // Each Target holds the file name, the character drawn and the colour. The loop copies t into
    // the lambda.
    struct Target { const char* file; const char* mark; RGB colour; };
    for (const Target& t : {Target{"share_lanting.png", "澜", RGB{0.11, 0.36, 0.66}},
                            Target{"share_xinghe.png", "星", RGB{0.85, 0.25, 0.20}},
                            Target{"share_jiujiu.png", "啾", RGB{0.20, 0.65, 0.30}},
                            Target{"share_linli.png", "邻", RGB{0.95, 0.55, 0.10}}}) {
        picture(t.file, 64, 64, [t](cairo_t* cr, int w, int h) {
            fill(cr, t.colour);
            roundedRect(cr, 2, 2, w - 4, h - 4, 14);
            cairo_fill(cr);
            text(cr, t.mark, 30, kWhite, w / 2.0, h / 2.0, true);
        });
    }
}

// The polls channel: the open row's accessory chevron, the fold button,
// the radio buttons (the vote button uses the settings' red button).
void pollsArtwork() {
    picture("accessary.png", 11, 18, [](cairo_t* cr, int, int) {
        fill(cr, RGB{0.55, 0.56, 0.60});
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // A right-pointing chevron with round caps.
        cairo_move_to(cr, 3, 3);
        cairo_line_to(cr, 8.5, 9);
        cairo_line_to(cr, 3, 15);
        cairo_stroke(cr);
    });
    picture("fold_btn_view.png", 26, 26, [](cairo_t* cr, int, int) {
        fill(cr, RGB{0.86, 0.87, 0.89});
        cairo_arc(cr, 13, 13, 12, 0, 2 * M_PI);
        cairo_fill(cr);
        fill(cr, RGB{0.40, 0.42, 0.46});
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The fold button's chevron points up.
        cairo_move_to(cr, 8, 15.5);
        cairo_line_to(cr, 13, 10);
        cairo_line_to(cr, 18, 15.5);
        cairo_stroke(cr);
    });
    for (bool selected : {false, true}) {
        picture(selected ? "RadioButton-Selected.png" : "RadioButton-Unselected.png", 22, 22, [&](cairo_t* cr, int, int) {
            fill(cr, kWhite);
            cairo_arc(cr, 11, 11, 9.5, 0, 2 * M_PI);
            cairo_fill_preserve(cr);
            // Selected: a red rim and a red inner dot of radius 5; otherwise a grey rim only.
            fill(cr, selected ? kRed : RGB{0.60, 0.61, 0.64});
            cairo_set_line_width(cr, 1.6);
            cairo_stroke(cr);
            if (selected) {
                cairo_arc(cr, 11, 11, 5, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        });
    }
}

// The views channel: its two tab pictures (plain and pressed) and the column icons.
// A 160 x 39 tab under a title bar: grey with the word, or (pressed) white with a red underline.
void channelTab(const std::string& file, const char* word, bool pressed) {
    // The file name is passed in whole, so callers choose their own suffix for the pressed
    // picture.
    picture(file, 160, 39, [&](cairo_t* cr, int w, int h) {
        fill(cr, pressed ? kWhite : RGB{0.92, 0.93, 0.94});
        cairo_paint(cr);
        fill(cr, pressed ? kRed : RGB{0.80, 0.81, 0.83});
        // Both underlines sit on the bottom edge: 3 points tall from h - 3 when pressed, 1 point
        // from h - 1 otherwise.
        cairo_rectangle(cr, 0, h - (pressed ? 3 : 1), w, pressed ? 3 : 1);
        cairo_fill(cr);
        // The word sits 1 point above centre, bold only when pressed.
        text(cr, word, 16, pressed ? kRed : RGB{0.35, 0.36, 0.40}, w / 2.0, h / 2.0 - 1, pressed);
    });
}

void viewsArtwork() {
    // Four files: "网评.png", "网评_press.png", "跟帖.png" and "跟帖_press.png".
    for (const char* word : {"网评", "跟帖"})
        for (bool pressed : {false, true}) channelTab(std::string(word) + (pressed ? "_press" : "") + ".png", word, pressed);
    // Each entry maps a file name to the character drawn and its colour.
    const std::pair<const char*, std::pair<const char*, RGB>> icons[] = {
        {"WangPing.png", {"评", RGB{0.78, 0.12, 0.22}}},
        {"WangLun.png", {"论", RGB{0.13, 0.45, 0.78}}},
        {"ShenTuCao.png", {"槽", RGB{0.95, 0.55, 0.10}}},
        {"xiaobian_image_tweet.png", {"编", RGB{0.20, 0.62, 0.35}}},
    };
    for (const auto& [name, look] : icons) {
        // C++17 lambdas cannot capture structured bindings, so the pair's parts are copied into
        // ordinary locals for the lambda to capture.
        const char* word = look.first;
        const RGB colour = look.second;
        picture(name, 42, 42, [&](cairo_t* cr, int, int) {
            // A corner flag: a triangle in the lower left with the column's character.
            fill(cr, colour);
            // The flag is a triangle with corners (0, 8), (34, 42) and (0, 42), covering the
            // lower-left corner. The character is centred at (10, 31), inside it.
            cairo_move_to(cr, 0, 8);
            cairo_line_to(cr, 34, 42);
            cairo_line_to(cr, 0, 42);
            cairo_close_path(cr);
            cairo_fill(cr);
            text(cr, word, 12, kWhite, 10, 31, true);
        });
    }
}

// The video channel: its two list buttons (plain and pressed) and the rows' play button, a
// round mark in the middle of the poster.
void videoArtwork() {
    // Each list button is made as a channel tab; the names given for the pressed pictures differ
    // between the two channels.
    channelTab("newsvedio.png", "视频", false);
    channelTab("newsvedio_press.png", "视频", true);
    channelTab("jiefang.png", "解放", false);
    channelTab("jiefang_press1.png", "解放", true);
    // A translucent dark disc with a white ring and a white play triangle centred on (32, 32).
    picture("岚屿网-源文件_play.png", 64, 64, [](cairo_t* cr, int, int) {
        fill(cr, kDark, 0.5);
        cairo_arc(cr, 32, 32, 30, 0, 2 * M_PI);
        cairo_fill(cr);
        fill(cr, kWhite);
        cairo_set_line_width(cr, 3);
        cairo_arc(cr, 32, 32, 28.5, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 25, 18);
        cairo_line_to(cr, 48, 32);
        cairo_line_to(cr, 25, 46);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

}  // namespace

// The photo browser's toolbar arrows (white triangles) and the HUD's check mark, in a bundle
// folder of their own.
void photoBrowserArtwork() {
    // The folder is relative to outDir, and its name is prefixed to each file name passed to
    // picture.
    const std::string dir = "PBPhotoBrowser.bundle/images";
    // The folder has to exist before picture writes into it. create_directories makes both levels
    // and throws if it cannot.
    std::filesystem::create_directories(outDir + "/" + dir);
    for (bool left : {true, false}) {
        picture(dir + (left ? "/UIBarButtonItemArrowLeft.png" : "/UIBarButtonItemArrowRight.png"), 20, 20, [left](cairo_t* cr, int w, int h) {
            // The tip is 4 points from the side it points to and the base 5 from the other: the
            // left arrow runs from x 4 to 15, the right one from 16 back to 5.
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
        // The tick's points scale with the 37-point square: (6.7, 20.4), (15.5, 28.9), (31.1,
        // 8.9).
        cairo_move_to(cr, w * 0.18, h * 0.55);
        cairo_line_to(cr, w * 0.42, h * 0.78);
        cairo_line_to(cr, w * 0.84, h * 0.24);
        fill(cr, kWhite);
        cairo_stroke(cr);
    });
}

// The Linli client's dialogs: close buttons, the pay list's logo, the logo bar's mark, and the
// publish-photo dialog's bar, frames and button.
void linliArtwork() {
    // The 0 to 255 components are divided by 255 to fit cairo's 0 to 1 range.
    const RGB linliBlue{0, 94 / 255.0, 172 / 255.0};
    for (bool selected : {false, true}) {
        picture(selected ? "close_selected.png" : "close.png", 35, 35, [selected](cairo_t* cr, int w, int h) {
            // A dark disc of radius 13 with a 2-point white rim. The X strokes run from (12, 12)
            // to (23, 23) and cross at the centre, 17.5.
            cairo_arc(cr, w / 2.0, h / 2.0, 13, 0, 2 * M_PI);
            fill(cr, selected ? RGB{0.35, 0.35, 0.38} : kDark);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 2);
            fill(cr, kWhite);
            cairo_stroke(cr);
            cairo_move_to(cr, 12, 12);
            cairo_line_to(cr, 23, 23);
            cairo_move_to(cr, 12, 23);
            cairo_line_to(cr, 23, 12);
            cairo_stroke(cr);
        });
    }
    picture("PayLogo.png", 98, 32, [linliBlue](cairo_t* cr, int w, int h) {
        fill(cr, linliBlue);
        cairo_paint(cr);
        text(cr, "邻里豆支付", 15, kWhite, w / 2.0, h / 2.0, true);
    });
    picture("linli-logo-top-bar.png", 43, 24, [linliBlue](cairo_t* cr, int w, int h) {
        fill(cr, kWhite);
        roundedRect(cr, 4, 2, w - 8, h - 4, 4);
        cairo_fill(cr);
        text(cr, "邻里", 12, linliBlue, w / 2.0, h / 2.0, true);
    });
    picture("bottom-bar.png", 20, 50, [](cairo_t* cr, int w, int h) {
        paintVertically(cr, h, RGB{0.93, 0.95, 0.98}, RGB{0.80, 0.85, 0.92});
        fill(cr, RGB{0.70, 0.75, 0.82});
        cairo_rectangle(cr, 0, 0, w, 1);
        cairo_fill(cr);
    });
    for (const char* name : {"photo-frame.png", "input-frame.png", "head-frame.png"}) {
        // The name is kept as a std::string so that the comparisons below compare text; comparing
        // the const char* would compare addresses.
        std::string n = name;
        // input-frame is 24 points with corner radius 6; the other two are 12 points with radius
        // 3. All three are outlines only, 1.5 points wide and inset 1.
        int size = n == "input-frame.png" ? 24 : 12;
        picture(name, size, size, [n](cairo_t* cr, int w, int h) {
            cairo_set_line_width(cr, 1.5);
            fill(cr, n == "head-frame.png" ? kWhite : RGB{0.75, 0.80, 0.88});
            roundedRect(cr, 1, 1, w - 2, h - 2, n == "input-frame.png" ? 6 : 3);
            cairo_stroke(cr);
        });
    }
    picture("small-button-normal.png", 60, 30, [linliBlue](cairo_t* cr, int w, int h) {
        fill(cr, linliBlue);
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
        cairo_fill(cr);
    });
}

// The pictures tab: the day pages' loading backgrounds, a set's placeholder, the strip's marker,
// and the picture-news rows' buttons, title bar and date badge.
void picturesArtwork() {
    // h is used only as the picture's height. The drawing reads ph, so the lambda captures
    // nothing.
    for (auto [name, h] : {std::pair{"picture_loading4.png", 368}, std::pair{"picture_loading5.png", 445}})
        picture(name, 320, h, [](cairo_t* cr, int w, int ph) {
            fill(cr, RGB{0.07, 0.07, 0.08});
            cairo_paint(cr);
            fill(cr, RGB{0.30, 0.31, 0.34});
            cairo_set_line_width(cr, 2);
            roundedRect(cr, w / 2.0 - 40, ph / 2.0 - 50, 80, 60, 6);
            cairo_stroke(cr);
            // 6.2832 closes the circle: a filled dot inside the frame.
            cairo_arc(cr, w / 2.0 - 15, ph / 2.0 - 30, 7, 0, 6.2832);
            cairo_fill(cr);
            text(cr, "当日暂无图片", 14, RGB{0.45, 0.46, 0.50}, w / 2.0, ph / 2.0 + 35);
        });
    placeholder("P5岚屿网londong4.png", 300, 210);
    // The strip's marker: translucent red fill with a 2-point red frame.
    picture("TuPian_Dangqian.png", 30, 35, [](cairo_t* cr, int w, int h) {
        fill(cr, kRed, 0.18);
        cairo_paint(cr);
        fill(cr, kRed);
        cairo_set_line_width(cr, 2);
        cairo_rectangle(cr, 1, 1, w - 2, h - 2);
        cairo_stroke(cr);
    });
    // left = left copies the binding into the lambda, because C++17 lambdas cannot capture
    // structured bindings. When left is true the chevron opens to the right and points left: from
    // x + 6 at the top to x - 6 in the middle and back.
    for (auto [name, left] : {std::pair{"岚屿网-源文件_上一张.png", true}, std::pair{"岚屿网-源文件_下一张.png", false}})
        picture(name, 50, 225, [left = left](cairo_t* cr, int w, int h) {
            fill(cr, RGB{0, 0, 0}, 0.35);
            // A 50-point panel centred vertically in the 225-point strip, inset 8 on each side.
            roundedRect(cr, 8, h / 2.0 - 25, w - 16, 50, 6);
            cairo_fill(cr);
            fill(cr, kWhite);
            cairo_set_line_width(cr, 4);
            double x = w / 2.0;
            cairo_move_to(cr, left ? x + 6 : x - 6, h / 2.0 - 12);
            cairo_line_to(cr, left ? x - 6 : x + 6, h / 2.0);
            cairo_line_to(cr, left ? x + 6 : x - 6, h / 2.0 + 12);
            cairo_stroke(cr);
        });
    picture("岚屿网-源文件-恢复的_底部条 (1).png", 304, 36, [](cairo_t* cr, int w, int h) {
        paintVertically(cr, h, RGB{0.20, 0.21, 0.24}, RGB{0.10, 0.10, 0.12});
        (void)w;
    });
    picture("landscap_app.png", 20, 36, [](cairo_t* cr, int w, int h) {
        paintVertically(cr, h, RGB{0.20, 0.21, 0.24}, RGB{0.05, 0.05, 0.06});
        (void)w;
    });
    // A plain light badge with rounded corners; the date is not part of the picture.
    picture("岚屿网-源文件-恢复的_时间显示.png", 63, 30, [](cairo_t* cr, int w, int h) {
        fill(cr, RGB{0.93, 0.93, 0.90});
        roundedRect(cr, 1, 2, w - 2, h - 4, 5);
        cairo_fill(cr);
    });
}

int main(int argc, char** argv) {
    // Any arguments after the first are ignored.
    outDir = argc > 1 ? argv[1] : ".";
    // Five tabs, each plain and pressed: ten names, twenty files.
    for (const char* word : {"新闻", "民调", "视频", "图片", "观点"}) {
        tab(word, false);
        tab(word, true);
    }
    // A 320 by 44 blue gradient with no border.
    picture("岚屿网-登录_顶部导航.png", 320, 44, [](cairo_t* cr, int w, int h) {
        paintVertically(cr, h, RGB{0.16, 0.46, 0.80}, RGB{0.09, 0.31, 0.60});
        (void)w;
    });
    titleButton("岚屿网-登录_返回.png", false, false);
    titleButton("岚屿网-登录_返回按下状态.png", false, true);
    titleButton("岚屿网-登录_设置.png", true, false);
    titleButton("岚屿网-登录_设置按下状态.png", true, true);
    // Three pages for each height, 568 and 480 points, named by prefix and page number.
    for (int n = 1; n <= 3; ++n) {
        guidePage("p5岚屿网-", 568, n);
        guidePage("p4岚屿网-", 480, n);
    }
    pollsHint("民调提示-5.png", 568);
    pollsHint("民调提示-4.png", 480);
    refreshArrow();
    // Page dots 8 points across, and two smaller 7-point dots in red and grey.
    pageDot("index_page_normal.png", 8, kWhite, 0.55);
    pageDot("index_page.png", 8, kRed, 1);
    pageDot("红点.png", 7, kRed, 1);
    pageDot("灰点.png", 7, RGB{0.55, 0.57, 0.60}, 1);
    placeholder("xinwen_defaltIMG1.png", 100, 75);
    placeholder("xinwen_defaltIMG2.png", 300, 180);
    placeholder("xinwen_defaltIMG3.png", 320, 160);
    switchKnob();
    weatherIcons();
    // Moods run from 1 down to -1, so the mouth flattens at 0 for the middle band and turns down
    // beyond it.
    aqiFace("优(AQI-0~50).png", RGB{0.20, 0.70, 0.30}, 1);
    aqiFace("良(AQI-51~100).png", RGB{0.95, 0.75, 0.10}, 0.6);
    aqiFace("轻度污染(AQI-101~150).png", RGB{0.98, 0.50, 0.10}, 0);
    aqiFace("中度污染(AQI-151~200).png", RGB{0.88, 0.20, 0.20}, -0.5);
    aqiFace("重度污染(AQI-201~300).png", RGB{0.55, 0.20, 0.60}, -1);
    aqiFace("严重污染(AQI-301~500).png", RGB{0.45, 0.10, 0.15}, -1);
    districtArtwork();
    newsHomeArtwork();
    settingsArtwork();
    articleArtwork();
    pollsArtwork();
    viewsArtwork();
    // This creates its own subfolder before writing its pictures.
    photoBrowserArtwork();
    linliArtwork();
    videoArtwork();
    picturesArtwork();
    // Returns 0 even when pictures could not be written; write failures appear only on stderr.
    return 0;
}
