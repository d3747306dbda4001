#include "Class/ScanWidget/QRCodeEncoderDemoViewController.h"

#include "Class/ScanWidget/QREncoder.h"
#include "platform/graphics/UIColor.h"

void QRCodeEncoderDemoViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    const int side = 250;
    auto matrix = QREncoder::encodeWithECLevel(QRECLevelLow, -1, kDemoAddress);
    auto image = QREncoder::renderDataMatrix(matrix, side);
    CGRect b = view()->bounds();
    // No tab bar holds this screen here: the whole view is the space above it.
    CGFloat tabBar = 0;
    imageView_ = std::make_shared<UIImageView>();
    imageView_->initWithFrame(CGRectMake((b.size.width - side) / 2, (b.size.height - tabBar - side) / 2, side, side));
    imageView_->setImage(image);
    view()->addSubview(imageView_);
}
