/*
 * Builds a comment row's three labels at fixed positions in the content view: the name and the
 * time share the top line, and the comment sits beneath them.
 */
#include "Class/Cells/CommentCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

void CommentCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    auto make = [this](CGRect frame, CGFloat size, std::shared_ptr<UIColor> colour) {
        auto label = std::make_shared<UILabel>();
        label->initWithFrame(frame);
        label->setFont(UIFont::systemFontOfSize(size));
        label->setTextColor(std::move(colour));
        label->setBackgroundColor(UIColor::clearColor());
        contentView()->addSubview(label);
        return label;
    };
    usernameText_ = make(CGRectMake(10, 6, 180, 18), 13, UIColor::colorWithRed(0.11, 0.36, 0.66, 1));
    // The time label starts where the name label ends (10 + 180 = 190), is 120 wide so it ends at
    // 310, and is right-aligned to that edge.
    datetimeText_ = make(CGRectMake(190, 6, 120, 18), 11, UIColor::grayColor());
    datetimeText_->setTextAlignment(NSTextAlignmentRight);
    contentText_ = make(CGRectMake(10, 26, 300, 36), 14, UIColor::blackColor());
    // Zero lines lets the comment wrap, within its fixed 36-point height.
    contentText_->setNumberOfLines(0);
}
