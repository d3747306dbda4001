/*
 * Keeps gesture recognisers' state, actions and touch locations, and synthesises whole gestures
 * for a window. Each dispatcher entry point hit-tests the window, gathers enabled recognisers from
 * the hit view up through its ancestors, and lets recognise pick winners. Winners are then stepped
 * through Began/Changed/Ended, or Ended alone, with actions sent each time. When nothing wins, the
 * touches go straight to the hit view or a scroll view simulates the drag or zoom. Locations are
 * kept in window coordinates and converted on request. touchDown, touchMove, touchUp and
 * touchCancel share one process-wide active touch, so a touchDown must come before its moves and
 * its up or cancel.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"

// ---------------------------------------------------------------------------------------------
// Recognisers

void UIGestureRecognizer::addAction(const void* target, std::weak_ptr<void> alive, Action a, bool hasTarget) {
    // An empty callable is not stored. Unlike UIControl, the caller says whether the entry has a
    // target.
    if (!a) return;
    actions_.push_back({target, std::move(alive), hasTarget, std::move(a)});
}

void UIGestureRecognizer::removeTarget(const void* target) {
    // A null target removes every action.
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return !target || e.target == target; }),
                   actions_.end());
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UIGestureRecognizer::requiredToFail() const {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    // Targets are held weakly; recognisers that no longer exist are left out of the result.
    for (auto& w : requiredToFail_)
        if (auto g = w.lock()) out.push_back(g);
    return out;
}

CGPoint UIGestureRecognizer::locationInView(const std::shared_ptr<UIView>& view) const {
    // location_ is in window coordinates, so a null view gets them unchanged.
    if (!view) return location_;
    return view->convertPoint_fromView(location_, nullptr);
}
CGPoint UIGestureRecognizer::locationOfTouch(long index, const std::shared_ptr<UIView>& view) const {
    // An index with no per-finger location falls back to the gesture's overall location.
    if (index < 0 || index >= long(touchLocations_.size())) return locationInView(view);
    CGPoint p = touchLocations_[size_t(index)];
    return view ? view->convertPoint_fromView(p, nullptr) : p;
}

void UIGestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    // Enabling, or disabling while not mid-gesture, only stores the flag. Disabling during Began
    // or Changed sends one Cancelled round, then returns to Possible and resets.
    if (e || (state_ != UIGestureRecognizerStateBegan && state_ != UIGestureRecognizerStateChanged)) return;
    state_ = UIGestureRecognizerStateCancelled;
    sendActions();
    state_ = UIGestureRecognizerStatePossible;
    reset();
}

bool UIGestureRecognizer::shouldBegin() {
    if (!enabled_) return false;
    // Only an explicit false from the delegate blocks; a delegate with no answer lets the
    // recogniser begin.
    if (auto d = delegate()) return d->gestureRecognizerShouldBegin(std::static_pointer_cast<UIGestureRecognizer>(shared_from_this())) != std::optional<bool>(false);
    return true;
}

bool UIGestureRecognizer::shouldReceiveTouch(const std::shared_ptr<UITouch>& touch) {
    if (!enabled_) return false;
    if (auto d = delegate())
        return d->gestureRecognizer_shouldReceiveTouch(std::static_pointer_cast<UIGestureRecognizer>(shared_from_this()), touch) != std::optional<bool>(false);
    return true;
}

void UIGestureRecognizer::transition(UIGestureRecognizerState s, CGPoint windowLocation, long touches) {
    state_ = s;
    // Per-finger locations are cleared on every transition, so callers that need them must set
    // them again afterwards, as step does.
    touchLocations_.clear();
    location_ = windowLocation;
    touches_ = touches;
}

void UIGestureRecognizer::sendActions() {
    auto me = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    // Actions whose target has gone are pruned first. The copy lets a handler add or remove
    // actions while they run.
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.hasTarget && e.alive.expired(); }),
                   actions_.end());
    auto run = actions_;
    for (auto& e : run) e.action(me);
}

namespace {
// A vector in window space seen in a view's space.
CGPoint vectorInView(CGPoint v, const std::shared_ptr<UIView>& view) {
    if (!view) return v;
    // Converting both the origin and the tip and subtracting drops the view's offset, so only
    // direction and scale change. Under a plain offset of (100,50), a vector (10,0) stays (10,0).
    CGPoint a = view->convertPoint_fromView({0, 0}, nullptr), b = view->convertPoint_fromView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}
CGPoint vectorFromView(CGPoint v, const std::shared_ptr<UIView>& view) {
    if (!view) return v;
    CGPoint a = view->convertPoint_toView({0, 0}, nullptr), b = view->convertPoint_toView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}
}  // namespace

CGPoint UIPanGestureRecognizer::translationInView(const std::shared_ptr<UIView>& view) const { return vectorInView(translation_, view); }
// The translation is stored in window space; translationInView converts it back.
void UIPanGestureRecognizer::setTranslation(CGPoint t, const std::shared_ptr<UIView>& view) { translation_ = vectorFromView(t, view); }
CGPoint UIPanGestureRecognizer::velocityInView(const std::shared_ptr<UIView>& view) const { return vectorInView(velocity_, view); }

// ---------------------------------------------------------------------------------------------
// The touch dispatcher

namespace {
struct ActiveTouch {
    std::shared_ptr<UITouch> touch;
    std::shared_ptr<UIView> view;
    std::shared_ptr<UIEvent> event;
};
ActiveTouch& active() {
    // The object is heap-allocated and never freed, so the reference stays valid until the process
    // ends.
    static ActiveTouch& a = *new ActiveTouch;
    return a;
}

std::shared_ptr<UIView> hit(const std::shared_ptr<UIWindow>& w, CGPoint p) {
    // While the application ignores interaction events nothing is hit. The window is laid out
    // first so hit-testing sees current frames.
    if (!w || UIApplication::sharedApplication()->isIgnoringInteractionEvents()) return nullptr;
    w->layoutIfNeeded();
    return w->hitTest(p, nullptr);
}

// Recognisers on the hit view and its ancestors, nearest first.
template <class G>
std::vector<std::shared_ptr<G>> recognizers(const std::shared_ptr<UIView>& view, bool skipAboveControls) {
    // With skipAboveControls, once an enabled control is passed, its ancestors' recognisers are
    // skipped; the control's own recognisers are still taken.
    std::vector<std::shared_ptr<G>> out;
    bool passedControl = false;
    for (auto v = view; v; v = v->superview()) {
        if (!(passedControl && skipAboveControls))
            for (auto& g : v->gestureRecognizers())
                if (auto t = std::dynamic_pointer_cast<G>(g); t && t->isEnabled()) out.push_back(t);
        if (auto c = std::dynamic_pointer_cast<UIControl>(v); c && c->isEnabled()) passedControl = true;
    }
    return out;
}

std::shared_ptr<UITouch> makeTouch(const std::shared_ptr<UIWindow>& w, const std::shared_ptr<UIView>& v, CGPoint p, int taps) {
    auto t = std::make_shared<UITouch>();
    t->window_ = w;
    t->view_ = v;
    // The previous location starts equal to the current one, so the first move has no earlier
    // point.
    t->windowLocation_ = t->previousWindowLocation_ = p;
    t->tapCount_ = taps;
    t->timestamp_ = Clock::now();
    return t;
}

// Lets the first recogniser that agrees recognise (plus those that may recognise with it);
// returns those that recognised.
template <class G>
std::vector<std::shared_ptr<G>> recognise(const std::vector<std::shared_ptr<G>>& candidates, const std::shared_ptr<UITouch>& touch) {
    // Candidates come nearest-first, and the first able one that nothing blocks wins.
    std::vector<std::shared_ptr<G>> won;
    // Which candidates would begin (the delegates are asked once each).
    std::vector<std::shared_ptr<G>> able;
    for (auto& g : candidates)
        if (g->shouldReceiveTouch(touch) && g->shouldBegin()) able.push_back(g);
    for (auto& g : able) {
        // A recogniser waits for others to fail: one of them that begins keeps it from recognising.
        bool blocked = false;
        for (auto& other : g->requiredToFail())
            if (std::find(able.begin(), able.end(), std::dynamic_pointer_cast<G>(other)) != able.end()) blocked = true;
        if (blocked) continue;
        if (!won.empty()) {
            bool together = false;
            for (auto& w : won) {
                auto d = w->delegate();
                auto d2 = g->delegate();
                // A later recogniser joins only if some winner's delegate, or its own, answers an
                // explicit true; no answer means it is left out.
                if ((d && d->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(w, g) == std::optional<bool>(true)) ||
                    (d2 && d2->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(g, w) == std::optional<bool>(true)))
                    together = true;
            }
            if (!together) continue;
        }
        won.push_back(g);
    }
    return won;
}

void deliver(const std::shared_ptr<UIView>& v, UITouchPhase phase, const std::shared_ptr<UITouch>& t, UIEvent* e) {
    if (!v) return;
    // The touch is always delivered alone; any other phase is not passed on.
    t->phase_ = phase;
    UITouchSet set{t};
    switch (phase) {
    case UITouchPhaseBegan: v->touchesBegan(set, e); break;
    case UITouchPhaseMoved: v->touchesMoved(set, e); break;
    case UITouchPhaseEnded: v->touchesEnded(set, e); break;
    case UITouchPhaseCancelled: v->touchesCancelled(set, e); break;
    default: break;
    }
}

bool anyCancels(const std::vector<std::shared_ptr<UIGestureRecognizer>>& gs) {
    for (auto& g : gs) if (g->cancelsTouchesInView()) return true;
    return false;
}
template <class G>
std::vector<std::shared_ptr<UIGestureRecognizer>> base(const std::vector<std::shared_ptr<G>>& v) {
    return {v.begin(), v.end()};
}
}  // namespace

std::shared_ptr<UIView> UITouchDispatcher::tap(const std::shared_ptr<UIWindow>& window, CGPoint point, int tapCount) {
    auto v = hit(window, point);
    if (!v) return nullptr;
    // A tap count of 2 runs two rounds, with tap counts 1 then 2, each a full touch begin and end.
    // Only recognisers needing exactly n taps and one touch compete, so a single-tap that must
    // wait for a double-tap still fires in round 1.
    for (int n = 1; n <= std::max(1, tapCount); ++n) {
        auto touch = makeTouch(window, v, point, n);
        auto event = std::make_shared<UIEvent>();
        event->touches_ = {touch};
        deliver(v, UITouchPhaseBegan, touch, event.get());
        std::vector<std::shared_ptr<UITapGestureRecognizer>> candidates;
        for (auto& g : recognizers<UITapGestureRecognizer>(v, true))
            if (g->numberOfTapsRequired() == n && g->numberOfTouchesRequired() == 1) candidates.push_back(g);
        auto won = recognise(candidates, touch);
        // The hit view gets its end or cancel before the winners' actions run.
        if (!won.empty() && anyCancels(base(won))) deliver(v, UITouchPhaseCancelled, touch, event.get());
        else deliver(v, UITouchPhaseEnded, touch, event.get());
        for (auto& g : won) {
            // Winners report Ended once, then return to Possible for the next gesture.
            g->transition(UIGestureRecognizerStateEnded, point, 1);
            g->sendActions();
            g->setState(UIGestureRecognizerStatePossible);
        }
    }
    return v;
}

std::shared_ptr<UIView> UITouchDispatcher::longPress(const std::shared_ptr<UIWindow>& window, CGPoint point, double duration) {
    auto v = hit(window, point);
    if (!v) return nullptr;
    auto touch = makeTouch(window, v, point, 1);
    auto event = std::make_shared<UIEvent>();
    event->touches_ = {touch};
    deliver(v, UITouchPhaseBegan, touch, event.get());
    std::vector<std::shared_ptr<UILongPressGestureRecognizer>> candidates;
    for (auto& g : recognizers<UILongPressGestureRecognizer>(v, false))
        if (g->minimumPressDuration() <= duration) candidates.push_back(g);
    auto won = recognise(candidates, touch);
    for (auto& g : won) {
        // Began actions run while the view's touch is still down; Ended follows after the view's
        // touch ends or is cancelled.
        g->transition(UIGestureRecognizerStateBegan, point, 1);
        g->sendActions();
    }
    if (!won.empty() && anyCancels(base(won))) deliver(v, UITouchPhaseCancelled, touch, event.get());
    else deliver(v, UITouchPhaseEnded, touch, event.get());
    for (auto& g : won) {
        g->transition(UIGestureRecognizerStateEnded, point, 1);
        g->sendActions();
        g->setState(UIGestureRecognizerStatePossible);
    }
    return v;
}

std::shared_ptr<UIView> UITouchDispatcher::drag(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint translation, int steps,
                                                CGPoint velocity) {
    auto v = hit(window, from);
    if (!v) return nullptr;
    steps = std::max(1, steps);
    auto touch = makeTouch(window, v, from, 1);
    auto event = std::make_shared<UIEvent>();
    event->touches_ = {touch};
    CGPoint to{from.x + translation.x, from.y + translation.y};

    // Swipes and pans first.
    std::vector<std::shared_ptr<UISwipeGestureRecognizer>> swipes;
    double len = std::hypot(translation.x, translation.y);
    // Swipes are considered only for drags of at least 50 points, and their direction comes from
    // the larger axis, with ties going horizontal. For example (30,-60) has length about 67 and
    // counts as Up.
    if (len >= 50) {
        unsigned dir = std::fabs(translation.x) >= std::fabs(translation.y)
                           ? (translation.x > 0 ? UISwipeGestureRecognizerDirectionRight : UISwipeGestureRecognizerDirectionLeft)
                           : (translation.y > 0 ? UISwipeGestureRecognizerDirectionDown : UISwipeGestureRecognizerDirectionUp);
        for (auto& g : recognizers<UISwipeGestureRecognizer>(v, false))
            if (g->direction() & dir) swipes.push_back(g);
    }
    auto swipeWon = recognise(swipes, touch);
    std::vector<std::shared_ptr<UIPanGestureRecognizer>> pans;
    // Pans compete only when no swipe won, and only those that can begin with one finger.
    if (swipeWon.empty())
        for (auto& g : recognizers<UIPanGestureRecognizer>(v, false))
            if (g->minimumNumberOfTouches() <= 1) pans.push_back(g);
    // Of nested scroll views the innermost one that can move along the drag's main direction
    // takes it: a vertical list inside a horizontal pager leaves a sideways drag to the pager.
    bool sideways = std::fabs(translation.x) > std::fabs(translation.y);
    auto movesAlong = [sideways](const std::shared_ptr<UIPanGestureRecognizer>& g) {
        // Pans that are not a scroll view's own always pass this test.
        if (!std::dynamic_pointer_cast<UIScrollViewPanGestureRecognizer>(g)) return true;
        auto sv = std::dynamic_pointer_cast<UIScrollView>(g->view());
        if (!sv) return true;
        UIEdgeInsets in = sv->contentInset();
        CGSize content = sv->contentSize(), size = sv->bounds().size;
        // A scroll view can move sideways if it always bounces that way or its inset content is
        // wider than its bounds. A 320x2000 list in 320x480 bounds cannot, so a sideways drag goes
        // to an enclosing pager that can.
        return sideways ? (sv->alwaysBounceHorizontal() || content.width + in.left + in.right > size.width)
                        : (sv->alwaysBounceVertical() || content.height + in.top + in.bottom > size.height);
    };
    // A scroll view that cannot move this way steps aside when one around it can.
    if (std::any_of(pans.begin(), pans.end(), [&](const auto& g) {
            return std::dynamic_pointer_cast<UIScrollViewPanGestureRecognizer>(g) && movesAlong(g);
        }))
        pans.erase(std::remove_if(pans.begin(), pans.end(), [&](const auto& g) { return !movesAlong(g); }), pans.end());
    auto panWon = recognise(pans, touch);
    // Recognisers are consulted before the view sees its touch begin.
    deliver(v, UITouchPhaseBegan, touch, event.get());
    if (!swipeWon.empty()) {
        if (anyCancels(base(swipeWon))) deliver(v, UITouchPhaseCancelled, touch, event.get());
        for (auto& g : swipeWon) {
            g->transition(UIGestureRecognizerStateEnded, to, 1);
            g->sendActions();
            g->setState(UIGestureRecognizerStatePossible);
        }
        // After a swipe the drag ends without any move steps being delivered.
        return v;
    }
    // The scroll view's own recogniser scrolls its view; the others recognise the pan.
    std::shared_ptr<UIScrollView> scrolled;
    for (auto it = panWon.begin(); it != panWon.end();) {
        if (std::dynamic_pointer_cast<UIScrollViewPanGestureRecognizer>(*it)) {
            // Only the first scroll view's recogniser decides which view scrolls; every
            // scroll-view recogniser is taken out of the pan winners.
            if (!scrolled) scrolled = std::dynamic_pointer_cast<UIScrollView>((*it)->view());
            it = panWon.erase(it);
        } else {
            ++it;
        }
    }
    // The scroll view drives the drag itself only when no other pan also won. Its content's touch
    // is cancelled when the content is a separate view and the scroll view allows cancelling.
    if (scrolled && panWon.empty() && scrolled->isScrollEnabled()) {
        if (scrolled != v && scrolled->canCancelContentTouches()) deliver(v, UITouchPhaseCancelled, touch, event.get());
        scrolled->simulateDrag(translation, {-velocity.x, -velocity.y}, steps);
        return v;
    }
    if (!panWon.empty()) {
        if (anyCancels(base(panWon))) deliver(v, UITouchPhaseCancelled, touch, event.get());
        // Sends steps+1 rounds: Began at zero translation, then Changed. Translation (100,0) over
        // 4 steps gives 0, 25, 50, 75 and 100.
        for (int i = 0; i <= steps; ++i) {
            CGPoint t{translation.x * i / steps, translation.y * i / steps};
            CGPoint at{from.x + t.x, from.y + t.y};
            for (auto& g : panWon) {
                g->translation_ = t;
                // Intermediate steps report ten times the translation as velocity; the last step
                // reports the given velocity.
                g->velocity_ = i == steps ? velocity : CGPoint{translation.x * 10, translation.y * 10};
                g->transition(i == 0 ? UIGestureRecognizerStateBegan : UIGestureRecognizerStateChanged, at, 1);
                g->sendActions();
            }
        }
        for (auto& g : panWon) {
            g->velocity_ = velocity;
            g->transition(UIGestureRecognizerStateEnded, to, 1);
            g->sendActions();
            g->setState(UIGestureRecognizerStatePossible);
            // Translation is reset so a later gesture starts from zero.
            g->translation_ = {};
        }
        // The view's touch ends normally only if no winner cancelled it earlier.
        if (!anyCancels(base(panWon))) deliver(v, UITouchPhaseEnded, touch, event.get());
        return v;
    }
    // A scroll view under the finger scrolls (and cancels the touches of its content).
    for (auto s = v; s; s = s->superview()) {
        auto sv = std::dynamic_pointer_cast<UIScrollView>(s);
        if (!sv || !sv->isScrollEnabled()) continue;
        if (sv != v && sv->canCancelContentTouches()) deliver(v, UITouchPhaseCancelled, touch, event.get());
        sv->simulateDrag(translation, {-velocity.x, -velocity.y}, steps);
        return v;
    }
    // Otherwise the view itself gets evenly spaced moves from `from` to the end point, then an
    // end.
    for (int i = 1; i <= steps; ++i) {
        touch->previousWindowLocation_ = touch->windowLocation_;
        touch->windowLocation_ = {from.x + translation.x * i / steps, from.y + translation.y * i / steps};
        deliver(v, UITouchPhaseMoved, touch, event.get());
    }
    deliver(v, UITouchPhaseEnded, touch, event.get());
    return v;
}

namespace {
// The two fingers of a two-finger gesture, `spread` points apart side by side around `c`.
std::vector<CGPoint> twoFingers(CGPoint c, CGFloat spread) { return {{c.x - spread / 2, c.y}, {c.x + spread / 2, c.y}}; }

// Recognisers of type G under the fingers that take a two-finger gesture: each sees both
// touches before its delegate is asked.
template <class G>
std::vector<std::shared_ptr<G>> twoFingerCandidates(const std::shared_ptr<UIView>& v, CGPoint c, const std::vector<CGPoint>& fingers) {
    std::vector<std::shared_ptr<G>> out;
    for (auto& g : recognizers<G>(v, false)) {
        // A scroll view's own pan scrolls with one finger; the two-finger steps leave it alone.
        if (std::dynamic_pointer_cast<UIScrollViewPanGestureRecognizer>(g)) continue;
        if (auto pan = std::dynamic_pointer_cast<UIPanGestureRecognizer>(g))
            if (pan->minimumNumberOfTouches() > 2 || pan->maximumNumberOfTouches() < 2) continue;
        // Each candidate is put in Possible with both finger locations before recognise, so its
        // delegate sees a two-finger state.
        g->transition(UIGestureRecognizerStatePossible, c, 2);
        g->setTouchLocations(fingers);
        out.push_back(g);
    }
    return out;
}

// Whether a recogniser still follows its gesture (a handler may have cancelled it).
bool following(const std::shared_ptr<UIGestureRecognizer>& g) {
    // A handler that cancels or ends the recogniser takes it out of later steps.
    return g->state() == UIGestureRecognizerStateBegan || g->state() == UIGestureRecognizerStateChanged;
}

template <class G>
void step(const std::shared_ptr<G>& g, UIGestureRecognizerState s, CGPoint c, const std::vector<CGPoint>& fingers) {
    g->transition(s, c, long(fingers.size()));
    g->setTouchLocations(fingers);
    g->sendActions();
}
}  // namespace

std::shared_ptr<UIView> UITouchDispatcher::pinch(const std::shared_ptr<UIWindow>& window, CGPoint center, CGFloat scale, int steps,
                                                 CGFloat spread) {
    auto v = hit(window, center);
    if (!v) return nullptr;
    steps = std::max(1, steps);
    auto fingers = twoFingers(center, spread);
    auto touch = makeTouch(window, v, center, 1);
    auto won = recognise(twoFingerCandidates<UIPinchGestureRecognizer>(v, center, fingers), touch);
    if (!won.empty()) {
        std::vector<CGFloat> base;
        for (auto& g : won) {
            // base records the scale after the Began handlers, which may change it. The scale then
            // moves linearly: scale 2 over 4 steps gives 1.25, 1.5, 1.75, 2.
            g->scale_ = 1;
            step(g, UIGestureRecognizerStateBegan, center, fingers);
            base.push_back(g->scale_);
        }
        for (int i = 1; i <= steps; ++i)
            for (size_t k = 0; k < won.size(); ++k) {
                auto& g = won[k];
                if (!following(g)) continue;
                g->scale_ = base[k] * (1 + (scale - 1) * i / steps);
                // The reported velocity stays scale - 1 on every step.
                g->velocity_ = scale - 1;
                step(g, UIGestureRecognizerStateChanged, center, fingers);
            }
        for (auto& g : won) {
            if (following(g)) step(g, UIGestureRecognizerStateEnded, center, fingers);
            g->setState(UIGestureRecognizerStatePossible);
        }
        return v;
    }
    // With no pinch recogniser winning, the nearest scroll view whose delegate supplies a zooming
    // view zooms. Scroll views without one are passed over.
    for (auto s = v; s; s = s->superview())
        if (auto sv = std::dynamic_pointer_cast<UIScrollView>(s)) {
            if (auto d = sv->delegate(); d && d->viewForZoomingInScrollView(sv)) {
                sv->simulateZoom(scale);
                break;
            }
        }
    return v;
}

std::shared_ptr<UIView> UITouchDispatcher::rotate(const std::shared_ptr<UIWindow>& window, CGPoint center, CGFloat angle, int steps,
                                                  CGFloat spread) {
    auto v = hit(window, center);
    if (!v) return nullptr;
    steps = std::max(1, steps);
    auto fingers = twoFingers(center, spread);
    auto touch = makeTouch(window, v, center, 1);
    auto won = recognise(twoFingerCandidates<UIRotationGestureRecognizer>(v, center, fingers), touch);
    for (auto& g : won) {
        g->rotation_ = 0;
        step(g, UIGestureRecognizerStateBegan, center, fingers);
    }
    for (int i = 1; i <= steps; ++i)
        for (auto& g : won) {
            if (!following(g)) continue;
            // The rotation is angle * i / steps from zero; Began handlers cannot rebase it as they
            // can in pinch.
            g->rotation_ = angle * i / steps;
            g->velocity_ = angle;
            step(g, UIGestureRecognizerStateChanged, center, fingers);
        }
    for (auto& g : won) {
        if (following(g)) step(g, UIGestureRecognizerStateEnded, center, fingers);
        g->setState(UIGestureRecognizerStatePossible);
    }
    return v;
}

std::shared_ptr<UIView> UITouchDispatcher::pan2(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint translation, int steps,
                                                int liftAfter, CGFloat spread) {
    auto v = hit(window, from);
    if (!v) return nullptr;
    steps = std::max(1, steps);
    auto touch = makeTouch(window, v, from, 1);
    auto won = recognise(twoFingerCandidates<UIPanGestureRecognizer>(v, from, twoFingers(from, spread)), touch);
    for (int i = 0; i <= steps; ++i) {
        CGPoint t{translation.x * i / steps, translation.y * i / steps};
        CGPoint at{from.x + t.x, from.y + t.y};
        auto fingers = twoFingers(at, spread);
        // After step liftAfter only the first finger remains. A zero or negative liftAfter keeps
        // both fingers to the end.
        if (liftAfter > 0 && i > liftAfter) fingers.pop_back();
        for (auto& g : won) {
            if (i > 0 && !following(g)) continue;
            // The translation counts from the start, less what a handler has taken back.
            CGPoint prev{translation.x * std::max(0, i - 1) / steps, translation.y * std::max(0, i - 1) / steps};
            // Each step adds its own delta to the current translation, so a handler that resets it
            // keeps counting from there. For (90,0) over 3 steps, a reset to 0 at step 1 gives 30
            // at step 2, not 60.
            g->translation_ = i == 0 ? CGPoint{} : CGPoint{g->translation_.x + t.x - prev.x, g->translation_.y + t.y - prev.y};
            g->velocity_ = {translation.x * 10, translation.y * 10};
            step(g, i == 0 ? UIGestureRecognizerStateBegan : UIGestureRecognizerStateChanged, at, fingers);
        }
    }
    CGPoint to{from.x + translation.x, from.y + translation.y};
    for (auto& g : won) {
        // Ended reports two fingers at the end point whether or not one was lifted.
        if (following(g)) step(g, UIGestureRecognizerStateEnded, to, twoFingers(to, spread));
        g->setState(UIGestureRecognizerStatePossible);
        g->translation_ = {};
    }
    return v;
}

std::shared_ptr<UIView> UITouchDispatcher::touchDown(const std::shared_ptr<UIWindow>& window, CGPoint point, int tapCount) {
    auto v = hit(window, point);
    auto& a = active();
    // Any earlier active touch is replaced without being sent a cancel.
    a = ActiveTouch{};
    if (!v) return nullptr;
    a.touch = makeTouch(window, v, point, tapCount);
    a.view = v;
    a.event = std::make_shared<UIEvent>();
    a.event->touches_ = {a.touch};
    deliver(v, UITouchPhaseBegan, a.touch, a.event.get());
    return v;
}
void UITouchDispatcher::touchMove(CGPoint point) {
    auto& a = active();
    // With no active touch, moves are ignored.
    if (!a.view) return;
    a.touch->previousWindowLocation_ = a.touch->windowLocation_;
    a.touch->windowLocation_ = point;
    deliver(a.view, UITouchPhaseMoved, a.touch, a.event.get());
}
void UITouchDispatcher::touchUp(CGPoint point) {
    auto& a = active();
    if (!a.view) return;
    a.touch->previousWindowLocation_ = a.touch->windowLocation_;
    a.touch->windowLocation_ = point;
    auto keep = a;
    // The shared touch is cleared before delivery, so a handler that starts a new touchDown is not
    // wiped by this call.
    a = ActiveTouch{};
    deliver(keep.view, UITouchPhaseEnded, keep.touch, keep.event.get());
}
void UITouchDispatcher::touchCancel() {
    auto keep = active();
    // A cancel with no active touch delivers nothing.
    active() = ActiveTouch{};
    if (keep.view) deliver(keep.view, UITouchPhaseCancelled, keep.touch, keep.event.get());
}
