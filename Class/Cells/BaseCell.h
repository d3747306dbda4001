#pragma once
// A cell class whose class operation measures a text for a row.
#include <optional>
#include <string>

#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UITableView.h"

class BaseCell : public UITableViewCell {
public:
    // The size the text takes in the system font of `fontSize` within the screen width less 25
    // and the height 2000, with the line-break mode; a zero size for an absent text.
    static CGSize cellHeight(const std::optional<std::string>& text, CGFloat fontSize, UILineBreakMode mode);
};
