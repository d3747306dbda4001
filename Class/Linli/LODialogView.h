/*
 * Only declarations appear here; the behaviour lives elsewhere. A model is created through
 * modelWithLinli, which builds it with make_shared and then calls the virtual initWithLinli, so a
 * subclass named as T runs its own setup. The view holds its model strongly through dialogModel,
 * while the model points back only through the weak dialogView, so the pair does not keep itself
 * alive. Model subclasses supply the content by overriding dialogInternal and learn of the view's
 * appear, disappear and loading-hidden steps through the empty virtual hooks.
 */
#pragma once
// The client's own drawn dialog: a model with the content and its state, and a frame that puts
// the content into a panel with curved corners over the key window, with a logo bar, a close
// button and a loading box; the colour table, a downloading image view and a drawn close button.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/NSURLConnection.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

// Forward declarations, enough because Linli and LODialogView appear above their use only behind
// smart pointers.
class Linli;
class LODialogView;

// Static members only: it holds no state, and every colour is fetched by a fresh call.
class LOGlobalStyle {
public:
    static std::shared_ptr<UIColor> linliBlueColor();
    static std::shared_ptr<UIColor> linliPageColor();
    static std::shared_ptr<UIColor> borderGrayColor();
    static std::shared_ptr<UIColor> borderBlackColor();
    static std::shared_ptr<UIColor> borderBlueColor();
    static bool isPad();
};

class LODialogModel : public NSObject {
public:
    template <class T = LODialogModel>
    static std::shared_ptr<T> modelWithLinli(std::shared_ptr<Linli> linli) {
        auto m = std::make_shared<T>();
        m->initWithLinli(std::move(linli));
        return m;
    }
    virtual void initWithLinli(std::shared_ptr<Linli> l) { linli = std::move(l); }
    // The base model supplies no content view; a subclass must override this to have anything to
    // show.
    virtual std::shared_ptr<UIView> dialogInternal() { return nullptr; }
    void dialogShowLoadingView();
    void dialogHideLoadingView();
    virtual void dialogViewWillAppear() {}
    virtual void dialogViewDidAppear() {}
    virtual void dialogViewWillDisappear() {}
    virtual void dialogLoadingViewWasHidden(const std::shared_ptr<LODialogView>&) {}

    std::shared_ptr<Linli> linli;
    std::weak_ptr<LODialogView> dialogView;
    std::optional<std::string> title, tips;
    bool isLoading = false, wasLoaded = false, closeEnable = false;
};

class LODialogView : public UIView {
public:
    static std::shared_ptr<LODialogView> dialogViewWithModel(const std::shared_ptr<LODialogModel>& model);
    void initWithInternalView(std::shared_ptr<UIView> internal, bool closeButton, std::optional<std::string> logoBarTitle);
    void show(bool animated);
    void dismiss(bool animated);
    void loadingViewShow(bool spinner, const std::optional<std::string>& tips);
    void loadingViewShowAndAutoHideWithTips(const std::string& tips);
    void loadingViewHide();
    // isWaitingForAuthorize only reports waiting_, which starts false.
    void waitForLinliAuthorize();
    void didLinliAuthorizeSuccess(bool success);
    bool isWaitingForAuthorize() const { return waiting_; }
    void touchCloseButton() { dismiss(true); }
    void deviceOrientationDidChange(const NSNotification&);
    void sizeToFitOrientation(bool transform);
    CGAffineTransform transformForOrientation() const;
    bool shouldRotateToOrientation(int orientation) const;
    void setInternalOrientaion();
    void setVerticalFrame();
    void setHorizontalFrame();
    void layoutSubviews() override;

    std::shared_ptr<UIView> internalView, logoBarView, loadingView;
    std::shared_ptr<LODialogModel> dialogModel;
    std::shared_ptr<UIView> backgroundView();
    std::shared_ptr<UIButton> closeButton();
    std::shared_ptr<UIView> dialogBackgroundView() const { return dialogBackgroundView_; }

private:
    void layoutFor(bool landscape);
    void setChromeHidden(bool hidden);
    std::shared_ptr<UIView> backgroundView_, dialogBackgroundView_;
    std::shared_ptr<UIButton> closeButton_;
    int orientation_ = 0;
    bool waiting_ = false;   // kept open while a sign-in runs
};

// It is the delegate of its own NSURLConnection, so the four connection callbacks below are how
// its downloads report back to it.
class LOImageView : public UIView, public NSURLConnectionDelegate {
public:
    void initWithFrame(CGRect frame) override;
    void setImageUrl(const std::string& url);
    void setImage(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> image() const;
    std::shared_ptr<UIActivityIndicatorView> activityIndcator();
    std::shared_ptr<UIImageView> imageView;
    std::optional<std::string> imageUrl;
    // A failed download is tried again after 1, 2 and 4 seconds, then given up.
    static constexpr int kRetries = 3;
    // Counts from 0 and is read-only from outside; kRetries is the bound the retry comment above
    // refers to.
    int attempts() const { return attempts_; }

    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) override;
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes&) override;
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) override;

private:
    void load();
    void attemptFailed();
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    Bytes imageData_;
    std::shared_ptr<NSURLResponse> imageResponse_;
    std::shared_ptr<NSURLConnection> imageConnection_;
    int attempts_ = 0;
    unsigned long generation_ = 0;
};

// Draws its own face by overriding drawRect; closeButtonForLODialog is its factory.
class LOCloseButton : public UIButton {
public:
    static std::shared_ptr<LOCloseButton> closeButtonForLODialog();
    void drawRect(CGRect rect) override;
};
