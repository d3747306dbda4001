#pragma once
// The web login panel of Xinghe Weibo: the open interface's authorization page in a web view
// over a dimmed window, with a close button. It watches the pages the web view is sent to: an
// address on the redirect address carries the code (or the error) back to its delegate.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/CGContext.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWebView.h"

class XingheWeiboAuthorizeView;

// All required.
class XingheWeiboAuthorizeViewDelegate {
public:
    virtual ~XingheWeiboAuthorizeViewDelegate() = default;
    virtual void authorizeView_didRecieveAuthorizationCode(const std::shared_ptr<XingheWeiboAuthorizeView>&, const std::string& code) = 0;
    virtual void authorizeView_didFailWithErrorInfo(const std::shared_ptr<XingheWeiboAuthorizeView>&, const ValueDictionary& info) = 0;
    virtual void authorizeViewDidCancel(const std::shared_ptr<XingheWeiboAuthorizeView>&) = 0;
};

class XingheWeiboAuthorizeView : public UIView, public UIWebViewDelegate {
public:
    // The panel for the authorization parameters ("client_id", "response_type", "redirect_uri",
    // "display", "state"); the redirect address is taken from them.
    void initWithAuthParams(const ValueDictionary& params, std::weak_ptr<XingheWeiboAuthorizeViewDelegate> delegate);
    void show();
    void hide();
    void cancel();   // the close button: hide, then tell the delegate

    // UIWebViewDelegate
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& request,
                                            UIWebViewNavigationType type) override;
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override;
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>&) override;

    // The dark panel with its thin frame.
    void drawRect(CGRect rect) override;
    // Fills the rectangle with the colour (red, green, blue, alpha), its corners rounded by the
    // radius (0: square corners).
    void drawRect(CGRect rect, const CGFloat fill[4], CGFloat radius);
    // 1-point lines of the colour around the rectangle, half a point inside its edges.
    void strokeLines(CGRect rect, const CGFloat stroke[4]);
    // Adds the rectangle to the context's path, with quarter-circle corners of the radius (capped
    // at half the shorter side) when the radius is above 0.
    static void addRoundedRectToPath(const std::shared_ptr<CGContext>& context, CGRect rect, CGFloat radius);

    // Steps.
    void load();
    void sizeToFitOrientation(bool transform);
    CGAffineTransform transformForOrientation() const;
    bool shouldRotateToOrientation(UIInterfaceOrientation orientation) const;
    void deviceOrientationDidChange();
    // Tells the page whether the panel lies in landscape (an "orientation" attribute of 90 on the
    // body) or not (no attribute).
    void updateWebOrientation();

    std::shared_ptr<UIWebView> webView() const { return webView_; }
    std::shared_ptr<UIButton> closeButton() const { return closeButton_; }
    std::shared_ptr<UIActivityIndicatorView> indicatorView() const { return indicatorView_; }
    std::shared_ptr<UIView> modalBackgroundView() const { return modalBackgroundView_; }
    const ValueDictionary& authParams() const { return authParams_; }
    const std::string& appRedirectURI() const { return appRedirectURI_; }

private:
    std::shared_ptr<XingheWeiboAuthorizeView> self() {
        return std::static_pointer_cast<XingheWeiboAuthorizeView>(shared_from_this());
    }
    void showWebView();
    void addObservers();
    void removeObservers();
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UIActivityIndicatorView> indicatorView_;
    std::shared_ptr<UIView> modalBackgroundView_;
    ValueDictionary authParams_;
    std::string appRedirectURI_;
    UIInterfaceOrientation previousOrientation_ = UIInterfaceOrientationPortrait;
    std::weak_ptr<XingheWeiboAuthorizeViewDelegate> delegate_;
};
