/*
 * Implements the HUD. Construction sizes it to the host view and subscribes to orientation
 * changes. layoutSubviews measures the indicator and texts and stores the box size in width_ and
 * height_, and drawRect paints a rounded box of that size. Showing may wait out a grace time and
 * hiding may wait out a minimum show time; both use timers whose callbacks hold only weak
 * references. hideUsingAnimation ends in done(), which acts once per show, informs the delegate
 * and may remove the view. Setters that may run off the main thread store their value and hand the
 * redraw to the main run loop through onMain.
 */
#include "Class/Components/ProgressHUD/PHProgressHUD.h"

#include <cmath>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"

void PHRoundProgressView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
}

// Fills a faint circle and strokes a white rim, then fills a wedge that starts at angle -π/2 and
// spans progress × 2π. For example, progress 0.25 runs from -π/2 to 0, a quarter of the disc.
void PHRoundProgressView::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect r = CGRectInset(bounds_, 2, 2);
    ctx->setFillColorWithColor(UIColor::colorWithWhite(1, 0.1));
    ctx->fillEllipseInRect(r);
    ctx->setStrokeColorWithColor(UIColor::whiteColor());
    ctx->setLineWidth(2);
    ctx->strokeEllipseInRect(r);
    // The radius (width - 4) / 2 matches the 2-point inset ellipse. On the 37×37 default view the
    // radius is 16.5.
    CGFloat cx = bounds_.size.width / 2, cy = bounds_.size.height / 2, radius = (bounds_.size.width - 4) / 2;
    CGFloat start = -M_PI / 2, end = progress_ * 2 * M_PI + start;
    ctx->setFillColorWithColor(UIColor::whiteColor());
    ctx->beginPath();
    ctx->moveToPoint(cx, cy);
    ctx->addArc(cx, cy, radius, start, end, 0);
    ctx->closePath();
    ctx->fillPath();
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<PHProgressHUD> PHProgressHUD::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
    auto hud = std::make_shared<PHProgressHUD>();
    hud->initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

// Searches the subviews from the last (topmost) down and hides only the first HUD it finds,
// marking it to remove itself once hidden. Returns false for a null view or when no subview is a
// HUD.
bool PHProgressHUD::hideHUDForView(const std::shared_ptr<UIView>& view, bool animated) {
    if (!view) return false;
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto hud = std::dynamic_pointer_cast<PHProgressHUD>(*it)) {
            hud->setRemoveFromSuperViewOnHide(true);
            hud->hide(animated);
            return true;
        }
    }
    return false;
}

void PHProgressHUD::initWithView(const std::shared_ptr<UIView>& view) {
    if (!view)
        NSException::raise("PHProgressHUDViewIsNillException", "The view used in the PHProgressHUD initializer is nil.");
    initWithFrame(view->bounds());
    // A window host gets the status-bar rotation applied at once. For other hosts,
    // deviceOrientationDidChange later only copies the host's bounds.
    if (std::dynamic_pointer_cast<UIWindow>(view)) setTransformForCurrentOrientation(false);
    // The observer is removed again in the destructor and in removeFromSuperview.
    NSNotificationCenter::defaultCenter().addObserver(self<PHProgressHUD>(), UIDeviceOrientationDidChangeNotification,
                                                      &PHProgressHUD::deviceOrientationDidChange);
}

void PHProgressHUD::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    labelFont_ = UIFont::boldSystemFontOfSize(16);
    detailsLabelFont_ = UIFont::boldSystemFontOfSize(12);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    // The HUD starts fully transparent; showUsingAnimation raises alpha to 1.
    setAlpha(0);
    // Flexible margins on every side keep the HUD centred when the host resizes, without
    // stretching it.
    setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    label_ = std::make_shared<UILabel>();
    label_->initWithFrame(bounds_);
    detailsLabel_ = std::make_shared<UILabel>();
    detailsLabel_->initWithFrame(bounds_);
    mode_ = PHProgressHUDModeIndeterminate;
    // Builds the first indicator, which is a large white spinner because the mode is
    // indeterminate.
    updateIndicators();
}

PHProgressHUD::~PHProgressHUD() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // Invalidating the timers stops a pending grace or minimum-show timer from firing after
    // destruction.
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_) minShowTimer_->invalidate();
}

// Runs fn immediately on the main thread. From any other thread it queues fn on the main run loop
// and drops it if the HUD no longer exists by then. The lambdas passed in capture this, so that
// check is what keeps them from reaching a destroyed HUD.
void PHProgressHUD::onMain(std::function<void()> fn) {
    if (NSThread::isMainThread()) {
        fn();
        return;
    }
    std::weak_ptr<PHProgressHUD> weak = self<PHProgressHUD>();
    RunLoop::main().perform([weak, fn]() { if (weak.lock()) fn(); });
}

void PHProgressHUD::setMode(PHProgressHUDMode m) {
    // Setting the same mode again is ignored, except for indeterminate, which always rebuilds a
    // fresh, running spinner.
    if (m == mode_ && m != PHProgressHUDModeIndeterminate) return;
    mode_ = m;
    onMain([this]() { updateIndicators(); setNeedsLayout(); setNeedsDisplay(); });
}

std::optional<std::string> PHProgressHUD::labelText() const {
    // textLock_ guards both texts because setters may run on other threads while layoutSubviews
    // reads the texts on the main thread.
    std::lock_guard<std::mutex> l(textLock_);
    return labelText_;
}
void PHProgressHUD::setLabelText(std::optional<std::string> t) {
    {
        std::lock_guard<std::mutex> l(textLock_);
        labelText_ = std::move(t);
    }
    onMain([this]() { setNeedsLayout(); setNeedsDisplay(); });
}
std::optional<std::string> PHProgressHUD::detailsLabelText() const {
    std::lock_guard<std::mutex> l(textLock_);
    return detailsLabelText_;
}
void PHProgressHUD::setDetailsLabelText(std::optional<std::string> t) {
    {
        std::lock_guard<std::mutex> l(textLock_);
        detailsLabelText_ = std::move(t);
    }
    onMain([this]() { setNeedsLayout(); setNeedsDisplay(); });
}

void PHProgressHUD::setProgress(float p) {
    // progress_ is stored in every mode, but only the determinate pie is refreshed. A later switch
    // to determinate seeds the new pie from progress_ in updateIndicators.
    progress_ = p;
    if (mode_ == PHProgressHUDModeDeterminate)
        onMain([this]() {
            if (auto pie = std::dynamic_pointer_cast<PHRoundProgressView>(indicator_)) pie->setProgress(progress_);
            setNeedsDisplay();
        });
}

// Replaces the indicator subview. It uses the custom view only in custom mode with a view set, a
// new pie in determinate mode, and a spinner otherwise, including custom mode with no custom view.
void PHProgressHUD::updateIndicators() {
    if (indicator_) indicator_->removeFromSuperview();
    if (mode_ == PHProgressHUDModeCustomView && customView_) {
        indicator_ = customView_;
    } else if (mode_ == PHProgressHUDModeDeterminate) {
        auto pie = std::make_shared<PHRoundProgressView>();
        pie->init();
        pie->setProgress(progress_);
        indicator_ = pie;
    } else {
        auto spinner = std::make_shared<UIActivityIndicatorView>();
        spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
        spinner->startAnimating();
        indicator_ = spinner;
    }
    addSubview(indicator_);
}

// Builds the box size from the indicator outwards: the indicator plus one margin on each side,
// then the label and details below it. Each item moves up by half of its added height so the stack
// stays centred. Example: a 37×37 spinner with margin 20 gives 77×77; a label 19 points high adds
// 23 to make the height 100 and moves the indicator up by floor(9.5 + 2) = 11.
void PHProgressHUD::layoutSubviews() {
    CGFloat W = bounds_.size.width, H = bounds_.size.height, m = margin_;
    CGSize is = indicator_ ? indicator_->bounds().size : CGSizeZero;
    CGFloat width = is.width + 2 * m, height = is.height + 2 * m;
    CGRect ind = CGRectMake(std::floor((W - is.width) / 2) + xOffset_, std::floor((H - is.height) / 2) + yOffset_, is.width, is.height);
    auto text = labelText(), details = detailsLabelText();
    // Both labels are removed on every pass and re-added only when their text is set, so clearing
    // a text hides its label.
    label_->removeFromSuperview();
    detailsLabel_->removeFromSuperview();
    if (text) {
        CGSize ts = sizeWithFont(*text, labelFont_);
        // The label width is capped at the view width less four margins.
        CGFloat lw = std::min(ts.width, W - 4 * m), th = ts.height;
        label_->setFont(labelFont_);
        label_->setAdjustsFontSizeToFitWidth(false);
        label_->setTextAlignment(NSTextAlignmentCenter);
        label_->setOpaque(false);
        label_->setBackgroundColor(UIColor::clearColor());
        label_->setTextColor(UIColor::whiteColor());
        label_->setText(text);
        if (width < lw + 2 * m) width = lw + 2 * m;
        height += th + 4;
        ind.origin.y -= std::floor(th / 2 + 2);
        CGRect lf = CGRectMake(std::floor((W - lw) / 2) + xOffset_, std::floor(ind.origin.y + is.height + 4), lw, th);
        addSubview(label_);
        // Details are laid out only inside the label branch, so a details text with no label text
        // is not shown.
        if (details) {
            detailsLabel_->setFont(detailsLabelFont_);
            detailsLabel_->setTextAlignment(NSTextAlignmentCenter);
            detailsLabel_->setOpaque(false);
            detailsLabel_->setBackgroundColor(UIColor::clearColor());
            detailsLabel_->setTextColor(UIColor::whiteColor());
            detailsLabel_->setNumberOfLines(0);
            detailsLabel_->setText(details);
            // Details wrap (numberOfLines 0) within the view width less four margins and the
            // height left over after the box so far.
            CGSize ds = sizeWithFont(*details, detailsLabelFont_, CGSizeMake(W - 4 * m, (H - height) - 2 * m),
                                     UILineBreakMode(detailsLabel_->lineBreakMode()));
            if (width < ds.width) width = ds.width + 2 * m;
            height += ds.height + 4;
            CGFloat up = std::floor(ds.height / 2 + 2);
            ind.origin.y -= up;
            lf.origin.y -= up;
            detailsLabel_->setFrame(CGRectMake(std::floor((W - ds.width) / 2) + xOffset_, lf.origin.y + th + 4, ds.width, ds.height));
            addSubview(detailsLabel_);
        }
        label_->setFrame(lf);
    }
    if (indicator_) indicator_->setFrame(ind);
    // Square mode raises both sides to the longer one, but only on an axis where that still fits
    // inside the view less two margins.
    if (square_) {
        CGFloat s = std::max(width, height);
        if (s <= W - 2 * m) width = s;
        if (s <= H - 2 * m) height = s;
    }
    // minSize_ acts as a floor. width_ and height_ are the sizes that drawRect uses for the box.
    width_ = std::max(width, minSize_.width);
    height_ = std::max(height, minSize_.height);
}

void PHProgressHUD::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGFloat W = bounds_.size.width, H = bounds_.size.height;
    if (dimBackground_) {
        // A darkening that grows from the centre outwards.
        CGFloat radius = std::min(W, H);
        // Sixteen concentric ellipses are filled, each at alpha 0.75/16. The centre lies under all
        // of them and is darkest, and the dimming fades outwards. The largest ellipse is three
        // times the shorter side across.
        for (int i = 16; i >= 1; --i) {
            CGFloat f = i / 16.0;
            ctx->setFillColorWithColor(UIColor::colorWithWhite(0, 0.75 / 16));
            ctx->fillEllipseInRect(CGRectMake(W / 2 - radius * f * 1.5, H / 2 - radius * f * 1.5, radius * f * 3, radius * f * 3));
        }
    }
    // The box is centred and moved by the offsets, with a corner radius of 10, and filled in black
    // at opacity_.
    CGFloat w = width_, h = height_, r = 10;
    CGFloat x = std::round((W - w) / 2) + xOffset_, y = std::round((H - h) / 2) + yOffset_;
    ctx->beginPath();
    ctx->moveToPoint(x + r, y);
    ctx->addArc(x + w - r, y + r, r, 3 * M_PI / 2, 0, 0);
    ctx->addArc(x + w - r, y + h - r, r, 0, M_PI / 2, 0);
    ctx->addArc(x + r, y + h - r, r, M_PI / 2, M_PI, 0);
    ctx->addArc(x + r, y + r, r, M_PI, 3 * M_PI / 2, 0);
    ctx->closePath();
    ctx->setFillColorWithColor(UIColor::colorWithWhite(0, opacity_));
    ctx->fillPath();
}

void PHProgressHUD::show(bool animated) {
    useAnimation_ = animated;
    isFinished_ = false;
    // With a grace time, show only schedules handleGraceTimer and returns. The HUD then appears
    // only if taskInProgress_ is still true when the timer fires, so a task that ends first never
    // shows it. Calling show again cancels a pending grace timer.
    if (graceTime_ > 0) {
        std::weak_ptr<PHProgressHUD> weak = self<PHProgressHUD>();
        if (graceTimer_) graceTimer_->invalidate();
        graceTimer_ = Timer::scheduled(graceTime_, false, [weak](Timer&) { if (auto h = weak.lock()) h->handleGraceTimer(); });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void PHProgressHUD::handleGraceTimer() {
    graceTimer_.reset();
    if (!taskInProgress_) return;
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void PHProgressHUD::showUsingAnimation(bool animated) {
    // showStarted_ is recorded here, and hide compares it against minShowTime_.
    setAlpha(0);
    if (animated) {
        // Zoom starts at 1.5× over the current rotation and animates back to the rotation alone.
        if (animationType_ == PHProgressHUDAnimationZoom)
            setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(1.5, 1.5)));
        showStarted_ = Clock::now();
        std::weak_ptr<PHProgressHUD> weak = self<PHProgressHUD>();
        UIView::animateWithDuration(0.3, [weak]() {
            auto h = weak.lock();
            if (!h) return;
            h->setAlpha(1);
            if (h->animationType_ == PHProgressHUDAnimationZoom) h->setTransform(h->rotationTransform_);
        });
    } else {
        showStarted_ = Clock::now();
        setAlpha(1);
    }
}

void PHProgressHUD::hide(bool animated) {
    useAnimation_ = animated;
    // A second hide while the first waits out the minimum show time replaces it, so the
    // delegate hears of one hiding only.
    if (minShowTimer_) {
        minShowTimer_->invalidate();
        minShowTimer_.reset();
    }
    // Example: with minShowTime 1.0 and the HUD shown 0.3 s ago, hiding is deferred by 0.7 s.
    // Without showStarted_ (for example, still in grace time) the HUD hides at once.
    if (minShowTime_ > 0 && showStarted_) {
        double t = Clock::now() - *showStarted_;
        if (t < minShowTime_) {
            std::weak_ptr<PHProgressHUD> weak = self<PHProgressHUD>();
            minShowTimer_ = Timer::scheduled(minShowTime_ - t, false, [weak](Timer&) {
                if (auto h = weak.lock()) {
                    h->minShowTimer_.reset();
                    h->hideUsingAnimation(h->useAnimation_);
                }
            });
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void PHProgressHUD::hide(bool animated, double afterDelay) {
    // The delayed call is bound to a weak reference to the HUD rather than a strong one.
    RunLoop::main().performAfterDelay(afterDelay, weakSelf<PHProgressHUD>(), [animated](PHProgressHUD& h) { h.hide(animated); });
}

void PHProgressHUD::hideUsingAnimation(bool animated) {
    // Does nothing once done has run; only show clears isFinished_.
    if (isFinished_) return;
    // Without showStarted_ the fade is skipped and done runs at once.
    if (animated && showStarted_) {
        std::weak_ptr<PHProgressHUD> weak = self<PHProgressHUD>();
        UIView::animateWithDuration(0.3, [weak]() {
            auto h = weak.lock();
            if (!h) return;
            if (h->animationType_ == PHProgressHUDAnimationZoom)
                h->setTransform(CGAffineTransformConcat(h->rotationTransform_, CGAffineTransformMakeScale(0.5, 0.5)));
            // The animation ends at alpha 0.02, and done sets alpha to 0 in the completion.
            h->setAlpha(0.02);
        }, [weak](bool) { if (auto h = weak.lock()) h->done(); });
    } else {
        setAlpha(0);
        done();
    }
    // Clearing this makes a later hide without a new show skip the minimum-show wait.
    showStarted_.reset();
}

void PHProgressHUD::done() {
    if (isFinished_) return;
    isFinished_ = true;
    setAlpha(0);
    auto me = self<PHProgressHUD>();
    if (auto d = delegate()) {
        // The delegate gets hudWasHidden(hud) first. The parameterless form is called only when
        // the first returns false, which is the default for both.
        if (!d->hudWasHidden(me)) d->hudWasHidden();
    }
    if (removeFromSuperViewOnHide_) removeFromSuperview();
}

// The worker thread holds a strong reference until the task returns, which keeps the HUD alive for
// it. It then posts cleanUp to the main run loop with only a weak reference and drops its own.
// Because show runs after taskInProgress_ is set, a grace timer finds the task still marked in
// progress.
void PHProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    taskInProgress_ = true;
    std::weak_ptr<PHProgressHUD> weak = self<PHProgressHUD>();
    auto strong = self<PHProgressHUD>();
    NSThread::detachNew("PHProgressHUD task", [strong, task]() mutable {
        if (task) task();
        std::weak_ptr<PHProgressHUD> w = strong;
        RunLoop::main().perform([w]() { if (auto h = w.lock()) h->cleanUp(); });
        strong.reset();
    });
    show(animated);
}

// Removes the indicator before hiding, and hides with the animation flag from the last show.
void PHProgressHUD::cleanUp() {
    taskInProgress_ = false;
    if (indicator_) indicator_->removeFromSuperview();
    indicator_.reset();
    hide(useAnimation_);
}

// Leaving the superview also ends orientation updates.
void PHProgressHUD::removeFromSuperview() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    UIView::removeFromSuperview();
}

// Swaps width and height for landscape and rotates by -90° (landscape left), 90° (other landscape)
// or 180° (upside-down portrait). For example, a 320×480 host in landscape left gives 480×320
// bounds and -90°. The rotation is saved so that the zoom animations scale on top of it.
void PHProgressHUD::setTransformForCurrentOrientation(bool animated) {
    if (auto s = superview()) {
        setBounds(s->bounds());
        setNeedsDisplay();
    }
    auto o = UIApplication::sharedApplication()->statusBarOrientation();
    CGFloat degrees = 0;
    if (UIInterfaceOrientationIsLandscape(o)) {
        setBounds(CGRectMake(0, 0, bounds_.size.height, bounds_.size.width));
        degrees = o == UIInterfaceOrientationLandscapeLeft ? -90 : 90;
    } else if (o == UIInterfaceOrientationPortraitUpsideDown) {
        degrees = 180;
    }
    rotationTransform_ = CGAffineTransformMakeRotation(degrees * M_PI / 180);
    if (animated)
        UIView::animateWithDuration(0.3, [this]() { setTransform(rotationTransform_); });
    else
        setTransform(rotationTransform_);
}

void PHProgressHUD::deviceOrientationDidChange(const NSNotification&) {
    auto s = superview();
    if (!s) return;
    // A window host needs the rotation redone. Any other host just has its bounds copied and the
    // HUD redrawn.
    if (std::dynamic_pointer_cast<UIWindow>(s)) {
        setTransformForCurrentOrientation(true);
    } else {
        setBounds(s->bounds());
        setNeedsDisplay();
    }
}
