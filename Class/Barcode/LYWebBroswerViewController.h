#pragma once
// The in-app browser (nib "LYWebBroswerViewController"): the scanned address in a web view, with a
// small tool bar of back, forward and reload under the page. The bar hides 5 s after the screen
// loads, hides when the reader scrolls down, comes back when the reader scrolls up, and a tap
// toggles it. When the very first load fails the screen shows its own error page.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWebView.h"

class LYWebBroswerViewController : public NaViewController, public UIWebViewDelegate, public UIScrollViewDelegate {
public:
    static void registerNib();
    ~LYWebBroswerViewController() override;
    void init() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

    void btnBackClicked(const std::shared_ptr<UIButton>& sender);
    void btnForwardCliecked(const std::shared_ptr<UIButton>& sender);
    void btnRefreshClicked(const std::shared_ptr<UIButton>& sender);
    void gestureTapTrigger();
    void updateBottomToolsView();
    void showBottomToolsView();
    void hideBottomToolsView();

    void webViewDidStartLoad(const std::shared_ptr<UIWebView>& webView) override;
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>& webView) override;
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>& webView, const std::shared_ptr<NSError>& error) override;
    void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>& scrollView) override;

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    const std::optional<std::string>& strBarcodeUrl() const { return strBarcodeUrl_; }
    void setStrBarcodeUrl(std::optional<std::string> url) { strBarcodeUrl_ = std::move(url); }
    std::shared_ptr<UIWebView> webView() const { return webView_; }
    void setWebView(std::shared_ptr<UIWebView> v) { webView_ = std::move(v); }
    std::shared_ptr<UIView> viewBottomTools() const { return viewBottomTools_; }
    void setViewBottomTools(std::shared_ptr<UIView> v) { viewBottomTools_ = std::move(v); }
    std::shared_ptr<UIButton> btnBack() const { return btnBack_; }
    void setBtnBack(std::shared_ptr<UIButton> b) { btnBack_ = std::move(b); }
    std::shared_ptr<UIButton> btnForward() const { return btnForward_; }
    void setBtnForward(std::shared_ptr<UIButton> b) { btnForward_ = std::move(b); }
    std::shared_ptr<Timer> timer() const { return timer_; }
    double floatLastContentOffsetY() const { return floatLastContentOffsetY_; }
    bool isFirstEnter() const { return isFirstEnter_; }

    // The page shown when the first load fails.
    static const std::string kErrorPage;

private:
    void showErrorPage();
    std::optional<std::string> strBarcodeUrl_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<UIView> viewBottomTools_;
    std::shared_ptr<UIButton> btnBack_, btnForward_;
    std::shared_ptr<Timer> timer_;
    double floatLastContentOffsetY_ = 0;
    bool isFirstEnter_ = false;
};
