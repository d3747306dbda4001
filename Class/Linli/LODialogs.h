#pragma once
// The client's web pages shown inside the application: a floating dialog with curved corners
// over the current screen, and a full-screen panel with a bar that slides in. Both add their
// view straight to the key window and own themselves from `show` to the end of `close`.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Class/Linli/LOError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWebView.h"

// Operate types of the dialogs' callbacks.
enum LODialogOperateType { LODialogOperateSuccess = 0, LODialogOperateError = 1, LODialogOperateCancel = 2 };

class LODialogDelegate {
public:
    virtual ~LODialogDelegate() = default;
    virtual void authDialog_withOperateType(const std::shared_ptr<UIViewController>&, int) {}
    virtual void widgetDialog_withOperateType(const std::shared_ptr<UIViewController>&, int) {}
};

// The floating dialog.
class LOBaseDialogViewController : public UIViewController {
public:
    void initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) override;
    void loadView() override;
    virtual void show();
    virtual void close();
    void cancel() { close(); }
    bool isClosed() const { return closed_; }
    virtual void updateSubviewOrientation() {}
    void sizeToFitOrientation(bool transform);
    CGAffineTransform transformForOrientation() const;
    CGRect fitOrientationFrame() const;
    void viewAnimationShow();
    void viewAnimationHide();
    bool shouldRotateToOrientation(UIInterfaceOrientation orientation) const;
    void deviceOrientationDidChange(const NSNotification&);
    void keyboardWillShow(const NSNotification&) { showingKeyboard_ = true; }
    void keyboardWillHide(const NSNotification&) { showingKeyboard_ = false; }
    void addObservers();
    void removeObservers();
    void removeSuperviewFrowWindow();
    static bool IsDeviceIPad();
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    std::shared_ptr<UIView> backgroundView;
    std::shared_ptr<UIButton> cancelButton;
    int orientation() const { return orientation_; }
    // Called when the dialog closes without having told its delegate anything (its close button).
    std::function<void()> onCloseWithoutOutcome;
    virtual bool outcomeReported() const { return false; }

protected:
    bool showingKeyboard_ = false;
    int orientation_ = 0;
    bool closed_ = false;
};

// The full-screen panel with a 44-point bar.
class LOBaseNavigationViewController : public UIViewController {
public:
    void init() override;
    void loadView() override;
    virtual void show();
    virtual void close();
    bool isClosed() const { return closed_; }
    // Brings the other panel in with a flip and hands over to it.
    void change(const std::shared_ptr<LOBaseNavigationViewController>& other);
    virtual void selfChangeOption(const std::shared_ptr<LOBaseNavigationViewController>&) {}
    virtual void otherChangeOption(const std::shared_ptr<LOBaseNavigationViewController>&) {}
    CGAffineTransform transformForOrientation() const;
    CGRect calcFrameBefore() const;
    CGRect calcFrameAfter() const;
    void viewAnimationShow();
    void viewAnimationHide();
    void deviceOrientationDidChange(const NSNotification&);
    void addObservers();
    void removeObservers();
    void removeSuperviewFrowWindow();
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    std::shared_ptr<UINavigationBar> navigationBar;
    std::shared_ptr<UIViewController> lastViewController;

protected:
    // The area below the bar.
    CGRect contentFrame() const;
    int orientation_ = 0;
    bool closed_ = false;
};

// What the two web variants share: the page, its parameters and the reading of its navigations.
// Adds a web view filling `frame` (delegate `delegate`) and a large spinner at its centre to `parent`.
void addWebViewWithSpinner(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<UIWebViewDelegate>& delegate,
                           std::shared_ptr<UIWebView>& webView, std::shared_ptr<UIActivityIndicatorView>& spinner);

class LOWebPage {
public:
    virtual ~LOWebPage() = default;
    std::shared_ptr<UIWebView> webView;
    std::string serverURL;
    ValueDictionary params;
    std::shared_ptr<LOResponse> response;
    std::weak_ptr<LODialogDelegate> delegate;
    std::shared_ptr<UIActivityIndicatorView> indicatorView;
    bool reported() const { return reported_; }
    // The authorization page ("/oauth/authorize" of the graph host), else a widget dialog.
    bool isAuthDialog() const;

protected:
    void buildWebView(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<UIWebViewDelegate>& self);
    void loadPage();
    bool shouldStartLoad(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type);
    void didFinishLoad();
    void didFailLoad(const std::shared_ptr<NSError>& error);
    void dialogDidSucceed(const std::string& url, const ValueDictionary& params);
    void dialogDidCancel();
    void report(int type);
    virtual std::shared_ptr<UIViewController> controller() = 0;
    virtual void closePage() = 0;
    virtual bool pageClosed() const = 0;
    // The floating dialog opens every clicked link in the browser; the panel keeps its own pages.
    virtual bool opensLinkInBrowser(const std::string& url) const = 0;
    virtual void afterLoad() {}
    bool reported_ = false;
};

class LOWebDialogViewController : public LOBaseDialogViewController, public LOWebPage, public UIWebViewDelegate {
public:
    void initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) override;
    void show() override;
    void updateSubviewOrientation() override;
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& r,
                                            UIWebViewNavigationType t) override { return shouldStartLoad(r, t); }
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override { didFinishLoad(); }
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>& e) override { didFailLoad(e); }

protected:
    std::shared_ptr<UIViewController> controller() override { return self<UIViewController>(); }
    void closePage() override { close(); }
    bool pageClosed() const override { return closed_; }
    bool opensLinkInBrowser(const std::string&) const override { return true; }
    void afterLoad() override { updateSubviewOrientation(); }
    bool outcomeReported() const override { return reported_; }
};

class LOWebNavigationViewController : public LOBaseNavigationViewController, public LOWebPage, public UIWebViewDelegate {
public:
    void init() override;
    void show() override;
    void selfChangeOption(const std::shared_ptr<LOBaseNavigationViewController>& other) override;
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& r,
                                            UIWebViewNavigationType t) override { return shouldStartLoad(r, t); }
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override { didFinishLoad(); }
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>& e) override { didFailLoad(e); }

protected:
    std::shared_ptr<UIViewController> controller() override { return self<UIViewController>(); }
    void closePage() override { close(); }
    bool pageClosed() const override { return closed_; }
    bool opensLinkInBrowser(const std::string& url) const override { return url.rfind(serverURL, 0) != 0; }
};

// Screens and panels that own themselves while shown are kept here, as the application keeps
// its windows, from `show` until they are gone from the window.
void LOKeepOpen(const std::shared_ptr<NSObject>& screen);
void LOLetGo(const NSObject* screen);

// The window the Linli screens and dialogs are shown in: the key window, else the first one.
std::shared_ptr<UIWindow> LOShowingWindow();
// The application frame (the screen less the status bar) in that window's coordinates, where
// the dialogs are placed; in the screen's coordinates when there is no window yet.
CGRect LOApplicationFrameInWindow();
// The status bar's orientation as its number (1 and 2 upright, 3 and 4 on the side).
int LOStatusBarOrientation();
inline bool LOIsLandscape(int orientation) { return orientation == 3 || orientation == 4; }

// The query of an address's fragment, or of its query when it has no fragment.
ValueDictionary LOParamsOfURL(const std::shared_ptr<NSURL>& url);
// Whether an address is the page `page` (same scheme, host, port and path).
bool LOIsPage(const std::shared_ptr<NSURL>& url, const std::string& page);
// Opens an address in the system browser.
void LOOpenInBrowser(const std::shared_ptr<NSURL>& url);
