#pragma once
// Shows a fixed web address as a 250 x 250 QR code, centred above the tab bar.
#include <memory>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

class QRCodeEncoderDemoViewController : public UIViewController {
public:
    void viewDidLoad() override;
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    // The address it shows (75 characters).
    static constexpr const char* kDemoAddress = "http://www.lanyu.example/news/2026/12/13/qr-code-encoder-demo-page-001.html";
private:
    std::shared_ptr<UIImageView> imageView_;
};
