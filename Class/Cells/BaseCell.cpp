/*
 * Measures a text for a row: the system font at the given size, in a box the screen width less 25
 * wide and 2000 tall.
 */
#include "Class/Cells/BaseCell.h"

#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"

CGSize BaseCell::cellHeight(const std::optional<std::string>& text, CGFloat fontSize, UILineBreakMode mode) {
    if (!text) return CGSizeMake(0, 0);
    CGFloat width = UIScreen::mainScreen()->bounds().size.width - 25;
    return sizeWithFont(*text, UIFont::systemFontOfSize(fontSize), CGSizeMake(width, 2000), mode);
}
