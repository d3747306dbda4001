#pragma once
// Gesture recognisers (tap, long press, pan, pinch, rotation). Touches reach them through the
// touch dispatcher (UITouchDispatcher), which tests and scripts drive; each recogniser moves
// through the platform's states and sends its actions on recognition and on every change of a
// continuous gesture.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/UIView.h"

class UIGestureRecognizer;

enum UIGestureRecognizerState {
    UIGestureRecognizerStatePossible = 0, UIGestureRecognizerStateBegan = 1, UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3, UIGestureRecognizerStateCancelled = 4, UIGestureRecognizerStateFailed = 5,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual std::optional<bool> gestureRecognizerShouldBegin(const std::shared_ptr<UIGestureRecognizer>&) { return std::nullopt; }
    virtual std::optional<bool> gestureRecognizer_shouldReceiveTouch(const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UITouch>&) { return std::nullopt; }
    virtual std::optional<bool> gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) { return std::nullopt; }
};

class UIGestureRecognizer : public NSObject {
public:
    using Action = std::function<void(const std::shared_ptr<UIGestureRecognizer>&)>;
    // initWithTarget:action: with a method taking the recogniser (cast to the parameter type) or none.
    template <class P, class C, class G>
    void initWithTarget(const std::shared_ptr<P>& target, void (C::*m)(std::shared_ptr<G>)) { addTarget(target, m); }
    template <class P, class C, class G>
    void initWithTarget(const std::shared_ptr<P>& target, void (C::*m)(const std::shared_ptr<G>&)) { addTarget(target, m); }
    template <class P, class C>
    void initWithTarget(const std::shared_ptr<P>& target, void (C::*m)()) { addTarget(target, m); }
    void initWithAction(Action a) { addAction(nullptr, std::weak_ptr<void>(), std::move(a), false); }

    template <class P, class C, class G>
    void addTarget(const std::shared_ptr<P>& target, void (C::*m)(std::shared_ptr<G>)) {
        std::weak_ptr<P> w = target;
        addAction(target.get(), w, [w, m](const std::shared_ptr<UIGestureRecognizer>& g) {
            if (auto t = w.lock()) ((*t).*m)(std::dynamic_pointer_cast<G>(g)); }, true);
    }
    template <class P, class C, class G>
    void addTarget(const std::shared_ptr<P>& target, void (C::*m)(const std::shared_ptr<G>&)) {
        std::weak_ptr<P> w = target;
        addAction(target.get(), w, [w, m](const std::shared_ptr<UIGestureRecognizer>& g) {
            if (auto t = w.lock()) ((*t).*m)(std::dynamic_pointer_cast<G>(g)); }, true);
    }
    template <class P, class C>
    void addTarget(const std::shared_ptr<P>& target, void (C::*m)()) {
        std::weak_ptr<P> w = target;
        addAction(target.get(), w, [w, m](const std::shared_ptr<UIGestureRecognizer>&) { if (auto t = w.lock()) ((*t).*m)(); }, true);
    }
    void addAction(const void* target, std::weak_ptr<void> alive, Action a, bool hasTarget);
    void removeTarget(const void* target);

    UIGestureRecognizerState state() const { return state_; }
    void setState(UIGestureRecognizerState s) { state_ = s; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    // Disabling a recogniser in the middle of its gesture cancels the gesture: its actions hear
    // the cancelled state, and the touch dispatcher sends it nothing more of that gesture.
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    bool delaysTouchesBegan() const { return delaysBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysEnded_ = d; }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) { requiredToFail_.push_back(other); }
    std::vector<std::shared_ptr<UIGestureRecognizer>> requiredToFail() const;
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;   // null view: window space
    CGPoint locationOfTouch(long index, const std::shared_ptr<UIView>& view) const;
    long numberOfTouches() const { return touches_; }
    virtual void reset() {}

    // --- driven by the touch dispatcher. `location` is in window space.
    // Asks the delegate whether to begin; false stops the gesture (state Failed).
    bool shouldBegin();
    bool shouldReceiveTouch(const std::shared_ptr<UITouch>& touch);
    void transition(UIGestureRecognizerState s, CGPoint windowLocation, long touches = 1);
    // Where each finger is, in window space (locationOfTouch answers from it); cleared by a
    // transition that gives no locations of its own.
    void setTouchLocations(std::vector<CGPoint> windowLocations) { touchLocations_ = std::move(windowLocations); }
    void sendActions();

    // internal
    std::weak_ptr<UIView> view_;

protected:
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    bool enabled_ = true, cancelsTouches_ = true, delaysBegan_ = false, delaysEnded_ = true;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> requiredToFail_;
    CGPoint location_{};
    std::vector<CGPoint> touchLocations_;
    long touches_ = 0;
    struct Entry { const void* target; std::weak_ptr<void> alive; bool hasTarget; Action action; };
    std::vector<Entry> actions_;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    long numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(long n) { taps_ = n; }
    long numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(long n) { touchesRequired_ = n; }
private:
    long taps_ = 1, touchesRequired_ = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
    CGFloat allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(CGFloat m) { allowableMovement_ = m; }
    long numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(long n) { touchesRequired_ = n; }
    long numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(long n) { taps_ = n; }
private:
    double minimumPressDuration_ = 0.5;
    CGFloat allowableMovement_ = 10;
    long touchesRequired_ = 1, taps_ = 0;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    CGPoint translationInView(const std::shared_ptr<UIView>& view) const;
    void setTranslation(CGPoint t, const std::shared_ptr<UIView>& view);
    CGPoint velocityInView(const std::shared_ptr<UIView>& view) const;
    long minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(long n) { minTouches_ = n; }
    long maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(long n) { maxTouches_ = n; }
    // internal: translation and velocity in window space
    CGPoint translation_{}, velocity_{};
private:
    long minTouches_ = 1, maxTouches_ = 1 << 30;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    CGFloat scale() const { return scale_; }
    void setScale(CGFloat s) { scale_ = s; }
    CGFloat velocity() const { return velocity_; }
    CGFloat scale_ = 1, velocity_ = 0;
};

class UIRotationGestureRecognizer : public UIGestureRecognizer {
public:
    CGFloat rotation() const { return rotation_; }
    void setRotation(CGFloat r) { rotation_ = r; }
    CGFloat velocity() const { return velocity_; }
    CGFloat rotation_ = 0, velocity_ = 0;
};

enum UISwipeGestureRecognizerDirection : unsigned {
    UISwipeGestureRecognizerDirectionRight = 1, UISwipeGestureRecognizerDirectionLeft = 2,
    UISwipeGestureRecognizerDirectionUp = 4, UISwipeGestureRecognizerDirectionDown = 8,
};
class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
private:
    unsigned direction_ = UISwipeGestureRecognizerDirectionRight;
};

// Delivers simulated touches to a window: hit-testing, gesture recognisers first, then the
// responder chain (controls get touch down/up inside). Points are in window space.
class UITouchDispatcher {
public:
    // Touch down and up at one point (tapCount 2 for a double tap). Returns the view hit.
    static std::shared_ptr<UIView> tap(const std::shared_ptr<UIWindow>& window, CGPoint point, int tapCount = 1);
    static std::shared_ptr<UIView> longPress(const std::shared_ptr<UIWindow>& window, CGPoint point, double duration);
    // A one-finger drag from `from` by `translation` in `steps` moves. Scroll views under the
    // finger scroll (simulated drag); pan recognisers recognise; otherwise touches move.
    static std::shared_ptr<UIView> drag(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint translation,
                                        int steps = 4, CGPoint velocity = CGPointZero);
    // Two fingers around `center`, `spread` points apart side by side: Began, then `steps` Changed
    // steps, then Ended. The pinch's scale after Began (a handler may set it) is multiplied by a
    // factor running from 1 to `scale`; the rotation runs from 0 to `angle`. A pinch that no
    // recogniser takes zooms a zooming scroll view under the fingers.
    static std::shared_ptr<UIView> pinch(const std::shared_ptr<UIWindow>& window, CGPoint center, CGFloat scale,
                                         int steps = 1, CGFloat spread = 0);
    static std::shared_ptr<UIView> rotate(const std::shared_ptr<UIWindow>& window, CGPoint center, CGFloat angle,
                                          int steps = 1, CGFloat spread = 0);
    // A two-finger pan from `from` by `translation` in `steps` moves, offered only to pan
    // recognisers that accept two touches. With `liftAfter` = K (0 < K < steps) one finger lifts
    // after step K: the remaining steps report one touch.
    static std::shared_ptr<UIView> pan2(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint translation,
                                        int steps = 4, int liftAfter = 0, CGFloat spread = 20);
    // The raw phases, for custom sequences.
    static std::shared_ptr<UIView> touchDown(const std::shared_ptr<UIWindow>& window, CGPoint point, int tapCount = 1);
    static void touchMove(CGPoint point);
    static void touchUp(CGPoint point);
    static void touchCancel();
};
