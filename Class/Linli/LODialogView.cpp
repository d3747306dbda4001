/*
 * Builds a modal dialog frame that wraps a caller's inner view with an optional blue logo bar and
 * close button over a translucent rounded background. It sizes and rotates the frame with the
 * status bar orientation and shows it in the current window above a full-window backdrop.
 * LODialogModel and LODialogView refer to each other: the model supplies the inner view and the
 * frame keeps the model, while the model's link back is weak and is locked before each use. The
 * frame can swap its chrome for a loading box and restore it later. The file also holds a shared
 * colour palette, an image view that downloads its picture with retries, and a drawn round close
 * button.
 */
#include "Class/Linli/LODialogView.h"

#include <cmath>

#include "Class/Linli/LODialogs.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

// --- colours

std::shared_ptr<UIColor> LOGlobalStyle::linliBlueColor() { return UIColor::colorWithRed(0, 94 / 255.0, 172 / 255.0, 1); }
// Components are 0–1 fractions, so 243 / 255.0 is about 0.953. The double literal keeps the
// division from truncating to zero.
std::shared_ptr<UIColor> LOGlobalStyle::linliPageColor() { return UIColor::colorWithRed(243 / 255.0, 250 / 255.0, 1, 1); }
std::shared_ptr<UIColor> LOGlobalStyle::borderGrayColor() { return UIColor::colorWithRed(0.3, 0.3, 0.3, 0.8); }
std::shared_ptr<UIColor> LOGlobalStyle::borderBlackColor() { return UIColor::colorWithRed(0.3, 0.3, 0.3, 1); }
std::shared_ptr<UIColor> LOGlobalStyle::borderBlueColor() { return UIColor::colorWithRed(0.2302, 0.3502, 0.6, 1); }
bool LOGlobalStyle::isPad() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

// --- model

void LODialogModel::dialogShowLoadingView() {
    // Shows nothing when the frame has already gone or when there is no tip text or it is empty.
    auto frame = dialogView.lock();
    if (!frame || !tips || tips->empty()) return;
    // Once wasLoaded is set, the tip flashes and fades by itself. Before that, the box stays up,
    // with a spinner when isLoading is set, until dialogHideLoadingView removes it.
    if (wasLoaded) frame->loadingViewShowAndAutoHideWithTips(*tips);
    else frame->loadingViewShow(isLoading, tips);
}

void LODialogModel::dialogHideLoadingView() {
    if (auto frame = dialogView.lock()) frame->loadingViewHide();
}

// --- frame

std::shared_ptr<LODialogView> LODialogView::dialogViewWithModel(const std::shared_ptr<LODialogModel>& model) {
    // The frame is built from the model's inner view, closeEnable and title before the two sides
    // are linked. The model's pointer back is read through lock, so it does not own the frame.
    auto frame = std::make_shared<LODialogView>();
    frame->initWithInternalView(model->dialogInternal(), model->closeEnable, model->title);
    frame->dialogModel = model;
    model->dialogView = frame;
    return frame;
}

void LODialogView::initWithInternalView(std::shared_ptr<UIView> internal, bool closeButton, std::optional<std::string> logoBarTitle) {
    // Starts with a zero frame. The real size comes from sizeToFitOrientation when the dialog is
    // shown.
    initWithFrame(CGRectZero);
    setBackgroundColor(UIColor::clearColor());
    setAutoresizesSubviews(true);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setContentMode(UIViewContentModeRedraw);
    orientation_ = 0;
    dialogBackgroundView_ = std::make_shared<UIView>();
    dialogBackgroundView_->initWithFrame(CGRectZero);
    dialogBackgroundView_->setBackgroundColor(UIColor::clearColor());
    internalView = std::move(internal);
    // Calling the getter is what creates closeButton_, and layout and show test that field later.
    // Without this call the dialog has no close button.
    if (closeButton) this->closeButton();
    // Any title, even an empty one, adds the bar. Tags 901 (logo) and 902 (label) let layoutFor
    // find the two subviews again.
    if (logoBarTitle) {
        logoBarView = std::make_shared<UIView>();
        logoBarView->initWithFrame(CGRectZero);
        logoBarView->setBackgroundColor(LOGlobalStyle::linliBlueColor());
        logoBarView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                         UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
        auto logo = std::make_shared<UIImageView>();
        logo->initWithImage(UIImage::imageNamed("linli-logo-top-bar.png"));
        logo->setContentMode(UIViewContentModeScaleAspectFit);
        logo->setTag(901);
        logoBarView->addSubview(logo);
        auto label = std::make_shared<UILabel>();
        label->initWithFrame(CGRectZero);
        label->setBackgroundColor(LOGlobalStyle::linliBlueColor());
        label->setTextColor(UIColor::whiteColor());
        label->setFont(UIFont::systemFontOfSize(14));
        label->setText(logoBarTitle);
        label->setTag(902);
        logoBarView->addSubview(label);
    }
}

// Built on first use. Layout, show and setChromeHidden all go through this getter, so it always
// exists once one of them has run.
std::shared_ptr<UIView> LODialogView::backgroundView() {
    if (!backgroundView_) {
        backgroundView_ = std::make_shared<UIView>();
        backgroundView_->initWithFrame(CGRectZero);
        backgroundView_->setBackgroundColor(UIColor::colorWithRed(0.3, 0.3, 0.3, 0.8));
        backgroundView_->layer()->setCornerRadius(10);
    }
    return backgroundView_;
}

std::shared_ptr<UIButton> LODialogView::closeButton() {
    if (!closeButton_) {
        closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
        closeButton_->setTitle(std::string("关闭"), UIControlStateNormal);
        closeButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
        closeButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        closeButton_->setBackgroundColor(LOGlobalStyle::linliBlueColor());
        // Fires on touch down, so the dialog reacts before the finger lifts.
        closeButton_->addTarget(self<LODialogView>(), &LODialogView::touchCloseButton, UIControlEventTouchDown);
    }
    return closeButton_;
}

// Uses the orientation recorded by the last sizeToFitOrientation, not the current status bar.
void LODialogView::layoutSubviews() { layoutFor(LOIsLandscape(orientation_)); }

void LODialogView::setVerticalFrame() { layoutFor(false); }
void LODialogView::setHorizontalFrame() { layoutFor(true); }

// Insets every child by 10 points and moves the inner view down by the bar's 25 points. For
// example, a 300×440 portrait frame gives a bar at 10,10 of 270×25, the close button at x 260, and
// the inner view at 10,35 of 280×395.
void LODialogView::layoutFor(bool landscape) {
    CGFloat W = bounds().size.width, H = bounds().size.height;
    if (loadingView) loadingView->setCenter(CGPointMake(W / 2, H / 2));
    backgroundView()->setFrame(bounds());
    CGFloat b = 0;
    if (logoBarView) {
        logoBarView->setFrame(CGRectMake(10, 10, landscape ? W - 20 : W - 30, 25));
        b = 25;
        auto logo = logoBarView->viewWithTag(901);
        logo->setFrame(CGRectMake(0, 0, 43, 24));
        CGFloat barW = logoBarView->frame().size.width;
        // The label starts 10 points after the 43-point logo. In portrait its width is barW − 43,
        // so 227 for a 270-point bar; in landscape it is barW − 53.
        logoBarView->viewWithTag(902)->setFrame(
            CGRectMake(43 + 10, 0, landscape ? barW - 43 - 10 : barW - 43, logoBarView->frame().size.height));
    }
    if (closeButton_) {
        closeButton_->setFrame(CGRectMake(W - 40, 10, 30, 25));
        // The close button overlaps the bar's right end, so it is raised above it.
        bringSubviewToFront(closeButton_);
    }
    if (internalView) internalView->setFrame(CGRectMake(10, b + 10, W - 20, H - 20 - b));
}

CGAffineTransform LODialogView::transformForOrientation() const {
    switch (LOStatusBarOrientation()) {
        case 3: return CGAffineTransformMakeRotation(M_PI / 2);     // landscape right
        case 4: return CGAffineTransformMakeRotation(M_PI * 1.5);   // landscape left
        case 2: return CGAffineTransformMakeRotation(-M_PI);
        // Other values, including 1, leave the frame unrotated.
        default: return CGAffineTransformIdentity;
    }
}

void LODialogView::sizeToFitOrientation(bool transform) {
    // A UIView frame is undefined while a transform is set, so the rotation is cleared before
    // setFrame and put back afterwards.
    if (transform) setTransform(CGAffineTransformIdentity);
    orientation_ = LOStatusBarOrientation();
    // The size is 460×280 in landscape and 300×440 in portrait. The origin here is replaced by the
    // centring on the application frame that follows.
    setFrame(LOIsLandscape(orientation_) ? CGRectMake(10, 10, 460, 280) : CGRectMake(10, 10, 300, 440));
    CGRect app = LOApplicationFrameInWindow();
    setCenter(CGPointMake(app.origin.x + app.size.width / 2, app.origin.y + app.size.height / 2));
    if (transform) setTransform(transformForOrientation());
    setNeedsLayout();
}

void LODialogView::show(bool animated) {
    // Sizes without touching the transform. Only the animated path below sets the rotation.
    sizeToFitOrientation(false);
    // Adds the children bottom to top: background, bar, close button, inner view.
    addSubview(backgroundView());
    if (logoBarView) addSubview(logoBarView);
    if (closeButton_) addSubview(closeButton_);
    if (internalView) addSubview(internalView);
    layoutIfNeeded();
    if (dialogModel) dialogModel->dialogViewWillAppear();
    auto window = LOShowingWindow();
    // With no window the method stops after dialogViewWillAppear, so the backdrop,
    // dialogViewDidAppear and the rotation observer are all skipped.
    if (!window) return;
    dialogBackgroundView_->setFrame(window->bounds());
    // The backdrop goes in first so that the frame sits above it.
    window->addSubview(dialogBackgroundView_);
    window->addSubview(self<UIView>());
    if (animated) {
        CGAffineTransform base = transformForOrientation();
        // Pops in from scale 0.001 to 1.1 over 0.2 s, then to 0.9 and back to 1 over 0.15 s each.
        // Each step scales on top of the orientation rotation, and the weak pointer keeps the
        // chained animations from holding a dismissed view.
        setTransform(CGAffineTransformScale(base, 0.001, 0.001));
        std::weak_ptr<UIView> weak = self<UIView>();
        UIView::animateWithDuration(0.2, [weak, base] { if (auto v = weak.lock()) v->setTransform(CGAffineTransformScale(base, 1.1, 1.1)); },
                                    [weak, base](bool) {
                                        UIView::animateWithDuration(0.15, [weak, base] { if (auto v = weak.lock()) v->setTransform(CGAffineTransformScale(base, 0.9, 0.9)); },
                                                                    [weak, base](bool) {
                                                                        UIView::animateWithDuration(0.15, [weak, base] { if (auto v = weak.lock()) v->setTransform(base); });
                                                                    });
                                    });
    }
    // Fires as soon as the animation starts, not when it ends.
    if (dialogModel) dialogModel->dialogViewDidAppear();
    NSNotificationCenter::defaultCenter().addObserver(self<LODialogView>(), UIDeviceOrientationDidChangeNotification,
                                                      &LODialogView::deviceOrientationDidChange);
}

// Only the four orientation values 1–4 count, and only when they differ from the one already laid
// out.
bool LODialogView::shouldRotateToOrientation(int o) const { return o != orientation_ && o >= 1 && o <= 4; }

void LODialogView::deviceOrientationDidChange(const NSNotification&) {
    if (!shouldRotateToOrientation(LOStatusBarOrientation())) return;
    auto me = self<LODialogView>();
    // Resizes and re-lays out inside the status bar's own rotation animation so the two move
    // together.
    UIView::animateWithDuration(UIApplication::sharedApplication()->statusBarOrientationAnimationDuration(), [me] {
        me->sizeToFitOrientation(true);
        me->setInternalOrientaion();
    });
}

void LODialogView::setInternalOrientaion() {
    if (internalView) internalView->setNeedsLayout();
}

void LODialogView::dismiss(bool animated) {
    if (dialogModel) dialogModel->dialogViewWillDisappear();
    // Stops observing rotation before removal so a late notification does not resize a dismissed
    // frame.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    auto me = self<LODialogView>();
    // The captured pointer keeps the frame alive until the fade finishes and the removal runs.
    auto remove = [me] {
        me->removeFromSuperview();
        me->dialogBackgroundView_->removeFromSuperview();
    };
    // Without animation both views are removed at once and the alpha is left unchanged.
    if (!animated) return remove();
    UIView::animateWithDuration(0.3, [me] { me->setAlpha(0); }, [remove](bool) { remove(); });
}

void LODialogView::setChromeHidden(bool hidden) {
    // The close button is converted to a UIView pointer so the list has one element type.
    // backgroundView() creates the background if it is still missing.
    for (const auto& v : {std::shared_ptr<UIView>(closeButton_), logoBarView, internalView, backgroundView()})
        if (v) v->setHidden(hidden);
}

// Any earlier box is removed first, so at most one loading box is shown. It is a 120×120 rounded
// black square at 0.8 alpha.
void LODialogView::loadingViewShow(bool spinner, const std::optional<std::string>& tips) {
    if (loadingView) loadingView->removeFromSuperview();
    setChromeHidden(true);
    loadingView = std::make_shared<UIView>();
    loadingView->initWithFrame(CGRectMake(0, 0, 120, 120));
    loadingView->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.8));
    loadingView->layer()->setCornerRadius(10);
    loadingView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                     UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    std::shared_ptr<UILabel> label;
    if (tips && !tips->empty()) {
        label = std::make_shared<UILabel>();
        label->initWithFrame(CGRectMake(0, 0, 80, 20));
        label->setFont(UIFont::boldSystemFontOfSize(18));
        label->setTextColor(UIColor::whiteColor());
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setBackgroundColor(UIColor::clearColor());
        label->setText(tips);
        label->setCenter(CGPointMake(60, 60));
        loadingView->addSubview(label);
    }
    if (spinner) {
        auto s = std::make_shared<UIActivityIndicatorView>();
        s->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
        s->startAnimating();
        // With both spinner and tip, the spinner centre moves up to y 36 (0.3 of 120). With a
        // spinner height h, the label centre moves to 70 + h/2.
        if (label) {
            s->setCenter(CGPointMake(60, 120 * 0.3));
            label->setCenter(CGPointMake(60, 60 + s->frame().size.height / 2 + 10));
        } else {
            s->setCenter(CGPointMake(60, 60));
        }
        loadingView->addSubview(s);
    }
    // Centred in the frame. The flexible margins keep it centred when the frame resizes.
    loadingView->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));
    addSubview(loadingView);
}

void LODialogView::loadingViewShowAndAutoHideWithTips(const std::string& tips) {
    loadingViewShow(false, tips);
    // Without a spinner, the label is the box's only subview when the tip is non-empty. Zero lines
    // lets a long tip wrap.
    if (auto label = std::dynamic_pointer_cast<UILabel>(loadingView->subviews().empty() ? nullptr : loadingView->subviews().front()))
        label->setNumberOfLines(0);
    auto me = self<LODialogView>();
    auto box = loadingView;
    UIView::beginAnimations("lodeHidden");
    UIView::setAnimationDuration(0.8);
    // Fades the box to 0.1 over 0.8 s but does not remove it. When the fade stops, the model is
    // told through dialogLoadingViewWasHidden.
    box->setAlpha(0.1);
    UIView::setAnimationDelegate(me);
    UIView::setAnimationDidStopSelector([me](const std::string&, bool, void*) {
        if (me->dialogModel) me->dialogModel->dialogLoadingViewWasHidden(me);
    });
    UIView::commitAnimations();
}

void LODialogView::loadingViewHide() {
    if (loadingView) loadingView->removeFromSuperview();
    // Clears the reference and brings the chrome back.
    loadingView.reset();
    setChromeHidden(false);
}

void LODialogView::waitForLinliAuthorize() {
    waiting_ = true;
    // LOKeepOpen is handed the frame while it waits for the authorization result.
    LOKeepOpen(self<LODialogView>());
}

void LODialogView::didLinliAuthorizeSuccess(bool success) {
    // The local pointer is taken before LOLetGo, so the frame stays alive through show whatever
    // LOLetGo releases.
    auto me = self<LODialogView>();
    waiting_ = false;
    LOLetGo(this);
    if (success) me->show(true);
}

// --- image view

void LOImageView::initWithFrame(CGRect frame) {
    // The grey background shows until a picture arrives. The inner image view fills the frame and
    // resizes with it.
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::colorWithRed(0.9, 0.9, 0.9, 1));
    imageView = std::make_shared<UIImageView>();
    imageView->initWithFrame(bounds());
    imageView->setContentMode(UIViewContentModeScaleAspectFill);
    imageView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(imageView);
}

std::shared_ptr<UIActivityIndicatorView> LOImageView::activityIndcator() {
    if (!spinner_) {
        spinner_ = std::make_shared<UIActivityIndicatorView>();
        spinner_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
        spinner_->setHidesWhenStopped(true);
        addSubview(spinner_);
    }
    // Re-centred on every call so that it follows size changes since it was created.
    spinner_->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));
    return spinner_;
}

void LOImageView::setImageUrl(const std::string& url) {
    imageUrl = url;
    // Each new URL gets a fresh retry count. The generation bump makes any retry still scheduled
    // for an older URL do nothing, on top of the cancel on the next line.
    attempts_ = 0;
    ++generation_;
    RunLoop::main().cancelPreviousPerforms(this);
    activityIndcator()->startAnimating();
    load();
}

void LOImageView::load() {
    // Counts the attempt before it starts. attemptFailed reads this count for the delay and the
    // retry limit.
    ++attempts_;
    imageData_.clear();
    imageData_.reserve(1000);
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(imageUrl.value_or("")));
    imageConnection_ = NSURLConnection::connectionWithRequest(request, std::weak_ptr<NSURLConnectionDelegate>(self<LOImageView>()));
}

void LOImageView::connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>& r) {
    imageResponse_ = r;
    // A later response starts the buffer over, so only the last response's body is decoded.
    imageData_.clear();
}

void LOImageView::connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& data) {
    imageData_.insert(imageData_.end(), data.begin(), data.end());
}

void LOImageView::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(imageResponse_);
    // A picture needs a non-empty body, a status below 400 when the response is HTTP, and data
    // that decodes as an image. Anything else counts as a failed attempt.
    auto picture = !imageData_.empty() && (!http || http->statusCode() < 400) ? UIImage::imageWithData(imageData_) : nullptr;
    imageData_.clear();
    imageResponse_.reset();
    imageConnection_.reset();
    if (picture) {
        activityIndcator()->stopAnimating();
        setImage(picture);
        return;
    }
    attemptFailed();
}

void LOImageView::connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) {
    imageData_.clear();
    imageResponse_.reset();
    imageConnection_.reset();
    attemptFailed();
}

// Retries after 1, 2 and 4 seconds; then the spinner stops and the view stays without picture.
void LOImageView::attemptFailed() {
    // A picture that is already shown ends the retries.
    if (image()) return activityIndcator()->stopAnimating();
    if (attempts_ > kRetries) return activityIndcator()->stopAnimating();
    double delay = double(1 << (attempts_ - 1));
    std::weak_ptr<LOImageView> weak = self<LOImageView>();
    // Records the generation so that the delayed load runs only if no newer URL has been set by
    // then.
    unsigned long generation = generation_;
    RunLoop::main().performAfterDelay(delay, [weak, generation] {
        if (auto me = weak.lock(); me && me->generation_ == generation) me->load();
    }, this);
}

void LOImageView::setImage(std::shared_ptr<UIImage> image) {
    // Refits the inner view to the current bounds before setting the picture.
    imageView->setFrame(bounds());
    imageView->setImage(std::move(image));
    setNeedsDisplay();
}

std::shared_ptr<UIImage> LOImageView::image() const { return imageView ? imageView->image() : nullptr; }

// --- drawn close button

std::shared_ptr<LOCloseButton> LOCloseButton::closeButtonForLODialog() {
    auto b = std::make_shared<LOCloseButton>();
    b->initWithFrame(CGRectMake(0, 0, 30, 30));
    // The clear background lets only the drawn circle show inside the 30×30 frame.
    b->setBackgroundColor(UIColor::clearColor());
    return b;
}

void LOCloseButton::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->setStrokeColorWithColor(UIColor::whiteColor());
    ctx->setFillColorWithColor(UIColor::blackColor());
    ctx->setLineWidth(2);
    // Strokes a 2-point white ring 25 across, fills a 24-point black disc inside it, and then
    // strokes a white X from 6 to 24 on both axes with the same line width.
    ctx->strokeEllipseInRect(CGRectMake(2.5, 2.5, 25, 25));
    ctx->fillEllipseInRect(CGRectMake(3, 3, 24, 24));
    ctx->moveToPoint(6, 6);
    ctx->addLineToPoint(24, 24);
    ctx->moveToPoint(6, 24);
    ctx->addLineToPoint(24, 6);
    ctx->strokePath();
}
