#pragma once
// The application object, its delegate, the screen and the device.
//
// Platform facts (screen size, system version, multitasking, push token or failure, the
// installed applications that answer URL schemes) are settings that tests and scripts change.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIKitDefines.h"
#include "platform/uikit/UIView.h"

class UIApplication;

// Every operation is optional; a default means "the delegate does not answer".
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const Value& /*options*/) { return true; }
    virtual void applicationDidFinishLaunching(const std::shared_ptr<UIApplication>&) {}
    virtual void applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) {}
    virtual void applicationWillResignActive(const std::shared_ptr<UIApplication>&) {}
    virtual void applicationDidEnterBackground(const std::shared_ptr<UIApplication>&) {}
    virtual void applicationWillEnterForeground(const std::shared_ptr<UIApplication>&) {}
    virtual void applicationWillTerminate(const std::shared_ptr<UIApplication>&) {}
    virtual void applicationDidReceiveMemoryWarning(const std::shared_ptr<UIApplication>&) {}
    // URL hand-off: the four-argument form is preferred when the delegate answers it.
    virtual std::optional<bool> application_handleOpenURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& /*url*/) { return std::nullopt; }
    virtual std::optional<bool> application_openURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& /*url*/,
                                                    const std::optional<std::string>& /*sourceApplication*/,
                                                    const Value& /*annotation*/) { return std::nullopt; }
    virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(const std::shared_ptr<UIApplication>&, const Bytes& /*token*/) {}
    virtual void application_didFailToRegisterForRemoteNotificationsWithError(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSError>&) {}
    virtual void application_didReceiveRemoteNotification(const std::shared_ptr<UIApplication>&, const Value& /*userInfo*/) {}
    virtual std::optional<unsigned> application_supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIApplication>&, const std::shared_ptr<UIWindow>&) { return std::nullopt; }
};

enum UIApplicationState { UIApplicationStateActive = 0, UIApplicationStateInactive = 1, UIApplicationStateBackground = 2 };
enum UIRemoteNotificationType : unsigned {
    UIRemoteNotificationTypeNone = 0, UIRemoteNotificationTypeBadge = 1, UIRemoteNotificationTypeSound = 2,
    UIRemoteNotificationTypeAlert = 4,
};
using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// The life-cycle events a test or script can send.
enum class UIApplicationEvent {
    DidBecomeActive, WillResignActive, DidEnterBackground, WillEnterForeground, WillTerminate, MemoryWarning,
};
// "becomeActive", "resignActive", "enterBackground", "enterForeground", "terminate", "memoryWarning".
std::optional<UIApplicationEvent> UIApplicationEventFromName(const std::string& name);

// One URL the application opened (canOpenURL/openURL), as recorded.
struct UIOpenedURL {
    std::string url;
    std::string target;   // the registered application's name, "browser", or "" when nothing opened it
};

class UIApplication : public UIResponder {
public:
    static std::shared_ptr<UIApplication> sharedApplication();
    // Tests: drop the shared application, its delegate, windows, alerts and every setting.
    static void resetForTesting();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    UIApplicationState applicationState() const { return state_; }

    // --- launching and life cycle
    // Makes the delegate (by class name, from the class registry, or the given object), sends
    // finished launching with the options, then becomes active.
    bool launchWithDelegate(std::shared_ptr<UIApplicationDelegate> delegate, const Value& launchOptions = Value());
    bool launchWithDelegateClassName(const std::string& className, const Value& launchOptions = Value());
    // Delivers one life-cycle event to the delegate and as the platform's notification.
    void sendLifecycleEvent(UIApplicationEvent e);

    // --- URLs
    bool canOpenURL(const std::shared_ptr<NSURL>& url) const;
    bool openURL(const std::shared_ptr<NSURL>& url);
    const std::vector<UIOpenedURL>& openedURLs() const { return openedURLs_; }
    // Registry of schemes answered by other applications (scheme -> application name).
    static void registerURLScheme(const std::string& scheme, const std::string& applicationName);
    // A scheme answered by a peer application in this process (a stand-in for another
    // application): opening it answers YES, sends resign-active and enter-background, and hands
    // the URL to the handler on the next turn of the main run loop.
    static void registerURLScheme(const std::string& scheme, const std::string& bundleId,
                                  std::function<void(const std::shared_ptr<NSURL>&)> handler);
    static void unregisterURLScheme(const std::string& scheme);
    // A peer's answer: enter-foreground, the URL from the peer's bundle id, become-active.
    bool returnFromPeer(const std::shared_ptr<NSURL>& url, const std::string& bundleId);
    // Whether the system browser opens http/https URLs (a setting, on by default).
    static void setBrowserAvailable(bool available);
    // An incoming URL from another application: handed to the delegate's open-URL operations.
    bool deliverOpenURL(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& sourceApplication,
                        const Value& annotation = Value());
    void deliverRemoteNotification(const Value& userInfo);

    // --- badge, notifications, push
    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }
    void cancelAllLocalNotifications() { ++cancelledLocalNotifications_; }
    int cancelAllLocalNotificationsCount() const { return cancelledLocalNotifications_; }
    // Answered on the next turn of the main run loop with the token or the failure set below.
    void registerForRemoteNotificationTypes(unsigned types);
    unsigned enabledRemoteNotificationTypes() const { return remoteTypes_; }
    int remoteRegistrationCount() const { return remoteRegistrations_; }
    static void setRemoteNotificationDeviceToken(Bytes token);           // success
    static void setRemoteNotificationError(std::shared_ptr<NSError> error);  // failure

    // --- status bar and indicators
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle s) { statusBarStyle_ = s; }
    void setStatusBarStyle(UIStatusBarStyle s, bool /*animated*/) { statusBarStyle_ = s; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
    void setStatusBarHidden(bool h, UIStatusBarAnimation) { statusBarHidden_ = h; }
    void setStatusBarHidden(bool h, bool /*animated*/) { statusBarHidden_ = h; }
    UIInterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(UIInterfaceOrientation o);
    void setStatusBarOrientation(UIInterfaceOrientation o, bool /*animated*/) { setStatusBarOrientation(o); }
    CGRect statusBarFrame() const;
    double statusBarOrientationAnimationDuration() const { return 0.3; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

    // --- background tasks
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier id);
    double backgroundTimeRemaining() const { return 600; }
    size_t activeBackgroundTasks() const { return backgroundTasks_.size(); }
    void expireBackgroundTasks();   // tests: run every expiration handler

    // --- events
    void sendAction(std::function<void()> fn) { if (fn) fn(); }
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // internal
    void setKeyWindowInternal(const std::shared_ptr<UIWindow>& w) { keyWindow_ = w; }

private:
    std::shared_ptr<UIApplicationDelegate> delegate_;
    std::weak_ptr<UIWindow> keyWindow_;
    UIApplicationState state_ = UIApplicationStateInactive;
    std::vector<UIOpenedURL> openedURLs_;
    long badge_ = 0;
    int cancelledLocalNotifications_ = 0;
    unsigned remoteTypes_ = 0;
    int remoteRegistrations_ = 0;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
    bool statusBarHidden_ = false, networkActivity_ = false, idleTimerDisabled_ = false;
    UIInterfaceOrientation statusBarOrientation_ = UIInterfaceOrientationPortrait;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
    int ignoring_ = 0;
};

// The process entry's application loop: makes the delegate of the named class, launches, then
// runs the main run loop. When a main hook is installed (the harness's script runner), the hook
// runs instead of the endless loop and its result is returned after termination. A main bundle
// without Info values stops it at once with a message and 1.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName);
void UIApplicationSetMainHook(std::function<int()> hook);

// ---------------------------------------------------------------------------------------------

class UIScreen : public NSObject {
public:
    static std::shared_ptr<UIScreen> mainScreen();
    CGRect bounds() const;               // (0, 0, 320, 480) or (0, 0, 320, 568)
    CGRect applicationFrame() const;     // bounds less the 20-point status bar when it shows
    CGFloat scale() const { return 2; }
    // The bounds in pixels (bounds × scale): the largest box a picture is shown in full screen.
    CGSize pixelSize() const;
    // Setting: the screen's height in points (480 or 568); the width stays 320.
    static void setMainScreenHeight(CGFloat height);
};

class UIDevice : public NSObject {
public:
    static std::shared_ptr<UIDevice> currentDevice();
    std::string systemVersion() const;   // a setting, "7.0" by default
    std::string systemName() const { return "iPhone OS"; }
    std::string model() const { return "iPhone"; }
    std::string localizedModel() const { return "iPhone"; }
    std::string name() const;            // a setting
    UIUserInterfaceIdiom userInterfaceIdiom() const;   // a setting, the phone by default
    bool isMultitaskingSupported() const;
    UIDeviceOrientation orientation() const;
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const;
    bool isBatteryMonitoringEnabled() const { return false; }

    // Settings.
    static void setSystemVersion(const std::string& v);
    static void setMultitaskingSupported(bool s);
    static void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom);
    static void setDeviceName(const std::string& n);
    // Turns the device: the interface follows when the screens allow it
    // (UIViewController::attemptRotationToDeviceOrientation), then
    // UIDeviceOrientationDidChangeNotification is posted while notifications are on.
    static void setOrientation(UIDeviceOrientation o);
};

// The system version read as a floating-point number, as screens compare it ("7.0" -> 7.0).
double UISystemVersionNumber();
