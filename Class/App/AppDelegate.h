#pragma once
// The application delegate: start-up, the life-cycle events, termination and the URL hand-off.
#include <memory>
#include <optional>
#include <string>

#include "Class/Main/MyNavigationViewController.h"
#include "Class/Request/RequestDelegates.h"
#include "HXHTTPRequest/HXHTTPRequestDelegate.h"
#include "platform/device/CLLocation.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

class RequestData;
class HXHTTPRequest;

// The notification that the reader's position has been resolved (or could not be): user info
// {"code": "1", "CurrentLocationCity": city, "CurrentLocationArea": area} or {"code": "0"}.
inline const std::string kLocationSuccess = "LocationSuccess";

class AppDelegate : public UIResponder,
                    public UIApplicationDelegate,
                    public RequestDelegates,
                    public UIAlertViewDelegate,
                    public CLLocationManagerDelegate,
                    public HXHTTPRequestDelegate {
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
    bool handOffURL(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& sourceApplication);

    // Observer of the analytics client's online configuration; nothing to do.
    void onlineConfigCallBack(const NSNotification&) {}

    // The replies of the token upload: success is a reply with "result" and no error; a
    // failure is dropped (the next start sends the stored token again).
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long) override {}

    // The preference "kLoginSuccess".
    static bool isLogin();
    // Scheduled 0.3 s after every activation: starts one location pass. With location services
    // off it posts "LocationSuccess" with code "0" at once.
    virtual void startLocation();
    // Reports the token (its text, or the platform's token bytes) to the portal's push service
    // and stores its text under "deviceToken"; nothing for no or an empty token.
    virtual void sendTockenTread(const std::optional<std::string>& token);
    void sendTockenTread(const Bytes& token);
    // The token text: lower-case hexadecimal digits without separators. Bytes are written as
    // their description text ("<5a1e007c 3b91d248 ...>") without the brackets and the spaces; a
    // text is taken as it is.
    static std::string tokenText(const Bytes& token);
    static std::string tokenText(const std::string& token);

    // Location (main run loop).
    std::shared_ptr<CLLocationManager> locManager() const { return locManager_; }
    bool locationManager_didUpdateToLocation_fromLocation(const std::shared_ptr<CLLocationManager>& manager,
                                                          const std::shared_ptr<CLLocation>& newLocation,
                                                          const std::shared_ptr<CLLocation>& oldLocation) override;
    bool locationManager_didUpdateLocations(const std::shared_ptr<CLLocationManager>& manager,
                                            const std::vector<std::shared_ptr<CLLocation>>& locations) override;
    void locationManager_didFailWithError(const std::shared_ptr<CLLocationManager>& manager,
                                          const std::shared_ptr<NSError>& error) override;
    // Asks the geocoding service for the manager's current position (the arguments are not used).
    void requestLocationFromeGoogleMapbyLatitude(double latitude, double longitude);
    // The geocoding reply and its failure.
    void requestFinished(const std::shared_ptr<HXHTTPRequest>& request) override;
    void requestFailed(const std::shared_ptr<HXHTTPRequest>& request) override;
    using RequestDelegates::requestFailed;

    std::shared_ptr<UIWindow> window() const { return window_; }
    void setWindow(std::shared_ptr<UIWindow> w) { window_ = std::move(w); }
    std::shared_ptr<MyNavigationViewController> navi() const { return navi_; }
    void setNavi(std::shared_ptr<MyNavigationViewController> n) { navi_ = std::move(n); }
    bool onceLocation() const { return onceLocation_; }

protected:
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<MyNavigationViewController> navi_;
    // Posts "LocationSuccess" with code "0".
    static void postLocationFailure();

    std::shared_ptr<RequestData> pushRequestData_;
    std::shared_ptr<CLLocationManager> locManager_;
    std::shared_ptr<HXHTTPRequest> geocodeRequest_;
    bool onceLocation_ = false;
};
