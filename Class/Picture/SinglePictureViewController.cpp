#include "Class/Picture/SinglePictureViewController.h"

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

void SinglePictureViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    CGRect bounds = UIScreen::mainScreen()->bounds();
    CGFloat w = bounds.size.width, h = bounds.size.height;
    view()->setBackgroundColor(UIColor::blackColor());
    psv_ = std::make_shared<UIScrollView>();
    psv_->initWithFrame(CGRectMake(0, 43, w, h - 43));
    psv_->setShowsHorizontalScrollIndicator(false);
    psv_->setBackgroundColor(UIColor::blackColor());
    psv_->setPagingEnabled(true);
    psv_->setDelegate(weakSelf<SinglePictureViewController>());
    view()->addSubview(psv_);
    view()->sendSubviewToBack(psv_);

    imgView_ = std::make_shared<UIImageView>();
    imgView_->initWithFrame(CGRectMake(10, 100, w - 20, 180));
    imgView_->setContentMode(UIViewContentModeScaleAspectFit);
    imgView_->setBackgroundColor(UIColor::clearColor());
    imgView_->setUserInteractionEnabled(true);
    imgView_->setTag(6);
    setImageWithURL(imgView_, pictureUrl_, UIImage::imageNamed("xinwen_defaltIMG2.png"));
    psv_->addSubview(imgView_);
    CGFloat held = imgView_->image() ? imgView_->image()->size().height : 0;
    psv_->setContentSize(CGSizeMake(w, 100 + held > h - 44 ? 100 + held + 50 : h));

    // From system 7 the screen carries its own "返回"; before, its navigation bar does.
    if (UISystemVersionNumber() < 7) {
        psv_->setFrame(CGRectMake(0, 0, w, h));
        return;
    }
    back_ = std::make_shared<UIButton>();
    back_->initWithFrame(CGRectMake(10, 20, 40, 30));
    back_->setTitle("返回", UIControlStateNormal);
    back_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    back_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    back_->layer()->setCornerRadius(6);
    back_->layer()->setBorderWidth(1);
    back_->layer()->setBorderColor(UIColor::whiteColor());
    back_->addTarget(self<SinglePictureViewController>(), &SinglePictureViewController::disPresent, UIControlEventTouchUpInside);
    view()->addSubview(back_);
}

void SinglePictureViewController::disPresent() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
