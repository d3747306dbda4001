#pragma once
// The sample pictures: described in data (size, colour, number, label) and drawn on demand.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace demoportal {

// The encoded picture (JPEG for ".jpg", PNG for ".png") drawn at width x height; nullopt when
// the description cannot be drawn.
std::optional<std::string> drawPicture(const Value& description, int width, int height);
// Every described picture on one PNG sheet, each with its file name and size.
bool drawContactSheet(const Value& descriptions, const std::string& path, std::string* error);

}  // namespace demoportal
