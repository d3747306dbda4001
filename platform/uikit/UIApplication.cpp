/*
 * Implements the shared application object, its life cycle, URL hand-off, push registration,
 * status bar, background tasks and process entry loop, together with the main screen, the device
 * and autorotation. Platform facts live in one process-wide Settings record reached through
 * settings(); the application, screen and device read and change it, and resetForTesting puts back
 * its defaults. Launching sets the delegate, sends the launch callbacks and notification, delivers
 * any launch URL, and then becomes active. Answers that come later, such as push registration
 * results and peer URL handlers, are queued on the main run loop and run only when it turns.
 * Device orientation changes feed attemptRotationToDeviceOrientation, which asks the topmost
 * presented screen before it rotates the status bar and the views.
 */
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIKitInternal.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/UITextInput.h"
#include "platform/uikit/UIViewController.h"

namespace {
// Default member values are the platform facts a fresh process or resetForTesting starts from;
// tests change them through the static setters.
struct Settings {
    CGFloat screenHeight = 480;
    std::string systemVersion = "7.0";
    std::string deviceName = "iPhone";
    bool multitasking = true;
    UIUserInterfaceIdiom idiom = UIUserInterfaceIdiomPhone;
    UIDeviceOrientation orientation = UIDeviceOrientationPortrait;
    // Counts begin calls not yet matched by end calls; while it is zero the device reports an
    // unknown orientation and posts no change notifications.
    int orientationNotifications = 0;
    // Keys are always lowercased scheme names, because every writer and reader passes them through
    // lowercaseASCII; values are the application names recorded as open targets.
    std::map<std::string, std::string> schemes;
    // Schemes answered by a peer application in this process: its bundle id and its handler.
    std::map<std::string, std::pair<std::string, std::function<void(const std::shared_ptr<NSURL>&)>>> peers;
    // When true, http and https URLs open even without a registered scheme, with "browser" as
    // their target.
    bool browser = true;
    // The device token given to the delegate on registration while pushError is empty.
    Bytes token{0x5a, 0x1e, 0x00, 0x7c, 0x3b, 0x91, 0xd2, 0x48, 0x66, 0x0f, 0xa4, 0x2c, 0x19, 0xe7, 0x83, 0x5d,
                0xb0, 0x34, 0xc8, 0x71, 0x0e, 0x9a, 0x57, 0xf3, 0x26, 0x6b, 0xd9, 0x40, 0x8e, 0x15, 0xac, 0x62};
    // When set, registration reports this error instead of the token; setting a new token clears
    // it.
    std::shared_ptr<NSError> pushError;
};
// Lives for the whole process: other threads (the HTTP library's) read it while exit runs.
Settings& settings() {
    // resetForTesting assigns a fresh Settings into this same object, so references taken earlier
    // stay valid.
    static Settings* s = new Settings;
    return *s;
}
std::shared_ptr<UIApplication>& sharedSlot() {
    // The slot itself is never destroyed; resetForTesting only empties it, and the next
    // sharedApplication call fills it again.
    static std::shared_ptr<UIApplication>& a = *new std::shared_ptr<UIApplication>;
    return a;
}
// Empty unless a harness installs one; UIApplicationMain checks it to choose between the hook and
// the endless run loop.
std::function<int()>& mainHook() {
    static std::function<int()>& h = *new std::function<int()>;
    return h;
}
void post(const std::string& name) {
    // The sender is sharedApplication(), so posting creates an application if the slot is empty.
    NSNotificationCenter::defaultCenter().postNotificationName(name, UIApplication::sharedApplication());
}
}  // namespace

std::optional<UIApplicationEvent> UIApplicationEventFromName(const std::string& name) {
    static const std::map<std::string, UIApplicationEvent>& m = *new std::map<std::string, UIApplicationEvent>{
        {"becomeActive", UIApplicationEvent::DidBecomeActive},   {"resignActive", UIApplicationEvent::WillResignActive},
        {"enterBackground", UIApplicationEvent::DidEnterBackground},
        {"enterForeground", UIApplicationEvent::WillEnterForeground}, {"terminate", UIApplicationEvent::WillTerminate},
        {"memoryWarning", UIApplicationEvent::MemoryWarning}};
    auto it = m.find(name);
    // The match is exact and case-sensitive, so "Terminate" or "" gives nullopt.
    if (it == m.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    auto& a = sharedSlot();
    // Created lazily; after resetForTesting the next call yields a new application with default
    // state, no delegate and no recorded URLs.
    if (!a) a = std::make_shared<UIApplication>();
    return a;
}

void UIApplication::resetForTesting() {
    sharedSlot().reset();
    settings() = Settings();
    mainHook() = nullptr;
    UIAlertView::clearRecordedAlerts();
    UIActionSheet::clearRecordedSheets();
    UIKeyboard::reset();
    uikit_internal::resetState();
    MFMailComposeViewController::setCanSendMail(true);
    MFMailComposeViewController::clearRecorded();
    MPMoviePlayerController::clearRecorded();
    ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatusAuthorized);
    UISavedPhotosAlbumClear();
    UISavedPhotosAlbumSetFailure(nullptr);
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const { return UIWindow::visibleWindows(); }

bool UIApplication::launchWithDelegate(std::shared_ptr<UIApplicationDelegate> delegate, const Value& launchOptions) {
    delegate_ = std::move(delegate);
    // shared_from_this needs the application to be owned by a shared_ptr, as sharedApplication
    // makes it.
    auto me = std::static_pointer_cast<UIApplication>(shared_from_this());
    bool ok = true;
    if (delegate_) {
        // The launch callback's answer becomes the result, but the launch goes on even when it is
        // false.
        ok = delegate_->application_didFinishLaunchingWithOptions(me, launchOptions);
        delegate_->applicationDidFinishLaunching(me);
    }
    post(UIApplicationDidFinishLaunchingNotification);
    // An incoming URL in the options goes to the URL operations as on the platform.
    if (auto url = launchOptions["UIApplicationLaunchOptionsURLKey"].asString()) {
        auto src = launchOptions["UIApplicationLaunchOptionsSourceApplicationKey"].asString();
        deliverOpenURL(NSURL::URLWithString(*url), src ? std::optional<std::string>(*src) : std::nullopt);
    }
    sendLifecycleEvent(UIApplicationEvent::DidBecomeActive);
    return ok;
}

bool UIApplication::launchWithDelegateClassName(const std::string& className, const Value& launchOptions) {
    auto info = ClassRegistry::find(className);
    // An unknown class, a class without a factory, or an object that is not a delegate returns
    // false before anything is launched, leaving the current delegate unchanged.
    if (!info || !info->create) return false;
    auto obj = info->create();
    auto d = std::dynamic_pointer_cast<UIApplicationDelegate>(obj);
    if (!d) return false;
    return launchWithDelegate(d, launchOptions);
}

void UIApplication::sendLifecycleEvent(UIApplicationEvent e) {
    auto me = std::static_pointer_cast<UIApplication>(shared_from_this());
    // The local copy keeps the delegate alive through its own callback, even if that callback
    // replaces the application's delegate.
    auto d = delegate_;
    switch (e) {
    case UIApplicationEvent::DidBecomeActive:
        state_ = UIApplicationStateActive;
        if (d) d->applicationDidBecomeActive(me);
        post(UIApplicationDidBecomeActiveNotification);
        break;
    case UIApplicationEvent::WillResignActive:
        state_ = UIApplicationStateInactive;
        if (d) d->applicationWillResignActive(me);
        post(UIApplicationWillResignActiveNotification);
        break;
    case UIApplicationEvent::DidEnterBackground:
        state_ = UIApplicationStateBackground;
        if (d) d->applicationDidEnterBackground(me);
        post(UIApplicationDidEnterBackgroundNotification);
        break;
    case UIApplicationEvent::WillEnterForeground:
        state_ = UIApplicationStateInactive;
        if (d) d->applicationWillEnterForeground(me);
        post(UIApplicationWillEnterForegroundNotification);
        break;
    // Termination and memory warnings leave state_ as it was.
    case UIApplicationEvent::WillTerminate:
        if (d) d->applicationWillTerminate(me);
        post(UIApplicationWillTerminateNotification);
        break;
    case UIApplicationEvent::MemoryWarning:
        if (d) d->applicationDidReceiveMemoryWarning(me);
        post(UIApplicationDidReceiveMemoryWarningNotification);
        // Screens hear the warning after the delegate and the notification observers.
        UIViewController::sendMemoryWarningToAllScreens();
        break;
    }
}

// --- URLs

bool UIApplication::canOpenURL(const std::shared_ptr<NSURL>& url) const {
    if (!url) return false;
    auto scheme = url->scheme();
    if (!scheme) return false;
    std::string s = lowercaseASCII(*scheme);
    auto& st = settings();
    if (st.schemes.count(s)) return true;
    return st.browser && (s == "http" || s == "https");
}

bool UIApplication::openURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    std::string target;
    if (canOpenURL(url)) {
        // Dereferencing is sound here: canOpenURL returns true only when the URL has a scheme.
        std::string s = lowercaseASCII(*url->scheme());
        auto it = settings().schemes.find(s);
        target = it != settings().schemes.end() ? it->second : "browser";
    }
    // Every attempt is recorded, including refused ones, which get an empty target.
    openedURLs_.push_back({url->absoluteString(), target});
    if (target.empty()) return false;
    // A target is non-empty only when canOpenURL succeeded, so the scheme exists here as well.
    auto peer = settings().peers.find(lowercaseASCII(*url->scheme()));
    if (peer != settings().peers.end()) {
        // the other application comes to the front: this one leaves it, and the peer takes the
        // URL on the next turn of the main run loop
        sendLifecycleEvent(UIApplicationEvent::WillResignActive);
        sendLifecycleEvent(UIApplicationEvent::DidEnterBackground);
        // The handler is copied into the queued block, so it still runs if the scheme is
        // unregistered before the run loop turns.
        auto handler = peer->second.second;
        RunLoop::main().perform([handler, url] { handler(url); });
    }
    return true;
}

void UIApplication::registerURLScheme(const std::string& scheme, const std::string& bundleId,
                                      std::function<void(const std::shared_ptr<NSURL>&)> handler) {
    // Registering under the bundle id makes canOpenURL answer yes and records the bundle id as the
    // target of each open.
    registerURLScheme(scheme, bundleId);
    settings().peers[lowercaseASCII(scheme)] = {bundleId, std::move(handler)};
}

bool UIApplication::returnFromPeer(const std::shared_ptr<NSURL>& url, const std::string& bundleId) {
    sendLifecycleEvent(UIApplicationEvent::WillEnterForeground);
    // The URL arrives between the two events, so the delegate handles it while the application is
    // Inactive.
    bool taken = deliverOpenURL(url, bundleId);
    sendLifecycleEvent(UIApplicationEvent::DidBecomeActive);
    return taken;
}

void UIApplication::registerURLScheme(const std::string& scheme, const std::string& applicationName) {
    settings().schemes[lowercaseASCII(scheme)] = applicationName;
}
void UIApplication::unregisterURLScheme(const std::string& scheme) {
    settings().schemes.erase(lowercaseASCII(scheme));
    // Removes the scheme from both tables, so it stops opening and no longer hands off to a peer.
    settings().peers.erase(lowercaseASCII(scheme));
}
void UIApplication::setBrowserAvailable(bool available) { settings().browser = available; }

bool UIApplication::deliverOpenURL(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& sourceApplication,
                                   const Value& annotation) {
    // Returns false without a delegate or URL. The four-argument operation is asked first;
    // handleOpenURL is asked only when that one returns nullopt, so an explicit false stops there.
    if (!delegate_ || !url) return false;
    auto me = std::static_pointer_cast<UIApplication>(shared_from_this());
    if (auto r = delegate_->application_openURL(me, url, sourceApplication, annotation)) return *r;
    if (auto r = delegate_->application_handleOpenURL(me, url)) return *r;
    return false;
}

void UIApplication::deliverRemoteNotification(const Value& userInfo) {
    if (delegate_) delegate_->application_didReceiveRemoteNotification(std::static_pointer_cast<UIApplication>(shared_from_this()), userInfo);
}

// --- push

void UIApplication::registerForRemoteNotificationTypes(unsigned types) {
    remoteTypes_ = types;
    // Types are overwritten on each call, while the count grows by one per call.
    ++remoteRegistrations_;
    // The weak reference lets resetForTesting drop the application before the loop turns, and the
    // answer is then skipped. Settings are read when the block runs, so a token or error set after
    // registering still decides the answer.
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(shared_from_this());
    RunLoop::main().perform([weak] {
        auto app = weak.lock();
        if (!app || !app->delegate_) return;
        auto& st = settings();
        if (st.pushError) app->delegate_->application_didFailToRegisterForRemoteNotificationsWithError(app, st.pushError);
        else app->delegate_->application_didRegisterForRemoteNotificationsWithDeviceToken(app, st.token);
    });
}
void UIApplication::setRemoteNotificationDeviceToken(Bytes token) {
    settings().token = std::move(token);
    // Clearing the error makes the next registration succeed with this token.
    settings().pushError.reset();
}
void UIApplication::setRemoteNotificationError(std::shared_ptr<NSError> error) { settings().pushError = std::move(error); }

// --- status bar

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation o) {
    // Setting the same orientation posts nothing. Otherwise the will-change notification carries
    // the new orientation and the did-change one the old.
    if (o == statusBarOrientation_) return;
    auto& nc = NSNotificationCenter::defaultCenter();
    auto me = std::static_pointer_cast<UIApplication>(shared_from_this());
    nc.postNotificationName(UIApplicationWillChangeStatusBarOrientationNotification, me,
                            Value::dictionary({{UIApplicationStatusBarOrientationUserInfoKey, Value(int(o))}}));
    auto old = statusBarOrientation_;
    statusBarOrientation_ = o;
    nc.postNotificationName(UIApplicationDidChangeStatusBarOrientationNotification, me,
                            Value::dictionary({{UIApplicationStatusBarOrientationUserInfoKey, Value(int(old))}}));
}

CGRect UIApplication::statusBarFrame() const {
    // A hidden bar has a zero frame; a shown one is 20 points tall and as wide as the screen, 320.
    if (statusBarHidden_) return CGRectZero;
    CGRect b = UIScreen::mainScreen()->bounds();
    return CGRectMake(0, 0, b.size.width, 20);
}

// --- background tasks

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    // Without multitasking nothing is stored and 0 is returned. Ids start at 1, so a real task
    // never collides with the invalid value.
    if (!settings().multitasking) return UIBackgroundTaskInvalid;
    auto id = nextTask_++;
    backgroundTasks_[id] = std::move(handler);
    return id;
}
void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier id) { backgroundTasks_.erase(id); }
void UIApplication::expireBackgroundTasks() {
    // Iterating a copy lets a handler call endBackgroundTask without invalidating the loop. Tasks
    // whose handlers do not end them stay registered.
    auto tasks = backgroundTasks_;
    for (auto& [id, fn] : tasks)
        if (fn) fn();
}

// --- the process entry

void UIApplicationSetMainHook(std::function<int()> hook) { mainHook() = std::move(hook); }

int UIApplicationMain(int, char**, const std::optional<std::string>&, const std::string& delegateClassName) {
    // Without its Info values the application would run on the wrong preferences file and
    // without its artwork: it does not start.
    auto bundle = NSBundle::mainBundle();
    // The check comes before any application exists, so a missing Info dictionary leaves the
    // shared slot empty.
    if (bundle->infoDictionary().empty()) {
        std::fprintf(stderr,
                     "The application bundle %s has no Info values (its Info.plist is missing, empty or unreadable); "
                     "set LANYU_RESOURCES to the application's resources folder\n",
                     bundle->bundlePath().c_str());
        return 1;
    }
    auto app = UIApplication::sharedApplication();
    // A delegate class that cannot be made or is not a delegate ends the process entry with 1.
    if (!app->launchWithDelegateClassName(delegateClassName)) return 1;
    // Drains work queued during launch, such as push answers or peer handlers, before the hook or
    // the endless loop starts.
    RunLoop::main().runUntilIdle();
    if (auto hook = mainHook()) {
        int rc = hook();
        // Termination is sent after the hook returns, and the loop is drained again so that work
        // queued by termination handlers runs before the hook's code is returned.
        app->sendLifecycleEvent(UIApplicationEvent::WillTerminate);
        RunLoop::main().runUntilIdle();
        return rc;
    }
    // 0 is returned only if this loop ever returns.
    RunLoop::main().run();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Screen and device

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    // One screen for the whole process, never destroyed; its size comes from the settings.
    static auto& s = *new std::shared_ptr<UIScreen>(std::make_shared<UIScreen>());
    return s;
}
// The width is always 320 points; only the height is a setting.
CGRect UIScreen::bounds() const { return CGRectMake(0, 0, 320, settings().screenHeight); }
CGSize UIScreen::pixelSize() const {
    CGSize points = bounds().size;
    // With scale 2, a 320 by 568 point screen gives 640 by 1136 pixels.
    return CGSizeMake(points.width * scale(), points.height * scale());
}
CGRect UIScreen::applicationFrame() const {
    CGRect b = bounds();
    // The slot is read directly so that asking for the frame never creates an application; with
    // none, the bar counts as shown. A 480 point screen gives (0, 20, 320, 460).
    if (sharedSlot() && sharedSlot()->isStatusBarHidden()) return b;
    return CGRectMake(0, 20, b.size.width, b.size.height - 20);
}
// Zero or negative heights fall back to 480.
void UIScreen::setMainScreenHeight(CGFloat height) { settings().screenHeight = height > 0 ? height : 480; }

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    // Never destroyed: other threads ask the device while exit runs.
    static auto* d = new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
    return *d;
}
std::string UIDevice::systemVersion() const { return settings().systemVersion; }
std::string UIDevice::name() const { return settings().deviceName; }
bool UIDevice::isMultitaskingSupported() const { return settings().multitasking; }
UIDeviceOrientation UIDevice::orientation() const {
    // A stored orientation is hidden as unknown until notifications are turned on.
    return settings().orientationNotifications > 0 ? settings().orientation : UIDeviceOrientationUnknown;
}
void UIDevice::beginGeneratingDeviceOrientationNotifications() { ++settings().orientationNotifications; }
void UIDevice::endGeneratingDeviceOrientationNotifications() {
    // Extra end calls never push the count below zero.
    if (settings().orientationNotifications > 0) --settings().orientationNotifications;
}
bool UIDevice::isGeneratingDeviceOrientationNotifications() const { return settings().orientationNotifications > 0; }
void UIDevice::setSystemVersion(const std::string& v) { settings().systemVersion = v; }
void UIDevice::setMultitaskingSupported(bool s) { settings().multitasking = s; }
UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const { return settings().idiom; }
void UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { settings().idiom = idiom; }
void UIDevice::setDeviceName(const std::string& n) { settings().deviceName = n; }
void UIDevice::setOrientation(UIDeviceOrientation o) {
    // The orientation is stored before the rotation attempt, which reads it from the settings, and
    // rotation is tried whether or not notifications are on.
    settings().orientation = o;
    UIViewController::attemptRotationToDeviceOrientation();
    if (settings().orientationNotifications > 0)
        NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification, currentDevice());
}

// strtod reads the leading number: "7.0" gives 7.0, "6.1.3" gives 6.1, and a version with no
// leading digits gives 0.
double UISystemVersionNumber() { return std::strtod(settings().systemVersion.c_str(), nullptr); }

// ---------------------------------------------------------------------------------------------
// Autorotation

double UIInterfaceOrientationAngle(UIInterfaceOrientation o) {
    // Radians that turn a full-window view: a half turn for upside down, a quarter turn either way
    // for landscape, and 0 for portrait and any other value.
    switch (o) {
        case UIInterfaceOrientationPortraitUpsideDown: return M_PI;
        case UIInterfaceOrientationLandscapeRight: return M_PI / 2;
        case UIInterfaceOrientationLandscapeLeft: return -M_PI / 2;
        default: return 0;
    }
}

void UIViewController::attemptRotationToDeviceOrientation() {
    UIDeviceOrientation device = settings().orientation;
    // Values outside the range from Portrait to LandscapeRight, such as face up, leave the
    // interface where it is.
    if (device < UIDeviceOrientationPortrait || device > UIDeviceOrientationLandscapeRight) return;
    // Device landscape-left (home button right) is interface landscape-right: the numbers agree.
    auto target = static_cast<UIInterfaceOrientation>(int(device));
    auto app = UIApplication::sharedApplication();
    UIInterfaceOrientation old = app->statusBarOrientation();
    // Turning to the orientation already shown does nothing.
    if (target == old) return;
    auto window = app->keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return;
    // Follows the presented chain from the root; the last, topmost screen decides whether the turn
    // is allowed.
    std::vector<std::shared_ptr<UIViewController>> screens{root};
    while (screens.back()->presentedViewController()) screens.push_back(screens.back()->presentedViewController());
    auto decider = screens.back();
    bool allowed;
    // From version 6, the screen must agree to autorotate and its mask, the application's mask and
    // the target's bit must all overlap; without a delegate answer the application allows all but
    // upside down. Earlier versions ask the single per-orientation question.
    if (UISystemVersionNumber() >= 6) {
        unsigned appMask = UIInterfaceOrientationMaskAllButUpsideDown;
        if (auto d = app->delegate())
            if (auto m = d->application_supportedInterfaceOrientationsForWindow(app, window)) appMask = *m;
        allowed = decider->shouldAutorotate() && (decider->supportedInterfaceOrientations() & appMask & (1u << target));
    } else {
        allowed = decider->shouldAutorotateToInterfaceOrientation(target);
    }
    if (!allowed) return;

    // Containers pass the news to the screen they show.
    std::vector<std::shared_ptr<UIViewController>> told;
    for (auto& s : screens) {
        told.push_back(s);
        // A navigation controller's top screen is told as well as the controller, so the told list
        // can be longer than the screens list.
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(s))
            if (auto top = nav->topViewController()) told.push_back(top);
    }
    double duration = app->statusBarOrientationAnimationDuration();
    // A turn on the same axis, such as portrait to upside down, takes twice the status bar's 0.3
    // seconds, so 0.6.
    if (UIInterfaceOrientationIsPortrait(old) == UIInterfaceOrientationIsPortrait(target)) duration *= 2;
    for (auto& s : told) s->willRotateToInterfaceOrientation(target, duration);
    // The status bar changes, and its notifications post, before the views are animated.
    app->setStatusBarOrientation(target);
    // Width and height swap only when the turn crosses between portrait and landscape.
    bool swap = UIInterfaceOrientationIsPortrait(old) != UIInterfaceOrientationIsPortrait(target);
    UIView::animateWithDuration(duration, [&] {
        for (auto& s : screens) {
            if (!s->isViewLoaded()) continue;
            auto v = s->view();
            // Presented screens whose views sit elsewhere keep their transform and bounds.
            if (v->superview() != window) continue;   // only views that fill the window turn
            CGRect b = v->bounds();
            if (swap) std::swap(b.size.width, b.size.height);
            // The transform is absolute for the target, not added to the view's current rotation.
            v->setTransform(CGAffineTransformMakeRotation(UIInterfaceOrientationAngle(target)));
            v->setBounds(b);
        }
        for (auto& s : told) s->willAnimateRotationToInterfaceOrientation(target, duration);
    }, [told, old](bool) {
        for (auto& s : told) s->didRotateFromInterfaceOrientation(old);
    });
}
