/*
 * Shows the first-run guide pages. registerNib builds a view holding one full-screen scroll view
 * and hands it to the owning controller. viewDidLoad then moves that view 20 points up on system 7
 * and later, turns on paging, adds three picture pages chosen by screen height, and makes the
 * controller the delegate. When the reader flings past the third page, the delegate callback pops
 * the guide off its navigation controller without animation.
 */
#include "Class/Guide/FirstGuideViewController.h"

#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"

void FirstGuideViewController::registerNib() {
    if (UINib::hasNib("FirstGuideViewController")) return;
    UINib::registerNib("FirstGuideViewController", [](const std::shared_ptr<NSObject>& owner) {
        CGRect bounds = UIScreen::mainScreen()->bounds();
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        // The colour at the foot of the guide pictures: on system 7 the pages sit 20 points
        // above the view's top, and the strip they leave at the bottom shows this.
        root->setBackgroundColor(UIColor::colorWithRed(0.05, 0.20, 0.42, 1));
        auto scroll = std::make_shared<UIScrollView>();
        scroll->initWithFrame(bounds);
        root->addSubview(scroll);
        if (auto guide = std::dynamic_pointer_cast<FirstGuideViewController>(owner)) guide->setScrollView(scroll);
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void FirstGuideViewController::init() {
    registerNib();
    UIViewController::init();
}

void FirstGuideViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    CGRect bounds = UIScreen::mainScreen()->bounds();
    // On system 7 and later, everything is shifted 20 points up.
    CGFloat y = UISystemVersionNumber() >= 7 ? -20 : 0;
    // The scroll view comes only from the nib builder and is dropped on unload; without it the
    // pages are not set up.
    if (!scrollView_) return;
    scrollView_->setFrame(CGRectMake(bounds.origin.x, y, bounds.size.width, bounds.size.height));
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(self<FirstGuideViewController>());

    // Screens taller than 500 points use the "p5" picture set, others the "p4" set; the pictures
    // are numbered 1 to 3.
    const char* format = bounds.size.height > 500 ? "p5岚屿网-%d.png" : "p4岚屿网-%d.png";
    for (int i = 0; i < 3; ++i) {
        auto page = std::make_shared<UIImageView>();
        // Pages are placed at fixed 320-point steps, at x = 0, 320 and 640, whatever the screen
        // width.
        page->initWithFrame(CGRectMake(320 * i, y, bounds.size.width, bounds.size.height));
        page->setImage(UIImage::imageNamed(stringWithFormat(format, i + 1)));
        scrollView_->addSubview(page);
    }
    // The width of 960 is three 320-point pages. The height is kept below the frame's height, so
    // the view scrolls only sideways.
    scrollView_->setContentSize(CGSizeMake(960, bounds.size.height - 200));
}

void FirstGuideViewController::viewDidUnload() {
    scrollView_.reset();
    UIViewController::viewDidUnload();
}

void FirstGuideViewController::scrollViewWillBeginDecelerating(const std::shared_ptr<UIScrollView>& scrollView) {
    // With content 960 wide, an offset beyond 640 means the reader is dragging past the third
    // page.
    if (scrollView && scrollView->contentOffset().x > 640) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(false);
    }
}
