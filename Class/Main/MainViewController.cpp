/*
 * Builds the root tab screen. viewDidLoad makes five tab buttons along the bottom 64 points and an
 * inner navigation stack above them whose root is the hot-topics screen. changeClicked swaps the
 * channel on top of that stack. Channel screens come from their classes' shared instances and are
 * held here only weakly. The memory-warning handler asks the screen classes, by name, to release
 * the instances that are not on display. Detail screens are pushed or presented on the outer
 * navigation controller, not on the inner stack.
 */
#include "Class/Main/MainViewController.h"

#include "Class/Base/ImageCacheHooks.h"
#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Main/ScreenClasses.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Picture/PictureViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/ScreenHelpers.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioViewController.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"


// Each button is 64 by 44 points, placed 64 points above the bottom of the screen. The
// accessibility label is the image name minus its last four bytes, so "新闻.png" gives "新闻". Taps go
// to changeClicked.
std::shared_ptr<UIButton> MainViewController::makeTabButton(long tag, CGFloat x, const char* image,
                                                            const char* pressed) {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(CGRectMake(x, screenBounds().size.height - 64, 64, 44));
    button->setTag(tag);
    button->setAccessibilityLabel(std::string(image).substr(0, std::string(image).size() - 4));
    button->setBackgroundImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed(pressed), UIControlStateSelected);
    button->addTarget(self<MainViewController>(), &MainViewController::changeClicked, UIControlEventTouchUpInside);
    view()->addSubview(button);
    return button;
}

void MainViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    leftBt()->setHidden(true);

    // Tags 100 to 104 are the values changeClicked switches on; x steps by 64, so the five buttons
    // sit at 0, 64, 128, 192 and 256.
    newsBt_ = makeTabButton(100, 0, "新闻.png", "新闻_press.png");
    opinoinBt_ = makeTabButton(101, 64, "民调.png", "民调_press.png");
    vedioBt_ = makeTabButton(102, 128, "视频.png", "视频_press.png");
    pictureBt_ = makeTabButton(103, 192, "图片.png", "图片_press.png");
    viewBt_ = makeTabButton(104, 256, "观点.png", "观点_press.png");

    auto hot = HotThemeViewController::shareController();
    hotCtrl_ = hot;
    hot->setDelegate(self<MainViewController>());
    navis_ = std::make_shared<MyNavigationViewController>();
    navis_->initWithRootViewController(hot);
    navis_->setNavigationBarHidden(true);
    CGRect bounds = screenBounds();
    // The stack ends 64 points above the bottom, leaving that strip for the tab buttons.
    navis_->view()->setFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height - 64));
    view()->addSubview(navis_->view());

    // The selected button is also disabled, so tapping the current tab again does nothing.
    currentBtn_ = newsBt_;
    currentBtn_->setSelected(true);
    currentBtn_->setUserInteractionEnabled(false);

    leftBt()->setHidden(true);
    // Runs the prefetch 0.1 s after the view loads; the weak reference skips it if this screen is
    // already gone.
    RunLoop::main().performAfterDelay(0.1, weakSelf<MainViewController>(),
                                      [](MainViewController& self) { self.offlineNews(); });
    righttBt()->setHidden(false);
}

void MainViewController::changeClicked(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    // The previous tab becomes tappable again before the new one is marked and disabled.
    if (currentBtn_) {
        currentBtn_->setSelected(false);
        currentBtn_->setUserInteractionEnabled(true);
    }
    currentBtn_ = sender;
    currentBtn_->setSelected(true);
    currentBtn_->setUserInteractionEnabled(false);

    auto device = UIDevice::currentDevice();
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto me = self<MainViewController>();
    // Pops to the root first, so the inner stack holds at most the root and one channel screen
    // after any tab switch.
    auto show = [this](const std::shared_ptr<UIViewController>& screen) {
        navis_->popToRootViewControllerAnimated(false);
        navis_->pushViewController(screen, false);
    };

    switch (sender->tag()) {
    case 100:
        // The news channel is the stack's root, so popping to it is enough.
        navis_->popToRootViewControllerAnimated(false);
        device->endGeneratingDeviceOrientationNotifications();
        break;
    case 101: {
        // Reuses the instance while it lives; otherwise the class hands out its shared one and the
        // weak field is refilled.
        auto screen = opinonCtrl_.lock();
        if (!screen) screen = OpinionViewController::shareController();
        opinonCtrl_ = screen;
        screen->setDelegate(me);
        show(screen);
        device->endGeneratingDeviceOrientationNotifications();
        // The flag is saved when the guide is shown, so the guide appears once even if it is never
        // tapped.
        if (!defaults->boolForKey("MinDiaoFirstAdd")) {
            defaults->setBool(true, "MinDiaoFirstAdd");
            CGRect bounds = screenBounds();
            auto guide = std::make_shared<UIButton>();
            // The guide is added to this screen's view, not the inner stack, and starts 20 points
            // above the top.
            guide->initWithFrame(CGRectMake(0, -20, bounds.size.width, bounds.size.height));
            // A screen taller than 500 points gets the "-5" image, any other the "-4" image.
            auto image = UIImage::imageNamed(bounds.size.height > 500 ? "民调提示-5.png" : "民调提示-4.png");
            guide->setImage(image, UIControlStateNormal);
            guide->setImage(image, UIControlStateHighlighted);
            guide->setAccessibilityLabel("民调提示");
            guide->addTarget(me, &MainViewController::firstGuardPicture, UIControlEventTouchUpInside);
            view()->addSubview(guide);
            FirstMinDiaoBtn_ = guide;
        }
        break;
    }
    case 102: {
        auto screen = vedioCtrl_.lock();
        if (!screen) screen = VedioViewController::shareController();
        vedioCtrl_ = screen;
        screen->setDelegate(me);
        show(screen);
        break;
    }
    case 103: {
        auto screen = pictureCtrl_.lock();
        if (!screen) screen = PictureViewController::shareController();
        pictureCtrl_ = screen;
        screen->setDelegate(me);
        show(screen);
        // Rotation events start only once the picture guide has been seen (TuPianFirstAdd set);
        // before that they are stopped.
        if (defaults->boolForKey("TuPianFirstAdd"))
            device->beginGeneratingDeviceOrientationNotifications();
        else
            device->endGeneratingDeviceOrientationNotifications();
        break;
    }
    case 104: {
        auto screen = evaluationCtrl_.lock();
        if (!screen) screen = NetEvaluationViewController::shareController();
        evaluationCtrl_ = screen;
        screen->setDelegate(me);
        show(screen);
        device->endGeneratingDeviceOrientationNotifications();
        break;
    }
    default:
        break;
    }
}

void MainViewController::firstGuardPicture(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    NSLog("%ld", sender->tag());
    // The opinion guide only disappears; the picture guide also records that it was seen and turns
    // rotation events on.
    if (sender == FirstMinDiaoBtn_) sender->removeFromSuperview();
    if (sender == FirstTuPianBtn_) {
        sender->removeFromSuperview();
        NSUserDefaults::standardUserDefaults()->setBool(true, "TuPianFirstAdd");
        UIDevice::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    }
}

void MainViewController::rightAction() {
    // Made once and kept; the delegate is set again on every tap.
    if (!myMoreCtrl_) {
        myMoreCtrl_ = std::make_shared<MyMoreViewController>();
        myMoreCtrl_->init();
    }
    myMoreCtrl_->setDelegate(self<MainViewController>());
    showContentView(myMoreCtrl_);
}

void MainViewController::offlineNews() {
    // With no connection an alert is shown and nothing is fetched.
    if (!Reachability::reachabilityForInternetConnection()->isReachable()) {
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle("当前网络不可用,请检查网络连接", "", self<MainViewController>(), "确定");
        alert->show();
        return;
    }
    opinonCtrl_ = OpinionViewController::shareController();
    // Continues when the kWifiState setting is on, or when the device is on WiFi; with the setting
    // off on cellular it stops here.
    if (!NSUserDefaults::standardUserDefaults()->boolForKey("kWifiState") &&
        Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() != ReachableViaWiFi) {
        NSLog("wifi not ok !");
        return;
    }
    // Drops the clients of an earlier prefetch before the new one is added.
    requestMutArr_.clear();

    // Loads the views of the channel screens, in this order.
    HotThemeViewController::shareController()->view();
    ShanghaiViewController::shareController()->view();
    OpinionViewController::shareController()->view();
    VedioViewController::shareController()->view();
    auto neighborhood = Neighborhood_ViewController::shareController();
    // The county is set before the view is read, so the loading it starts already uses it.
    neighborhood->setCounty(1);
    neighborhood->view();
    PictureViewController::shareController()->view();
    NetEvaluationViewController::shareController()->view();

    // The latest follow-up comments. The client holds its delegate weakly, so a memory warning
    // that releases the follow-ups view while the request runs leaves the reply with no one to
    // call instead of a released object.
    auto client = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(FollowPostView::shareController()));
    // Asks for page 1 with 10 comments per page.
    ValueDictionary params{{"perPageCount", "10"}, {"paging", true}, {"currentPage", 1}};
    client->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kCommentService, "getLastComment",
                               Value(ValueArray{Value(std::move(params))}), "1");
    // The vector owns the client, which keeps it alive until the next prefetch or until this
    // screen goes.
    requestMutArr_.push_back(client);
}

void MainViewController::didReceiveMemoryWarning() {
    NaViewController::didReceiveMemoryWarning();
    ImageCacheHooks::clearMemory();
    // Registration happens once, so the name lookups below work even when called before anything
    // else registered.
    registerScreenClasses();
    static const char* const kReleasable[] = {"HotThemeViewController", "ShanghaiViewController", "FollowPostView",
                                              "VedioViewController", "PictureContentViewController",
                                              "NetEvaluationViewController"};
    for (const char* name : kReleasable) {
        if (!ClassRegistry::find(name)) continue;   // "PictureContentViewController" names no class
        // A screen on display is kept; every other registered one is asked to release its shared
        // instance.
        if (!isScreenClassOnDisplay(name)) ClassRegistry::callClassMethod(name, "attemptDealloc");
    }
    // Drops this screen's own references; the weak channel pointers will be refilled from the
    // classes on the next tab switch.
    hotCtrl_.reset();
    opinonCtrl_.reset();
    vedioCtrl_.reset();
    pictureCtrl_.reset();
    evaluationCtrl_.reset();
    newsBt_.reset();
    opinoinBt_.reset();
    vedioBt_.reset();
    pictureBt_.reset();
    viewBt_.reset();
    myRighttBt_.reset();
    NSLog("======didReceiveMemoryWarning=======");
}

void MainViewController::showContentView(const std::shared_ptr<UIViewController>& screen) {
    // Goes to the outer navigation controller; without one the call does nothing.
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

void MainViewController::presentContentView(const std::shared_ptr<UIViewController>& screen) {
    presentViewController(screen, false, nullptr);
}

void MainViewController::dismissContentView() { dismissViewControllerAnimated(false, nullptr); }

void MainViewController::pushContentView() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
