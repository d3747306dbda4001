/*
 * Base screen for the app. init subscribes to kEnterForeground, so a screen that is showing
 * reloads page 1 when the app returns. viewDidLoad builds the 320×44 title bar with its scaled
 * background, a centred title label, a back button and a hidden settings button. viewDidAppear and
 * viewDidDisappear report the page to ZazerAgent and keep isCurrentDisplay_, which gates the
 * reload. The destructor removes the observer that init added.
 */
#include "Class/Base/NaViewController.h"
#include "Class/Components/ImageResize/UIImage_Resize.h"

#include "ZazerAgent/ZazerAgent.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"

NaViewController::~NaViewController() {
    titleBar_.reset();
    titleLabel_.reset();
    leftBt_.reset();
    righttBt_.reset();
    // The observer was added under this pointer, so it must be removed before the object is gone.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void NaViewController::init() {
    UIViewController::init();
    // The block holds only a weak pointer, so the notification centre does not keep the screen
    // alive.
    std::weak_ptr<NaViewController> weak = self<NaViewController>();
    NSNotificationCenter::defaultCenter().addObserver(
        this, kEnterForeground,
        [weak](const NSNotification&) {
            if (auto screen = weak.lock()) screen->refreshCurrentPageDate();
        });
}

void NaViewController::viewDidLoad() {
    UIViewController::viewDidLoad();

    auto bar = std::make_shared<UIView>();
    bar->initWithFrame(CGRectMake(0, 0, 320, 44));
    bar->setBackgroundColor(UIColor::clearColor());
    auto background = std::make_shared<UIImageView>();
    background->initWithFrame(CGRectMake(0, 0, 320, 44));
    // The bar's picture, scaled to fill the bar at the screen's scale.
    background->setImage(imageByScalingHighForSize(UIImage::imageNamed("岚屿网-登录_顶部导航"), CGSizeMake(320, 44)));
    bar->addSubview(background);
    view()->addSubview(bar);
    titleBar_ = bar;

    auto label = std::make_shared<UILabel>();
    // The label spans x = 60 to 260, which leaves room for the 50-wide buttons at x = 0 and x =
    // 270.
    label->initWithFrame(CGRectMake(60, 9, 200, 28));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::boldSystemFontOfSize(17));
    bar->addSubview(label);
    titleLabel_ = label;

    // The buttons add themselves to titleBar_, so the bar must be built first; otherwise they
    // would be created but not shown.
    setLeftButton();
    setRightButton();
    // Hidden by default; a screen that wants the settings button must show righttBt_ itself.
    if (righttBt_) righttBt_->setHidden(true);

    // Where the property exists, the system adds no scroll insets and the layout extends under
    // opaque bars.
    if (answersAutomaticallyAdjustsScrollViewInsets()) {
        setAutomaticallyAdjustsScrollViewInsets(false);
        setExtendedLayoutIncludesOpaqueBars(true);
    }
}

void NaViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    // Only the bar is released here; the label and the buttons are replaced the next time
    // viewDidLoad runs.
    titleBar_.reset();
}

void NaViewController::setLeftButton() {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(CGRectMake(0, 2, 50, 44));
    button->setImage(UIImage::imageNamed("岚屿网-登录_返回.png"), UIControlStateNormal);
    button->setImage(UIImage::imageNamed("岚屿网-登录_返回按下状态.png"), UIControlStateHighlighted);
    button->setAccessibilityLabel("返回");
    button->addTarget(self<NaViewController>(), &NaViewController::back, UIControlEventTouchUpInside);
    if (titleBar_) titleBar_->addSubview(button);
    leftBt_ = button;
}

void NaViewController::setRightButton() {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(CGRectMake(270, 2, 50, 44));
    button->setImage(UIImage::imageNamed("岚屿网-登录_设置.png"), UIControlStateNormal);
    button->setImage(UIImage::imageNamed("岚屿网-登录_设置按下状态.png"), UIControlStateHighlighted);
    button->setAccessibilityLabel("设置");
    button->addTarget(self<NaViewController>(), &NaViewController::rightAction, UIControlEventTouchUpInside);
    if (titleBar_) titleBar_->addSubview(button);
    righttBt_ = button;
}

void NaViewController::back() {
    // Does nothing when the screen is not inside a navigation controller.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void NaViewController::refreshCurrentPageDate() {
    // A screen that is not showing ignores the foreground notification.
    if (isCurrentDisplay_) loadData(1);
}

void NaViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The class name serves as both the page name and the event name. beginLogPageView is paired
    // with endLogPageView in viewDidDisappear.
    std::string name = className();
    ZazerAgent::beginLogPageView(name);
    ZazerAgent::event(name);
    isCurrentDisplay_ = true;
}

void NaViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    ZazerAgent::endLogPageView(className());
    isCurrentDisplay_ = false;
}
