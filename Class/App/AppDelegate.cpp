/*
 * Runs the application's start-up and life-cycle events. Launch sets up the crash handler, request
 * queue, window and root navigation stack (with the guide on first run), the third-party clients
 * and the database, then resends the stored push token and registers for remote notifications.
 * Every token is reduced to bare hexadecimal text, stored under "deviceToken" and sent through one
 * lazily created request client. Each activation starts one location pass whose fix is
 * reverse-geocoded over HTTP; the XML reply yields a city and area that are stored and posted
 * under "LocationSuccess". Disabled services, a denied request, or a failed or unparsable reply
 * post code "0" instead.
 */
#include "Class/App/AppDelegate.h"

#include "Class/App/AppSettings.h"
#include "Class/Base/ImageCacheHooks.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Crash/CRUncaughtExceptionHandler.h"
#include "Class/Database/TSDatabase.h"
#include "Class/District/Districts.h"
#include "Class/Guide/FirstGuideViewController.h"
#include "Class/Main/MainViewController.h"
#include "Class/Main/ScreenClasses.h"
#include "Class/More/SettingsScreenClasses.h"
#include "Class/Model/PictureBean.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Request/PushParameters.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Request/PortalHosts.h"
#include "platform/network/Security.h"
#include "Class/Request/RequestData.h"
#include "Class/Share/CommenShare.h"
#include "Class/Utility/MyMethod.h"
#include "Class/XML/DXXMLNode.h"
#include "Class/Video/VedioViewController.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "JJApi/JJApi.h"
#include "HXHTTPRequest/Reachability.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"

// Detaches the push client and the geocode request and stops location updates before the
// references drop, so no reply or location callback reaches a delegate being destroyed.
AppDelegate::~AppDelegate() {
    if (pushRequestData_) pushRequestData_->setDelegates({});
    pushRequestData_.reset();
    if (geocodeRequest_) geocodeRequest_->clearDelegatesAndCancel();
    geocodeRequest_.reset();
    if (locManager_) {
        locManager_->setDelegate({});
        locManager_->stopUpdatingLocation();
    }
    window_.reset();
    navi_.reset();
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Registers a factory that builds the delegate under the name "AppDelegate", then the screen
// classes and the archivable bean classes, so each can be created by name.
void AppDelegate::registerClass() {
    ClassRegistry::add(ClassInfo{"AppDelegate",
                                 [] {
                                     auto d = std::make_shared<AppDelegate>();
                                     return std::static_pointer_cast<NSObject>(d);
                                 },
                                 {}});
    registerScreenClasses();
    // The settings screens other screens (and scripts) open by name, e.g. the log-in screen.
    registerSettingsScreenClasses();
    registerArchivableBeans();
}

// The order matters: the crash handler and queue limit come before any request, the window exists
// before the stack is attached, and any guide is pushed before the stack becomes the root. The
// options are never read and the result is always true.
bool AppDelegate::application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                            const Value& options) {
    (void)options;
    // 1. The crash reporter.
    CRUncaughtExceptionHandler::setDefaultHandler();
    // 2. At most 5 requests at a time.
    HXHTTPRequest::sharedQueue()->setMaxConcurrentOperationCount(5);
    // Hosts with certificates of their own are trusted through the configured authority.
    if (auto authority = PortalHosts::trustedCertificateFile(); !authority.empty())
        SecTrustAddAnchorCertificateFile(authority);
    // The picture-resize service lives on the portal's api host.
    WIResizeService::setApiHostProvider([] { return PortalHosts::apiHost(); });

    // 3. The window.
    auto screen = UIScreen::mainScreen();
    window_ = std::make_shared<UIWindow>();
    // From system version 7 the window takes the screen's application frame and a light status
    // bar; earlier systems use the full screen bounds.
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
    // "appNotFirstAdd" is absent only until this block has stored it. The block turns push at set
    // times on (the flag travels with every token upload), starts the Wi-Fi preference off, and
    // pushes the guide above the main screen so the guide appears first.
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
    JJApi::setChirpBundleIdentifier(AppSettings::stringForKey("ChirpBundleId"));
    JJApi::registerApp(AppSettings::chirpAppId());

    // 8. Analytics, with its hosts from the settings.
    ZAServiceHosts analyticsHosts;
    // Each analytics service has a main and a fallback host, all looked up by name; "store" has no
    // fallback.
    analyticsHosts.log = PortalHosts::host("analytics");
    analyticsHosts.logFallback = PortalHosts::host("analyticsFallback");
    analyticsHosts.config = PortalHosts::host("analyticsConfig");
    analyticsHosts.configFallback = PortalHosts::host("analyticsConfigFallback");
    analyticsHosts.update = PortalHosts::host("analyticsUpdate");
    analyticsHosts.updateFallback = PortalHosts::host("analyticsUpdateFallback");
    analyticsHosts.store = PortalHosts::host("store");
    ZazerAgent::setServiceHosts(analyticsHosts);
    ZazerAgent::setAppVersion(NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue());
    // A missing analytics key still starts the client, with an empty key.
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
    // Launch, background, foreground, termination and every remote notification all reset the
    // badge and drop pending local notifications.
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();

    // 11. Send the stored token again at once, and register on every launch: a token that has
    // changed since is reported when it arrives.
    if (token)
        RunLoop::main().performAfterDelay(0, weakSelf<AppDelegate>(),
                                          [token](AppDelegate& self) { self.sendTockenTread(token); });
    application->registerForRemoteNotificationTypes(UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound |
                                                    UIRemoteNotificationTypeAlert);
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

// Each activation waits 0.3 s before the location pass, and the call is bound to the weak self
// reference.
void AppDelegate::applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) {
    RunLoop::main().performAfterDelay(0.3, weakSelf<AppDelegate>(), [](AppDelegate& self) { self.startLocation(); });
}

// Queues one more upload of the stored token and tells the analytics client. It then asks the
// picture cell, seven screen and view classes and the image cache to free their shared memory.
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

// Bytes go out only when the network is reachable and their text differs from the stored one. For
// example, stored "5a1e007c" and new bytes 5a 1e 00 7c compare equal, so nothing is sent.
void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    const std::shared_ptr<UIApplication>&, const Bytes& token) {
    // Without a network the token is lost: the next start registers again.
    if (!Reachability::reachabilityForInternetConnection()->isReachable()) return;
    // The stored token went out at start-up; only a token that differs is reported again.
    if (NSUserDefaults::standardUserDefaults()->stringForKey("deviceToken") == tokenText(token)) return;
    RunLoop::main().performAfterDelay(0.1, weakSelf<AppDelegate>(),
                                      [token](AppDelegate& self) { self.sendTockenTread(token); });
}

// Builds the platform's description form and lets the string overload strip it, so both paths
// share one normalization. Bytes 5a 1e 00 7c 3b become "<5a1e007c 3b>": a space before bytes 4, 8
// and so on, and two lower-case digits per byte, high nibble first. The string overload then
// yields "5a1e007c3b". Empty bytes give "<>" and so an empty text.
std::string AppDelegate::tokenText(const Bytes& token) {
    // The description text: "<" groups of eight hex digits separated by spaces ">".
    static const char* const hex = "0123456789abcdef";
    std::string description = "<";
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (i > 0 && i % 4 == 0) description += ' ';
        description += hex[token[i] >> 4];
        description += hex[token[i] & 0xf];
    }
    description += '>';
    return tokenText(description);
}

// Strips every leading and trailing bracket of either kind, then every space, inner ones too. For
// example, "<ab cd>" becomes "abcd".
std::string AppDelegate::tokenText(const std::string& token) {
    std::string text = token;
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.erase(text.begin());
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.pop_back();
    return stringByReplacingOccurrencesOfString(text, " ", "");
}

// Empty bytes send nothing. Other bytes become text, which the string overload normalizes again
// without change.
void AppDelegate::sendTockenTread(const Bytes& token) {
    if (token.empty()) return;
    sendTockenTread(std::optional<std::string>(tokenText(token)));
}

// The text is stored before the request starts, so the next comparison sees it even if the upload
// fails. The client is created on the first send and reused. The push-at-set-times flag goes in a
// single-element parameter array.
void AppDelegate::sendTockenTread(const std::optional<std::string>& token) {
    if (!token || token->empty()) return;
    std::string text = tokenText(*token);
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(text), "deviceToken");
    defaults->synchronize();
    if (!pushRequestData_) {
        pushRequestData_ = RequestData::clientFor(weakSelf<AppDelegate>());
    }
    Value parameters = addDeviceTokenParameters(text, defaults->boolForKey("kPushTimeState"));
    pushRequestData_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kPushService, "addDeviceToken",
                                         Value::array({parameters}), "1");
}

void AppDelegate::application_didReceiveRemoteNotification(const std::shared_ptr<UIApplication>& application,
                                                           const Value&) {
    NSLog("Recevice RemoteNotification");
    application->setApplicationIconBadgeNumber(0);
    application->cancelAllLocalNotifications();
}

// The JJApi library sees the URL first, together with the share hub. Only when it declines is the
// hub's xingheweibo client asked, and the result is false when the hub has none.
bool AppDelegate::handOffURL(const std::shared_ptr<NSURL>& nsurl, const std::optional<std::string>& sourceApplication) {
    auto hub = CommenShare::shareController();
    if (JJApi::handleOpenURL(nsurl, hub, sourceApplication)) return true;
    auto xinghe = hub->xingheweibo();
    return xinghe ? xinghe->handleOpenURL(nsurl, sourceApplication) : false;
}

std::optional<bool> AppDelegate::application_handleOpenURL(const std::shared_ptr<UIApplication>&,
                                                          const std::shared_ptr<NSURL>& url) {
    return handOffURL(url, std::nullopt);
}

std::optional<bool> AppDelegate::application_openURL(const std::shared_ptr<UIApplication>&,
                                                    const std::shared_ptr<NSURL>& url,
                                                    const std::optional<std::string>& sourceApplication, const Value&) {
    return handOffURL(url, sourceApplication);
}

// Success only logs: the reply must be a dictionary holding "result" with "error" missing or null.
// Any other reply is ignored.
void AppDelegate::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    const Value* error = reply.isDictionary() ? reply.asDictionary()->get("error") : nullptr;
    bool hasResult = reply.isDictionary() && reply.asDictionary()->contains("result");
    if (hasResult && (!error || error->isNull())) NSLog("send tocken success !");
}

// A failed upload leaves the stored token, which goes out again at the next launch or termination.
void AppDelegate::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {}

// ------------------------------------------------------------------ location

void AppDelegate::postLocationFailure() {
    // Failure carries only code "0", with no city or area keys.
    NSNotificationCenter::defaultCenter().postNotificationName(kLocationSuccess, nullptr,
                                                               Value::dictionary({{"code", Value("0")}}));
}

// The manager is created once with best accuracy and reused. Each call restarts updates, and the
// first update callback stops them, so one pass produces one geocode request.
void AppDelegate::startLocation() {
    if (!CLLocationManager::locationServicesEnabled()) {
        // No position will come: the strip falls back to Shanghai.
        postLocationFailure();
        return;
    }
    if (!locManager_) {
        locManager_ = std::make_shared<CLLocationManager>();
        locManager_->init();
        locManager_->setDelegate(weakSelf<AppDelegate>());
        locManager_->setDesiredAccuracy(kCLLocationAccuracyBest);
    }
    locManager_->startUpdatingLocation();
}

// The older callback hands on the new coordinate (zero for a missing location) and stops updates
// after the first fix.
bool AppDelegate::locationManager_didUpdateToLocation_fromLocation(const std::shared_ptr<CLLocationManager>& manager,
                                                                   const std::shared_ptr<CLLocation>& newLocation,
                                                                   const std::shared_ptr<CLLocation>&) {
    NSLog("-------------6.0--------------");
    CLLocationCoordinate2D c = newLocation ? newLocation->coordinate() : CLLocationCoordinate2D{};
    requestLocationFromeGoogleMapbyLatitude(c.latitude, c.longitude);
    manager->stopUpdatingLocation();
    return true;
}

bool AppDelegate::locationManager_didUpdateLocations(const std::shared_ptr<CLLocationManager>& manager,
                                                     const std::vector<std::shared_ptr<CLLocation>>& locations) {
    NSLog("++++++++++++6.0++++++++++++");
    // The last element is the newest fix. An empty list or null element yields the zero
    // coordinate, which the request method does not read anyway.
    CLLocationCoordinate2D c = locations.empty() || !locations.back() ? CLLocationCoordinate2D{} : locations.back()->coordinate();
    requestLocationFromeGoogleMapbyLatitude(c.latitude, c.longitude);
    manager->stopUpdatingLocation();
    return true;
}

void AppDelegate::locationManager_didFailWithError(const std::shared_ptr<CLLocationManager>&,
                                                   const std::shared_ptr<NSError>& error) {
    // Only a denied authorization posts failure. Other errors post nothing and leave updates
    // running, so a later fix can still arrive.
    if (error && error->code() == kCLErrorDenied) postLocationFailure();
}

// Reads the manager's last location rather than the arguments, and returns silently without one.
// %g keeps six significant digits: 31.230416 becomes "31.2304" and 121.473701 becomes "121.474".
// Those texts go both into "LocationKey" and into the geocode query.
void AppDelegate::requestLocationFromeGoogleMapbyLatitude(double, double) {
    auto location = locManager_ ? locManager_->location() : nullptr;
    if (!location) return;
    std::string latitude = stringWithFormat("%g", location->coordinate().latitude);
    std::string longitude = stringWithFormat("%g", location->coordinate().longitude);
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value::dictionary({{"currentLatitude", Value(latitude)}, {"", Value(longitude)}}), "LocationKey");
    defaults->synchronize();

    std::string url = PortalHosts::host("geocode") + "/maps/api/geocode/xml?latlng=" + latitude + "," + longitude +
                      "&language=zh-CN&sensor=true";
    // Cancels the previous geocode request, so only the newest one keeps this delegate.
    if (geocodeRequest_) geocodeRequest_->clearDelegatesAndCancel();
    geocodeRequest_ = HXHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    if (!geocodeRequest_) {
        postLocationFailure();
        return;
    }
    geocodeRequest_->setTimeOutSeconds(30);
    geocodeRequest_->setDelegate(std::weak_ptr<HXHTTPRequestDelegate>(weakSelf<AppDelegate>()));
    geocodeRequest_->setResponseEncoding(NSUTF8StringEncoding);
    geocodeRequest_->startAsynchronous();
}

namespace {
// The text of the first child of `node`; nullopt when there is none.
std::optional<std::string> firstChildText(const std::shared_ptr<DXXMLNode>& node) {
    auto first = node ? node->childAtIndex(0) : nullptr;
    return first ? first->stringValue() : std::nullopt;
}
}  // namespace

// Clears the pointer only for the current request, then parses whatever reply arrived. A missing
// body or XML that fails to parse leaves no results and ends in the failure notification.
void AppDelegate::requestFinished(const std::shared_ptr<HXHTTPRequest>& request) {
    if (request == geocodeRequest_) geocodeRequest_.reset();
    // The reply's bytes are parsed as they came: the document's own declaration names their
    // encoding, whatever the reply's headers say.
    auto document = std::make_shared<DXXMLDocument>();
    auto data = request->responseData();
    std::optional<DXXMLNodes> results;
    if (data && document->initWithData(*data, 0)) {
        if (auto root = document->rootElement()) results = root->children();
    }
    // The first result's address components, from the most specific; the city stands two
    // before "中国" and the area three before.
    std::optional<std::string> city, area;
    bool found = false;
    // The root needs more than three children, and its second child is read as the first result.
    // Its components are scanned for one whose first child's text is "中国". With that component at
    // index 4, the city comes from index 2 and the area from index 1. An index below 3, or no
    // match, counts as not found.
    if (results && results->size() > 3) {
        auto components = (*results)[1]->children().value_or(DXXMLNodes{});
        std::size_t k = 0;
        while (k < components.size() && firstChildText(components[k]) != std::optional<std::string>("中国")) ++k;
        if (k >= 3) {
            found = true;
            city = firstChildText(components[k - 2]);
            area = firstChildText(components[k - 3]);
        }
    }
    if (!found) {
        NSLog("没有城市信息");
        postLocationFailure();
        return;
    }

    // The not-in-Shanghai alert shows at most once per delegate lifetime, also when the city text
    // is missing. Storing and posting still follow.
    if ((!city || city->find("上海") == std::string::npos) && !onceLocation_) {
        onceLocation_ = true;
        MyMethod::showAlertViewWithTitle("定位", "对不起，您不在上海，无法定位到当前上海区县", {});
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    // A missing value removes its key, so no city or area from an earlier pass survives.
    if (city) defaults->setObject(Value(*city), "CurrentLocationCity");
    else defaults->removeObjectForKey("CurrentLocationCity");
    if (area) defaults->setObject(Value(*area), "CurrentLocationArea");
    else defaults->removeObjectForKey("CurrentLocationArea");
    defaults->synchronize();
    // The dictionary ends at the first missing value.
    ValueDictionary info{{"code", Value("1")}};
    if (city) {
        info.set("CurrentLocationCity", Value(*city));
        if (area) info.set("CurrentLocationArea", Value(*area));
    }
    NSNotificationCenter::defaultCenter().postNotificationName(kLocationSuccess, nullptr, Value(std::move(info)));

    // The located Shanghai district joins the chosen ones.
    ValueArray chosen = defaults->arrayForKey("LYSelectedDistrict").value_or(ValueArray{});
    auto storedCity = defaults->stringForKey("CurrentLocationCity");
    if (storedCity && storedCity->find("上海") == std::string::npos) return;
    if (auto number = districtNumberInArea(defaults->stringForKey("CurrentLocationArea").value_or(""))) {
        bool present = false;
        for (const Value& v : chosen) present = present || (v.isNumber() && v.intValue() == *number);
        if (!present) chosen.push_back(Value(*number));
    }
    defaults->setObject(Value(std::move(chosen)), "LYSelectedDistrict");
    defaults->synchronize();
}

void AppDelegate::requestFailed(const std::shared_ptr<HXHTTPRequest>& request) {
    // Same outcome as an unusable reply: the pointer is cleared only for the current request, and
    // code "0" is posted either way.
    if (request == geocodeRequest_) geocodeRequest_.reset();
    postLocationFailure();
}

bool AppDelegate::isLogin() { return NSUserDefaults::standardUserDefaults()->boolForKey("kLoginSuccess"); }
