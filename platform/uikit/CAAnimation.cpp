/*
 * Keeps two process-wide lists: a stack of open transaction frames and a log of each animation a
 * layer receives. The animation factories, the transaction calls and the layer's keyed animation
 * list are built on top of them. CALayer::addAnimation replaces any animation under the same key,
 * logs a record and reports its duration to every open frame through noteAnimation. It then tells
 * the delegate at once that the animation started and schedules the stop report.
 * CATransaction::commit pops the innermost frame and schedules its completion block after the
 * longest duration noted while that frame was open.
 */
#include "platform/uikit/CAAnimation.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIKitInternal.h"
#include "platform/uikit/UIView.h"

namespace {
// One begin/commit level. longest is the largest effectiveDuration noted while this frame was on
// the stack, including animations added inside nested transactions.
struct TransactionFrame {
    double duration = 0.25;
    bool disableActions = false;
    std::function<void()> completion;
    double longest = 0;
};
std::vector<TransactionFrame>& frames() {
    // Allocated once and not deleted, so the reference stays valid even for calls made while other
    // statics are being destroyed.
    static std::vector<TransactionFrame>& f = *new std::vector<TransactionFrame>;
    return f;
}
std::vector<CAAnimationRecord>& layerRecords() {
    static std::vector<CAAnimationRecord>& r = *new std::vector<CAAnimationRecord>;
    return r;
}
}  // namespace

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    auto f = std::make_shared<CAMediaTimingFunction>();
    f->name_ = name;
    return f;
}

std::shared_ptr<CAAnimation> CAAnimation::animation() { return std::make_shared<CAAnimation>(); }
// A key that was never set yields a default-constructed Value.
Value CAAnimation::valueForKey(const std::string& key) const {
    auto v = values_.get(key);
    return v ? *v : Value();
}
// Zero or negative duration and repeatCount fall back to 0.25 s and one cycle. For example,
// duration 0.5, repeatCount 3 and autoreverses give 0.5 × 3 × 2 = 3.0 s, while an untouched
// animation gives 0.25 s.
double CAAnimation::effectiveDuration() const {
    double d = duration_ > 0 ? duration_ : 0.25;
    double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
    if (repeatCount_ > 1e6) repeats = 1;   // "for ever": the end is never reached; report after one cycle
    return d * repeats * (autoreverses_ ? 2 : 1);
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(const std::string& path) {
    auto a = std::make_shared<CABasicAnimation>();
    a->setKeyPath(path);
    return a;
}
std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(const std::string& path) {
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->setKeyPath(path);
    return a;
}
std::shared_ptr<CATransition> CATransition::animation() { return std::make_shared<CATransition>(); }
std::shared_ptr<CAAnimationGroup> CAAnimationGroup::animation() { return std::make_shared<CAAnimationGroup>(); }

// The pushed frame starts with the defaults: 0.25 s, actions enabled, no completion and longest 0.
void CATransaction::begin() { frames().push_back({}); }
// Without an open frame this does nothing. The frame is moved out before the pop so its completion
// survives, and with no animation noted it is scheduled after a delay of 0.
void CATransaction::commit() {
    if (frames().empty()) return;
    auto f = std::move(frames().back());
    frames().pop_back();
    if (f.completion) uikit_internal::scheduleCompletion(f.longest, std::move(f.completion));
}
// With no open transaction the getters report the defaults (0.25 s, actions enabled) and the
// setters are ignored.
double CATransaction::animationDuration() { return frames().empty() ? 0.25 : frames().back().duration; }
void CATransaction::setAnimationDuration(double d) { if (!frames().empty()) frames().back().duration = d; }
bool CATransaction::disableActions() { return !frames().empty() && frames().back().disableActions; }
void CATransaction::setDisableActions(bool d) { if (!frames().empty()) frames().back().disableActions = d; }
void CATransaction::setCompletionBlock(std::function<void()> fn) { if (!frames().empty()) frames().back().completion = std::move(fn); }
// Every open frame is raised, not only the innermost one. If an outer frame has noted 0.3 and a
// nested one adds 1.0, both end up with longest 1.0, so the outer completion also waits for the
// nested animation.
void CATransaction::noteAnimation(double duration) {
    for (auto& f : frames()) f.longest = std::max(f.longest, duration);
}

const std::vector<CAAnimationRecord>& CARecordedAnimations() { return layerRecords(); }
// Open frames are dropped without their completion blocks being scheduled.
void CAClearRecordedAnimations() {
    layerRecords().clear();
    frames().clear();
}

// --- layer side

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& anim, const std::string& key) {
    if (!anim) return;
    // The old animation under this key is removed first. Its pending stop callback then fails to
    // find it and reports finished as false.
    removeAnimationForKey(key);
    animations_.push_back({key, anim});
    CAAnimationRecord r;
    r.key = key;
    if (auto p = std::dynamic_pointer_cast<CAPropertyAnimation>(anim)) r.keyPath = p->keyPath();
    r.start = Clock::now();
    r.duration = anim->effectiveDuration();
    layerRecords().push_back(r);
    CATransaction::noteAnimation(r.duration);
    if (auto d = anim->delegate()) d->animationDidStart(anim);
    // Held weakly so a pending stop callback does not keep the layer alive. If the layer is gone
    // by then, finished stays true.
    std::weak_ptr<CALayer> weak = std::static_pointer_cast<CALayer>(shared_from_this());
    // If beginTime lies ahead of now, the wait covers the gap plus the duration. For example, with
    // now 10, beginTime 12 and duration 0.25 the delay is 2.25. Otherwise the delay is just the
    // duration.
    uikit_internal::scheduleCompletion(anim->beginTime() > Clock::now() ? anim->beginTime() - Clock::now() + r.duration : r.duration,
                                       [weak, anim, key] {
        bool finished = true;
        if (auto layer = weak.lock()) {
            // Matched by pointer, not key, so a different animation later added under the same key
            // does not count as this one.
            auto it = std::find_if(layer->animations_.begin(), layer->animations_.end(),
                                   [&](auto& e) { return e.second == anim; });
            if (it == layer->animations_.end()) finished = false;   // removed before its end
            else if (anim->isRemovedOnCompletion()) layer->animations_.erase(it);
        }
        if (auto d = anim->delegate()) d->animationDidStop(anim, finished);
    });
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    for (auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}
// Removes every entry with this key. The delegate hears nothing here; it gets animationDidStop
// with finished false when the scheduled callback runs.
void CALayer::removeAnimationForKey(const std::string& key) {
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.first == key; }),
                      animations_.end());
}
void CALayer::removeAllAnimations() { animations_.clear(); }
// Keys come back in the order the animations were added.
std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> out;
    for (auto& [k, a] : animations_) out.push_back(k);
    return out;
}
