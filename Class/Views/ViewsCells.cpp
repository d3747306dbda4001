/*
 * Builds the fixed-position subviews of two commentary cells and turns one service record into a
 * FollowPost. The label helper makes a label at a frame, sets a system font only for a size above
 * 0, and clears the background on request. ViewPointCell stacks a title, a two-line description, a
 * date and a tag image. Its date label is placed from the screen width. ViewPoint2Cell puts a grey
 * panel behind the title, date and name labels, with the description placed below the panel.
 * postWithRecord reads eight keys and turns each null or missing one into empty text.
 */
#include "Class/Views/ViewsCells.h"

#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIApplication.h"

namespace {
std::shared_ptr<UILabel> label(CGRect frame, CGFloat fontSize, bool clear) {
    auto l = std::make_shared<UILabel>();
    l->initWithFrame(frame);
    // A size of 0 keeps the label's default font.
    if (fontSize > 0) l->setFont(UIFont::systemFontOfSize(fontSize));
    if (clear) l->setBackgroundColor(UIColor::clearColor());
    return l;
}
}  // namespace

void ViewPointCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    auto content = contentView();
    titleLabel_ = label(CGRectMake(10, 7, 300, 20), 16, false);
    content->addSubview(titleLabel_);
    descriptionLabel_ = std::make_shared<TextLayoutLabel>();
    descriptionLabel_->init();
    descriptionLabel_->setFrame(CGRectMake(10, 30, 300, 40));
    descriptionLabel_->setFont(UIFont::systemFontOfSize(13));
    descriptionLabel_->setLinesSpacing(2);
    descriptionLabel_->setNumberOfLines(2);
    content->addSubview(descriptionLabel_);
    // x is the screen width less 288 and the width is 273, so the right edge sits 15 points in
    // from the screen's right edge. On a 320-point screen, x is 32 and the edge is at 305.
    dateLabel_ = label(CGRectMake(UIScreen::mainScreen()->bounds().size.width - 288, 72, 273, 21), 12, false);
    content->addSubview(dateLabel_);
    imageViewTag_ = std::make_shared<UIImageView>();
    // The tag image sits at the left edge, from y 56 to 98.
    imageViewTag_->initWithFrame(CGRectMake(0, 56, 42, 42));
    content->addSubview(imageViewTag_);
}

void ViewPoint2Cell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    auto content = contentView();
    panel_ = std::make_shared<UIView>();
    panel_->initWithFrame(CGRectMake(10, 10, 300, 80));
    // A light grey, 231 of 255 in each channel, fully opaque.
    panel_->setBackgroundColor(UIColor::colorWithRed(231.0 / 255, 231.0 / 255, 231.0 / 255, 1));
    content->addSubview(panel_);
    // Gets no font of its own. It wraps to two lines within 38 points.
    titleLabel_ = label(CGRectMake(25, 20, 273, 38), 0, true);
    titleLabel_->setNumberOfLines(2);
    content->addSubview(titleLabel_);
    // Starts at y 95, below the panel, which ends at 10 + 80 = 90.
    descriptionLabel_ = label(CGRectMake(44, 95, 260, 21), 13, true);
    descriptionLabel_->setTextAlignment(NSTextAlignmentLeft);
    content->addSubview(descriptionLabel_);
    dateLabel_ = label(CGRectMake(25, 60, 273, 21), 12, true);
    content->addSubview(dateLabel_);
    nameLabel_ = label(CGRectMake(154, 66, 139, 21), 12, true);
    // Right-aligned, so the name ends at the label's right edge, x 293.
    nameLabel_->setTextAlignment(NSTextAlignmentRight);
    content->addSubview(nameLabel_);
}

std::shared_ptr<FollowPost> FollowPost::postWithRecord(const Value& record) {
    // A null or missing key gives empty text. Any other value gives its stringValue.
    auto text = [&](const char* key) {
        const Value& v = record[key];
        return v.isNull() ? std::string() : v.stringValue();
    };
    auto post = std::make_shared<FollowPost>();
    post->setCommentID(text("id"));
    post->setContentIndexId(text("contentIndexId"));
    post->setNickname(text("nickname"));
    post->setUsername(text("username"));
    post->setTitle(text("title"));
    post->setContent(text("content"));
    post->setOnlineDatetime(text("onlineDatetime"));
    post->setCreateTime(text("createDatetime"));
    return post;
}
