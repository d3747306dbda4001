#pragma once
// A button with an optional label and image view of its own (the base of the poll buttons).
#include <memory>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"

class Button : public UIButton {
public:
    ~Button() override;
    // A label with the frame, a clear background, the font, the text and white text colour.
    void setLabelWithFrame(CGRect frame, std::shared_ptr<UIFont> font, std::optional<std::string> text);
    // An image view with the frame.
    void setImageWithFrame(CGRect frame);

    std::shared_ptr<UILabel> label() const { return label_; }
    void setLabel(std::shared_ptr<UILabel> l) { label_ = std::move(l); }
    std::shared_ptr<UIImageView> aView() const { return aView_; }
    void setAView(std::shared_ptr<UIImageView> v) { aView_ = std::move(v); }

private:
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIImageView> aView_;
};
