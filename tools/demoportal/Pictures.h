#pragma once
// The sample pictures: described in data (size, colour, number, label) and drawn on demand.
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;

namespace demoportal {

// Draws one picture at a time, with a text context of its own (never the one the application's
// screens use on the main thread), released with the drawer.
class PictureDrawer {
public:
    PictureDrawer() = default;
    ~PictureDrawer();
    PictureDrawer(const PictureDrawer&) = delete;
    PictureDrawer& operator=(const PictureDrawer&) = delete;

    // The encoded picture (JPEG for ".jpg", PNG for ".png") drawn at width x height; nullopt
    // when the description cannot be drawn.
    std::optional<std::string> draw(const Value& description, int width, int height);
    // Every described picture on one PNG sheet, each with its file name and size.
    bool contactSheet(const Value& descriptions, const std::string& path, std::string* error);

private:
    PangoContext* context();   // caller holds lock_

    std::mutex lock_;
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
};

}  // namespace demoportal
