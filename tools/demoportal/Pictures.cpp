/*
 * Serves generated sample pictures. Each picture is a description in the content data (file,
 * colour, number, label, natural width and height). A request under the picture prefix or the
 * resize prefix is matched to a description, sized, drawn by PictureDrawer with Cairo and Pango,
 * and encoded as PNG or JPEG by file extension. Drawn pictures go into a byte-bounded
 * least-recently-used cache in Content, guarded by Content's lock, while PictureDrawer's own lock
 * serializes drawing on its private Pango context. The same painting also builds a contact sheet
 * PNG of all descriptions, and each of the two routes has an identify step that names the picture
 * a request is about.
 */
#include "tools/demoportal/Pictures.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/graphics/CGImage.h"
#include "platform/graphics/PangoSupport.h"
#include "tools/demoportal/Content.h"

namespace demoportal {

namespace {

// The largest side, in pixels, that a resize may ask for or the drawer will draw; derived sizes
// above it are clamped before drawing.
constexpr int kMaxSide = 4000;
constexpr const char* kPicturePrefix = "/pictures/";
constexpr const char* kResizePrefix = "/news/service/photo/resize/";

// Mid-grey is the colour for a description whose colour is missing or not in the #RRGGBB form.
struct RGB { double r = 0.5, g = 0.5, b = 0.5; };

// Reads "#RRGGBB" into channels from 0 to 1; for example "#FF8000" gives r 1, g 128/255 (about
// 0.50) and b 0. Any other length or a missing '#' keeps the grey default.
RGB parseColour(const std::string& hex) {
    RGB c;
    if (hex.size() == 7 && hex[0] == '#') {
        long v = std::strtol(hex.c_str() + 1, nullptr, 16);
        c.r = ((v >> 16) & 0xFF) / 255.0;
        c.g = ((v >> 8) & 0xFF) / 255.0;
        c.b = (v & 0xFF) / 255.0;
    }
    return c;
}

// Centred text in a bold or regular face of `size` pixels, its middle at y.
void centredText(PangoContext* pc, cairo_t* cr, const std::string& text, double size, bool bold, double width, double y) {
    // Brings the Pango context in line with cr's current transform and font options, so the layout
    // is measured as it will be drawn, including inside the contact sheet's translated cells.
    pango_cairo_update_context(cr, pc);
    PangoLayout* layout = pango_layout_new(pc);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "Sans Bold" : "Sans");
    // The size is absolute, in Pango units, so it is in pixels of the surface.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Moving to a point half the layout's size before the wanted centre centres the text
    // horizontally across width and vertically on y.
    cairo_move_to(cr, (width - w) / 2, y - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// One picture at width x height: its colour, stripes that show the stretch, a frame, its number
// and label, and its natural size.
void paint(PangoContext* pc, cairo_t* cr, const Value& d, double width, double height) {
    RGB c = parseColour(d["colour"].stringValue());
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    // Stripe width and spacing follow the shorter side, with floors of 2 and 8 pixels; at 300x200
    // the lines are about 6.7 wide and 25 apart.
    cairo_set_line_width(cr, std::max(2.0, std::min(width, height) / 30));
    double step = std::max(8.0, std::min(width, height) / 8);
    // Starting at -height lets the diagonals, which run from bottom-left to top-right, reach into
    // the left corner, so the stripes cover the whole rectangle.
    for (double x = -height; x < width; x += step) {
        cairo_move_to(cr, x, height);
        cairo_line_to(cr, x + height, 0);
    }
    cairo_stroke(cr);
    // Restoring drops the translucent source and the stripe width before the frame is drawn.
    cairo_restore(cr);
    double side = std::min(width, height);
    // The frame's stroke is centred one inset in from the edge and is one inset wide, so it spans
    // from half an inset to one and a half insets inside; the inset is at least 1 pixel.
    double inset = std::max(1.0, side / 40);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_set_line_width(cr, inset);
    cairo_rectangle(cr, inset, inset, width - 2 * inset, height - 2 * inset);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The number is bold at 42 percent of the shorter side and centred at 42 percent of the
    // height; the label sits lower and is never smaller than 8 pixels.
    centredText(pc, cr, d["number"].stringValue(), side * 0.42, true, width, height * 0.42);
    centredText(pc, cr, d["label"].stringValue(), std::max(8.0, side * 0.12), false, width, height * 0.74);
    // Shows the described size, not the drawn one, so a stretched or resized copy still names its
    // natural dimensions; only pictures at least 60 pixels tall get this line.
    if (height >= 60) {
        std::string natural = d["width"].stringValue() + "×" + d["height"].stringValue();
        centredText(pc, cr, natural, std::max(7.0, side * 0.07), false, width, height * 0.9);
    }
}


// Wraps the surface's pixel memory as an image and encodes it, as PNG or as JPEG at quality 0.85;
// nullopt when encoding fails.
std::optional<std::string> encode(cairo_surface_t* surface, bool png) {
    // Flushing makes pending drawing land in the pixel data before it is read.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Cairo's ARGB32 is premultiplied alpha in native-endian 32-bit words, which on a
    // little-endian machine is the premultiplied-first, 32-bit-little-endian layout given here;
    // the row stride is the surface's own, not four times the width.
    auto image = CGImage::create(static_cast<std::size_t>(w), static_cast<std::size_t>(h), 8, 32,
                                 static_cast<std::size_t>(stride), CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                                 cairo_image_surface_get_data(surface), static_cast<std::size_t>(stride) * h);
    auto bytes = png ? CGImageEncodePNG(image) : CGImageEncodeJPEG(image, 0.85);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The description whose "file" equals the name exactly, found by a linear walk of the pictures
// list; null when there is no list or no match.
const Value* describe(const Content& content, const std::string& file) {
    if (const ValueArray* list = content.pictures["pictures"].asArray())
        for (const Value& p : *list)
            if (p["file"].stringValue() == file) return &p;
    return nullptr;
}

// The picture file an original address names ("http://host/pictures/NAME" or "/pictures/NAME").
std::string fileOfAddress(const std::string& address) {
    std::string path = address;
    auto scheme = path.find("://");
    if (scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    path = percentDecode(path.substr(0, path.find_first_of("?#")));
    // Anything outside the pictures prefix yields an empty name.
    if (path.rfind(kPicturePrefix, 0) != 0) return {};
    return path.substr(std::string(kPicturePrefix).size());
}

// The outcome of reading a resize path: either a 400 status with its message, or the asked size
// and the picture file name.
struct ResizeAsk {
    int status = 200;     // 400 for a bad size or bad Base64
    std::string why;
    int width = 0, height = 0;
    std::string file;
};

// Reads "<prefix>WIDTHxHEIGHT/BASE64", where the Base64 text is the picture's original address.
// The checks run in order (size shape, side limit, Base64) and the first failure is returned.
ResizeAsk readResizePath(const std::string& path) {
    ResizeAsk ask;
    std::string rest = path.substr(std::string(kResizePrefix).size());
    auto slash = rest.find('/');
    std::string size = rest.substr(0, slash);
    auto x = size.find('x');
    // At most five digits per side keeps atoi far from overflow; zero passes, and means that side
    // follows from the aspect ratio.
    auto digits = [](const std::string& s) { return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos; };
    // A missing slash after the size, a missing 'x', or an empty or non-digit side, as in "300x"
    // or "axb", is refused.
    if (slash == std::string::npos || x == std::string::npos || !digits(size.substr(0, x)) || !digits(size.substr(x + 1))) {
        ask.status = 400;
        ask.why = "the size must be WIDTHxHEIGHT in pixels\n";
        return ask;
    }
    ask.width = std::atoi(size.substr(0, x).c_str());
    ask.height = std::atoi(size.substr(x + 1).c_str());
    // Only sides above kMaxSide are refused here; "0x0" passes and later means the natural size.
    if (ask.width > kMaxSide || ask.height > kMaxSide) {
        ask.status = 400;
        ask.why = "a side may be at most " + std::to_string(kMaxSide) + " pixels\n";
        return ask;
    }
    auto address = base64Decode(rest.substr(slash + 1));
    if (!address) {
        ask.status = 400;
        ask.why = "the address is not standard Base64\n";
        return ask;
    }
    ask.file = fileOfAddress(*address);
    return ask;
}

// The picture from the cache, or drawn and cached.
std::optional<std::string> cachedPicture(Content& content, const Value& d, int width, int height) {
    // The key joins the file name and the drawn size, so each size of a picture is cached on its
    // own.
    std::string key = d["file"].stringValue() + " " + std::to_string(width) + "x" + std::to_string(height);
    {
        // The list runs from least to most recently used; a hit is spliced to the back, which
        // keeps its iterator and value valid for the return.
        std::lock_guard<std::mutex> guard(content.lock);
        for (auto it = content.pictureCache.begin(); it != content.pictureCache.end(); ++it) {
            if (it->first != key) continue;
            content.pictureCache.splice(content.pictureCache.end(), content.pictureCache, it);
            return it->second;
        }
    }
    // The lock is not held while drawing, so two requests for the same key can both draw.
    auto bytes = content.drawer.draw(d, width, height);
    if (!bytes) return std::nullopt;
    std::lock_guard<std::mutex> guard(content.lock);
    // When another request stored this key while this one drew, the stored copy stays and this
    // drawing is returned uncached, so the list never holds a key twice.
    for (const auto& entry : content.pictureCache)
        if (entry.first == key) return bytes;   // drawn meanwhile by another request
    content.pictureCache.emplace_back(key, *bytes);
    content.pictureCacheBytes += bytes->size();
    // Evicts from the front until the total is within Content::kPictureCacheBytes, but never the
    // entry just added, so one picture larger than the budget still stays cached.
    while (content.pictureCacheBytes > Content::kPictureCacheBytes && content.pictureCache.size() > 1) {
        content.pictureCacheBytes -= content.pictureCache.front().second.size();
        content.pictureCache.pop_front();
    }
    return bytes;
}

// Builds the reply for a description: 404 HTML for none, the raw notPicture body under an image
// type, 500 when the natural size is missing, and otherwise the drawn picture with a note of the
// file and the asked size.
Reply pictureReply(Content& content, const Value* d, int width, int height) {
    if (!d) return Reply::text(404, "<html><body>404 Not Found</body></html>", "text/html; charset=utf-8");
    std::string file = (*d)["file"].stringValue();
    bool png = endsWith(file, ".png");
    std::string type = png ? "image/png" : "image/jpeg";
    // A picture address whose body is no picture.
    if (!(*d)["notPicture"].isNull()) return Reply::text(200, (*d)["notPicture"].stringValue(), type);
    int naturalW = (*d)["width"].intValue(), naturalH = (*d)["height"].intValue();
    if (naturalW <= 0 || naturalH <= 0) return Reply::text(500, "the picture's description has no size\n");
    // A zero side is derived from the other side and the natural aspect ratio, rounded and at
    // least 1; for a 600x400 picture asked at 300x0, height becomes lround(300 * 400 / 600) = 200.
    if (width == 0 && height == 0) {
        width = naturalW;
        height = naturalH;
    } else if (width == 0) {
        width = std::max(1, static_cast<int>(std::lround(double(height) * naturalW / naturalH)));
    } else if (height == 0) {
        height = std::max(1, static_cast<int>(std::lround(double(width) * naturalH / naturalW)));
    }
    // Sides are clamped to kMaxSide only for drawing and for the cache key; the note keeps the
    // unclamped size.
    auto bytes = cachedPicture(content, *d, std::min(width, kMaxSide), std::min(height, kMaxSide));
    if (!bytes) return Reply::text(500, "the picture could not be drawn\n");
    Reply r = Reply::text(200, std::move(*bytes), type);
    r.note = file + " " + std::to_string(width) + "x" + std::to_string(height);
    return r;
}

}  // namespace

// Decodes "%XX" with hex digits in either case; a '%' not followed by two hex digits is copied as
// it is, so "100%" and "%G1" come out unchanged.
std::string percentDecode(const std::string& s) {
    auto hexDigit = [](char ch) {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Releases the context before the font map it was made from; both stay null until context() first
// runs.
PictureDrawer::~PictureDrawer() {
    if (context_) g_object_unref(context_);
    if (fontMap_) g_object_unref(fontMap_);
}

// Makes the drawer's own font map and context on first use and reuses them afterwards; callers
// hold lock_, since all drawing shares the one context.
PangoContext* PictureDrawer::context() {
    if (!context_) {
        gfx::pangoContext();   // the bundled font configuration is in force before any text is laid out
        fontMap_ = pango_cairo_font_map_new();
        context_ = pango_font_map_create_context(fontMap_);
    }
    return context_;
}

// Refuses sizes outside 1 to kMaxSide, then paints and encodes under lock_. The cairo context is
// destroyed before encoding so that all drawing is finished, and the format follows the file's
// extension.
std::optional<std::string> PictureDrawer::draw(const Value& d, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    PangoContext* pc = context();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    paint(pc, cr, d, width, height);
    cairo_destroy(cr);
    auto bytes = encode(surface, endsWith(d["file"].stringValue(), ".png"));
    cairo_surface_destroy(surface);
    return bytes;
}

// Lays out rows of four 230x200 cells, one row for each started group of four; nine pictures give
// 3 rows and a 920x600 sheet. When there are no pictures or the write fails, it fills error if one
// is given and returns false.
bool PictureDrawer::contactSheet(const Value& descriptions, const std::string& path, std::string* error) {
    const ValueArray* list = descriptions.asArray();
    if (!list || list->empty()) {
        if (error) *error = "there are no pictures to draw";
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    PangoContext* pc = context();
    constexpr int cellW = 230, cellH = 200, thumbW = 210, thumbH = 150, columns = 4;
    int rows = static_cast<int>((list->size() + columns - 1) / columns);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cellW * columns, cellH * rows);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.93);
    cairo_paint(cr);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Value& d = (*list)[i];
        double x = (i % columns) * cellW + (cellW - thumbW) / 2.0, y = (i / columns) * cellH + 10.0;
        std::string caption = d["file"].stringValue();
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // A thumbnail keeps the natural aspect ratio and fits within 210x150: a 600x400 picture
        // scales by min(0.35, 0.375) to 210x140 and moves down 5 pixels to be centred.
        if (d["notPicture"].isNull() && d["width"].doubleValue() > 0 && d["height"].doubleValue() > 0) {
            double scale = std::min(double(thumbW) / d["width"].doubleValue(), double(thumbH) / d["height"].doubleValue());
            double w = std::round(d["width"].doubleValue() * scale), h = std::round(d["height"].doubleValue() * scale);
            cairo_translate(cr, (thumbW - w) / 2, (thumbH - h) / 2);
            cairo_rectangle(cr, 0, 0, w, h);
            // The clip keeps paint's full-rectangle fill and stripes inside the thumbnail;
            // cairo_restore lifts it again.
            cairo_clip(cr);
            paint(pc, cr, d, w, h);
            caption += "  " + d["width"].stringValue() + "×" + d["height"].stringValue();
        } else {
            // A notPicture entry, or one without a positive size, gets a grey placeholder and only
            // its file name as caption.
            cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
            cairo_rectangle(cr, 0, 0, thumbW, thumbH);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
            centredText(pc, cr, "不是图片 (not a picture)", 14, false, thumbW, thumbH / 2.0);
        }
        cairo_restore(cr);
        cairo_save(cr);
        // The caption is centred across the whole cell, 8 pixels under the thumbnail's box.
        cairo_translate(cr, (i % columns) * cellW, y + thumbH + 8);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        centredText(pc, cr, caption, 13, false, cellW, 10);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

// Registers the two picture routes on the "api" host; each pairs an answer with an identify step
// that sets Request::picture only when a description exists.
void registerPictureService(Services& services, Content& content) {
    Content* c = &content;
    services.addRoute({"api", std::string(kPicturePrefix) + "*",
                       [c](Request& r) {
                           // Direct picture addresses are always drawn at their natural size.
                           return pictureReply(*c, describe(*c, r.path.substr(std::string(kPicturePrefix).size())), 0, 0);
                       },
                       [c](Request& r) {
                           std::string file = r.path.substr(std::string(kPicturePrefix).size());
                           if (describe(*c, file)) r.picture = file;
                       }});
    services.addRoute({"api", std::string(kResizePrefix) + "*",
                       [c](Request& r) {
                           // The answer and the identify step share no state, so each parses the
                           // path again.
                           ResizeAsk ask = readResizePath(r.path);
                           if (ask.status != 200) return Reply::text(ask.status, ask.why);
                           return pictureReply(*c, describe(*c, ask.file), ask.width, ask.height);
                       },
                       [c](Request& r) {
                           ResizeAsk ask = readResizePath(r.path);
                           if (ask.status == 200 && describe(*c, ask.file)) r.picture = ask.file;
                       }});
}

}  // namespace demoportal
