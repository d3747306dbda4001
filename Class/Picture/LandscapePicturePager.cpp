/*
 * Builds and drives the landscape picture pager, and holds helpers the picture-news screens share
 * for reaching the root tab screen and wrapping a screen in a black navigation stack. build lays
 * out the hidden, quarter-turned container once. showOverKeyWindow later moves it onto the key
 * window on currentPageNum, and step, scrollToCurrentPage and withCacheAction then move between
 * pages. Pages are length_ wide, the long side of landscapeExtent. Before build, pageWidth is 0
 * and the methods that need the pager or arrows return at once. Picture views come from
 * MyPictureCell's shared cache, so showing one here can take it out of a list row.
 */
#include "Class/Picture/LandscapePicturePager.h"

#include <cmath>
#include <cstdlib>

#include "Class/App/AppDelegate.h"
#include "Class/Main/MainViewController.h"
#include "Class/Utility/MyMethod.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Label for the bottom bar: clear background and bold 14-point text in the given colour and
// alignment. It is used for both the date and the title.
std::shared_ptr<UILabel> barLabel(CGRect frame, std::shared_ptr<UIColor> colour, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(14));
    label->setTextColor(std::move(colour));
    label->setTextAlignment(alignment);
    return label;
}
}  // namespace

// Answers null when the application delegate is not an AppDelegate, when it has no stack, when the
// stack is empty, or when the stack's first screen is not a MainViewController.
std::shared_ptr<MainViewController> rootTabScreen() {
    auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
    auto navi = app ? app->navi() : nullptr;
    return navi && !navi->viewControllers().empty() ? std::dynamic_pointer_cast<MainViewController>(navi->viewControllers().front())
                                                    : nullptr;
}

// Does nothing when the root screen or its button is missing.
void hideRootTabRightButton() {
    if (auto root = rootTabScreen())
        if (auto button = root->myRighttBt()) button->setHidden(true);
}

std::shared_ptr<MyNavigationViewController> blackNavigationStack(const std::shared_ptr<UIViewController>& screen) {
    auto navi = std::make_shared<MyNavigationViewController>();
    navi->initWithRootViewController(screen);
    navi->navigationBar()->setBarStyle(UIBarStyleBlack);
    navi->view()->setBackgroundColor(UIColor::blackColor());
    return navi;
}

CGFloat LandscapePicturePager::pageWidth() const { return length_; }

// Swaps the width and height: a 320×460 window gives 460×320, so the long side comes first.
CGSize landscapeExtent() {
    CGRect area = UIScreen::mainScreen()->bounds();
    if (auto window = UIApplication::sharedApplication()->keyWindow()) area = window->bounds();
    return CGSizeMake(area.size.height, area.size.width);
}

void LandscapePicturePager::build(const std::shared_ptr<UIView>& host, std::weak_ptr<UIScrollViewDelegate> scrollDelegate,
                                  std::function<void()> openPicture,
                                  std::function<void(const std::shared_ptr<UIButton>&)> arrow, CGFloat arrowHeight) {
    // With a 320×460 window, W is 320 (the short side) and H is 460 (the long side). H becomes the
    // page width.
    CGSize covered = landscapeExtent();
    CGFloat W = covered.height, H = covered.width;
    length_ = H;
    landscapeView = std::make_shared<UIView>();
    // The container is H by W - 20 (460×300) before the quarter turn. It starts hidden, and only
    // showOverKeyWindow reveals it.
    landscapeView->initWithFrame(CGRectMake(0, 0, H, W - 20));
    landscapeView->setBackgroundColor(UIColor::blackColor());
    landscapeView->setHidden(true);
    landscapeView->setTransform(CGAffineTransformMakeRotation(M_PI_2));
    host->addSubview(landscapeView);

    lsv = std::make_shared<UIScrollView>();
    lsv->initWithFrame(CGRectMake(0, 0, H, W - 20));
    lsv->setShowsHorizontalScrollIndicator(false);
    lsv->setBackgroundColor(UIColor::colorWithRed(0.145, 0.149, 0.0745, 1));
    lsv->setPagingEnabled(true);
    // The owner receives the pager's scroll events through the weak delegate it passed in.
    lsv->setDelegate(std::move(scrollDelegate));
    lsv->setAccessibilityLabel("横屏图片");
    landscapeView->addSubview(lsv);

    // The clear button covers the whole pager and lies above it, with the arrows added later on
    // top. A tap anywhere except an arrow therefore calls openPicture.
    auto open = std::make_shared<UIButton>();
    open->initWithFrame(CGRectMake(0, 0, H, W - 20));
    open->setBackgroundColor(UIColor::clearColor());
    open->setAccessibilityLabel("横屏单图");
    open->addTarget([openPicture = std::move(openPicture)](const std::shared_ptr<UIControl>&) {
        if (openPicture) openPicture();
    }, UIControlEventTouchUpInside);
    landscapeView->addSubview(open);

    // The factory captures by reference, which holds because it only runs inside build. Each
    // button's action copies `arrow`, so the action outlives build.
    auto makeArrow = [&](CGFloat x, long tag, const char* image, const char* label) {
        auto b = std::make_shared<UIButton>();
        // The arrows are centred on a 260-point band: with W = 320 they sit 30 points down.
        b->initWithFrame(CGRectMake(x, (W - 260) / 2, 50, arrowHeight));
        b->setTag(tag);
        b->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        b->setAccessibilityLabel(label);
        b->addTarget([arrow](const std::shared_ptr<UIControl>& sender) {
            if (arrow) arrow(std::dynamic_pointer_cast<UIButton>(sender));
        }, UIControlEventTouchUpInside);
        landscapeView->addSubview(b);
        return b;
    };
    // Previous starts hidden; showOverKeyWindow's call to updateButtons later sets both arrows for
    // the real page.
    lb = makeArrow(5, MyPictureCell::kPreviousTag, "岚屿网-源文件_上一张.png", "横屏上一张");
    lb->setHidden(true);
    // Next sits 5 points from the right edge: x = H - 55 with a width of 50, which is 405 for H =
    // 460.
    rb = makeArrow(H - 55, MyPictureCell::kNextTag, "岚屿网-源文件_下一张.png", "横屏下一张");

    auto bar = std::make_shared<UIImageView>();
    // The bar's bottom at W - 20 (300 for W = 320) meets the container's bottom edge.
    bar->initWithFrame(CGRectMake(0, W - 56, H, 36));
    if (auto image = UIImage::imageNamed("landscap_app.png")) bar->setImage(image->stretchableImageWithLeftCapWidth(5, 10));
    landscapeView->addSubview(bar);
    auto badge = std::make_shared<UIImageView>();
    badge->initWithFrame(CGRectMake(15, 3, 63, 30));
    badge->setImage(UIImage::imageNamed("岚屿网-源文件-恢复的_时间显示.png"));
    bar->addSubview(badge);
    // The date label lies over the time badge, one point higher.
    dateLabel = barLabel(CGRectMake(15, 2, 63, 30), UIColor::grayColor(), NSTextAlignmentCenter);
    bar->addSubview(dateLabel);
    textLabel = barLabel(CGRectMake(100, 3, H - 120, 30), UIColor::whiteColor(), NSTextAlignmentLeft);
    bar->addSubview(textLabel);
}

std::shared_ptr<MyPicture> LandscapePicturePager::currentPicture() const {
    // Null for any page outside the list, which includes every page of an empty list.
    if (currentPageNum < 0 || currentPageNum >= int(pictures.size())) return nullptr;
    return pictures[std::size_t(currentPageNum)];
}

void LandscapePicturePager::withCacheAction(bool logRemaining) {
    if (!lsv) return;
    // W is recovered as the pager's height (W - 20) plus 20, so it relies on the frame build gave.
    CGFloat H = length_, W = lsv->frame().size.height + 20;
    NSLog("subView count:%d", int(lsv->subviews().size()));
    // Far views leave before the current one is placed, and they leave even when there is no
    // picture to show.
    MyPictureCell::removeDistantPictureViews(*lsv, H);
    if (logRemaining) NSLog("remove after count:%d", int(lsv->subviews().size()));
    auto picture = currentPicture();
    if (!picture) return;
    // Page 2 with H = 460 gives a 440×260 frame at x = 930: 10-point margins inside the page, and
    // a height of W - 60.
    MyPictureCell::showPicture(*lsv, *picture, CGRectMake(H * currentPageNum + 10, 0, H - 20, W - 60));
    // The date string is read as seconds; a missing or non-numeric one becomes 0.
    double seconds = picture->date ? std::atof(picture->date->c_str()) : 0;
    dateLabel->setText(MyMethod::stringFromeFromeTimeIntervalForPicture(seconds));
    textLabel->setText(picture->title);
}

// With 3 pictures (last = 2), next from page 1 hides rb and moves to 2, and next again only hides
// rb and answers false. Previous from page 1 hides lb and moves to 0. An unknown tag leaves both
// arrows shown and answers false.
bool LandscapePicturePager::step(const std::shared_ptr<UIButton>& sender) {
    if (!sender || !lb || !rb) return false;
    lb->setHidden(false);
    rb->setHidden(false);
    int last = int(pictures.size()) - 1;
    if (sender->tag() == MyPictureCell::kNextTag) {
        if (currentPageNum + 1 >= last) rb->setHidden(true);
        if (currentPageNum >= last) return false;
        ++currentPageNum;
        return true;
    }
    if (sender->tag() == MyPictureCell::kPreviousTag) {
        if (currentPageNum - 1 <= 0) lb->setHidden(true);
        if (currentPageNum <= 0) return false;
        --currentPageNum;
        return true;
    }
    return false;
}

void LandscapePicturePager::scrollToCurrentPage(const std::string& animation, double duration) {
    if (!lsv) return;
    UIView::beginAnimations(animation);
    UIView::setAnimationDuration(duration);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    // The offset is page index times page width: page 3 with H = 460 goes to x = 1380.
    lsv->setContentOffset(CGPointMake(pageWidth() * currentPageNum, 0));
    UIView::commitAnimations();
}

void LandscapePicturePager::updateButtons() {
    if (!lb || !rb) return;
    // With one picture both arrows hide. With none they hide too, since the last index is then -1.
    lb->setHidden(currentPageNum <= 0);
    rb->setHidden(currentPageNum >= int(pictures.size()) - 1);
}

void LandscapePicturePager::showOverKeyWindow() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window || !landscapeView || !lsv) return;
    CGFloat H = length_, W = lsv->frame().size.height + 20;
    landscapeView->setHidden(false);
    // The content is one page width per picture, and its height W - 70 is less than the pager's W
    // - 20.
    lsv->setContentSize(CGSizeMake(CGFloat(pictures.size()) * H, W - 70));
    // The pager opens on the picture it is about to show, not where it was left.
    lsv->setContentOffset(CGPointMake(H * currentPageNum, 0));
    updateButtons();
    // The whole window, turned: the 20 points the pager leaves free are its top margin, where the
    // status bar stands in landscape.
    landscapeView->setFrame(window->bounds());
    landscapeView->setBounds(CGRectMake(0, -20, H, W));
    // Adding the container to the window takes it out of the host view it was built into.
    window->addSubview(landscapeView);
    // The picture loads only after the offset is set, because removeDistantPictureViews measures
    // pages from the offset.
    withCacheAction();
}
