/*
 * Builds the label or image view as a subview and keeps a reference to it. Calling either setter
 * again adds a second subview; the earlier one stays in the button, but its reference is replaced.
 */
#include "Class/Base/Button.h"

#include "platform/graphics/UIColor.h"

Button::~Button() {
    label_.reset();
    aView_.reset();
}

void Button::setLabelWithFrame(CGRect frame, std::shared_ptr<UIFont> font, std::optional<std::string> text) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(std::move(font));
    label->setText(std::move(text));
    label->setTextColor(UIColor::whiteColor());
    addSubview(label);
    label_ = label;
}

void Button::setImageWithFrame(CGRect frame) {
    auto imageView = std::make_shared<UIImageView>();
    imageView->initWithFrame(frame);
    addSubview(imageView);
    aView_ = imageView;
}
