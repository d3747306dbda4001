/*
 * Implements the web login panel. initWithAuthParams builds a web view, a close button and a
 * spinner; show loads the authorize page built from the API host and the given parameters, sizes
 * the panel to the screen and orientation, and pops it up inside a full-window background view.
 * Each navigation is checked for the redirect address: a redirect carrying an error, or a code
 * with the matching state, hides the panel and tells the delegate, and no redirect is loaded.
 * Observers added in show are removed by hide, which detaches the views on a later run-loop turn.
 * initWithAuthParams must precede show, and both need the panel owned by a shared_ptr for self().
 */
#include "Class/Share/XingheWeiboAuthorizeView.h"

#include <algorithm>
#include <cmath>

#include "Class/Share/XingheWeibo.h"
#include "Class/Share/XingheWeiboRequest.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

// The window the panel shows in: the key window, or the first window when there is none.
std::shared_ptr<UIWindow> showingWindow() {
    auto app = UIApplication::sharedApplication();
    if (auto window = app->keyWindow()) return window;
    // With neither a key window nor any window the result is null, and showWebView then shows
    // nothing.
    return app->windows().empty() ? nullptr : app->windows().front();
}

}  // namespace

void XingheWeiboAuthorizeView::initWithAuthParams(const ValueDictionary& params,
                                                  std::weak_ptr<XingheWeiboAuthorizeViewDelegate> delegate) {
    // The 320 by 480 frame is only a starting size; show replaces it through sizeToFitOrientation.
    initWithFrame(CGRectMake(0, 0, 320, 480));
    setBackgroundColor(UIColor::clearColor());
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The rounded fill and border come from drawRect over the clear background.
    setNeedsDisplay();

    webView_ = std::make_shared<UIWebView>();
    webView_->initWithFrame(bounds());
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // As the web view's delegate, the panel sees every navigation in
    // webView_shouldStartLoadWithRequest.
    webView_->setDelegate(self());
    addSubview(webView_);

    closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    closeButton_->setImage(UIImage::imageNamed("XingheWeibo.bundle/images/close.png"), UIControlStateNormal);
    closeButton_->setTitleColor(UIColor::colorWithRed(167 / 255.0, 184 / 255.0, 216 / 255.0, 1), UIControlStateNormal);
    closeButton_->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
    closeButton_->setFont(UIFont::boldSystemFontOfSize(12));
    closeButton_->setShowsTouchWhenHighlighted(true);
    closeButton_->setAccessibilityLabel(std::string("关闭"));
    closeButton_->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleBottomMargin);
    // A tap calls cancel, which hides the panel and reports a cancel.
    closeButton_->addTarget(self(), &XingheWeiboAuthorizeView::cancel, UIControlEventTouchUpInside);
    addSubview(closeButton_);

    indicatorView_ = std::make_shared<UIActivityIndicatorView>();
    indicatorView_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    indicatorView_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    addSubview(indicatorView_);

    modalBackgroundView_ = std::make_shared<UIView>();
    // Starts with an empty frame; showWebView gives it the window's bounds.
    modalBackgroundView_->initWithFrame(CGRectZero);

    authParams_ = params;
    // The redirect check compares navigation URLs against this; without redirect_uri it stays
    // empty and no navigation counts as a redirect.
    if (const Value* r = params.get("redirect_uri")) appRedirectURI_ = r->stringValue();
    delegate_ = std::move(delegate);
}

void XingheWeiboAuthorizeView::load() {
    std::string address = XingheWeiboRequest::serializeURL(XingheWeibo::apiHost() + "/2/oauth2/authorize", authParams_, "GET");
    webView_->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(address)));
}

void XingheWeiboAuthorizeView::show() {
    load();
    // Sizing comes before the web view is framed, so its inset is taken from the final bounds; the
    // spinner is centred only after both.
    sizeToFitOrientation(false);
    closeButton_->setFrame(CGRectMake(2, 2, 29, 29));
    CGRect b = bounds();
    // For bounds 320 by 460 the web view sits at 11,11 with size 298 by 439, inside the border
    // drawRect strokes.
    webView_->setFrame(CGRectMake(11, 11, b.size.width - 22, b.size.height - 21));
    showWebView();
    indicatorView_->sizeToFit();
    indicatorView_->startAnimating();
    indicatorView_->setCenter(webView_->center());
    addObservers();
}

void XingheWeiboAuthorizeView::sizeToFitOrientation(bool transform) {
    // Clearing the transform first lets setFrame work on an unrotated view; the rotation is
    // applied again at the end.
    if (transform) setTransform(CGAffineTransformIdentity);
    // The application frame where the panel lies: the modal background covers the window from
    // its own origin, so screen coordinates are taken into the window's.
    CGRect frame = UIScreen::mainScreen()->applicationFrame();
    if (auto window = showingWindow()) frame = window->convertRect_fromWindow(frame, nullptr);
    double scale = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? 0.6 : 1.0;
    // On iPad the panel takes 60 percent of each side: a 768 by 1004 frame gives 460 by 602, the
    // floors of 460.8 and 602.4; elsewhere it fills the frame.
    double width = std::floor(scale * frame.size.width), height = std::floor(scale * frame.size.height);
    CGPoint center = CGPointMake(frame.origin.x + std::ceil(frame.size.width / 2), frame.origin.y + std::ceil(frame.size.height / 2));
    // Recorded so shouldRotateToOrientation skips a change to the orientation already laid out.
    previousOrientation_ = UIApplication::sharedApplication()->statusBarOrientation();
    // In landscape the sides are swapped, so after the quarter-turn transform the panel lies along
    // the turned screen.
    if (UIInterfaceOrientationIsLandscape(previousOrientation_)) {
        setFrame(CGRectMake(0, 0, height, width));
    } else {
        setFrame(CGRectMake(0, 0, width, height));
    }
    setCenter(center);
    if (transform) setTransform(transformForOrientation());
}

CGAffineTransform XingheWeiboAuthorizeView::transformForOrientation() const {
    // A quarter turn for landscape right, three quarters for landscape left, a half turn upside
    // down; portrait and any other value give no rotation.
    switch (UIApplication::sharedApplication()->statusBarOrientation()) {
    case UIInterfaceOrientationLandscapeRight: return CGAffineTransformMakeRotation(M_PI / 2);
    case UIInterfaceOrientationLandscapeLeft: return CGAffineTransformMakeRotation(M_PI * 1.5);
    case UIInterfaceOrientationPortraitUpsideDown: return CGAffineTransformMakeRotation(-M_PI);
    default: return CGAffineTransformIdentity;
    }
}

bool XingheWeiboAuthorizeView::shouldRotateToOrientation(UIInterfaceOrientation orientation) const {
    // Relayout happens only for a change to one of the four interface orientations.
    if (orientation == previousOrientation_) return false;
    return orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown ||
           orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
}

void XingheWeiboAuthorizeView::deviceOrientationDidChange() {
    if (!shouldRotateToOrientation(UIApplication::sharedApplication()->statusBarOrientation())) return;
    std::weak_ptr<XingheWeiboAuthorizeView> weak = self();
    // The relayout is animated over the status bar's own rotation time.
    UIView::animateWithDuration(UIApplication::sharedApplication()->statusBarOrientationAnimationDuration(), [weak] {
        if (auto me = weak.lock()) me->sizeToFitOrientation(true);
    });
}

void XingheWeiboAuthorizeView::updateWebOrientation() {
    // Sets the page body's orientation attribute to 90 in landscape and removes it otherwise.
    if (UIInterfaceOrientationIsLandscape(UIApplication::sharedApplication()->statusBarOrientation()))
        webView_->stringByEvaluatingJavaScriptFromString("document.body.setAttribute('orientation', 90);");
    else
        webView_->stringByEvaluatingJavaScriptFromString("document.body.removeAttribute('orientation');");
}

void XingheWeiboAuthorizeView::showWebView() {
    auto window = showingWindow();
    if (!window) return;
    modalBackgroundView_->setFrame(window->bounds());   // the window's frame, in its own coordinates
    // The panel goes inside the background view, which goes into the window, so hide must remove
    // both.
    modalBackgroundView_->addSubview(self());
    window->addSubview(modalBackgroundView_);
    // grows from nothing to a little over its size, back to a little under, then settles
    CGAffineTransform base = transformForOrientation();
    // Scaling the orientation transform keeps the panel rotated correctly through the whole pop;
    // the steps last 0.2, 0.15 and 0.15 seconds and end exactly at base.
    setTransform(CGAffineTransformScale(base, 0.001, 0.001));
    std::weak_ptr<XingheWeiboAuthorizeView> weak = self();
    // Each step starts from the previous step's completion; the weak captures let a released panel
    // end the chain.
    UIView::animateWithDuration(0.2, [weak, base] { if (auto me = weak.lock()) me->setTransform(CGAffineTransformScale(base, 1.1, 1.1)); },
        [weak, base](bool) {
            UIView::animateWithDuration(0.15, [weak, base] { if (auto me = weak.lock()) me->setTransform(CGAffineTransformScale(base, 0.9, 0.9)); },
                [weak, base](bool) {
                    UIView::animateWithDuration(0.15, [weak, base] { if (auto me = weak.lock()) me->setTransform(base); });
                });
        });
}

void XingheWeiboAuthorizeView::addObservers() {
    std::weak_ptr<XingheWeiboAuthorizeView> weak = self();
    // Registered under this pointer, which removeObservers uses to take it off again.
    NSNotificationCenter::defaultCenter().addObserver(this, UIDeviceOrientationDidChangeNotification,
                                                      [weak](const NSNotification&) {
                                                          if (auto me = weak.lock()) me->deviceOrientationDidChange();
                                                      });
}

void XingheWeiboAuthorizeView::removeObservers() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void XingheWeiboAuthorizeView::hide() {
    // Observers go first so no rotation relayout runs during dismissal; stopping the load halts
    // further navigations.
    removeObservers();
    webView_->stopLoading();
    std::weak_ptr<XingheWeiboAuthorizeView> weak = self();
    auto keep = self();
    // hide is called from inside webView_shouldStartLoadWithRequest, so removal waits until a
    // later run-loop turn; keep holds the panel alive until then.
    RunLoop::main().perform([keep] {
        keep->removeFromSuperview();
        keep->modalBackgroundView_->removeFromSuperview();
    });
}

void XingheWeiboAuthorizeView::cancel() {
    // keep holds the panel while it is hidden, so the delegate receives a live pointer.
    auto keep = self();
    hide();
    if (auto d = delegate_.lock()) d->authorizeViewDidCancel(keep);
}

bool XingheWeiboAuthorizeView::webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&,
                                                                 const std::shared_ptr<NSURLRequest>& request,
                                                                 UIWebViewNavigationType) {
    // A request without a URL loads normally.
    if (!request || !request->URL()) return true;
    std::string url = request->URL()->absoluteString();
    // With redirect R, both a URL starting with R and one starting with the API host's /2/oauth2/
    // path followed by R count as the redirect.
    bool redirect = !appRedirectURI_.empty() &&
                    (hasPrefix(url, appRedirectURI_) || hasPrefix(url, XingheWeibo::apiHost() + "/2/oauth2/" + appRedirectURI_));
    if (!redirect) return true;
    auto keep = self();
    // An error_code in the redirect takes precedence over a code in the same URL.
    if (XingheWeiboRequest::getParamValueFromUrl(url, "error_code")) {
        ValueDictionary info;
        for (const char* key : {"error", "error_uri", "error_code", "error_description"})
            if (auto v = XingheWeiboRequest::getParamValueFromUrl(url, key)) info.set(key, *v);
        hide();
        if (auto d = delegate_.lock()) d->authorizeView_didFailWithErrorInfo(keep, info);
    } else if (auto code = XingheWeiboRequest::getParamValueFromUrl(url, "code")) {
        // the code counts only when it comes back with the "state" this login sent
        const Value* sent = authParams_.get("state");
        auto state = XingheWeiboRequest::getParamValueFromUrl(url, "state");
        // A missing or different state leaves the panel open and reports nothing; if the sent
        // parameters held no state, any code is accepted.
        if (sent && (!state || *state != sent->stringValue())) return false;
        hide();
        if (auto d = delegate_.lock()) d->authorizeView_didRecieveAuthorizationCode(keep, *code);
    }
    // Every redirect is kept from loading; one with neither error_code nor code is only blocked,
    // and the panel stays.
    return false;
}

// Stopping the spinner on either outcome; after a failed load the close button is the way out.
void XingheWeiboAuthorizeView::webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) { indicatorView_->stopAnimating(); }

void XingheWeiboAuthorizeView::webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>&) {
    indicatorView_->stopAnimating();
}

void XingheWeiboAuthorizeView::drawRect(CGRect) {
    // The fill is 80 percent opaque grey, the border fully opaque grey.
    static constexpr CGFloat kFill[4] = {0.3, 0.3, 0.3, 0.8}, kStroke[4] = {0.3, 0.3, 0.3, 1};
    CGRect b = bounds();
    // Radius 0 makes addRoundedRectToPath add a plain rectangle.
    drawRect(b, kFill, 0);
    // For bounds 320 by 460 the border spans 300 by 439 from 10,11: one point wider than the web
    // view on each side, at the same top and height.
    strokeLines(CGRectMake(std::ceil(b.origin.x + 10), std::ceil(b.origin.y + 10) + 1, b.size.width - 20, b.size.height - 21), kStroke);
}

void XingheWeiboAuthorizeView::drawRect(CGRect rect, const CGFloat fill[4], CGFloat radius) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->beginPath();
    ctx->setRGBFillColor(fill[0], fill[1], fill[2], fill[3]);
    addRoundedRectToPath(ctx, rect, radius);
    ctx->fillPath();
}

void XingheWeiboAuthorizeView::strokeLines(CGRect rect, const CGFloat stroke[4]) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->setRGBStrokeColor(stroke[0], stroke[1], stroke[2], stroke[3]);
    ctx->setLineWidth(1);
    // Insetting by half the one-point line width keeps the whole stroke inside the given rect.
    ctx->strokeRect(CGRectInset(rect, 0.5, 0.5));
}

void XingheWeiboAuthorizeView::addRoundedRectToPath(const std::shared_ptr<CGContext>& context, CGRect rect, CGFloat radius) {
    if (!context) return;
    // The radius is capped at half the shorter side: 30 on a 40 by 100 rect becomes 20.
    radius = std::min(radius, std::min(rect.size.width, rect.size.height) / 2);
    if (radius <= 0) {
        context->addRect(rect);
        return;
    }
    CGFloat minX = CGRectGetMinX(rect), midX = CGRectGetMidX(rect), maxX = CGRectGetMaxX(rect);
    CGFloat minY = CGRectGetMinY(rect), midY = CGRectGetMidY(rect), maxY = CGRectGetMaxY(rect);
    // The path starts at the middle of the left edge, and each arc rounds one corner in turn:
    // top-left, top-right, bottom-right, bottom-left.
    context->moveToPoint(minX, midY);
    context->addArcToPoint(minX, minY, midX, minY, radius);
    context->addArcToPoint(maxX, minY, maxX, midY, radius);
    context->addArcToPoint(maxX, maxY, midX, maxY, radius);
    context->addArcToPoint(minX, maxY, minX, midY, radius);
    context->closePath();
}
