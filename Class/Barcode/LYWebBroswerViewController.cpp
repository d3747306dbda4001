/*
 * Runs the in-app browser. The nib registered here builds the web view, the tool bar and its three
 * buttons, and wires them to the screen. viewDidLoad loads the scanned address, or the error page,
 * and starts a 5 s timer that hides the bar. The web view's callbacks keep the network indicator
 * and the back and forward buttons in step with each load. isFirstEnter_ decides whether a failed
 * load is replaced by kErrorPage, and scrolls and taps show or hide the bar.
 */
#include "Class/Barcode/LYWebBroswerViewController.h"

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/NSURLConnection.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UINib.h"

// An HTML fragment that showErrorPage loads with no base address.
const std::string LYWebBroswerViewController::kErrorPage =
    "         <body><center><br><br><br><br><br><br><br><br>         <font color=\"#F00\" size=\"40px\">"
    "打开失败,二维码中的网址或无效</font>         </center></body>";

void LYWebBroswerViewController::registerNib() {
    // Registration happens once: later calls return, so the first builder stays in use.
    if (UINib::hasNib("LYWebBroswerViewController")) return;
    // The page below the title bar; the tool bar (back, forward, reload) at the foot, laid out as
    // for systems before 7, where it sits 20 points lower (the screen moves it up on system 7).
    UINib::registerNib("LYWebBroswerViewController", [](const std::shared_ptr<NSObject>& owner) {
        // When the owner is null or of another type, the views are still built and returned but
        // nothing is wired to a screen.
        auto screen = std::dynamic_pointer_cast<LYWebBroswerViewController>(owner);
        CGRect frame = UIScreen::mainScreen()->applicationFrame();
        CGFloat w = frame.size.width, h = frame.size.height;
        auto root = std::make_shared<UIView>();
        root->initWithFrame(CGRectMake(0, 0, w, h));
        root->setBackgroundColor(UIColor::whiteColor());
        auto web = std::make_shared<UIWebView>();
        web->initWithFrame(CGRectMake(0, 44, w, h - 44));
        root->addSubview(web);
        auto tools = std::make_shared<UIView>();
        // The bar starts 20 points above the frame's foot and is 40 high, so half of it lies
        // below. With h = 460 it spans 440 to 480; on system 7 and later viewDidLoad moves it to
        // 420.
        tools->initWithFrame(CGRectMake(0, h - 20, w, 40));
        root->addSubview(tools);
        // Captures tools by reference and adds each 60×32 button to it, 4 points from the bar's
        // top, with a white title that turns grey when disabled.
        auto button = [&](const char* title, CGFloat x) {
            auto b = std::make_shared<UIButton>();
            b->initWithFrame(CGRectMake(x, 4, 60, 32));
            b->setTitle(std::string(title), UIControlStateNormal);
            b->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
            b->setTitleColor(UIColor::colorWithWhite(0.75, 1), UIControlStateDisabled);
            b->titleLabel()->setFont(UIFont::systemFontOfSize(15));
            b->setAccessibilityLabel(title);
            tools->addSubview(b);
            return b;
        };
        // Buttons at x = 20, 130 and 240 are each 60 wide, leaving 50-point gaps.
        auto back = button("后退", 20), forward = button("前进", 130), refresh = button("刷新", 240);
        if (screen) {
            // Only back and forward are kept, because updateBottomToolsView switches their enabled
            // state; refresh is always enabled.
            screen->setWebView(web);
            screen->setViewBottomTools(tools);
            screen->setBtnBack(back);
            screen->setBtnForward(forward);
            back->addTarget(screen, &LYWebBroswerViewController::btnBackClicked, UIControlEventTouchUpInside);
            forward->addTarget(screen, &LYWebBroswerViewController::btnForwardCliecked, UIControlEventTouchUpInside);
            refresh->addTarget(screen, &LYWebBroswerViewController::btnRefreshClicked, UIControlEventTouchUpInside);
            // A tap anywhere on the page toggles the tool bar through gestureTapTrigger.
            auto tap = std::make_shared<UITapGestureRecognizer>();
            tap->initWithTarget(screen, &LYWebBroswerViewController::gestureTapTrigger);
            web->addGestureRecognizer(tap);
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

// The timer is stopped so its block cannot fire later. The indicator is turned off in case a load
// was still running. The web view's delegate is cleared so it no longer calls back into this
// screen.
LYWebBroswerViewController::~LYWebBroswerViewController() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    if (webView_) webView_->setDelegate({});
}

void LYWebBroswerViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("LYWebBroswerViewController"), nullptr);
}

void LYWebBroswerViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    // A shared pointer to this screen is needed both for the two delegates and for the timer's
    // weak capture.
    auto self = this->self<LYWebBroswerViewController>();
    if (viewBottomTools_) viewBottomTools_->setBackgroundColor(UIColor::colorWithWhite(0.5, 0.7));
    // Both buttons stay disabled until the first load's start callback checks the history.
    if (btnBack_) btnBack_->setEnabled(false);
    if (btnForward_) btnForward_->setEnabled(false);
    // This stays true until the first load finishes or fails, or until the error page is shown.
    isFirstEnter_ = true;
    if (webView_) {
        webView_->setDelegate(self);
        webView_->scrollView()->setDelegate(self);
        // Only addresses the system opens itself are loaded (http, https and registered schemes):
        // a scanned file: or other local address shows the error page and reads nothing.
        auto url = NSURL::URLWithString(strBarcodeUrl_.value_or(""));
        if (url && UIApplication::sharedApplication()->canOpenURL(url)) webView_->loadRequest(NSURLRequest::requestWithURL(url));
        else showErrorPage();
    }
    // atof stops at the second dot, so "7.0.4" gives 7.0 and "10.3" gives 10.3.
    if (std::atof(UIDevice::currentDevice()->systemVersion().c_str()) >= 7.0) {
        if (webView_) {
            CGRect f = webView_->frame();
            // The page loses 20 points so that its foot meets the tool bar once the bar has moved
            // up.
            f.size.height -= 20;
            webView_->setFrame(f);
        }
        if (viewBottomTools_) {
            CGRect f = viewBottomTools_->frame();
            f.origin.y -= 20;
            viewBottomTools_->setFrame(f);
        }
    }
    // The timer holds only a weak reference. If the screen is gone after 5 s, the block does
    // nothing.
    std::weak_ptr<LYWebBroswerViewController> weak = self;
    timer_ = Timer::scheduled(5.0, false, [weak](Timer&) {
        if (auto s = weak.lock()) s->hideBottomToolsView();
    });
}

// The outlets are dropped with the unloaded view. Every method checks them for null, so calls made
// before the view reloads do nothing.
void LYWebBroswerViewController::viewDidUnload() {
    NaViewController::viewDidUnload();
    webView_.reset();
    viewBottomTools_.reset();
    btnBack_.reset();
    btnForward_.reset();
}

void LYWebBroswerViewController::btnBackClicked(const std::shared_ptr<UIButton>&) {
    if (webView_) webView_->goBack();
}
void LYWebBroswerViewController::btnForwardCliecked(const std::shared_ptr<UIButton>&) {
    if (webView_) webView_->goForward();
}
void LYWebBroswerViewController::btnRefreshClicked(const std::shared_ptr<UIButton>&) {
    if (webView_) webView_->reload();
}

void LYWebBroswerViewController::gestureTapTrigger() {
    if (!viewBottomTools_) return;
    if (viewBottomTools_->isHidden()) showBottomToolsView();
    else hideBottomToolsView();
}

// With no web view, both buttons are disabled.
void LYWebBroswerViewController::updateBottomToolsView() {
    if (btnBack_) btnBack_->setEnabled(webView_ && webView_->canGoBack());
    if (btnForward_) btnForward_->setEnabled(webView_ && webView_->canGoForward());
}

void LYWebBroswerViewController::showBottomToolsView() {
    if (viewBottomTools_) viewBottomTools_->setHidden(false);
}
void LYWebBroswerViewController::hideBottomToolsView() {
    if (viewBottomTools_) viewBottomTools_->setHidden(true);
}

// A new load can change the history, so the back and forward buttons are checked again.
void LYWebBroswerViewController::webViewDidStartLoad(const std::shared_ptr<UIWebView>&) {
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(true);
    updateBottomToolsView();
}

void LYWebBroswerViewController::webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) {
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    updateBottomToolsView();
    // After the first successful load, later failures leave the current page in place.
    isFirstEnter_ = false;
}

void LYWebBroswerViewController::webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&,
                                                              const std::shared_ptr<NSError>& error) {
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    updateBottomToolsView();
    // A load cancelled by the next one (a reload, a link) is no failure of the address.
    if (error && error->code() == NSURLErrorCancelled) return;
    // Only a failure of the first load swaps in the error page. A failed link later on keeps the
    // page that is showing.
    if (isFirstEnter_) showErrorPage();
    isFirstEnter_ = false;
}

void LYWebBroswerViewController::showErrorPage() {
    if (webView_) webView_->loadHTMLString(kErrorPage, nullptr);
    // Cleared here as well, so that a failure of the error page itself cannot load it again.
    isFirstEnter_ = false;
}

// Runs only when a fling settles, and compares the new offset with the last settled one. For
// example, 0 then 300 means a scroll down, which hides the bar; 300 then 120, or no change, shows
// it.
void LYWebBroswerViewController::scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>& scrollView) {
    if (!scrollView) return;
    double y = scrollView->contentOffset().y;
    if (floatLastContentOffsetY_ < y) hideBottomToolsView();
    else showBottomToolsView();
    floatLastContentOffsetY_ = y;
}
