#pragma once
// Responders, layers, views and windows.
//
// Geometry follows the platform: a view keeps bounds, a centre (its layer's position, in the
// superview's bounds space), a transform and the layer's anchor point; the frame is derived from
// them. Everything is real geometry; nothing needs a display.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIKitDefines.h"

class UIView;
class UIWindow;
class UIGestureRecognizer;
class CAAnimation;
class UIViewController;

// ---------------------------------------------------------------------------------------------
// Touches and events

enum UITouchPhase { UITouchPhaseBegan, UITouchPhaseMoved, UITouchPhaseStationary, UITouchPhaseEnded, UITouchPhaseCancelled };

class UITouch : public NSObject {
public:
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;        // null view: window space
    CGPoint previousLocationInView(const std::shared_ptr<UIView>& view) const;
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }
    int tapCount() const { return tapCount_; }
    UITouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }

    // set by the touch dispatcher
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    CGPoint windowLocation_{}, previousWindowLocation_{};
    int tapCount_ = 1;
    UITouchPhase phase_ = UITouchPhaseBegan;
    double timestamp_ = 0;
};
using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

class UIEvent : public NSObject {
public:
    UITouchSet allTouches() const { return touches_; }
    double timestamp() const { return timestamp_; }
    UITouchSet touches_;
    double timestamp_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Responders

class UIResponder : public NSObject {
public:
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<UIResponder> currentFirstResponder();

    // Default: pass to the next responder.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
};

// ---------------------------------------------------------------------------------------------
// Layers: the parts of the layer a view's look depends on, plus keyed animations.

class CALayer : public NSObject {
public:
    static std::shared_ptr<CALayer> layer();

    std::shared_ptr<UIView> delegateView() const { return view_.lock(); }  // the view it backs, if any

    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat r) { cornerRadius_ = r; }
    bool masksToBounds() const;
    void setMasksToBounds(bool m);
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat w) { borderWidth_ = w; }
    std::shared_ptr<UIColor> borderColor() const { return borderColor_; }
    void setBorderColor(std::shared_ptr<UIColor> c) { borderColor_ = std::move(c); }
    std::shared_ptr<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::shared_ptr<UIColor> c) { shadowColor_ = std::move(c); }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize s) { shadowOffset_ = s; }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o) { shadowOpacity_ = o; }
    CGFloat shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(CGFloat r) { shadowRadius_ = r; }
    std::optional<CGRect> shadowPath() const { return shadowPath_; }   // a rectangle path, or none
    void setShadowPath(std::optional<CGRect> p) { shadowPath_ = p; }
    std::shared_ptr<CALayer> mask() const { return mask_; }            // its frame clips the content
    void setMask(std::shared_ptr<CALayer> m) { mask_ = std::move(m); }
    CGPoint anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(CGPoint p);                                     // keeps the position
    CGPoint position() const;
    void setPosition(CGPoint p);
    CGRect frame() const;
    void setFrame(CGRect f);
    CGRect bounds() const;
    void setBounds(CGRect b);
    float opacity() const;
    void setOpacity(float o);
    bool isHidden() const;
    void setHidden(bool h);
    CGAffineTransform affineTransform() const;
    void setAffineTransform(CGAffineTransform t);
    std::shared_ptr<UIColor> backgroundColor() const;
    void setBackgroundColor(std::shared_ptr<UIColor> c);
    CGFloat zPosition() const { return zPosition_; }
    void setZPosition(CGFloat z) { zPosition_ = z; }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool r) { shouldRasterize_ = r; }
    CGFloat rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(CGFloat s) { rasterizationScale_ = s; }
    void setNeedsDisplay();
    void setNeedsLayout();

    // --- content of layers that belong to no view (a view's layer shows the view instead).
    // The image shown in the layer's bounds (upright), then what drawInContext draws, in the
    // layer's bounds space, y down. drawInContext runs when the layer is rendered after it was
    // marked with setNeedsDisplay (a layer never marked draws nothing of its own, as on the device).
    std::shared_ptr<UIImage> contents() const { return contents_; }
    void setContents(std::shared_ptr<UIImage> image) { contents_ = std::move(image); }
    CGFloat contentsScale() const { return contentsScale_; }
    void setContentsScale(CGFloat s) { contentsScale_ = s; }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool n) { needsDisplayOnBoundsChange_ = n; }
    bool needsDisplay() const { return needsDisplay_; }
    virtual void drawInContext(const std::shared_ptr<class CGContext>& /*ctx*/) {}
    // The renderer's call: draws the layer's own content when it has been marked.
    void renderContent(const std::shared_ptr<class CGContext>& ctx);
    int displayCount() const { return displayCount_; }   // renders that drew the content (tests)
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }

    // Sublayers that are not views' layers (rare; drawn after the view's own content).
    std::vector<std::shared_ptr<CALayer>> sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<CALayer> l);
    void insertSublayerAtIndex(std::shared_ptr<CALayer> l, unsigned index);   // past the end: appended
    void removeFromSuperlayer();

    // Keyed animations: recorded; the model value is not changed; the animation's delegate hears
    // of its end when the clock passes its duration.
    void addAnimation(const std::shared_ptr<CAAnimation>& anim, const std::string& key);
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;

    // internal
    std::weak_ptr<UIView> view_;
    std::weak_ptr<CALayer> superlayer_;
    CGPoint anchorPoint_{0.5, 0.5};
    CGRect ownFrame_{};          // for layers without a view
    float ownOpacity_ = 1;
    bool ownHidden_ = false, ownMasks_ = false;
    std::shared_ptr<UIColor> ownBackground_;
    CGFloat cornerRadius_ = 0, borderWidth_ = 0, shadowRadius_ = 3, zPosition_ = 0, rasterizationScale_ = 1;
    std::shared_ptr<UIColor> borderColor_, shadowColor_;
    CGSize shadowOffset_{0, -3};
    float shadowOpacity_ = 0;
    std::optional<CGRect> shadowPath_;
    std::shared_ptr<CALayer> mask_;
    bool shouldRasterize_ = false;
    CGAffineTransform ownTransform_ = CGAffineTransformIdentity;
    std::shared_ptr<UIImage> contents_;
    CGFloat contentsScale_ = 1;
    bool needsDisplayOnBoundsChange_ = false, needsDisplay_ = false, hasDrawn_ = false;
    int displayCount_ = 0;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::vector<std::pair<std::string, std::shared_ptr<CAAnimation>>> animations_;
};

// A layer that fills and strokes a path (in its bounds space); as a mask, its path clips.
class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
    const std::optional<CGPath>& path() const { return path_; }
    void setPath(std::optional<CGPath> p) { path_ = std::move(p); }
    std::shared_ptr<UIColor> fillColor() const { return fillColor_; }     // black by default; nil: no fill
    void setFillColor(std::shared_ptr<UIColor> c) { fillColor_ = std::move(c); }
    std::shared_ptr<UIColor> strokeColor() const { return strokeColor_; }  // nil by default: no stroke
    void setStrokeColor(std::shared_ptr<UIColor> c) { strokeColor_ = std::move(c); }
    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat w) { lineWidth_ = w; }
    bool evenOddFill() const { return evenOdd_; }                          // fillRule kCAFillRuleEvenOdd
    void setEvenOddFill(bool e) { evenOdd_ = e; }
    void drawInContext(const std::shared_ptr<class CGContext>& ctx) override;
private:
    std::optional<CGPath> path_;
    std::shared_ptr<UIColor> fillColor_ = UIColor::blackColor(), strokeColor_;
    CGFloat lineWidth_ = 1;
    bool evenOdd_ = false;
};

// ---------------------------------------------------------------------------------------------
// Graphics context stack used by drawRect (the drawing framework's current context). The
// context type belongs to the drawing layer; views only pass it through.

// A record of one view animation (block or named form), kept for tests and scripts.
struct UIViewAnimationRecord {
    std::string name;            // the named form's animation id; "" for the block form
    double start = 0;            // clock time it was committed
    double duration = 0;
    double delay = 0;
    int curve = UIViewAnimationCurveEaseInOut;
    unsigned options = 0;
    bool blockForm = false;
    bool enabled = true;         // false when animations were disabled (then it ran at once)
};

class UIView : public UIResponder {
public:
    UIView();
    ~UIView() override;

    virtual void init() { initWithFrame(CGRectZero); }
    virtual void initWithFrame(CGRect frame);

    // --- geometry
    virtual CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    virtual void setCenter(CGPoint c);
    CGAffineTransform transform() const { return transform_; }
    virtual void setTransform(CGAffineTransform t);

    // --- look
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    std::shared_ptr<UIColor> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::shared_ptr<UIColor> c);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool c) { clipsToBounds_ = c; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode m) { contentMode_ = m; setNeedsDisplay(); }
    CGFloat contentScaleFactor() const { return 2; }
    std::shared_ptr<CALayer> layer() const;
    std::shared_ptr<UIColor> tintColor() const { return tintColor_; }
    void setTintColor(std::shared_ptr<UIColor> c) { tintColor_ = std::move(c); }

    // --- identity
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    // Depth-first, this view first; nullptr when none.
    std::shared_ptr<UIView> viewWithTag(long tag);
    std::optional<std::string> accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> l) { accessibilityLabel_ = std::move(l); }

    // --- interaction
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    std::shared_ptr<UIResponder> nextResponder() const override;

    // --- hierarchy
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    std::shared_ptr<UIWindow> window() const;
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, long index);
    void insertSubview_belowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void insertSubview_aboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void exchangeSubviewAtIndex(long index1, long index2);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    virtual void removeFromSuperview();
    bool isDescendantOfView(const std::shared_ptr<UIView>& view) const;
    virtual void willMoveToSuperview(const std::shared_ptr<UIView>&) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>&) {}
    virtual void didMoveToWindow() {}
    // Called by interface-file factories once a view they built is connected.
    virtual void awakeFromNib() {}
    virtual void didAddSubview(const std::shared_ptr<UIView>&) {}
    virtual void willRemoveSubview(const std::shared_ptr<UIView>&) {}

    // --- conversion (a null view means the window)
    CGPoint convertPoint_toView(CGPoint p, const std::shared_ptr<UIView>& view) const;
    CGPoint convertPoint_fromView(CGPoint p, const std::shared_ptr<UIView>& view) const;
    CGRect convertRect_toView(CGRect r, const std::shared_ptr<UIView>& view) const;
    CGRect convertRect_fromView(CGRect r, const std::shared_ptr<UIView>& view) const;

    // --- layout and display
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    virtual CGSize sizeThatFits(CGSize size) const;
    virtual void sizeToFit();
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    bool needsLayout() const { return needsLayout_; }
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }
    // Draws the view's own content into the current context (see UIGraphicsGetCurrentContext);
    // the renderer calls it for every view, after the background.
    virtual void drawRect(CGRect rect);
    int displayRequests() const { return displayRequests_; }

    // --- gesture recognisers
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const { return gestureRecognizers_; }

    // --- editing
    bool endEditing(bool force);

    // --- animations (class operations). Headless rule: the final values apply at once, the
    // animation is recorded, and completions fire in order when the clock passes delay +
    // duration (0 s: on the next turn of the main run loop).
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    static void animateWithDuration(double duration, Animations animations);
    static void animateWithDuration(double duration, Animations animations, Completion completion);
    static void animateWithDuration(double duration, double delay, unsigned options, Animations animations,
                                    Completion completion);
    static void transitionWithView(const std::shared_ptr<UIView>& view, double duration, unsigned options,
                                   Animations animations, Completion completion);
    // The named form.
    using AnimationDidStop = std::function<void(const std::string& animationID, bool finished, void* context)>;
    static void beginAnimations(const std::string& animationID, void* context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(double d);
    static void setAnimationDelay(double d);
    static void setAnimationCurve(UIViewAnimationCurve c);
    static void setAnimationRepeatCount(float n);
    static void setAnimationRepeatAutoreverses(bool r);
    static void setAnimationBeginsFromCurrentState(bool b);
    static void setAnimationTransition(UIViewAnimationTransition t, const std::shared_ptr<UIView>& view, bool cache);
    // The delegate is held weakly: a delegate that has gone is not called.
    static void setAnimationDelegate(const std::shared_ptr<NSObject>& delegate);
    static void setAnimationDidStopSelector(AnimationDidStop fn);
    static void setAnimationWillStartSelector(std::function<void(const std::string&, void*)> fn);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(Animations animations);
    // Test and script view of the animations.
    static const std::vector<UIViewAnimationRecord>& recordedAnimations();
    static void clearRecordedAnimations();
    static size_t pendingAnimationCompletions();

    // internal
    void setSuperviewInternal(const std::shared_ptr<UIView>& s);
    void moveToWindowInternal(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow);
    std::weak_ptr<UIViewController> viewController_;   // set when this is a screen's root view
    void layoutTreeIfNeeded();                          // this view and every descendant
    CGAffineTransform toSuperviewTransform() const;     // maps bounds space to superview bounds space
    void applyAutoresizing(CGSize oldSize);
    // Inserts (or moves) `view` just below or above `sibling`, a subview of this view.
    void insertSubviewNextTo(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling, bool above);

protected:
    CGRect bounds_{};
    CGPoint center_{};
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    CGFloat alpha_ = 1;
    bool hidden_ = false, opaque_ = true, clipsToBounds_ = false, userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false, exclusiveTouch_ = false, autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    int displayRequests_ = 0;
    unsigned autoresizingMask_ = 0;
    long tag_ = 0;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    std::shared_ptr<UIColor> backgroundColor_, tintColor_;
    std::optional<std::string> accessibilityLabel_;
    std::shared_ptr<CALayer> layer_;
    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIWindow> window_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
    friend class CALayer;
};

// ---------------------------------------------------------------------------------------------
// Windows

class UIWindow : public UIView {
public:
    UIWindow();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& vc);
    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double l) { windowLevel_ = l; }
    std::shared_ptr<UIWindow> selfWindow() { return self<UIWindow>(); }
    // Between this window's coordinates and another window's; a null window stands for the
    // screen's coordinates (a window need not start at the top of the screen).
    CGPoint convertPoint_toWindow(CGPoint p, const std::shared_ptr<UIWindow>& window) const;
    CGPoint convertPoint_fromWindow(CGPoint p, const std::shared_ptr<UIWindow>& window) const;
    CGRect convertRect_toWindow(CGRect r, const std::shared_ptr<UIWindow>& window) const;
    CGRect convertRect_fromWindow(CGRect r, const std::shared_ptr<UIWindow>& window) const;
    std::shared_ptr<UIResponder> nextResponder() const override;
    // The window of every view in it is this window.
    void didAddSubview(const std::shared_ptr<UIView>& v) override;
    // Every window made visible, in order (the application keeps them alive).
    static std::vector<std::shared_ptr<UIWindow>> visibleWindows();
    static void resetAllWindows();  // tests: forget every window and the key window

private:
    std::shared_ptr<UIViewController> rootViewController_;
    double windowLevel_ = 0;
};

