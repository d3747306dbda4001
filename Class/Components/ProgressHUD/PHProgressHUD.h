/*
 * Declares the HUD view, its delegate, the round pie used in determinate mode, and the mode and
 * animation enums. Settings that a caller may change from another thread are atomics, and the two
 * texts share textLock_. Setters that need a redraw forward it to the main run loop. Show and hide
 * timing rests on graceTime_, minShowTime_ and showStarted_, while isFinished_ stops one hide from
 * being reported twice.
 */
#pragma once
// The progress HUD: a translucent rounded box over a view or window with an activity indicator,
// a round progress pie or a custom view, a label and a details text. It fades or zooms in and
// out, can run a task on a thread of its own and hides itself when the task ends.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UILabel.h"

class PHProgressHUD;

// Indeterminate shows a spinner, Determinate shows the pie fed by progress, and CustomView shows
// the view from setCustomView, or a spinner if none is set.
enum PHProgressHUDMode { PHProgressHUDModeIndeterminate = 0, PHProgressHUDModeDeterminate = 1, PHProgressHUDModeCustomView = 2 };
// Fade changes alpha only. Zoom also scales from 1.5× on show and to 0.5× on hide.
enum PHProgressHUDAnimation { PHProgressHUDAnimationFade = 0, PHProgressHUDAnimationZoom = 1 };

class PHProgressHUDDelegate {
public:
    virtual ~PHProgressHUDDelegate() = default;
    // Answers whether it took the call; the HUD tries hudWasHidden(hud) first, then hudWasHidden().
    virtual bool hudWasHidden(const std::shared_ptr<PHProgressHUD>&) { return false; }
    virtual bool hudWasHidden() { return false; }
};

// The pie of the determinate mode.
class PHRoundProgressView : public UIView {
public:
    // Defaults to 37×37; drawRect takes the pie radius from the width alone.
    void init() override { initWithFrame(CGRectMake(0, 0, 37, 37)); }
    void initWithFrame(CGRect frame) override;
    float progress() const { return progress_; }
    // Progress is a fraction of a full turn: 0 draws no wedge and 1 draws the whole disc. Values
    // are not clamped.
    void setProgress(float p) { progress_ = p; setNeedsDisplay(); }
    void drawRect(CGRect rect) override;
private:
    float progress_ = 0;
};

class PHProgressHUD : public UIView {
public:
    // Creates a HUD sized to the view, adds it as the topmost subview and shows it. The caller
    // keeps the returned pointer to change or hide the HUD.
    static std::shared_ptr<PHProgressHUD> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
    static bool hideHUDForView(const std::shared_ptr<UIView>& view, bool animated);

    // Raises "PHProgressHUDViewIsNillException" for a missing view.
    void initWithView(const std::shared_ptr<UIView>& view);
    void initWithWindow(const std::shared_ptr<UIWindow>& window) { initWithView(window); }
    void initWithFrame(CGRect frame) override;
    ~PHProgressHUD() override;

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Runs `task` on a thread of its own, shows the HUD, and hides it when the task has ended.
    void showWhileExecuting(std::function<void()> task, bool animated);

    // --- may be called from any thread
    PHProgressHUDMode mode() const { return mode_; }
    void setMode(PHProgressHUDMode m);
    std::optional<std::string> labelText() const;
    void setLabelText(std::optional<std::string> t);
    std::optional<std::string> detailsLabelText() const;
    void setDetailsLabelText(std::optional<std::string> t);
    float progress() const { return progress_; }
    void setProgress(float p);

    PHProgressHUDAnimation animationType() const { return animationType_; }
    void setAnimationType(PHProgressHUDAnimation a) { animationType_ = a; }
    CGFloat xOffset() const { return xOffset_; }
    void setXOffset(CGFloat x) { xOffset_ = x; }
    CGFloat yOffset() const { return yOffset_; }
    void setYOffset(CGFloat y) { yOffset_ = y; }
    // The box size computed by layoutSubviews; it is zero until the first layout.
    CGFloat width() const { return width_; }
    CGFloat height() const { return height_; }
    CGSize minSize() const { return minSize_; }
    void setMinSize(CGSize s) { minSize_ = s; }
    bool isSquare() const { return square_; }
    void setSquare(bool s) { square_ = s; }
    CGFloat margin() const { return margin_; }
    void setMargin(CGFloat m) { margin_ = m; }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool d) { dimBackground_ = d; }
    bool taskInProgress() const { return taskInProgress_; }
    void setTaskInProgress(bool t) { taskInProgress_ = t; }
    double graceTime() const { return graceTime_; }
    // A positive grace time delays the appearance. The HUD then appears only if taskInProgress is
    // true when the time runs out.
    void setGraceTime(double t) { graceTime_ = t; }
    double minShowTime() const { return minShowTime_; }
    // The least time a visible HUD stays before a hide takes effect.
    void setMinShowTime(double t) { minShowTime_ = t; }
    std::optional<double> showStarted() const { return showStarted_; }
    std::shared_ptr<UIView> indicator() const { return indicator_; }
    std::shared_ptr<UILabel> label() const { return label_; }
    std::shared_ptr<UILabel> detailsLabel() const { return detailsLabel_; }
    std::shared_ptr<PHProgressHUDDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PHProgressHUDDelegate> d) { delegate_ = std::move(d); }
    CGFloat opacity() const { return opacity_; }
    void setOpacity(CGFloat o) { opacity_ = o; }
    std::shared_ptr<UIFont> labelFont() const { return labelFont_; }
    void setLabelFont(std::shared_ptr<UIFont> f) { labelFont_ = std::move(f); }
    std::shared_ptr<UIFont> detailsLabelFont() const { return detailsLabelFont_; }
    void setDetailsLabelFont(std::shared_ptr<UIFont> f) { detailsLabelFont_ = std::move(f); }
    bool isFinished() const { return isFinished_; }
    bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
    // hideHUDForView sets this, so the class-level hide also removes the view.
    void setRemoveFromSuperViewOnHide(bool r) { removeFromSuperViewOnHide_ = r; }
    std::shared_ptr<UIView> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> v) { customView_ = std::move(v); }
    bool useAnimation() const { return useAnimation_; }

    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void removeFromSuperview() override;
    void setTransformForCurrentOrientation(bool animated);

private:
    void onMain(std::function<void()> fn);
    void updateIndicators();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void handleGraceTimer();
    void done();
    void cleanUp();
    void deviceOrientationDidChange(const NSNotification&);

    std::atomic<PHProgressHUDMode> mode_{PHProgressHUDModeIndeterminate};
    std::atomic<PHProgressHUDAnimation> animationType_{PHProgressHUDAnimationFade};
    // The animation flag of the last show or hide. The grace and minimum-show timers and cleanUp
    // reuse it.
    bool useAnimation_ = false;
    std::atomic<CGFloat> xOffset_{0}, yOffset_{0}, width_{0}, height_{0}, margin_{20}, opacity_{0.8};
    CGSize minSize_{};
    std::atomic<bool> square_{false}, dimBackground_{false}, taskInProgress_{false}, removeFromSuperViewOnHide_{false};
    std::atomic<double> graceTime_{0}, minShowTime_{0};
    std::shared_ptr<Timer> graceTimer_, minShowTimer_;
    // The time the HUD became visible. It is empty before showing and after hiding.
    std::optional<double> showStarted_;
    std::shared_ptr<UIView> indicator_, customView_;
    std::shared_ptr<UILabel> label_, detailsLabel_;
    std::atomic<float> progress_{0};
    std::weak_ptr<PHProgressHUDDelegate> delegate_;
    mutable std::mutex textLock_;
    std::optional<std::string> labelText_, detailsLabelText_;
    std::shared_ptr<UIFont> labelFont_, detailsLabelFont_;
    // Set by done and cleared by show. It stops a second done or hideUsingAnimation from acting
    // for the same show.
    bool isFinished_ = false;
    // The rotation taken from the status-bar orientation; zoom animations concatenate their scale
    // onto it.
    CGAffineTransform rotationTransform_ = CGAffineTransformIdentity;
};
