#pragma once
// The application delegate: start-up, the life-cycle events, termination and the URL hand-off.
#include <memory>
#include <optional>
#include <string>

#include "Class/Main/MyNavigationViewController.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

class RequestData;

class AppDelegate : public UIResponder,
                    public UIApplicationDelegate,
                    public RequestDelegates,
                    public UIAlertViewDelegate {
public:
    ~AppDelegate() override;
    // Makes the class known by name to the application loop ("AppDelegate"), with the screen
    // classes found by name and the archived record classes.
    static void registerClass();

    bool application_didFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                   const Value& options) override;
    void applicationWillResignActive(const std::shared_ptr<UIApplication>&) override {}
    void applicationDidEnterBackground(const std::shared_ptr<UIApplication>& application) override;
    void applicationWillEnterForeground(const std::shared_ptr<UIApplication>& application) override;
    void applicationDidBecomeActive(const std::shared_ptr<UIApplication>& application) override;
    void applicationWillTerminate(const std::shared_ptr<UIApplication>& application) override;
    void application_didRegisterForRemoteNotificationsWithDeviceToken(const std::shared_ptr<UIApplication>& application,
                                                                      const Bytes& token) override;
    void application_didFailToRegisterForRemoteNotificationsWithError(const std::shared_ptr<UIApplication>&,
                                                                      const std::shared_ptr<NSError>&) override {}
    void application_didReceiveRemoteNotification(const std::shared_ptr<UIApplication>& application,
                                                  const Value& userInfo) override;
    std::optional<bool> application_handleOpenURL(const std::shared_ptr<UIApplication>& application,
                                                  const std::shared_ptr<NSURL>& url) override;
    std::optional<bool> application_openURL(const std::shared_ptr<UIApplication>& application,
                                            const std::shared_ptr<NSURL>& url,
                                            const std::optional<std::string>& sourceApplication,
                                            const Value& annotation) override;
    std::optional<unsigned> application_supportedInterfaceOrientationsForWindow(
        const std::shared_ptr<UIApplication>&, const std::shared_ptr<UIWindow>&) override {
        return UIInterfaceOrientationMaskAll;
    }

    // Every orientation (mask 30) for the delegate's own rotation questions; the platform asks
    // only the window question above, and each screen restricts itself.
    unsigned supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAll; }
    unsigned preferredInterfaceOrientationForPresentation() const { return UIInterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) const { return true; }   // 30: YES

    // The URL hand-off: the Chirp client first, then the share hub's Xinghe Weibo client.
    bool handOffURL(const std::shared_ptr<NSURL>& url);

    // Observer of the analytics client's online configuration; nothing to do.
    void onlineConfigCallBack(const NSNotification&) {}

    // The replies of the token upload, which nothing sends: both do nothing.
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long) override {}

    // The preference "kLoginSuccess".
    static bool isLogin();
    // Scheduled 0.3 s after every activation; does nothing.
    virtual void startLocation() {}
    // Scheduled at start-up (with the stored token) and at termination; does nothing.
    virtual void sendTockenTread(const std::optional<std::string>& token) { (void)token; }

    std::shared_ptr<UIWindow> window() const { return window_; }
    void setWindow(std::shared_ptr<UIWindow> w) { window_ = std::move(w); }
    std::shared_ptr<MyNavigationViewController> navi() const { return navi_; }
    void setNavi(std::shared_ptr<MyNavigationViewController> n) { navi_ = std::move(n); }
    bool onceLocation() const { return onceLocation_; }

protected:
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<MyNavigationViewController> navi_;
    std::shared_ptr<RequestData> pushRequestData_;
    bool onceLocation_ = false;
};
