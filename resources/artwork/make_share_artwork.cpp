// Draws the share clients' pictures: the close button of the Xinghe Weibo login panel.
// Built with the project, run by hand when the artwork changes:
//   build/resources/artwork/make_share_artwork <resources folder>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string out = std::string(argc > 1 ? argv[1] : ".") + "/XingheWeibo.bundle/images/";
    for (int scale : {1, 2}) {
        const int size = 29;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size * scale, size * scale);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_arc(cr, 14.5, 14.5, 12, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.16, 0.17, 0.20);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 10, 10);
        cairo_line_to(cr, 19, 19);
        cairo_move_to(cr, 19, 10);
        cairo_line_to(cr, 10, 19);
        cairo_stroke(cr);
        cairo_destroy(cr);
        std::string path = out + (scale == 2 ? "close@2x.png" : "close.png");
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) std::fprintf(stderr, "cannot write %s\n", path.c_str());
        cairo_surface_destroy(surface);
    }
}
