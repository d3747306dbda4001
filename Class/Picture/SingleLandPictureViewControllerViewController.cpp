/*
 * Shows one picture in landscape-right on black, with its caption below it. viewDidLoad builds a
 * scrolling page holding the downloaded image (a placeholder until it arrives) and a caption
 * label, and sizes the page to the caption's end. stackShowing creates the screen with its URL,
 * caption and 返回 item and wraps it in a black navigation stack. Saving goes through
 * saveShownPicture, and the result message comes back through image_didFinishSavingWithError,
 * which logs it and shows an alert.
 */
#include "Class/Picture/SingleLandPictureViewControllerViewController.h"

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Picture/LandscapePicturePager.h"
#include "Class/Picture/PictureSaving.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<UILabel> addPictureCaption(const std::shared_ptr<UIView>& parent, const std::optional<std::string>& text,
                                           CGFloat width, CGFloat top) {
    auto font = UIFont::systemFontOfSize(14);
    // The caption is measured in 14-point system font, wrapped to `width` with a height limit of
    // 2000. With no text, the label has zero size.
    CGSize size = text ? sizeWithFont(*text, font, CGSizeMake(width, 2000), UILineBreakModeWordWrap) : CGSizeZero;
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(CGRectMake(10, top, size.width, size.height));
    label->setFont(font);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::whiteColor());
    label->setNumberOfLines(0);
    label->setText(text);
    parent->addSubview(label);
    return label;
}

std::shared_ptr<MyNavigationViewController> SingleLandPictureViewControllerViewController::stackShowing(
    std::optional<std::string> url, std::optional<std::string> caption, UIBarButtonItem::Action back) {
    // The URL and caption must be set before the view loads, because viewDidLoad reads them only
    // once.
    auto single = std::make_shared<SingleLandPictureViewControllerViewController>();
    single->init();
    single->setPictureUrl(std::move(url));
    single->setPicturedetail(std::move(caption));
    auto item = std::make_shared<UIBarButtonItem>();
    item->initWithTitle(std::string("返回"), UIBarButtonItemStylePlain, std::move(back));
    single->navigationItem()->setLeftBarButtonItem(item);
    return blackNavigationStack(single);
}

void SingleLandPictureViewControllerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The status bar is turned to match landscape-right, the only orientation this screen
    // supports.
    UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    // The page is as wide as the turned window is long.
    CGSize extent = landscapeExtent();
    // H is used for every horizontal size and W for every vertical one.
    CGFloat W = extent.height, H = extent.width;
    view()->setBackgroundColor(UIColor::blackColor());
    auto save = std::make_shared<UIBarButtonItem>();
    save->initWithTitle(std::string("保存"), UIBarButtonItemStylePlain, self<SingleLandPictureViewControllerViewController>(),
                        &SingleLandPictureViewControllerViewController::saveAction);
    navigationItem()->setRightBarButtonItem(save);

    lsv_ = std::make_shared<UIScrollView>();
    lsv_->initWithFrame(CGRectMake(0, 0, H, W - 24));
    lsv_->setShowsHorizontalScrollIndicator(false);
    lsv_->setBackgroundColor(UIColor::blackColor());
    // The page scrolls freely rather than in pages, because its content is one column that only
    // grows downward.
    lsv_->setPagingEnabled(false);
    lsv_->setScrollEnabled(true);
    lsv_->setDelegate(weakSelf<SingleLandPictureViewControllerViewController>());
    view()->addSubview(lsv_);

    imgView_ = std::make_shared<UIImageView>();
    imgView_->initWithFrame(CGRectMake(10, 20, H - 20, 225));
    imgView_->setBackgroundColor(UIColor::clearColor());
    imgView_->setContentMode(UIViewContentModeScaleAspectFit);
    imgView_->setUserInteractionEnabled(true);
    imgView_->setTag(6);
    // The placeholder image stays visible until the download finishes.
    setImageWithURL(imgView_, pictureUrl_, UIImage::imageNamed("xinwen_defaltIMG1.png"));
    lsv_->addSubview(imgView_);

    // The caption starts 10 points below the image.
    caption_ = addPictureCaption(lsv_, picturedetail_, H - 20, CGRectGetMaxY(imgView_->frame()) + 10);
    CGFloat bottom = CGRectGetMaxY(caption_->frame()) + 50;
    // The content height is the caption's end plus 50 when that exceeds W − 44, otherwise W. For
    // example, with W = 320: image 20–245, caption top 255, caption height 100 gives 405 > 276, so
    // the content height is 405; a short caption gives 320.
    lsv_->setContentSize(CGSizeMake(H, bottom > W - 44 ? bottom : W));
}

void SingleLandPictureViewControllerViewController::saveAction() { saveShownPicture(*this); }

void SingleLandPictureViewControllerViewController::showAlertViewWithTitle(const std::string& title, const std::string& message) {
    showScreenAlert(title, message, weakSelf<UIAlertViewDelegate>());
}

void SingleLandPictureViewControllerViewController::image_didFinishSavingWithError(const std::string& message) {
    // The save result is logged and also shown in an alert.
    NSLog("%@", message);
    showSavedPictureAlert(message);
}
