/*
 * Runs the picture-news detail screen. It has a portrait view with the chosen picture and its
 * caption, a hidden landscape pager over the whole list, and a single-picture screen presented
 * from the pager. pictureMutArray and currentPageNum must be set before viewDidLoad, which reads
 * them to pick the shown picture and to seed the pager. The screen owns currentPageNum: it copies
 * the value into the pager before each pager call and reads it back afterwards.
 */
#include "Class/Picture/MyPictureDetailViewController.h"

#include <cmath>

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Picture/PictureSaving.h"
#include "Class/Picture/SingleLandPictureViewControllerViewController.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

// Removes this screen from every notification it observes.
MyPictureDetailViewController::~MyPictureDetailViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void MyPictureDetailViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    CGRect screen = UIScreen::mainScreen()->bounds();
    CGFloat W = screen.size.width, H = screen.size.height;
    auto self = this->self<MyPictureDetailViewController>();
    view()->setBackgroundColor(UIColor::blackColor());
    auto back = std::make_shared<UIBarButtonItem>();
    back->initWithTitle(std::string("返回"), UIBarButtonItemStylePlain, self, &MyPictureDetailViewController::disPresent);
    navigationItem()->setLeftBarButtonItem(back);
    auto save = std::make_shared<UIBarButtonItem>();
    save->initWithTitle(std::string("保存"), UIBarButtonItemStylePlain, self, &MyPictureDetailViewController::saveAction);
    navigationItem()->setRightBarButtonItem(save);

    portraitView = std::make_shared<UIView>();
    // The portrait area leaves 44 points of the screen for the navigation bar.
    portraitView->initWithFrame(CGRectMake(0, 0, W, H - 44));
    view()->addSubview(portraitView);
    psv = std::make_shared<UIScrollView>();
    psv->initWithFrame(CGRectMake(0, 0, W, H - 44));
    psv->setBackgroundColor(UIColor::blackColor());
    psv->setShowsHorizontalScrollIndicator(false);
    // The portrait view is not paged: it scrolls freely over the picture and caption.
    psv->setPagingEnabled(false);
    psv->setScrollEnabled(true);
    psv->setDelegate(weakSelf<UIScrollViewDelegate>());
    psv->setAccessibilityLabel("图片新闻详情");
    portraitView->addSubview(psv);

    std::shared_ptr<MyPicture> shown;
    // When the page is out of range, shown stays null, and the picture and caption get no address
    // or text.
    if (currentPageNum >= 0 && currentPageNum < int(pictureMutArray.size())) shown = pictureMutArray[std::size_t(currentPageNum)];
    pImgView = std::make_shared<UIImageView>();
    pImgView->initWithFrame(CGRectMake(10, 50, W - 20, 225));
    pImgView->setBackgroundColor(UIColor::clearColor());
    pImgView->setContentMode(UIViewContentModeScaleAspectFit);
    pImgView->setUserInteractionEnabled(true);
    pImgView->setTag(6);
    setImageWithURL(pImgView, shown ? shown->urlString : std::nullopt, UIImage::imageNamed("xinwen_defaltIMG1.png"));
    psv->addSubview(pImgView);

    detailLabel = addPictureCaption(psv, shown ? shown->detail : std::nullopt, W - 20, CGRectGetMaxY(pImgView->frame()) + 10);
    // The content height is the caption's bottom plus 50, but never less than H. With H = 480, a
    // bottom of 400 gives 480 and a bottom of 500 gives 500.
    CGFloat bottom = CGRectGetMaxY(detailLabel->frame()) + 50;
    psv->setContentSize(CGSizeMake(W, bottom > H - 44 ? bottom : H));

    // The landscape pager, which stays hidden.
    auto weak = weakSelf<MyPictureDetailViewController>();
    // The closures hold the screen weakly, so the pager's buttons do not keep it alive.
    landscape.build(view(), weakSelf<UIScrollViewDelegate>(),
                    [weak] { if (auto s = weak.lock()) s->showLandDetailView(); },
                    [weak](const std::shared_ptr<UIButton>& b) { if (auto s = weak.lock()) s->clickOnBtn(b); }, 50);
    // The pager gets its own copy of the list, so later changes to pictureMutArray do not reach
    // it.
    landscape.pictures = pictureMutArray;
    landscape.currentPageNum = currentPageNum;
}

void MyPictureDetailViewController::disPresent() {
    // The landscape container is removed too, wherever it is, since showOverKeyWindow may have
    // moved it onto the key window.
    hideRootTabRightButton();
    if (portraitView) portraitView->removeFromSuperview();
    if (landscape.landscapeView) landscape.landscapeView->removeFromSuperview();
    // From version 6 the newer dismiss call is used; either way the dismissal is not animated.
    if (UISystemVersionNumber() >= 6) dismissViewControllerAnimated(false, nullptr);
    else dismissModalViewControllerAnimated(false);
}

void MyPictureDetailViewController::saveAction() { saveShownPicture(*this); }

void MyPictureDetailViewController::showAlertViewWithTitle(const std::string& title, const std::string& message) {
    showScreenAlert(title, message, weakSelf<UIAlertViewDelegate>());
}

void MyPictureDetailViewController::image_didFinishSavingWithError(const std::string& message) {
    NSLog("%@", message);
    showScreenAlert("保存图片", message, weakSelf<UIAlertViewDelegate>());
}

void MyPictureDetailViewController::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
    // Empties the cache shared with every row and pager, and creates one if none existed.
    MyPictureCell::MyPictureCache()->removeAllObjects();
}

void MyPictureDetailViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    // The portrait scroll view also reports here, but only the landscape pager counts.
    if (!sv || sv != landscape.lsv) return;
    CGFloat H = landscape.pageWidth();
    // With 460-point pages, offset 700 is page 1, and a zero width gives page 0. Only the arrows
    // follow; the picture loads only through clickOnBtn or withCacheAction.
    currentPageNum = H > 0 ? int(std::floor(sv->contentOffset().x / H)) : 0;
    landscape.currentPageNum = currentPageNum;
    landscape.updateButtons();
}

void MyPictureDetailViewController::clickOnBtn(const std::shared_ptr<UIButton>& sender) {
    landscape.currentPageNum = currentPageNum;
    // step's answer is ignored, so the pager reloads and scrolls even when it stayed at an end.
    landscape.step(sender);
    currentPageNum = landscape.currentPageNum;
    landscape.withCacheAction(true);
    landscape.scrollToCurrentPage("hengping", 0.3);
}

void MyPictureDetailViewController::withCacheAction() {
    landscape.currentPageNum = currentPageNum;
    landscape.withCacheAction(true);
}

void MyPictureDetailViewController::showLandDetailView() {
    // An out-of-range page opens nothing and leaves the flag unchanged.
    if (currentPageNum < 0 || currentPageNum >= int(pictureMutArray.size())) return;
    const auto& picture = pictureMutArray[std::size_t(currentPageNum)];
    // The flag is set before presenting, and disLandPresent clears it.
    landDetailIsShowing = true;
    auto weak = weakSelf<MyPictureDetailViewController>();
    // The done button's closure holds the screen weakly.
    auto navi = SingleLandPictureViewControllerViewController::stackShowing(
        picture->urlString, picture->detail, [weak](const std::shared_ptr<UIBarButtonItem>&) {
            if (auto me = weak.lock()) me->disLandPresent();
        });
    if (UISystemVersionNumber() >= 6) presentViewController(navi, false, nullptr);
    else presentModalViewController(navi, false);
}

void MyPictureDetailViewController::disLandPresent() {
    if (UISystemVersionNumber() >= 6) dismissViewControllerAnimated(false, nullptr);
    else dismissModalViewControllerAnimated(false);
    landDetailIsShowing = false;
}
