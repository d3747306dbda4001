/*
 * Shows one picture in portrait on black. viewDidLoad builds a paging scroll view holding an image
 * view that loads the picture URL with a placeholder. On systems from 7, the screen adds its own
 * 返回 and 保存 buttons to its view; on older systems, 保存 goes on the navigation bar and back_ and
 * save_ stay null. 返回 pops one screen; saving goes through saveShownPicture, and its result
 * message is shown in an alert.
 */
#include "Class/Picture/SinglePictureViewController.h"

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Picture/PictureSaving.h"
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
    // Sent to the back, the scroll view lies under every other subview, including the buttons
    // added afterwards.
    view()->sendSubviewToBack(psv_);

    imgView_ = std::make_shared<UIImageView>();
    imgView_->initWithFrame(CGRectMake(10, 100, w - 20, 180));
    imgView_->setContentMode(UIViewContentModeScaleAspectFit);
    imgView_->setBackgroundColor(UIColor::clearColor());
    imgView_->setUserInteractionEnabled(true);
    imgView_->setTag(6);
    setImageWithURL(imgView_, pictureUrl_, UIImage::imageNamed("xinwen_defaltIMG2.png"));
    psv_->addSubview(imgView_);
    // The height is read right after the load starts, so it may be the placeholder's height, or 0
    // when there is no image yet.
    CGFloat held = imgView_->image() ? imgView_->image()->size().height : 0;
    // The content grows only when the image's bottom passes h − 44. For example, with h = 480, an
    // image 300 high gives 400, which is not above 436, so the height is 480; an image 400 high
    // gives 500, so the height is 550.
    psv_->setContentSize(CGSizeMake(w, 100 + held > h - 44 ? 100 + held + 50 : h));

    // From system 7 the screen carries its own "返回" and "保存"; before, its navigation bar does.
    if (UISystemVersionNumber() < 7) {
        // On older systems the scroll view covers the whole screen, and the method returns before
        // making the buttons.
        psv_->setFrame(CGRectMake(0, 0, w, h));
        auto save = std::make_shared<UIBarButtonItem>();
        save->initWithTitle(std::string("保存"), UIBarButtonItemStylePlain, self<SinglePictureViewController>(),
                            &SinglePictureViewController::saveAction);
        navigationItem()->setRightBarButtonItem(save);
        return;
    }
    // The scroll view starts 43 points down, so the top of the screen holds the two buttons at y
    // 20.
    psv_->setFrame(CGRectMake(0, 43, w, h - 43));
    back_ = titledButton("返回", CGRectMake(10, 20, 40, 30));
    back_->addTarget(self<SinglePictureViewController>(), &SinglePictureViewController::disPresent, UIControlEventTouchUpInside);
    save_ = titledButton("保存", CGRectMake(w - 50, 20, 40, 30));
    save_->addTarget(self<SinglePictureViewController>(), &SinglePictureViewController::saveAction, UIControlEventTouchUpInside);
}

// A rounded button with a white title on the black screen.
std::shared_ptr<UIButton> SinglePictureViewController::titledButton(const char* title, CGRect frame) {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    button->layer()->setCornerRadius(6);
    button->layer()->setBorderWidth(1);
    button->layer()->setBorderColor(UIColor::whiteColor());
    // The button goes straight onto the screen's view, above the scroll view that was sent to the
    // back.
    view()->addSubview(button);
    return button;
}

void SinglePictureViewController::disPresent() {
    // Nothing happens when the screen is not on a navigation stack.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void SinglePictureViewController::saveAction() { saveShownPicture(*this); }

void SinglePictureViewController::showAlertViewWithTitle(const std::string& title, const std::string& message) {
    showScreenAlert(title, message, weakSelf<UIAlertViewDelegate>());
}

void SinglePictureViewController::image_didFinishSavingWithError(const std::string& message) { showSavedPictureAlert(message); }
