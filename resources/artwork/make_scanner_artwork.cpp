// Draws the scanner's bundle pictures: the torch button, the two viewfinder overlays and the
// barcode widget's result icons.
// Built with the project, run by hand when the artwork changes:
//   build/artwork/make_scanner_artwork <resources folder>
// (from the resources folder, with FONTCONFIG_FILE=fonts/fonts.conf so the text uses the bundle's font)
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string outDir;

void text(cairo_t* cr, const std::string& s, double size, double cx, double cy) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    std::string font = "Noto Sans CJK SC Bold " + std::to_string(size) + "px";
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// "name.png" drawn at `scale` pixels a point, and "name@2x.png" too when asked.
template <class Draw>
void picture(const std::string& name, int w, int h, bool both, int scale, Draw draw) {
    const std::vector<int> scales = both ? std::vector<int>{1, 2} : std::vector<int>{scale};
    for (int s : scales) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * s, h * s);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, s, s);
        draw(cr, w, h);
        cairo_destroy(cr);
        std::string file = name;
        if (both && s == 2) file.insert(file.rfind('.'), "@2x");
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

// A torch with a bolt, white on the title bar.
void torchButton() {
    picture("Button_JieGuo.png", 50, 44, true, 1, [](cairo_t* cr, int, int) {
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        roundedRect(cr, 17, 8, 16, 9, 2);
        cairo_fill(cr);
        cairo_move_to(cr, 19, 17);
        cairo_line_to(cr, 31, 17);
        cairo_line_to(cr, 28, 24);
        cairo_line_to(cr, 28, 36);
        cairo_line_to(cr, 22, 36);
        cairo_line_to(cr, 22, 24);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.98, 0.78, 0.2, 1);
        cairo_move_to(cr, 26, 20);
        cairo_line_to(cr, 23, 27);
        cairo_line_to(cr, 25.5, 27);
        cairo_line_to(cr, 24, 33);
        cairo_line_to(cr, 27.5, 25);
        cairo_line_to(cr, 25, 25);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

// The viewfinder over the camera picture: dark all around a clear square with green corners.
// The overlay covers the screen less 20 points; the square stands below the hint line.
void overlay(const std::string& name, int h, double squareTop) {
    picture(name, 320, h, false, 2, [squareTop](cairo_t* cr, int w, int hh) {
        const double side = 220, x = (w - side) / 2, y = squareTop;
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, 0, 44, w, hh - 44);
        cairo_rectangle(cr, x, y, side, side);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, side - 1, side - 1);
        cairo_stroke(cr);
        cairo_set_source_rgba(cr, 0.2, 0.85, 0.35, 1);
        cairo_set_line_width(cr, 4);
        const double arm = 22;
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy) {
                double px = x + cx * side, py = y + cy * side, dx = cx ? -arm : arm, dy = cy ? -arm : arm;
                cairo_move_to(cr, px + dx, py);
                cairo_line_to(cr, px, py);
                cairo_line_to(cr, px, py + dy);
                cairo_stroke(cr);
            }
        // The scanning line across the middle of the square.
        cairo_set_source_rgba(cr, 0.2, 0.85, 0.35, 0.7);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, x + 12, y + side / 2);
        cairo_line_to(cr, x + side - 12, y + side / 2);
        cairo_stroke(cr);
    });
}

// A result type's icon: a coloured tile with a word.
void resultIcon(const std::string& name, const std::string& word, double r, double g, double b) {
    picture(name, 40, 40, true, 1, [&](cairo_t* cr, int w, int h) {
        roundedRect(cr, 1, 1, w - 2, h - 2, 7);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        text(cr, word, 15, w / 2.0, h / 2.0);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_scanner_artwork <resources folder>\n");
        return 2;
    }
    outDir = argv[1];
    torchButton();
    overlay("SaoSao_Bj5.png", 548, 175);
    overlay("SaoSao_Bj4.png", 460, 130);
    resultIcon("text.png", "文本", 0.45, 0.47, 0.52);
    resultIcon("link2.png", "链接", 0.11, 0.36, 0.66);
    resultIcon("email.png", "邮件", 0.85, 0.45, 0.12);
    resultIcon("phone.png", "电话", 0.16, 0.62, 0.30);
    resultIcon("sms.png", "短信", 0.20, 0.65, 0.65);
    resultIcon("map-pin.png", "地图", 0.80, 0.16, 0.16);
    resultIcon("business-card.png", "名片", 0.45, 0.30, 0.65);
    return 0;
}
