/*
 * Declares the animation model. CAAnimation holds timing, a delegate and attached key-value data,
 * and CAPropertyAnimation adds a key path. The basic, keyframe, transition and group subclasses
 * add their own parameters, and each is made through a static factory returning a shared pointer.
 * CATransaction is a static interface over the stack of frames kept in the implementation.
 * CAAnimationRecord and the two free functions expose the log that CALayer::addAnimation writes.
 * The named string constants supply timing function names, fill modes, transition types and
 * subtypes.
 */
#pragma once
// Layer animations and transactions. Headless: nothing moves on screen; an animation added to a
// layer is recorded, and its delegate hears animationDidStart at once and animationDidStop
// (finished) when the clock passes its duration. The layer's model values are not changed, as
// on the platform.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class CAAnimation;

// Each constant is inline, so all translation units share one object per name. It is
// heap-allocated and not freed, so the reference outlives static destruction.
inline const std::string& kCAMediaTimingFunctionLinear = *new std::string("linear");
inline const std::string& kCAMediaTimingFunctionEaseIn = *new std::string("easeIn");
inline const std::string& kCAMediaTimingFunctionEaseOut = *new std::string("easeOut");
inline const std::string& kCAMediaTimingFunctionEaseInEaseOut = *new std::string("easeInEaseOut");
inline const std::string& kCAMediaTimingFunctionDefault = *new std::string("default");
inline const std::string& kCAFillModeForwards = *new std::string("forwards");
inline const std::string& kCAFillModeBackwards = *new std::string("backwards");
inline const std::string& kCAFillModeBoth = *new std::string("both");
inline const std::string& kCAFillModeRemoved = *new std::string("removed");
inline const std::string& kCATransitionFade = *new std::string("fade");
inline const std::string& kCATransitionMoveIn = *new std::string("moveIn");
inline const std::string& kCATransitionPush = *new std::string("push");
inline const std::string& kCATransitionReveal = *new std::string("reveal");
inline const std::string& kCATransitionFromRight = *new std::string("fromRight");
inline const std::string& kCATransitionFromLeft = *new std::string("fromLeft");
inline const std::string& kCATransitionFromTop = *new std::string("fromTop");
inline const std::string& kCATransitionFromBottom = *new std::string("fromBottom");

// Holds only the name it was made with. Nothing here evaluates a curve from it.
class CAMediaTimingFunction : public NSObject {
public:
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
    const std::string& name() const { return name_; }
    std::string name_;
};

// The empty default bodies let a delegate override only the callback it cares about.
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(const std::shared_ptr<CAAnimation>&) {}
    virtual void animationDidStop(const std::shared_ptr<CAAnimation>&, bool /*finished*/) {}
};

// Stores timing and delivery settings only. Of the timing settings, only duration, repeatCount,
// autoreverses and beginTime affect when the stop callback fires.
class CAAnimation : public NSObject {
public:
    static std::shared_ptr<CAAnimation> animation();
    double duration() const { return duration_; }       // 0 means the default 0.25 s
    void setDuration(double d) { duration_ = d; }
    // CALayer::addAnimation compares this with Clock::now(); a later value pushes the stop
    // callback back by the difference.
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    // 0 counts as one cycle in effectiveDuration, and so does any value above 1e6.
    float repeatCount() const { return repeatCount_; }
    void setRepeatCount(float n) { repeatCount_ = n; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool a) { autoreverses_ = a; }
    // When true, the stop callback erases the animation from its layer. When false, it stays
    // listed in animationKeys after it ends.
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
    const std::string& fillMode() const { return fillMode_; }
    void setFillMode(std::string m) { fillMode_ = std::move(m); }
    std::shared_ptr<CAMediaTimingFunction> timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::shared_ptr<CAMediaTimingFunction> f) { timingFunction_ = std::move(f); }
    // The platform retains an animation's delegate; so do we.
    std::shared_ptr<CAAnimationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<CAAnimationDelegate> d) { delegate_ = std::move(d); }
    // Extra key-value data callers attach (setValue:forKey:).
    void setValue(const Value& v, const std::string& key) { values_.set(key, v); }
    Value valueForKey(const std::string& key) const;
    // Time it takes on the clock before its delegate hears the end.
    double effectiveDuration() const;

private:
    // Zero duration and repeatCount stand for one 0.25 s cycle; see effectiveDuration.
    double duration_ = 0, beginTime_ = 0;
    float repeatCount_ = 0;
    bool autoreverses_ = false, removedOnCompletion_ = true;
    // Fill mode is only stored and returned; it does not change timing or removal here.
    std::string fillMode_ = kCAFillModeRemoved;
    std::shared_ptr<CAMediaTimingFunction> timingFunction_;
    std::shared_ptr<CAAnimationDelegate> delegate_;
    ValueDictionary values_;
};

// The key path is copied into the CAAnimationRecord when the animation is added to a layer.
// Additive and cumulative are only stored.
class CAPropertyAnimation : public CAAnimation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string k) { keyPath_ = std::move(k); }
    bool isAdditive() const { return additive_; }
    void setAdditive(bool a) { additive_ = a; }
    bool isCumulative() const { return cumulative_; }
    void setCumulative(bool c) { cumulative_ = c; }
private:
    std::string keyPath_;
    bool additive_ = false, cumulative_ = false;
};

// From, to and by values are kept for callers to read back. Nothing applies them to the layer.
class CABasicAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(const std::string& path);
    const Value& fromValue() const { return from_; }
    void setFromValue(Value v) { from_ = std::move(v); }
    const Value& toValue() const { return to_; }
    void setToValue(Value v) { to_ = std::move(v); }
    const Value& byValue() const { return by_; }
    void setByValue(Value v) { by_ = std::move(v); }
private:
    Value from_, to_, by_;
};

// Values and keyTimes are stored as given, with no check that their lengths match.
class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(const std::string& path);
    const ValueArray& values() const { return values_; }
    void setValues(ValueArray v) { values_ = std::move(v); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> t) { keyTimes_ = std::move(t); }
private:
    ValueArray values_;
    std::vector<double> keyTimes_;
};

// The type starts as the fade constant and the subtype as empty. A record made for a transition
// gets an empty key path.
class CATransition : public CAAnimation {
public:
    static std::shared_ptr<CATransition> animation();
    const std::string& type() const { return type_; }
    void setType(std::string t) { type_ = std::move(t); }
    const std::string& subtype() const { return subtype_; }
    void setSubtype(std::string t) { subtype_ = std::move(t); }
private:
    std::string type_ = kCATransitionFade, subtype_;
};

// The group's own duration and repeat settings set its completion time; the durations of the child
// animations are not consulted.
class CAAnimationGroup : public CAAnimation {
public:
    static std::shared_ptr<CAAnimationGroup> animation();
    const std::vector<std::shared_ptr<CAAnimation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<CAAnimation>> a) { animations_ = std::move(a); }
private:
    std::vector<std::shared_ptr<CAAnimation>> animations_;
};

// Transactions group layer changes. Headless: changes apply at once; a completion block runs
// when the clock passes the longest animation added inside the transaction (next turn when none).
class CATransaction {
public:
    // Each begin pushes a frame that the matching commit pops. Settings and the completion block
    // apply to the innermost open frame.
    static void begin();
    static void commit();
    // Does nothing, since changes already take effect at once.
    static void flush() {}
    static double animationDuration();
    static void setAnimationDuration(double d);
    static bool disableActions();
    static void setDisableActions(bool d);
    static void setCompletionBlock(std::function<void()> fn);
    // The timing function is accepted and ignored.
    static void setAnimationTimingFunction(std::shared_ptr<CAMediaTimingFunction>) {}
    // internal: an animation was added while a transaction is open
    static void noteAnimation(double duration);
};

// A record of one layer animation, for tests and scripts.
struct CAAnimationRecord {
    // The key the animation was added under; an earlier record with the same key stays in the log.
    std::string key;
    std::string keyPath;   // "" for transitions and groups
    // The Clock::now() reading when the animation was added.
    double start = 0;
    // The animation's effectiveDuration at the moment it was added.
    double duration = 0;
};
// A live reference that grows with each addAnimation until CAClearRecordedAnimations empties it.
const std::vector<CAAnimationRecord>& CARecordedAnimations();
void CAClearRecordedAnimations();
