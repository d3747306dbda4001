/*
 * Core of the view system: geometry, hierarchy, hit testing, coordinate conversion, layout passes,
 * responders, standalone layers, recorded animations and windows, all sharing process-wide state
 * held in function-local objects that are allocated once and never freed. Deferred work goes
 * through RunLoop::main(): completions wait in a queue ordered by due time and then by scheduling
 * order, layout requests are merged into one pass over all windows, and appearance callbacks for
 * screens changed without animation are gathered and settled once per turn. Moving views between
 * windows drives the appearance callbacks of their view controllers through transition, which
 * either calls them around the swap at once or defers them to the settle pass. A CALayer that
 * belongs to a view forwards every property to that view; a layer without a view keeps its own
 * values and notes implicit animations with CATransaction. resetState clears all of this shared
 * state.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKitInternal.h"
#include "platform/uikit/UIViewController.h"

// ---------------------------------------------------------------------------------------------
// NSValue

std::shared_ptr<NSValue> NSValue::valueWithCGRect(CGRect r) {
    // The value keeps only a rectangle; points and sizes are stored inside it with the other half
    // zero.
    auto v = std::make_shared<NSValue>();
    v->rect_ = r;
    return v;
}
// A point becomes the origin of a zero-sized rectangle, and a size becomes the size of a rectangle
// at the origin.
std::shared_ptr<NSValue> NSValue::valueWithCGPoint(CGPoint p) { return valueWithCGRect({p, {}}); }
std::shared_ptr<NSValue> NSValue::valueWithCGSize(CGSize s) { return valueWithCGRect({{}, s}); }
// The text always shows a rectangle, even for a value made from a point or a size.
std::string NSValue::description() const { return "NSRect: " + NSStringFromCGRect(rect_); }

// ---------------------------------------------------------------------------------------------
// Completion queue shared by view animations, layer animations and transactions.

namespace {
// due is an absolute clock time; seq orders entries that fall due at the same time by when they
// were scheduled.
struct Pending {
    double due;
    unsigned long seq;
    std::function<void()> fn;
};
std::vector<Pending>& pendingQueue() {
    // The queue lives on the heap and is never freed, so it stays usable however late it is
    // reached.
    static std::vector<Pending>& q = *new std::vector<Pending>;
    return q;
}
// Grows by one for each scheduled completion and is never reset, so sequence numbers stay unique.
unsigned long nextSeq = 0;

// Each round scans the whole queue for the earliest due entry, taking the lower seq on a tie, and
// runs it. The loop ends only when no entry that is both due and older than the flush remains.
void flushDue() {
    auto& q = pendingQueue();
    // The small slack counts an entry due exactly now (a zero delay) as due.
    double now = Clock::now() + 1e-9;
    unsigned long limit = nextSeq;   // completions scheduled while flushing wait for their own turn
    for (;;) {
        auto best = q.end();
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (it->due > now || it->seq >= limit) continue;
            if (best == q.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
        }
        if (best == q.end()) return;
        // The callback is moved out and erased before it runs, because the callback may push to
        // the queue, and that could invalidate the iterator.
        auto fn = std::move(best->fn);
        q.erase(best);
        if (fn) fn();
    }
}

// The first responder is held weakly, so a destroyed responder simply leaves the slot empty.
std::weak_ptr<UIResponder>& firstResponderSlot() {
    static std::weak_ptr<UIResponder>& r = *new std::weak_ptr<UIResponder>;
    return r;
}
// Depth of nested runSuppressed calls; greater than zero means appearance callbacks are held back.
int suppressCount = 0;

// Windows that have been made key, held strongly; showingWindows holds weakly those made visible.
std::vector<std::shared_ptr<UIWindow>>& windowList() {
    static std::vector<std::shared_ptr<UIWindow>>& w = *new std::vector<std::shared_ptr<UIWindow>>;
    return w;
}
std::vector<std::weak_ptr<UIWindow>>& showingWindows() {
    static std::vector<std::weak_ptr<UIWindow>>& w = *new std::vector<std::weak_ptr<UIWindow>>;
    return w;
}
bool layoutPassScheduled = false;
// Any number of layout requests within a turn post a single perform. The flag is cleared before
// the pass runs, so a request made during the pass schedules a new one.
void scheduleLayoutPass() {
    if (layoutPassScheduled) return;
    layoutPassScheduled = true;
    RunLoop::main().perform([] {
        layoutPassScheduled = false;
        for (auto& w : windowList()) w->layoutTreeIfNeeded();
    });
}
}  // namespace

namespace uikit_internal {
// Negative and NaN delays both fail the test and become 0. Every call posts its own delayed flush;
// a flush may run entries scheduled by other calls, and later flushes then find nothing left to
// do.
void scheduleCompletion(double delay, std::function<void()> fn) {
    if (!(delay > 0)) delay = 0;
    pendingQueue().push_back({Clock::now() + delay, nextSeq++, std::move(fn)});
    RunLoop::main().performAfterDelay(delay, [] { flushDue(); });
}
size_t pendingCompletions() { return pendingQueue().size(); }

// Depth first, with a view's own controller before those of its subviews, so outer screens come
// before nested ones.
void collectControllers(const std::shared_ptr<UIView>& root, std::vector<std::shared_ptr<UIViewController>>& out) {
    if (!root) return;
    if (auto vc = root->viewController_.lock()) out.push_back(vc);
    for (auto& s : root->subviews()) collectControllers(s, out);
}

bool appearanceSuppressed() { return suppressCount > 0; }

namespace {
// Runs `swap` with the automatic appearance callbacks of views entering or leaving a window
// suppressed.
void runSuppressed(const std::function<void()>& swap) {
    // The counter is also restored when swap throws, before the exception is passed on.
    ++suppressCount;
    try {
        if (swap) swap();
    } catch (...) {
        --suppressCount;
        throw;
    }
    --suppressCount;
}

// Screens whose appearance changed without animation during this turn, in the order they
// were first changed. The list holds them until the turn settles, so a screen popped and
// dropped in the same turn still hears that it disappeared.
std::vector<std::shared_ptr<UIViewController>>& unsettledScreens() {
    static std::vector<std::shared_ptr<UIViewController>>& v = *new std::vector<std::shared_ptr<UIViewController>>;
    return v;
}
bool settlePassScheduled = false;

// pendingAppearance_ is empty only while a screen is not in the list, so each screen is listed
// once and later calls just overwrite the direction. Only one settle pass is posted, however many
// screens change.
void markUnsettled(const std::shared_ptr<UIViewController>& vc, bool appearing) {
    if (!vc->pendingAppearance_) unsettledScreens().push_back(vc);
    vc->pendingAppearance_ = appearing;
    if (settlePassScheduled) return;
    settlePassScheduled = true;
    RunLoop::main().perform([] {
        settlePassScheduled = false;
        settleAppearance();
    });
}
}  // namespace

void settleAppearance() {
    // The list is taken before the callbacks run, so screens marked during them start a fresh
    // list; clear leaves the moved-from vector empty.
    auto screens = std::move(unsettledScreens());
    unsettledScreens().clear();
    std::vector<std::shared_ptr<UIViewController>> out, in;
    for (auto& vc : screens) {
        // Skips screens whose pending direction was already cleared, such as after resetState.
        if (!vc->pendingAppearance_) continue;
        bool appearing = *vc->pendingAppearance_;
        vc->pendingAppearance_.reset();
        // A screen that left and came back (or came and left) within the turn hears nothing.
        if (appearing != vc->isAppearing()) (appearing ? in : out).push_back(vc);
    }
    // All disappearing screens begin before any appearing screen begins, and they end in the same
    // order.
    for (auto& o : out) o->beginAppearanceTransition(false, false);
    for (auto& i : in) i->beginAppearanceTransition(true, false);
    for (auto& o : out) o->endAppearanceTransition();
    for (auto& i : in) i->endAppearanceTransition();
}

void transition(const std::vector<std::shared_ptr<UIViewController>>& incoming,
                const std::vector<std::shared_ptr<UIViewController>>& outgoing, bool animated,
                const std::function<void()>& swap) {
    // An animated change starts from what the turn's earlier changes settle into.
    if (animated) settleAppearance();
    std::vector<std::shared_ptr<UIViewController>> out, in;
    // A screen that is both outgoing and incoming stays put, and one that is not appearing has
    // nothing to leave.
    for (auto& o : outgoing)
        if (o->isAppearing() && std::find(incoming.begin(), incoming.end(), o) == incoming.end()) out.push_back(o);
    for (auto& i : incoming)
        if (!i->isAppearing()) in.push_back(i);
    // Without animation the swap runs with automatic callbacks held back, and the screens are only
    // marked; they hear of the change in the settle pass.
    if (!animated) {
        runSuppressed(swap);
        for (auto& o : out) markUnsettled(o, false);
        for (auto& i : in) markUnsettled(i, true);
        return;
    }
    // With animation the begin calls come before the swap and the end calls right after it,
    // without waiting for any duration.
    for (auto& o : out) o->beginAppearanceTransition(false, animated);
    for (auto& i : in) i->beginAppearanceTransition(true, animated);
    runSuppressed(swap);
    for (auto& o : out) o->endAppearanceTransition();
    for (auto& i : in) i->endAppearanceTransition();
}

// A window counts as showing only while it is not hidden and has been made visible through
// makeKeyAndVisible.
bool windowIsShowing(const std::shared_ptr<UIWindow>& w) {
    if (!w || w->isHidden()) return false;
    for (auto& s : showingWindows())
        if (s.lock() == w) return true;
    return false;
}

void resetState() {
    pendingQueue().clear();
    firstResponderSlot().reset();
    windowList().clear();
    showingWindows().clear();
    // Each listed screen's pending direction is cleared, so it can be listed again after the
    // reset.
    for (auto& vc : unsettledScreens()) vc->pendingAppearance_.reset();
    unsettledScreens().clear();
    settlePassScheduled = false;
    suppressCount = 0;
    UIView::clearRecordedAnimations();
    CAClearRecordedAnimations();
}
}  // namespace uikit_internal

using uikit_internal::appearanceSuppressed;
using uikit_internal::collectControllers;
using uikit_internal::pendingCompletions;
using uikit_internal::scheduleCompletion;
using uikit_internal::transition;
using uikit_internal::windowIsShowing;

// ---------------------------------------------------------------------------------------------
// UITouch

CGPoint UITouch::locationInView(const std::shared_ptr<UIView>& view) const {
    // A null view yields the stored window coordinates unchanged.
    if (!view) return windowLocation_;
    return view->convertPoint_fromView(windowLocation_, nullptr);
}
CGPoint UITouch::previousLocationInView(const std::shared_ptr<UIView>& view) const {
    if (!view) return previousWindowLocation_;
    return view->convertPoint_fromView(previousWindowLocation_, nullptr);
}

// ---------------------------------------------------------------------------------------------
// UIResponder

bool UIResponder::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }
std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponderSlot().lock(); }

// The current holder must resign first; if it refuses, this call fails and the slot keeps the old
// holder. Asking again while already first returns true with no resign.
bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto current = firstResponderSlot().lock();
    if (current.get() == this) return true;
    if (current && !current->resignFirstResponder()) return false;
    firstResponderSlot() = self<UIResponder>();
    return true;
}

// The slot is cleared only if this responder holds it; the result is always true.
bool UIResponder::resignFirstResponder() {
    if (firstResponderSlot().lock().get() == this) firstResponderSlot().reset();
    return true;
}

// The default handlers pass touches up the responder chain and drop them when there is no next
// responder.
void UIResponder::touchesBegan(const UITouchSet& t, UIEvent* e) { if (auto n = nextResponder()) n->touchesBegan(t, e); }
void UIResponder::touchesMoved(const UITouchSet& t, UIEvent* e) { if (auto n = nextResponder()) n->touchesMoved(t, e); }
void UIResponder::touchesEnded(const UITouchSet& t, UIEvent* e) { if (auto n = nextResponder()) n->touchesEnded(t, e); }
void UIResponder::touchesCancelled(const UITouchSet& t, UIEvent* e) { if (auto n = nextResponder()) n->touchesCancelled(t, e); }

// ---------------------------------------------------------------------------------------------
// CALayer

std::shared_ptr<CALayer> CALayer::layer() { return std::make_shared<CALayer>(); }

namespace {
// A change of an animatable property of a layer without a view is an implicit animation of the
// open transaction's duration unless actions are disabled: the transaction completes after it.
void noteImplicitAnimation() {
    // Only a layer without a view calls this; a view's own setters record no implicit animation.
    if (!CATransaction::disableActions()) CATransaction::noteAnimation(CATransaction::animationDuration());
}
}  // namespace

// Like every property below, this uses the view when the layer belongs to one and the layer's own
// field otherwise.
bool CALayer::masksToBounds() const {
    if (auto v = view_.lock()) return v->clipsToBounds();
    return ownMasks_;
}
void CALayer::setMasksToBounds(bool m) {
    if (auto v = view_.lock()) v->setClipsToBounds(m);
    else ownMasks_ = m;
}
// The position is kept and the frame moves. Example for a standalone layer: frame (0,0,100,50)
// with anchor (0.5,0.5) is at position (50,25); after the anchor becomes (0,0) the origin is
// (50,25).
void CALayer::setAnchorPoint(CGPoint p) {
    auto v = view_.lock();
    if (!v) {
        CGPoint pos = position();   // the position stays; the frame moves
        anchorPoint_ = p;
        setPosition(pos);
        return;
    }
    // A view's frame is derived from its centre and anchor, so restoring center_ is enough to move
    // its frame.
    CGPoint pos = v->center_;
    anchorPoint_ = p;
    v->center_ = pos;   // the position stays; the frame moves
}
CGPoint CALayer::position() const {
    if (auto v = view_.lock()) return v->center();
    // The point of the own frame that the anchor marks, as fractions of its size.
    return {ownFrame_.origin.x + anchorPoint_.x * ownFrame_.size.width, ownFrame_.origin.y + anchorPoint_.y * ownFrame_.size.height};
}
void CALayer::setPosition(CGPoint p) {
    if (auto v = view_.lock()) { v->setCenter(p); return; }
    // An implicit animation is noted only when the position really changes.
    if (!(p == position())) noteImplicitAnimation();
    ownFrame_.origin = {p.x - anchorPoint_.x * ownFrame_.size.width, p.y - anchorPoint_.y * ownFrame_.size.height};
}
CGRect CALayer::frame() const {
    if (auto v = view_.lock()) return v->frame();
    return ownFrame_;
}
void CALayer::setFrame(CGRect f) {
    if (auto v = view_.lock()) v->setFrame(f);
    else {
        // A redraw is requested only when the size changes and the layer asked for redraws on
        // bounds changes.
        if (needsDisplayOnBoundsChange_ && !(f.size == ownFrame_.size)) needsDisplay_ = true;
        if (!(f == ownFrame_)) noteImplicitAnimation();
        ownFrame_ = f;
    }
}
CGRect CALayer::bounds() const {
    if (auto v = view_.lock()) return v->bounds();
    return {{}, ownFrame_.size};
}
// A layer without a view keeps only the size of the new bounds; the origin is ignored.
void CALayer::setBounds(CGRect b) {
    if (auto v = view_.lock()) {
        v->setBounds(b);
        return;
    }
    // The position stays.
    CGPoint pos = position();
    if (needsDisplayOnBoundsChange_ && !(b.size == ownFrame_.size)) needsDisplay_ = true;
    if (!(b.size == ownFrame_.size)) noteImplicitAnimation();
    ownFrame_.size = b.size;
    // The origin is recomputed from the kept position and the new size.
    setPosition(pos);
}
float CALayer::opacity() const {
    if (auto v = view_.lock()) return float(v->alpha());
    return ownOpacity_;
}
void CALayer::setOpacity(float o) {
    // The view's setter clamps to 0 through 1; the own opacity of a standalone layer is stored as
    // given.
    if (auto v = view_.lock()) v->setAlpha(o);
    else {
        if (o != ownOpacity_) noteImplicitAnimation();
        ownOpacity_ = o;
    }
}
bool CALayer::isHidden() const {
    if (auto v = view_.lock()) return v->isHidden();
    return ownHidden_;
}
void CALayer::setHidden(bool h) {
    if (auto v = view_.lock()) v->setHidden(h);
    else ownHidden_ = h;
}
CGAffineTransform CALayer::affineTransform() const {
    if (auto v = view_.lock()) return v->transform();
    return ownTransform_;
}
void CALayer::setAffineTransform(CGAffineTransform t) {
    if (auto v = view_.lock()) v->setTransform(t);
    else {
        if (!(t == ownTransform_)) noteImplicitAnimation();
        ownTransform_ = t;
    }
}
std::shared_ptr<UIColor> CALayer::backgroundColor() const {
    if (auto v = view_.lock()) return v->backgroundColor();
    return ownBackground_;
}
void CALayer::setBackgroundColor(std::shared_ptr<UIColor> c) {
    if (auto v = view_.lock()) v->setBackgroundColor(std::move(c));
    else ownBackground_ = std::move(c);
}
void CALayer::setNeedsDisplay() {
    if (auto v = view_.lock()) v->setNeedsDisplay();
    else needsDisplay_ = true;
}
// Layers of views are drawn by their views, so they are skipped here. A standalone layer draws
// when it has a pending request, and, once it has drawn, on every later call too; displayCount_
// counts the draws.
void CALayer::renderContent(const std::shared_ptr<CGContext>& ctx) {
    if (!ctx || view_.lock()) return;
    if (!needsDisplay_ && !hasDrawn_) return;
    needsDisplay_ = false;
    hasDrawn_ = true;
    ++displayCount_;
    ctx->saveGState();
    // Pushing the context lets drawInContext reach it through UIGraphicsGetCurrentContext; the
    // saved graphics state keeps its colour and width changes from leaking out.
    UIGraphicsPushContext(ctx);
    drawInContext(ctx);
    UIGraphicsPopContext();
    ctx->restoreGState();
}
void CAShapeLayer::drawInContext(const std::shared_ptr<CGContext>& ctx) {
    // Nothing is drawn for a missing or empty path.
    if (!path_ || path_->isEmpty()) return;
    if (fillColor_ && fillColor_->alpha() > 0) {
        ctx->setFillColorWithColor(fillColor_);
        // The path is added again before stroking, because filling consumes the current path.
        ctx->beginPath();
        ctx->addPath(*path_);
        if (evenOdd_) ctx->eoFillPath();
        else ctx->fillPath();
    }
    if (strokeColor_ && lineWidth_ > 0) {
        ctx->setStrokeColorWithColor(strokeColor_);
        ctx->setLineWidth(lineWidth_);
        ctx->beginPath();
        ctx->addPath(*path_);
        ctx->strokePath();
    }
}
// A layer without a view has no layout to request, so the call does nothing.
void CALayer::setNeedsLayout() { if (auto v = view_.lock()) v->setNeedsLayout(); }
void CALayer::addSublayer(std::shared_ptr<CALayer> l) {
    // Null, itself and any of its ancestors are refused.
    if (!l || l.get() == this) return;
    for (auto up = superlayer_.lock(); up; up = up->superlayer_.lock())
        if (up == l) return;   // an ancestor would make the layer tree a loop
    // Detaching first also means that adding a layer its parent already holds moves it to the end.
    l->removeFromSuperlayer();
    l->superlayer_ = std::static_pointer_cast<CALayer>(shared_from_this());
    sublayers_.push_back(std::move(l));
}
void CALayer::insertSublayerAtIndex(std::shared_ptr<CALayer> l, unsigned index) {
    if (!l) return;
    addSublayer(l);
    // addSublayer refused the layer, so there is nothing to move.
    if (l->superlayer_.lock().get() != this) return;
    sublayers_.pop_back();
    // The index is clamped to the count, so a large index appends.
    sublayers_.insert(sublayers_.begin() + std::min<std::size_t>(index, sublayers_.size()), std::move(l));
}
void CALayer::removeFromSuperlayer() {
    auto s = superlayer_.lock();
    if (!s) return;
    // The strong reference keeps this layer alive while the parent's vector drops it, since that
    // vector may hold its last owner.
    auto keep = std::static_pointer_cast<CALayer>(shared_from_this());
    auto& v = s->sublayers_;
    v.erase(std::remove(v.begin(), v.end(), keep), v.end());
    superlayer_.reset();
}

// ---------------------------------------------------------------------------------------------
// UIView: geometry

UIView::UIView() {
    layer_ = std::make_shared<CALayer>();
}
UIView::~UIView() = default;

void UIView::initWithFrame(CGRect frame) {
    // The back link needs a shared pointer to this view, which is not available during
    // construction.
    layer_->view_ = self<UIView>();
    setFrame(frame);
}

namespace {
// The rectangle the view's bounds take around its centre after the transform (centre at 0).
CGRect transformedBox(CGSize size, CGPoint anchor, const CGAffineTransform& t) {
    // The bounds are placed so the anchor point is at 0, then transformed; the result is the
    // bounding box.
    CGRect r = CGRectMake(-anchor.x * size.width, -anchor.y * size.height, size.width, size.height);
    return CGRectApplyAffineTransform(r, t);
}
}  // namespace

// Identity case example: centre (60,40), bounds 100 by 50, anchor (0.5,0.5) gives frame
// (10,15,100,50). Otherwise the frame is the transformed box shifted by the centre.
CGRect UIView::frame() const {
    CGPoint a = layer_->anchorPoint_;
    if (CGAffineTransformIsIdentity(transform_))
        return CGRectMake(center_.x - a.x * bounds_.size.width, center_.y - a.y * bounds_.size.height,
                          bounds_.size.width, bounds_.size.height);
    CGRect box = transformedBox(bounds_.size, a, transform_);
    return CGRectOffset(box, center_.x, center_.y);
}

void UIView::setFrame(CGRect f) {
    // Links the layer to this view if no earlier call managed to, as long as the view is owned by
    // a shared pointer.
    if (!layer_->view_.lock() && !weak_from_this().expired()) layer_->view_ = self<UIView>();
    CGPoint a = layer_->anchorPoint_;
    CGSize old = bounds_.size;
    CGSize size = f.size;
    if (!CGAffineTransformIsIdentity(transform_)) {
        // Solve |a|w + |c|h = W, |b|w + |d|h = H for the untransformed size.
        double A = std::fabs(transform_.a), B = std::fabs(transform_.b), C = std::fabs(transform_.c),
               D = std::fabs(transform_.d);
        double det = A * D - C * B;
        if (std::fabs(det) > 1e-9) {
            // Example: a 90-degree rotation gives A=0, B=1, C=1, D=0 and det=-1; a 50 by 100 frame
            // solves to bounds 100 by 50.
            size.width = (f.size.width * D - C * f.size.height) / det;
            size.height = (A * f.size.height - B * f.size.width) / det;
            // Rounding to a millionth strips floating-point noise from the solved size.
            size.width = std::round(size.width * 1e6) / 1e6;
            size.height = std::round(size.height * 1e6) / 1e6;
        } else {
            // A singular case, such as a 45-degree rotation where all four are equal, keeps the
            // old size and only moves the view.
            size = bounds_.size;
        }
        bounds_.size = size;
        CGRect box = transformedBox(size, a, transform_);
        // The centre is chosen so that the transformed box's corner lands on the requested origin.
        center_ = {f.origin.x - box.origin.x, f.origin.y - box.origin.y};
    } else {
        bounds_.size = size;
        center_ = {f.origin.x + a.x * size.width, f.origin.y + a.y * size.height};
    }
    // Subviews are resized and layout is requested only when the size changes; a pure move does
    // neither.
    if (!(old == bounds_.size)) {
        if (autoresizesSubviews_) for (auto& s : subviews_) s->applyAutoresizing(old);
        setNeedsLayout();
    }
}

// Changing only the origin shifts what the subviews show (see toSuperviewTransform) without any
// layout.
void UIView::setBounds(CGRect b) {
    CGSize old = bounds_.size;
    bounds_ = b;
    if (!(old == b.size)) {
        if (autoresizesSubviews_) for (auto& s : subviews_) s->applyAutoresizing(old);
        setNeedsLayout();
    }
}

void UIView::setCenter(CGPoint c) { center_ = c; }
void UIView::setTransform(CGAffineTransform t) { transform_ = t; }
// Alpha is clamped to 0 through 1; the other plain setters request neither layout nor display.
void UIView::setAlpha(CGFloat a) { alpha_ = std::clamp(a, 0.0, 1.0); }
void UIView::setHidden(bool h) { hidden_ = h; }
void UIView::setBackgroundColor(std::shared_ptr<UIColor> c) { backgroundColor_ = std::move(c); setNeedsDisplay(); }

// The change in the superview's size is split among the flexible parts in proportion to their
// current lengths, or equally when those add up to 0. Example: width grows from 320 to 420, left
// margin 10 and width 100 flexible, right margin 210 fixed: the margin grows by about 9.09 and the
// width by about 90.91.
void UIView::applyAutoresizing(CGSize oldSuper) {
    auto sup = superview();
    // A view without a superview or without a mask keeps its frame.
    if (!sup || autoresizingMask_ == 0) return;
    CGSize newSuper = sup->bounds().size;
    CGRect f = frame();
    auto distribute = [](double delta, bool flexA, double a, bool flexB, double b, bool flexC, double c,
                         double& outA, double& outB) {
        // returns new a (left margin) and b (size); c is the far margin
        double sum = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
        int count = int(flexA) + int(flexB) + int(flexC);
        outA = a; outB = b;
        if (count == 0) return;
        auto share = [&](bool flex, double part) {
            if (!flex) return 0.0;
            return sum > 0 ? delta * part / sum : delta / count;
        };
        outA = a + share(flexA, a);
        outB = b + share(flexB, b);
    };
    unsigned m = autoresizingMask_;
    double nx, nw, ny, nh;
    distribute(newSuper.width - oldSuper.width, m & UIViewAutoresizingFlexibleLeftMargin, f.origin.x,
               m & UIViewAutoresizingFlexibleWidth, f.size.width, m & UIViewAutoresizingFlexibleRightMargin,
               oldSuper.width - f.origin.x - f.size.width, nx, nw);
    distribute(newSuper.height - oldSuper.height, m & UIViewAutoresizingFlexibleTopMargin, f.origin.y,
               m & UIViewAutoresizingFlexibleHeight, f.size.height, m & UIViewAutoresizingFlexibleBottomMargin,
               oldSuper.height - f.origin.y - f.size.height, ny, nh);
    setFrame(CGRectMake(nx, ny, nw, nh));
}

// ---------------------------------------------------------------------------------------------
// UIView: identity, hit testing

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    // Depth-first search with this view first, so the first matching view in that order wins.
    if (tag_ == tag) return self<UIView>();
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

bool UIView::pointInside(CGPoint p, UIEvent*) const { return CGRectContainsPoint(bounds_, p); }

std::shared_ptr<UIView> UIView::hitTest(CGPoint p, UIEvent* event) {
    // Hidden, non-interactive and nearly transparent views hide their whole subtree. Since the
    // point must lie inside this view's bounds, subviews that stick out of their parent cannot be
    // hit there.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    // Frontmost subview first (the last in the array); the point is mapped into each subview's
    // bounds space by inverting its own transform.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& s = *it;
        CGPoint q = CGPointApplyAffineTransform(p, CGAffineTransformInvert(s->toSuperviewTransform()));
        if (auto hit = s->hitTest(q, event)) return hit;
    }
    return self<UIView>();
}

// A view's controller comes before its superview in the responder chain.
std::shared_ptr<UIResponder> UIView::nextResponder() const {
    if (auto vc = viewController_.lock()) return vc;
    return superview();
}

// ---------------------------------------------------------------------------------------------
// UIView: hierarchy

std::shared_ptr<UIWindow> UIView::window() const {
    // A window is its own window; one not owned by a shared pointer reports none.
    if (auto w = dynamic_cast<const UIWindow*>(this)) {
        if (weak_from_this().expired()) return nullptr;
        return std::const_pointer_cast<UIWindow>(w->self<UIWindow>());
    }
    return window_.lock();
}

void UIView::setSuperviewInternal(const std::shared_ptr<UIView>& s) { superview_ = s; }

// Order of work: controllers leaving a showing window are marked to disappear, every view in the
// subtree gets its window hooks, a first responder inside the subtree resigns when it leaves all
// windows, and then controllers entering a showing window are marked to appear.
void UIView::moveToWindowInternal(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow) {
    if (oldWindow == newWindow) return;
    // Screens whose views leave or enter a showing window disappear or appear.
    std::vector<std::shared_ptr<UIViewController>> vcs;
    // While a transition swaps views itself, nothing is collected here and the callbacks are left
    // to that transition.
    bool notify = !appearanceSuppressed();
    if (notify) collectControllers(self<UIView>(), vcs);
    bool leaving = oldWindow && windowIsShowing(oldWindow);
    bool entering = newWindow && windowIsShowing(newWindow);
    if (notify && leaving && !entering) transition({}, vcs, false, nullptr);

    std::function<void(UIView&)> walk = [&](UIView& v) {
        v.willMoveToWindow(newWindow);
        // Windows keep window_ unset because window() returns the window itself.
        if (!dynamic_cast<UIWindow*>(&v)) v.window_ = newWindow;
        for (auto& s : v.subviews_) walk(*s);
        v.didMoveToWindow();
    };
    walk(*this);
    // Only a subtree removed from every window gives up the first responder.
    if (!newWindow && firstResponderSlot().lock()) {
        // A first responder that leaves the window gives up its role.
        auto fr = std::dynamic_pointer_cast<UIView>(firstResponderSlot().lock());
        if (fr && (fr.get() == this || fr->isDescendantOfView(self<UIView>()))) fr->resignFirstResponder();
    }
    if (notify && entering && !leaving) {
        // Screens appear only inside a screen that shows (none covered by a modal one).
        bool containerShows = true;
        // The nearest enclosing controller decides; with none, the screens appear.
        for (auto s = superview(); s; s = s->superview())
            if (auto vc = s->viewController_.lock()) { containerShows = vc->isAppearing(); break; }
        std::vector<std::shared_ptr<UIViewController>> show;
        if (containerShows)
            for (auto& vc : vcs) if (!vc->presentedViewController()) show.push_back(vc);
        transition(show, {}, false, nullptr);
    }
    if (newWindow) setNeedsLayout();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    // A view cannot hold itself or one of its ancestors: that would make the tree a loop.
    if (!view || view.get() == this || isDescendantOfView(view)) return;
    auto me = self<UIView>();
    // The old window is read before the view is detached, so the window hooks see the move
    // correctly.
    auto oldWindow = view->window();
    if (auto old = view->superview()) {
        // Adding a view that is already a subview only brings it to the front.
        if (old == me) {
            bringSubviewToFront(view);
            return;
        }
        old->willRemoveSubview(view);
        auto& v = old->subviews_;
        v.erase(std::remove(v.begin(), v.end(), view), v.end());
    }
    view->willMoveToSuperview(me);
    subviews_.push_back(view);
    view->superview_ = me;
    // The window hooks run after the view joins the tree, so window() already reports the new
    // window.
    view->moveToWindowInternal(oldWindow, window());
    view->didMoveToSuperview();
    didAddSubview(view);
    setNeedsLayout();
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, long index) {
    if (!view || view.get() == this || isDescendantOfView(view)) return;
    // If the view is already a subview, addSubview brings it to the front and it is then moved to
    // the clamped index.
    addSubview(view);
    auto& v = subviews_;
    auto it = std::find(v.begin(), v.end(), view);
    if (it == v.end()) return;
    v.erase(it);
    index = std::clamp<long>(index, 0, long(v.size()));
    v.insert(v.begin() + index, view);
}

void UIView::insertSubview_belowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    insertSubviewNextTo(view, sibling, false);
}

void UIView::insertSubview_aboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    insertSubviewNextTo(view, sibling, true);
}

void UIView::insertSubviewNextTo(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling,
                                 bool above) {
    if (!view || view.get() == this || isDescendantOfView(view)) return;
    addSubview(view);
    auto& v = subviews_;
    auto sib = std::find(v.begin(), v.end(), sibling);
    // If the sibling is not a subview, or is the view itself, the view stays where addSubview put
    // it, at the front.
    if (sib == v.end() || view == sibling) return;
    v.erase(std::find(v.begin(), v.end(), view));
    // The sibling is found again because the erase shifted the elements after it.
    sib = std::find(v.begin(), v.end(), sibling);
    v.insert(above ? sib + 1 : sib, view);
}

void UIView::exchangeSubviewAtIndex(long i, long j) {
    // An index out of range on either side leaves the order unchanged.
    if (i < 0 || j < 0 || i >= long(subviews_.size()) || j >= long(subviews_.size())) return;
    std::swap(subviews_[i], subviews_[j]);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    // The copy keeps the view alive between the erase and the push.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

void UIView::removeFromSuperview() {
    auto sup = superview();
    if (!sup) return;
    // The strong reference keeps this view alive while the superview's array drops it.
    auto me = self<UIView>();
    auto oldWindow = window();
    willMoveToSuperview(nullptr);
    sup->willRemoveSubview(me);
    auto& v = sup->subviews_;
    v.erase(std::remove(v.begin(), v.end(), me), v.end());
    superview_.reset();
    moveToWindowInternal(oldWindow, nullptr);
    didMoveToSuperview();
}

// A view counts as its own descendant.
bool UIView::isDescendantOfView(const std::shared_ptr<UIView>& view) const {
    if (!view) return false;
    for (const UIView* v = this; v; ) {
        if (v == view.get()) return true;
        auto s = v->superview_.lock();
        v = s.get();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// UIView: conversion

CGAffineTransform UIView::toSuperviewTransform() const {
    // Maps a bounds point into the superview: subtract the bounds origin and the anchor offset,
    // apply the transform, then move to the centre. Example: identity, bounds (0,0,100,50), anchor
    // (0.5,0.5), centre (60,40): point (0,0) maps to (10,15), the frame's origin.
    CGPoint a = layer_->anchorPoint_;
    auto t = CGAffineTransformMakeTranslation(-bounds_.origin.x - a.x * bounds_.size.width,
                                              -bounds_.origin.y - a.y * bounds_.size.height);
    t = CGAffineTransformConcat(t, transform_);
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(center_.x, center_.y));
}

namespace {
// Bounds space of `v` -> the bounds space of the root of its tree.
CGAffineTransform toRoot(const UIView* v) {
    // The root's own transform is never applied, so the result is in the root's bounds space,
    // which for a window means window coordinates.
    CGAffineTransform t = CGAffineTransformIdentity;
    while (v) {
        auto s = v->superview();
        if (!s) break;
        t = CGAffineTransformConcat(t, v->toSuperviewTransform());
        v = s.get();
    }
    return t;
}
}  // namespace

CGPoint UIView::convertPoint_toView(CGPoint p, const std::shared_ptr<UIView>& view) const {
    CGPoint r = CGPointApplyAffineTransform(p, toRoot(this));
    // A null target leaves the point in the root's space.
    if (!view) return r;
    return CGPointApplyAffineTransform(r, CGAffineTransformInvert(toRoot(view.get())));
}
CGPoint UIView::convertPoint_fromView(CGPoint p, const std::shared_ptr<UIView>& view) const {
    CGPoint r = view ? CGPointApplyAffineTransform(p, toRoot(view.get())) : p;
    return CGPointApplyAffineTransform(r, CGAffineTransformInvert(toRoot(this)));
}
CGRect UIView::convertRect_toView(CGRect rect, const std::shared_ptr<UIView>& view) const {
    CGAffineTransform t = toRoot(this);
    if (view) t = CGAffineTransformConcat(t, CGAffineTransformInvert(toRoot(view.get())));
    return CGRectApplyAffineTransform(rect, t);
}
CGRect UIView::convertRect_fromView(CGRect rect, const std::shared_ptr<UIView>& view) const {
    CGAffineTransform t = view ? toRoot(view.get()) : CGAffineTransformIdentity;
    t = CGAffineTransformConcat(t, CGAffineTransformInvert(toRoot(this)));
    return CGRectApplyAffineTransform(rect, t);
}

// ---------------------------------------------------------------------------------------------
// UIView: layout and display

std::shared_ptr<CALayer> UIView::layer() const {
    // Makes the same lazy link as setFrame, so a layer reached before initWithFrame still finds
    // its view.
    if (layer_->view_.expired() && !weak_from_this().expired())
        layer_->view_ = std::const_pointer_cast<UIView>(self<UIView>());
    return layer_;
}

// By default a view fits its current size, so sizeToFit changes nothing.
CGSize UIView::sizeThatFits(CGSize) const { return bounds_.size; }
void UIView::sizeToFit() {
    CGRect f = frame();
    CGSize s = sizeThatFits(bounds_.size);
    setFrame(CGRectMake(f.origin.x, f.origin.y, s.width, s.height));
}
void UIView::setNeedsLayout() {
    needsLayout_ = true;
    // Outside a window the flag waits until a pass reaches this view or layoutIfNeeded is called.
    if (window()) scheduleLayoutPass();
}
// Lays out this view's subtree only, not its ancestors.
void UIView::layoutIfNeeded() { layoutTreeIfNeeded(); }
void UIView::layoutTreeIfNeeded() {
    if (needsLayout_) {
        // A view that moves its own bounds while laying itself out (a scroll view that snaps to
        // a page) is laid out once more where they now are. Its other requests of itself (adding
        // subviews, moving them) are settled by this pass; they would otherwise repeat it on
        // every turn.
        for (int pass = 0; pass < 2; ++pass) {
            needsLayout_ = false;
            CGRect before = bounds_;
            auto vc = viewController_.lock();
            if (vc) vc->viewWillLayoutSubviews();
            layoutSubviews();
            if (vc) vc->viewDidLayoutSubviews();
            // A second pass runs only if the first one moved the bounds, so there are at most two.
            if (bounds_ == before) break;
        }
        // Requests made during the last pass are dropped here, not carried to the next turn.
        needsLayout_ = false;
    }
    // A copy of the list, so layout that adds or removes subviews cannot break the loop.
    auto subs = subviews_;
    for (auto& s : subs) s->layoutTreeIfNeeded();
}
// Display requests are only counted; nothing is drawn here.
void UIView::setNeedsDisplay() { ++displayRequests_; }
void UIView::drawRect(CGRect) {}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
    if (!g) return;
    // A recognizer belongs to one view at a time and leaves its previous view first.
    if (auto old = g->view()) old->removeGestureRecognizer(g);
    g->view_ = self<UIView>();
    gestureRecognizers_.push_back(g);
}
void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), g);
    if (it == gestureRecognizers_.end()) return;
    g->view_.reset();
    gestureRecognizers_.erase(it);
}

bool UIView::endEditing(bool) {
    auto fr = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
    // The force flag is ignored; with no first responder inside this view, the result is true.
    if (!fr || !fr->isDescendantOfView(self<UIView>())) return true;
    return fr->resignFirstResponder();
}

// ---------------------------------------------------------------------------------------------
// UIView: animations

namespace {
struct AnimationBlock {
    std::string name;
    void* context = nullptr;
    // The defaults are 0.2 seconds with no delay and an ease-in-out curve.
    double duration = 0.2, delay = 0;
    int curve = UIViewAnimationCurveEaseInOut;
    bool hasDelegate = false;
    std::weak_ptr<NSObject> delegate;
    UIView::AnimationDidStop didStop;
    std::function<void(const std::string&, void*)> willStart;
};
std::vector<AnimationBlock>& openBlocks() {
    static std::vector<AnimationBlock>& b = *new std::vector<AnimationBlock>;
    return b;
}
std::vector<UIViewAnimationRecord>& records() {
    static std::vector<UIViewAnimationRecord>& r = *new std::vector<UIViewAnimationRecord>;
    return r;
}
bool animationsEnabled = true;
}  // namespace

void UIView::animateWithDuration(double duration, Animations animations) {
    animateWithDuration(duration, 0, 0, std::move(animations), nullptr);
}
void UIView::animateWithDuration(double duration, Animations animations, Completion completion) {
    animateWithDuration(duration, 0, 0, std::move(animations), std::move(completion));
}
void UIView::animateWithDuration(double duration, double delay, unsigned options, Animations animations,
                                 Completion completion) {
    UIViewAnimationRecord r;
    r.start = Clock::now();
    r.duration = std::max(0.0, duration);
    r.delay = std::max(0.0, delay);
    // The curve is read from bits 16 to 19 of the options.
    r.curve = int((options >> 16) & 0xF);
    r.options = options;
    r.blockForm = true;
    // A record is kept even while animations are disabled, marked so.
    r.enabled = animationsEnabled;
    records().push_back(r);
    // The changes apply at once, with no animation in between; only the completion is delayed, by
    // the delay plus the duration, or by nothing when animations are disabled.
    if (animations) animations();
    // A repeating animation never ends by itself, so its completion does not run.
    if (completion && !(options & UIViewAnimationOptionRepeat && animationsEnabled)) {
        double wait = animationsEnabled ? r.delay + r.duration : 0;
        scheduleCompletion(wait, [completion] { completion(true); });
    }
}
// The target view is ignored; this is an ordinary block animation with the given options.
void UIView::transitionWithView(const std::shared_ptr<UIView>&, double duration, unsigned options, Animations animations,
                                Completion completion) {
    animateWithDuration(duration, 0, options, std::move(animations), std::move(completion));
}

// Blocks nest as a stack; the setters below change only the innermost open block.
void UIView::beginAnimations(const std::string& animationID, void* context) {
    AnimationBlock b;
    b.name = animationID;
    b.context = context;
    openBlocks().push_back(b);
}
void UIView::commitAnimations() {
    auto& open = openBlocks();
    // A commit without a matching begin does nothing.
    if (open.empty()) return;
    AnimationBlock b = open.back();
    open.pop_back();
    UIViewAnimationRecord r;
    r.name = b.name;
    r.start = Clock::now();
    r.duration = b.duration;
    r.delay = b.delay;
    r.curve = b.curve;
    r.enabled = animationsEnabled;
    records().push_back(r);
    // The will-start callback runs at commit unless a delegate was set and has since gone.
    if (b.willStart && (!b.hasDelegate || !b.delegate.expired())) b.willStart(b.name, b.context);
    if (b.didStop) {
        double wait = animationsEnabled ? b.delay + b.duration : 0;
        // The block is copied into the closure, so later changes to the open stack do not affect
        // it.
        scheduleCompletion(wait, [b] {
            if (b.hasDelegate && b.delegate.expired()) return;   // the delegate has gone
            b.didStop(b.name, true, b.context);
        });
    }
}
void UIView::setAnimationDuration(double d) { if (!openBlocks().empty()) openBlocks().back().duration = std::max(0.0, d); }
void UIView::setAnimationDelay(double d) { if (!openBlocks().empty()) openBlocks().back().delay = std::max(0.0, d); }
void UIView::setAnimationCurve(UIViewAnimationCurve c) { if (!openBlocks().empty()) openBlocks().back().curve = c; }
// These options are accepted and ignored.
void UIView::setAnimationRepeatCount(float) {}
void UIView::setAnimationRepeatAutoreverses(bool) {}
void UIView::setAnimationBeginsFromCurrentState(bool) {}
void UIView::setAnimationTransition(UIViewAnimationTransition, const std::shared_ptr<UIView>&, bool) {}
void UIView::setAnimationDelegate(const std::shared_ptr<NSObject>& delegate) {
    if (openBlocks().empty()) return;
    // The flag tells "no delegate" apart from "delegate gone", which the weak pointer alone
    // cannot.
    openBlocks().back().hasDelegate = delegate != nullptr;
    openBlocks().back().delegate = delegate;
}
void UIView::setAnimationDidStopSelector(AnimationDidStop fn) { if (!openBlocks().empty()) openBlocks().back().didStop = std::move(fn); }
void UIView::setAnimationWillStartSelector(std::function<void(const std::string&, void*)> fn) {
    if (!openBlocks().empty()) openBlocks().back().willStart = std::move(fn);
}
void UIView::setAnimationsEnabled(bool enabled) { animationsEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return animationsEnabled; }
void UIView::performWithoutAnimation(Animations animations) {
    // The previous setting is restored afterwards, so nested calls keep the outer state.
    bool was = animationsEnabled;
    animationsEnabled = false;
    if (animations) animations();
    animationsEnabled = was;
}
const std::vector<UIViewAnimationRecord>& UIView::recordedAnimations() { return records(); }
// Also drops open blocks and turns animations back on.
void UIView::clearRecordedAnimations() { records().clear(); openBlocks().clear(); animationsEnabled = true; }
size_t UIView::pendingAnimationCompletions() { return pendingCompletions(); }

// ---------------------------------------------------------------------------------------------
// UIWindow

UIWindow::UIWindow() { hidden_ = true; }

namespace {
// Window coordinates -> screen coordinates; the identity for the screen itself.
CGAffineTransform windowToScreen(const UIWindow* w) { return w ? w->toSuperviewTransform() : CGAffineTransformIdentity; }
// A null window stands for the screen; points go through screen coordinates from one window to the
// other.
CGAffineTransform windowToWindow(const UIWindow* from, const UIWindow* to) {
    return CGAffineTransformConcat(windowToScreen(from), CGAffineTransformInvert(windowToScreen(to)));
}
}  // namespace

CGPoint UIWindow::convertPoint_toWindow(CGPoint p, const std::shared_ptr<UIWindow>& window) const {
    return CGPointApplyAffineTransform(p, windowToWindow(this, window.get()));
}
CGPoint UIWindow::convertPoint_fromWindow(CGPoint p, const std::shared_ptr<UIWindow>& window) const {
    return CGPointApplyAffineTransform(p, windowToWindow(window.get(), this));
}
CGRect UIWindow::convertRect_toWindow(CGRect r, const std::shared_ptr<UIWindow>& window) const {
    return CGRectApplyAffineTransform(r, windowToWindow(this, window.get()));
}
CGRect UIWindow::convertRect_fromWindow(CGRect r, const std::shared_ptr<UIWindow>& window) const {
    return CGRectApplyAffineTransform(r, windowToWindow(window.get(), this));
}

void UIWindow::makeKeyWindow() {
    auto me = self<UIWindow>();
    auto& list = windowList();
    // A window is listed once, however often it becomes key; the notification is posted on every
    // call.
    if (std::find(list.begin(), list.end(), me) == list.end()) list.push_back(me);
    UIApplication::sharedApplication()->setKeyWindowInternal(me);
    NSNotificationCenter::defaultCenter().postNotificationName(UIWindowDidBecomeKeyNotification, me);
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

void UIWindow::makeKeyAndVisible() {
    auto me = self<UIWindow>();
    // Marking the window as showing before the transition lets windowIsShowing hold while its
    // screens are marked to appear; the visible notification is posted only on the first show.
    bool wasShowing = windowIsShowing(me);
    hidden_ = false;
    if (!wasShowing) showingWindows().push_back(me);
    makeKeyWindow();
    if (!wasShowing) {
        std::vector<std::shared_ptr<UIViewController>> vcs;
        collectControllers(me, vcs);
        std::vector<std::shared_ptr<UIViewController>> show;
        for (auto& vc : vcs) if (!vc->presentedViewController()) show.push_back(vc);
        transition(show, {}, false, nullptr);
        NSNotificationCenter::defaultCenter().postNotificationName(UIWindowDidBecomeVisibleNotification, me);
    }
    // The whole tree is laid out before returning, without waiting for the scheduled pass.
    layoutTreeIfNeeded();
}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& vc) {
    // Setting the same controller again does nothing.
    if (vc == rootViewController_) return;
    // The old root's view is removed only if it was loaded and still sits directly in this window,
    // so an unloaded view is never created just to remove it.
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        auto v = rootViewController_->view();
        if (v->superview().get() == this) v->removeFromSuperview();
    }
    rootViewController_ = vc;
    if (!vc) return;
    auto v = vc->view();
    // The new root's view is sized to the window before it is added.
    v->setFrame(bounds_);
    addSubview(v);
}

// The application follows a window in the responder chain.
std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }
void UIWindow::didAddSubview(const std::shared_ptr<UIView>&) {}

// Windows that are showing, in the order they were first made key.
std::vector<std::shared_ptr<UIWindow>> UIWindow::visibleWindows() {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& w : windowList()) if (windowIsShowing(w)) out.push_back(w);
    return out;
}
// Only the two window lists are cleared; the key window and other shared state stay as they are.
void UIWindow::resetAllWindows() { windowList().clear(); showingWindows().clear(); }
