#include "Class/App/AppDelegate.h"

#include "Class/App/AppSettings.h"
#include "Class/Base/ImageCacheHooks.h"
#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Crash/CRUncaughtExceptionHandler.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Guide/FirstGuideViewController.h"
#include "Class/Main/MainViewController.h"
#include "Class/Main/ScreenClasses.h"
#include "Class/Model/PictureBean.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Request/RequestData.h"
#include "Class/Share/CommenShare.h"
#include "Class/Video/VedioViewController.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "JJApi/JJApi.h"
#include "Class/Request/PortalHosts.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"

AppDelegate::~AppDelegate() {
    if (pushRequestData_) pushRequestData_->setDelegates({});
    pushRequestData_.reset();
    window_.reset();
    navi_.reset();
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void AppDelegate::registerClass() {
    ClassRegistry::add(ClassInfo{"AppDelegate",
                                 [] {
                                     auto d = std::make_shared<AppDelegate>();
                                     return std::static_pointer_cast<NSObject>(d);
                                 },
                                 {}});
    registerScreenClasses();
    registerArchivableBeans();
}

bool AppDelegate::application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                            const Value& options) {
    (void)options;
    // 1. The crash reporter.
    CRUncaughtExceptionHandler::setDefaultHandler();
    // 2. At most 5 requests at a time.
    HXHTTPRequest::sharedQueue()->setMaxConcurrentOperationCount(5);

    // 3. The window.
    auto screen = UIScreen::mainScreen();
    window_ = std::make_shared<UIWindow>();
    if (UISystemVersionNumber() >= 7) {
        window_->initWithFrame(screen->applicationFrame());
        application->setStatusBarStyle(UIStatusBarStyleLightContent);
    } else {
        window_->initWithFrame(screen->bounds());
    }
    window_->setBackgroundColor(UIColor::whiteColor());

    // 4. The root stack with the root tab screen.
    auto main = std::make_shared<MainViewController>();
    main->init();
    navi_ = std::make_shared<MyNavigationViewController>();
    navi_->initWithRootViewController(main);
    navi_->view()->setFrame(CGRectMake(0, 0, 320, screen->bounds().size.height));
    navi_->setNavigationBarHidden(true);

    // 5. The first run: seed the preferences and show the guide.
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (!defaults->boolForKey("appNotFirstAdd")) {
        defaults->setBool(true, "kPushTimeState");
        defaults->setBool(true, "appNotFirstAdd");
        defaults->setBool(false, "kWifiState");
        defaults->synchronize();
        auto guide = std::make_shared<FirstGuideViewController>();
        guide->init();
        navi_->pushViewController(guide, true);
    }

    // 6.
    window_->setRootViewController(navi_);
    window_->makeKeyAndVisible();

    // 7. Chirp.
    JJApi::registerApp(AppSettings::chirpAppId());

    // 8. Analytics, with its hosts from the settings.
    ZAServiceHosts analyticsHosts;
    analyticsHosts.log = PortalHosts::host("analytics");
    analyticsHosts.logFallback = PortalHosts::host("analyticsFallback");
    analyticsHosts.config = PortalHosts::host("analyticsConfig");
    analyticsHosts.configFallback = PortalHosts::host("analyticsConfigFallback");
    analyticsHosts.update = PortalHosts::host("analyticsUpdate");
    analyticsHosts.updateFallback = PortalHosts::host("analyticsUpdateFallback");
    analyticsHosts.store = PortalHosts::host("store");
    ZazerAgent::setServiceHosts(analyticsHosts);
    ZazerAgent::setAppVersion(NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue());
    ZazerAgent::startWithAppkey(AppSettings::analyticsAppKey().value_or(""), 7, "App Store");
    ZazerAgent::updateOnlineConfig();
    NSNotificationCenter::defaultCenter().addObserver(self<AppDelegate>(), OnlineConfigDidFinishedNotification,
                                                      &AppDelegate::onlineConfigCallBack);
    ZazerAgent::checkUpdate();
    ZazerAgent::appLaunched();

    // 9. The tables of "TS.db"; on every later start they exist and the statements fail harmlessly.
    createTSDatabaseTables();

    // 10.
    std::optional<std::string> token = defaults->stringForKey("deviceToken");
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();

    // 11. Send the stored token again, or ask for one.
    if (token) {
        RunLoop::main().performAfterDelay(0, weakSelf<AppDelegate>(),
                                          [token](AppDelegate& self) { self.sendTockenTread(token); });
    } else {
        application->registerForRemoteNotificationTypes(UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound |
                                                        UIRemoteNotificationTypeAlert);
    }
    return true;
}

void AppDelegate::applicationDidEnterBackground(const std::shared_ptr<UIApplication>& application) {
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();
}

void AppDelegate::applicationWillEnterForeground(const std::shared_ptr<UIApplication>& application) {
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();
    NSNotificationCenter::defaultCenter().postNotificationName("kEnterForeground");
}

void AppDelegate::applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) {
    RunLoop::main().performAfterDelay(0.3, weakSelf<AppDelegate>(), [](AppDelegate& self) { self.startLocation(); });
}

void AppDelegate::applicationWillTerminate(const std::shared_ptr<UIApplication>& application) {
    std::optional<std::string> token = NSUserDefaults::standardUserDefaults()->stringForKey("deviceToken");
    RunLoop::main().performAfterDelay(0, weakSelf<AppDelegate>(),
                                      [token](AppDelegate& self) { self.sendTockenTread(token); });
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();
    ZazerAgent::appTerminated();
    MyPictureCell::AttemptDeallocMyPictureCache();
    HotThemeViewController::attemptDealloc();
    NewsPictureContentViewController::attemptDealloc();
    ShanghaiViewController::attemptDealloc();
    MyPictureViewController::attemptDealloc();
    NetEvaluationViewController::attemptDealloc();
    FollowPostView::attemptDealloc();
    VedioViewController::attemptDealloc();
    ImageCacheHooks::clearMemory();
}

void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    const std::shared_ptr<UIApplication>&, const Bytes& token) {
    (void)token;   // not uploaded: the new token is ignored
}

void AppDelegate::application_didReceiveRemoteNotification(const std::shared_ptr<UIApplication>& application,
                                                           const Value&) {
    NSLog("Recevice RemoteNotification");
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();
}

bool AppDelegate::handOffURL(const std::shared_ptr<NSURL>& nsurl) {
    auto hub = CommenShare::shareController();
    if (JJApi::handleOpenURL(nsurl, hub)) return true;
    auto xinghe = hub->xingheweibo();
    return xinghe ? xinghe->handleOpenURL(nsurl) : false;
}

std::optional<bool> AppDelegate::application_handleOpenURL(const std::shared_ptr<UIApplication>&,
                                                          const std::shared_ptr<NSURL>& url) {
    return handOffURL(url);
}

std::optional<bool> AppDelegate::application_openURL(const std::shared_ptr<UIApplication>&,
                                                    const std::shared_ptr<NSURL>& url,
                                                    const std::optional<std::string>&, const Value&) {
    return handOffURL(url);
}

void AppDelegate::requestSuccess(const Value&, const std::shared_ptr<RequestData>&) {}
void AppDelegate::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {}

bool AppDelegate::isLogin() { return NSUserDefaults::standardUserDefaults()->boolForKey("kLoginSuccess"); }
