/*
 * Holds the shared helpers and the behaviour of the floating dialog, the sliding panel and their
 * web-page mix-in. show puts a controller's view on the showing window, registers the controller
 * in a process-wide list that keeps it alive, starts its observers and animates it in. close runs
 * once per controller: it drops the observers and animates out, and only the end of that animation
 * takes the view off the window and lets the list's hold go. The web variants load their page
 * after show and screen every navigation in shouldStartLoad, which turns an error parameter or the
 * callback page into a report to the delegate and a close.
 */
#include "Class/Linli/LODialogs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Maps a status-bar orientation number to a rotation: 2 turns by π, 3 by a quarter turn and 4 by
// three quarters, so the two side orientations are half a turn apart. 1, 0 and any other value get
// no rotation.
CGAffineTransform rotationFor(int o) {
    switch (o) {
        case 2: return CGAffineTransformMakeRotation(-M_PI);
        case 3: return CGAffineTransformMakeRotation(M_PI / 2);
        case 4: return CGAffineTransformMakeRotation(3 * M_PI / 2);
        default: return CGAffineTransformIdentity;
    }
}

// Allocated on the heap and never freed, so the list stays usable even for calls made while static
// objects are torn down at exit.
std::vector<std::shared_ptr<NSObject>>& openScreens() {
    static auto* screens = new std::vector<std::shared_ptr<NSObject>>();   // never destroyed
    return *screens;
}

}  // namespace

// Returns null only when the application has no windows at all; the show methods then do nothing.
std::shared_ptr<UIWindow> LOShowingWindow() {
    auto app = UIApplication::sharedApplication();
    if (auto w = app->keyWindow()) return w;
    auto windows = app->windows();
    return windows.empty() ? nullptr : windows.front();
}

int LOStatusBarOrientation() { return int(UIApplication::sharedApplication()->statusBarOrientation()); }

CGRect LOApplicationFrameInWindow() {
    CGRect frame = UIScreen::mainScreen()->applicationFrame();
    auto window = LOShowingWindow();
    return window ? window->convertRect_fromWindow(frame, nullptr) : frame;
}

// Null is ignored, and a screen already listed is not added twice, so a second show needs no
// second LOLetGo.
void LOKeepOpen(const std::shared_ptr<NSObject>& screen) {
    auto& all = openScreens();
    if (screen && std::find(all.begin(), all.end(), screen) == all.end()) all.push_back(screen);
}

void LOLetGo(const NSObject* screen) {
    auto& all = openScreens();
    // Matches by address, so a screen can pass its own raw pointer from inside its callbacks. An
    // unknown pointer changes nothing, and since null is never added, null changes nothing either.
    auto it = std::find_if(all.begin(), all.end(), [screen](const auto& s) { return s.get() == screen; });
    if (it == all.end()) return;
    auto last = *it;   // released after it has left the list
    all.erase(it);
}

// A null address gives an empty dictionary. The fragment wins even when a query is present: for
// "?a=1#b=2" only b is read.
ValueDictionary LOParamsOfURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return {};
    auto part = url->fragment() ? url->fragment() : url->query();
    return part ? LOUtility::parseURLParams(*part) : ValueDictionary{};
}

// Scheme and host compare case-insensitively, while port and path compare exactly. Query and
// fragment are ignored, so the callback page still matches with its parameters attached. A missing
// scheme or host counts as empty on both sides, and a page string that does not parse never
// matches.
bool LOIsPage(const std::shared_ptr<NSURL>& url, const std::string& page) {
    auto target = NSURL::URLWithString(page);
    if (!url || !target) return false;
    return lowercaseString(url->scheme().value_or("")) == lowercaseString(target->scheme().value_or("")) &&
           lowercaseString(url->host().value_or("")) == lowercaseString(target->host().value_or("")) &&
           url->port() == target->port() && url->path() == target->path();
}

void LOOpenInBrowser(const std::shared_ptr<NSURL>& url) {
    if (url) UIApplication::sharedApplication()->openURL(url);
}

// ---------------------------------------------------------------------------------------------
// The floating dialog

void LOBaseDialogViewController::initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) {
    UIViewController::initWithNibName(std::move(nibName), std::move(bundle));
    showingKeyboard_ = false;
    orientation_ = 0;
    // Covers the whole application frame, stays clear, and is slipped beneath the dialog view by
    // show.
    backgroundView = std::make_shared<UIView>();
    backgroundView->initWithFrame(LOApplicationFrameInWindow());
    backgroundView->setBackgroundColor(UIColor::clearColor());
    auto v = view();
    v->setBackgroundColor(UIColor::clearColor());
    // Clipping makes the 10-point corner radius cut the subviews as well as the view's own
    // background.
    v->layer()->setCornerRadius(10);
    v->setClipsToBounds(true);
    // A 40% black layer over the clear view gives the dialog its tinted body. The autoresizing
    // mask keeps it filling the view whenever sizeToFitOrientation changes the frame.
    auto shade = std::make_shared<UIView>();
    shade->initWithFrame(v->bounds());
    shade->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    shade->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->addSubview(shade);
    cancelButton = UIButton::buttonWithType(UIButtonTypeCustom);
    cancelButton->setImage(UIImage::imageNamed("close.png"), UIControlStateNormal);
    cancelButton->setImage(UIImage::imageNamed("close_selected.png"), UIControlStateHighlighted);
    cancelButton->setAccessibilityLabel(std::string("关闭"));
    // Touch-up calls cancel, which is close.
    cancelButton->addTarget(self<LOBaseDialogViewController>(), &LOBaseDialogViewController::cancel, UIControlEventTouchUpInside);
    v->addSubview(cancelButton);
    // Sized once here so that subclasses building subviews right after this get real bounds; show
    // sizes it again once the view is in a window.
    sizeToFitOrientation(true);
}

// Starts with a zero frame; sizeToFitOrientation gives it its real size.
void LOBaseDialogViewController::loadView() {
    auto v = std::make_shared<UIView>();
    v->initWithFrame(CGRectZero);
    setView(v);
}

bool LOBaseDialogViewController::IsDeviceIPad() {
    return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
}

// The transform is reset first because UIKit's frame is only meaningful under the identity
// transform; the rotation is applied again at the end. orientation_ records the orientation the
// dialog was last fitted to.
void LOBaseDialogViewController::sizeToFitOrientation(bool transform) {
    auto v = view();
    if (transform) v->setTransform(CGAffineTransformIdentity);
    CGRect frame = LOApplicationFrameInWindow();
    // Centre of the application frame, rounded up. Example: a 320×460 frame at (0,20) gives
    // (160,250).
    CGPoint center = CGPointMake(frame.origin.x + std::ceil(frame.size.width / 2), frame.origin.y + std::ceil(frame.size.height / 2));
    CGFloat scale = IsDeviceIPad() ? 0.6 : 1.0;
    // A pad uses 60% of the frame and a phone all of it, less a 20-point margin. Example: 320×460
    // gives 300×440; 768×1004 on a pad gives 460−20 = 440 by 602−20 = 582. In landscape, width and
    // height are swapped because the quarter-turn rotation applied afterwards turns the view; the
    // 10,10 origin only lasts until setCenter.
    CGFloat width = std::floor(frame.size.width * scale) - 20, height = std::floor(frame.size.height * scale) - 20;
    orientation_ = LOStatusBarOrientation();
    if (LOIsLandscape(orientation_)) {
        v->setFrame(CGRectMake(10, 10, height, width));
        if (cancelButton) cancelButton->setFrame(CGRectMake(height - 35, 0, 35, 35));
    } else {
        v->setFrame(CGRectMake(10, 10, width, height));
        if (cancelButton) cancelButton->setFrame(CGRectMake(width - 35, 0, 35, 35));
    }
    v->setCenter(center);
    if (transform) v->setTransform(transformForOrientation());
}

CGAffineTransform LOBaseDialogViewController::transformForOrientation() const { return rotationFor(LOStatusBarOrientation()); }

// The content area inside the dialog: 10 points in from each side, 30 from the top and 10 from the
// bottom. Example: 300×440 upright bounds give (10,30,280,400). In landscape the bounds' width and
// height are swapped.
CGRect LOBaseDialogViewController::fitOrientationFrame() const {
    CGSize size = const_cast<LOBaseDialogViewController*>(this)->view()->bounds().size;
    if (LOIsLandscape(LOStatusBarOrientation())) return CGRectMake(10, 30, size.height - 20, size.width - 40);
    return CGRectMake(10, 30, size.width - 20, size.height - 40);
}

// Does nothing without a window. The controller is registered so that it outlives every caller's
// reference until the hide animation ends.
void LOBaseDialogViewController::show() {
    auto window = LOShowingWindow();
    if (!window) return;
    LOKeepOpen(self<LOBaseDialogViewController>());
    auto v = view();
    window->addSubview(v);
    sizeToFitOrientation(true);
    // Needs the dialog view already in the window, so that the background can go directly beneath
    // it.
    window->insertSubview_belowSubview(backgroundView, v);
    viewAnimationShow();
    addObservers();
}

// Pop-in over 0.6 s. The view grows from nearly nothing and transparent to 110%, shrinks to 90%,
// then settles at the rotation alone, 0.2 s per step. Each step scales the orientation's rotation
// base, so the dialog stays turned while it bounces.
void LOBaseDialogViewController::viewAnimationShow() {
    auto v = view();
    CGAffineTransform base = transformForOrientation();
    v->setAlpha(0);
    v->setTransform(CGAffineTransformScale(base, 0.001, 0.001));
    std::weak_ptr<UIView> weak = v;
    // Weak pointers let a view that is released mid-animation simply be skipped.
    UIView::animateWithDuration(0.2, [weak, base] {
        if (auto w = weak.lock()) { w->setAlpha(1); w->setTransform(CGAffineTransformScale(base, 1.1, 1.1)); }
    }, [weak, base](bool) {
        UIView::animateWithDuration(0.2, [weak, base] {
            if (auto w = weak.lock()) w->setTransform(CGAffineTransformScale(base, 0.9, 0.9));
        }, [weak, base](bool) {
            UIView::animateWithDuration(0.2, [weak, base] { if (auto w = weak.lock()) w->setTransform(base); });
        });
    });
}

// closed_ makes a second call, such as the close button after a page has closed itself, do
// nothing: it neither animates again nor fires the callback twice.
void LOBaseDialogViewController::close() {
    if (closed_) return;
    closed_ = true;
    removeObservers();
    viewAnimationHide();
    // Runs only when no outcome was reported, and is then cleared so that whatever it captured is
    // released.
    if (onCloseWithoutOutcome && !outcomeReported()) onCloseWithoutOutcome();
    onCloseWithoutOutcome = nullptr;
}

// The block's own strong pointer keeps the controller alive through the 0.3 s fade, and until the
// block is released, even after LOLetGo drops the list's hold.
void LOBaseDialogViewController::viewAnimationHide() {
    auto me = self<LOBaseDialogViewController>();
    UIView::animateWithDuration(0.3, 0, UIViewAnimationOptionCurveLinear, [me] { me->view()->setAlpha(0); }, [me](bool) {
        me->removeSuperviewFrowWindow();
        LOLetGo(me.get());
    });
}

void LOBaseDialogViewController::removeSuperviewFrowWindow() {
    view()->removeFromSuperview();
    if (backgroundView) backgroundView->removeFromSuperview();
}

// Accepts only a real orientation from 1 to 4 that differs from the one last fitted, so 0 and
// repeats of the current orientation cause no refit.
bool LOBaseDialogViewController::shouldRotateToOrientation(UIInterfaceOrientation o) const {
    return int(o) != orientation_ && int(o) >= 1 && int(o) <= 4;
}

// Subviews are told first; the frame then animates over the status bar's own rotation duration.
void LOBaseDialogViewController::deviceOrientationDidChange(const NSNotification&) {
    auto o = UIApplication::sharedApplication()->statusBarOrientation();
    // While the keyboard is up, rotations are ignored entirely and orientation_ keeps its old
    // value.
    if (showingKeyboard_ || !shouldRotateToOrientation(o)) return;
    updateSubviewOrientation();
    auto me = self<LOBaseDialogViewController>();
    UIView::animateWithDuration(UIApplication::sharedApplication()->statusBarOrientationAnimationDuration(),
                                [me] { me->sizeToFitOrientation(true); });
}

// Called only from show; removeObservers drops every registration of this object at once.
void LOBaseDialogViewController::addObservers() {
    auto& c = NSNotificationCenter::defaultCenter();
    auto me = self<LOBaseDialogViewController>();
    c.addObserver(me, UIDeviceOrientationDidChangeNotification, &LOBaseDialogViewController::deviceOrientationDidChange);
    c.addObserver(me, UIKeyboardWillShowNotification, &LOBaseDialogViewController::keyboardWillShow);
    c.addObserver(me, UIKeyboardWillHideNotification, &LOBaseDialogViewController::keyboardWillHide);
}

void LOBaseDialogViewController::removeObservers() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// ---------------------------------------------------------------------------------------------
// The navigation panel

void LOBaseNavigationViewController::init() {
    UIViewController::init();
    auto v = view();
    // orientation_ is still 0 here, so calcFrameBefore returns the plain application frame.
    v->setFrame(calcFrameBefore());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    navigationBar = std::make_shared<UINavigationBar>();
    // A 44-point bar across the top. Flexible width and bottom margin keep it pinned to the top at
    // full width.
    navigationBar->initWithFrame(CGRectMake(0, 0, v->bounds().size.width, 44));
    navigationBar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
    auto item = std::make_shared<UINavigationItem>();
    item->setTitle(std::string("邻里网-开放平台"));
    auto back = std::make_shared<UIBarButtonItem>();
    back->initWithTitle(std::string("返回"), UIBarButtonItemStylePlain, self<LOBaseNavigationViewController>(),
                        &LOBaseNavigationViewController::close);
    item->setLeftBarButtonItem(back);
    navigationBar->pushNavigationItem(item, false);
    v->addSubview(navigationBar);
}

void LOBaseNavigationViewController::loadView() {
    auto v = std::make_shared<UIView>();
    v->initWithFrame(CGRectZero);
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v);
}

// Example: 320×460 bounds give (0,44,320,416).
CGRect LOBaseNavigationViewController::contentFrame() const {
    CGSize size = const_cast<LOBaseNavigationViewController*>(this)->view()->bounds().size;
    return CGRectMake(0, 44, size.width, size.height - 44);
}

// Uses the stored orientation_, unlike the dialog, which reads the status bar on every call.
CGAffineTransform LOBaseNavigationViewController::transformForOrientation() const { return rotationFor(orientation_); }

CGRect LOBaseNavigationViewController::calcFrameAfter() const { return LOApplicationFrameInWindow(); }

// The off-screen frame the panel slides in from and back out to. For 1 it sits one height below,
// for 2 one height above, for 3 one width to the left and for 4 one width to the right; any other
// value gives the on-screen frame. Example: a 320×460 frame at (0,20) with orientation 1 gives
// (0,460,320,460), since the frame's origin is not added.
CGRect LOBaseNavigationViewController::calcFrameBefore() const {
    CGRect f = LOApplicationFrameInWindow();
    CGFloat w = f.size.width, h = f.size.height;
    switch (orientation_) {
        case 3: return CGRectMake(-w, 0, w, h);
        case 4: return CGRectMake(w, 0, w, h);
        case 1: return CGRectMake(0, h, w, h);
        case 2: return CGRectMake(0, -h, w, h);
        default: return f;
    }
}

// Does nothing without a window.
void LOBaseNavigationViewController::show() {
    auto window = LOShowingWindow();
    if (!window) return;
    LOKeepOpen(self<LOBaseNavigationViewController>());
    window->addSubview(view());
    // Must be set before viewAnimationShow, which uses it for both the rotation and the start
    // frame.
    orientation_ = LOStatusBarOrientation();
    addObservers();
    viewAnimationShow();
}

// Rotates first and places the panel off screen, then slides it to the full application frame over
// 0.4 s.
void LOBaseNavigationViewController::viewAnimationShow() {
    auto v = view();
    v->setTransform(transformForOrientation());
    v->setFrame(calcFrameBefore());
    auto me = self<LOBaseNavigationViewController>();
    UIView::animateWithDuration(0.4, [me] { me->view()->setFrame(me->calcFrameAfter()); });
}

// closed_ keeps a second call from sliding the panel out again.
void LOBaseNavigationViewController::close() {
    if (closed_) return;
    closed_ = true;
    // Re-read so that the slide out leaves toward the side that matches the current rotation.
    orientation_ = LOStatusBarOrientation();
    removeObservers();
    viewAnimationHide();
}

void LOBaseNavigationViewController::viewAnimationHide() {
    auto me = self<LOBaseNavigationViewController>();
    UIView::animateWithDuration(0.4, 0, UIViewAnimationOptionCurveLinear, [me] { me->view()->setFrame(me->calcFrameBefore()); },
                                [me](bool) {
                                    me->removeSuperviewFrowWindow();
                                    LOLetGo(me.get());
                                });
}

void LOBaseNavigationViewController::removeSuperviewFrowWindow() { view()->removeFromSuperview(); }

// There is no 1–4 range check and no keyboard check here. Any change in the status bar number
// re-rotates and refits the panel over 0.4 s.
void LOBaseNavigationViewController::deviceOrientationDidChange(const NSNotification&) {
    int o = LOStatusBarOrientation();
    if (o == orientation_) return;
    orientation_ = o;
    auto me = self<LOBaseNavigationViewController>();
    UIView::animateWithDuration(0.4, 0, UIViewAnimationOptionCurveLinear, [me] {
        me->view()->setTransform(me->transformForOrientation());
        me->view()->setFrame(me->calcFrameAfter());
    }, nullptr);
}

void LOBaseNavigationViewController::addObservers() {
    NSNotificationCenter::defaultCenter().addObserver(self<LOBaseNavigationViewController>(), UIDeviceOrientationDidChangeNotification,
                                                      &LOBaseNavigationViewController::deviceOrientationDidChange);
}

void LOBaseNavigationViewController::removeObservers() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// Does nothing without the other panel or a window. This panel is neither closed nor taken off the
// window here.
void LOBaseNavigationViewController::change(const std::shared_ptr<LOBaseNavigationViewController>& other) {
    auto window = LOShowingWindow();
    if (!other || !window) return;
    // Both panels take the current orientation, so the incoming one is rotated and framed to
    // match.
    orientation_ = other->orientation_ = LOStatusBarOrientation();
    LOKeepOpen(other);
    other->view()->setTransform(other->transformForOrientation());
    other->view()->setFrame(other->calcFrameAfter());
    other->addObservers();
    // The other panel is already registered, on-screen framed and observing; adding its view
    // inside this 1-second flip-from-left on the window is what animates it in.
    UIView::beginAnimations("flip");
    UIView::setAnimationDuration(1.0);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationTransition(UIViewAnimationTransitionFlipFromLeft, window, true);
    window->addSubview(other->view());
    UIView::commitAnimations();
    selfChangeOption(other);
}

// ---------------------------------------------------------------------------------------------
// The web pages

bool LOWebPage::isAuthDialog() const { return serverURL == LinliHosts::authorizeURL(); }

// The spinner is added after the web view, so it draws on top. It is centred once at the web
// view's centre and not moved later. hidesWhenStopped keeps it visible only between startAnimating
// and stopAnimating.
void addWebViewWithSpinner(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<UIWebViewDelegate>& delegate,
                           std::shared_ptr<UIWebView>& webView, std::shared_ptr<UIActivityIndicatorView>& spinner) {
    webView = std::make_shared<UIWebView>();
    webView->initWithFrame(frame);
    webView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webView->setDelegate(delegate);
    parent->addSubview(webView);
    spinner = std::make_shared<UIActivityIndicatorView>();
    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
    spinner->setHidesWhenStopped(true);
    spinner->setCenter(webView->center());
    parent->addSubview(spinner);
}

// Fills this page's own webView and indicatorView.
void LOWebPage::buildWebView(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<UIWebViewDelegate>& self) {
    addWebViewWithSpinner(parent, frame, self, webView, indicatorView);
}

// Requires buildWebView to have run, since webView and indicatorView are used without a check. The
// dialog key goes into params as "ua" before the address is built from serverURL and params, and
// the log shows it with secrets masked.
void LOWebPage::loadPage() {
    params.set("ua", LinliHosts::dialogKey());
    std::string url = LOUtility::generateURL(serverURL, &params);
    NSLog("start load URL: %@", LOUtility::maskSecrets(url));
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    request->setHTTPMethod("POST");
    webView->loadRequest(request);
    indicatorView->startAnimating();
}

// Order matters here. A closed page refuses everything. An error parameter cancels before the
// callback check, so an error sent to the callback page reports cancel, not success. The callback
// page itself is never loaded. Other navigations load.
bool LOWebPage::shouldStartLoad(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type) {
    if (pageClosed()) return false;
    auto url = request->URL();
    ValueDictionary found = LOParamsOfURL(url);
    // found is empty for a null address, so such a request falls through to the later checks.
    if (found.contains("error")) {
        dialogDidCancel();
        return false;
    }
    // The outcome is read only from the registered callback page, however the page got there.
    if (LOIsPage(url, LinliHosts::callbackURL())) {
        dialogDidSucceed(url ? url->absoluteString() : std::string(), found);
        return false;
    }
    // A clicked link never loads in the web view; it goes to the browser only when
    // opensLinkInBrowser agrees, and otherwise the click does nothing.
    if (type == UIWebViewNavigationTypeLinkClicked) {
        if (opensLinkInBrowser(url ? url->absoluteString() : std::string())) LOOpenInBrowser(url);
        return false;
    }
    return true;
}

// Then runs the subclass hook; the floating dialog uses it to mark the new page's orientation.
void LOWebPage::didFinishLoad() {
    if (indicatorView) indicatorView->stopAnimating();
    afterLoad();
}

// Failures after close are ignored, as are cancelled loads and the policy-change interruption
// WebKit reports when shouldStartLoad refuses a navigation. Any other failure becomes an error
// response, an error report and a close.
void LOWebPage::didFailLoad(const std::shared_ptr<NSError>& error) {
    if (pageClosed() || !error) return;
    if (error->domain() == WebKitErrorDomain && error->code() == WebKitErrorFrameLoadInterruptedByPolicyChange) return;
    if (error->domain() == NSURLErrorDomain && error->code() == NSURLErrorCancelled) return;
    if (indicatorView) indicatorView->stopAnimating();
    response = LOResponse::responseWithError(LOError::errorWithNSError(error));
    report(LODialogOperateError);
    closePage();
}

// The URL argument is unused; only the parsed parameters decide the outcome.
void LOWebPage::dialogDidSucceed(const std::string& url, const ValueDictionary& found) {
    (void)url;
    if (isAuthDialog()) {
        const Value* token = found.get("access_token");
        const Value* expires = found.get("expires_in");
        // A missing or empty token counts as a cancel. A token without an expiry is an error;
        // otherwise the response holds the token and the expiry date parsed by LOUtility.
        if (!token || token->stringValue().empty()) return dialogDidCancel();
        if (!expires || expires->stringValue().empty()) {
            response = LOResponse::responseWithError(LOError::errorWithCode(0, std::string("The sign-in answer has no expiry")));
            report(LODialogOperateError);
            return closePage();
        }
        auto date = LOUtility::getDateFromString(*expires);
        response = LOResponse::responseWithRootObject(
            Value::dictionary({{"token", token->stringValue()}, {"expirationDate", Value::date(*date)}}));
        report(LODialogOperateSuccess);
        return closePage();
    }
    // Widget pages report success, with every parameter as the response, only for flag=success.
    // Anything else closes without a report, so the floating dialog's onCloseWithoutOutcome then
    // fires.
    const Value* flag = found.get("flag");
    if (!flag || flag->stringValue() != "success") return closePage();
    response = LOResponse::responseWithRootObject(Value(found));
    report(LODialogOperateSuccess);
    closePage();
}

void LOWebPage::dialogDidCancel() {
    report(LODialogOperateCancel);
    closePage();
}

// The sign-in page reports through authDialog_withOperateType, every other page through
// widgetDialog_withOperateType.
void LOWebPage::report(int type) {
    // Set before the delegate is looked up, so an outcome counts as reported even when the
    // delegate is gone.
    reported_ = true;
    auto d = delegate.lock();
    if (!d) return;
    if (isAuthDialog()) d->authDialog_withOperateType(controller(), type);
    else d->widgetDialog_withOperateType(controller(), type);
}

// The web view is built after the base, so fitOrientationFrame already sees the sized bounds.
void LOWebDialogViewController::initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) {
    LOBaseDialogViewController::initWithNibName(std::move(nibName), std::move(bundle));
    buildWebView(view(), fitOrientationFrame(), self<LOWebDialogViewController>());
    // The web view and spinner were added after the button, so the button is raised back above
    // them.
    view()->bringSubviewToFront(cancelButton);
}

void LOWebDialogViewController::show() {
    LOBaseDialogViewController::show();
    loadPage();
}

// Marks the page through an "orientation" attribute on its body: 90 in landscape, removed
// otherwise, for the page's scripts or styles to read. It runs after each load as well as on
// rotation, since a new document does not carry the attribute.
void LOWebDialogViewController::updateSubviewOrientation() {
    if (!webView) return;
    if (LOIsLandscape(LOStatusBarOrientation())) webView->stringByEvaluatingJavaScriptFromString("document.body.setAttribute('orientation', 90);");
    else webView->stringByEvaluatingJavaScriptFromString("document.body.removeAttribute('orientation');");
}

// The web view fills the area below the bar.
void LOWebNavigationViewController::init() {
    LOBaseNavigationViewController::init();
    buildWebView(view(), contentFrame(), self<LOWebNavigationViewController>());
}

void LOWebNavigationViewController::show() {
    LOBaseNavigationViewController::show();
    loadPage();
}

// Passes itself to the incoming panel's otherChangeOption hook, so that panel can react to being
// brought in by this one.
void LOWebNavigationViewController::selfChangeOption(const std::shared_ptr<LOBaseNavigationViewController>& other) {
    if (other) other->otherChangeOption(self<LOBaseNavigationViewController>());
}
