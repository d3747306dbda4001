#include "Class/Barcode/BarcodeScannerViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

void BarcodeScannerViewController::registerNib() {
    if (UINib::hasNib("BarcodeScannerViewController")) return;
    UINib::registerNib("BarcodeScannerViewController", [](const std::shared_ptr<NSObject>&) {
        CGRect bounds = UIScreen::mainScreen()->bounds();
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(UIColor::colorWithWhite(0.15, 1));
        auto note = std::make_shared<UILabel>();
        note->initWithFrame(CGRectMake(20, bounds.size.height / 2 - 20, bounds.size.width - 40, 40));
        note->setBackgroundColor(UIColor::clearColor());
        note->setTextColor(UIColor::whiteColor());
        note->setFont(UIFont::systemFontOfSize(15));
        note->setTextAlignment(NSTextAlignmentCenter);
        note->setText("扫描功能即将开放");
        root->addSubview(note);
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void BarcodeScannerViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("BarcodeScannerViewController"), nullptr);
}

void BarcodeScannerViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("二维码扫描");
}
