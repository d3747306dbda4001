/*
 * Implements bar button items, a navigation bar that lays out one navigation item, screens (view
 * controllers), modal presentation and a stack-based navigation controller. A screen creates its
 * view lazily, from a nib or as a plain view, and links the view back to itself. Modal
 * presentation links a host and a presented screen both ways, then adds or removes the presented
 * view in the window. When the window is showing, appearance callbacks run through the internal
 * transition helper. The navigation controller keeps a stack of child screens. Each push, pop or
 * replacement goes through show, which swaps child views and rebuilds the bar from the top item
 * and the item below it.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternal.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"

using uikit_internal::collectControllers;
using uikit_internal::scheduleCompletion;
using uikit_internal::transition;
using uikit_internal::windowIsShowing;

// ---------------------------------------------------------------------------------------------
// Bar buttons

void UIBarButtonItem::initWithTitle(std::optional<std::string> title, UIBarButtonItemStyle style, Action action) {
    title_ = std::move(title);
    style_ = style;
    action_ = std::move(action);
}
void UIBarButtonItem::initWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style, Action action) {
    image_ = std::move(image);
    style_ = style;
    action_ = std::move(action);
}
// An item inside the table's bounds takes its title from the table; any other item gets no title
// but still records its number and style.
void UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem item, Action action) {
    static const char* titles[] = {"Done", "Cancel", "Edit", "Save", "+", "", "", "", "", "Share", "", "", "", "Refresh"};
    systemItem_ = int(item);
    if (int(item) >= 0 && int(item) < 14) title_ = titles[int(item)];
    style_ = item == UIBarButtonSystemItemDone ? UIBarButtonItemStyleDone : UIBarButtonItemStyleBordered;
    action_ = std::move(action);
}
void UIBarButtonItem::initWithCustomView(std::shared_ptr<UIView> view) { customView_ = std::move(view); }
// Nothing happens while disabled or without an action. The item passes itself as a shared pointer,
// so it must be owned by one.
void UIBarButtonItem::performAction() {
    if (enabled_ && action_) action_(std::static_pointer_cast<UIBarButtonItem>(shared_from_this()));
}

// ---------------------------------------------------------------------------------------------
// Navigation bar

UINavigationBar::UINavigationBar() { autoresizingMask_ = UIViewAutoresizingFlexibleWidth; }

// Rebuilds the bar from scratch on each call: the old button and title views come off first, so a
// null item leaves an empty bar with no top item.
void UINavigationBar::showItem(const std::shared_ptr<UINavigationItem>& item, const std::shared_ptr<UINavigationItem>& backItem,
                               std::function<void()> backAction) {
    topItem_ = item;
    for (auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    if (titleLabel_) titleLabel_->removeFromSuperview();
    if (!item) return;
    // A custom view is used as is. Otherwise a button is made; it holds the item weakly, so a tap
    // after the item is gone does nothing. Without an item, the button runs the fallback action
    // instead.
    auto makeButton = [&](const std::shared_ptr<UIBarButtonItem>& b, std::function<void()> fallback) -> std::shared_ptr<UIView> {
        if (b && b->customView()) return b->customView();
        auto btn = UIButton::buttonWithType(UIButtonTypeCustom);
        if (b) {
            btn->setTitle(b->title(), UIControlStateNormal);
            btn->setImage(b->image(), UIControlStateNormal);
            btn->setEnabled(b->isEnabled());
            std::weak_ptr<UIBarButtonItem> wb = b;
            btn->addTarget([wb](const std::shared_ptr<UIControl>&) { if (auto x = wb.lock()) x->performAction(); },
                           UIControlEventTouchUpInside);
        } else {
            btn->addTarget([fallback](const std::shared_ptr<UIControl>&) { if (fallback) fallback(); },
                           UIControlEventTouchUpInside);
        }
        btn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
        btn->setFrame(CGRectMake(0, 0, 60, 30));
        return btn;
    };
    std::shared_ptr<UIView> left, right;
    // An explicit left item wins over the back button. The back button appears only when there is
    // a previous item and the current one doesn't hide it.
    if (item->leftBarButtonItem()) {
        left = makeButton(item->leftBarButtonItem(), nullptr);
    } else if (backItem && !item->hidesBackButton()) {
        auto back = backItem->backBarButtonItem();
        auto b = makeButton(back, backAction);
        // A generated back button is titled with the previous item's title, or "Back" when that
        // title is unset.
        if (!back) {
            if (auto btn = std::dynamic_pointer_cast<UIButton>(b))
                btn->setTitle(backItem->title() ? backItem->title() : std::optional<std::string>("Back"), UIControlStateNormal);
        }
        left = b;
    }
    if (item->rightBarButtonItem()) right = makeButton(item->rightBarButtonItem(), nullptr);
    // The "left" and "right" accessibility labels are what layoutSubviews uses to tell the buttons
    // apart.
    if (left) { left->setTag(left->tag()); addSubview(left); itemViews_.push_back(left); left->setAccessibilityLabel("left"); }
    if (right) { addSubview(right); itemViews_.push_back(right); right->setAccessibilityLabel("right"); }
    // A custom title view replaces the shared title label, which is made once and then reused for
    // every later item.
    if (item->titleView()) {
        addSubview(item->titleView());
        itemViews_.push_back(item->titleView());
    } else {
        if (!titleLabel_) {
            titleLabel_ = std::make_shared<UILabel>();
            titleLabel_->init();
            titleLabel_->setFont(UIFont::boldSystemFontOfSize(20));
            titleLabel_->setTextAlignment(NSTextAlignmentCenter);
            titleLabel_->setBackgroundColor(UIColor::clearColor());
        }
        titleLabel_->setText(item->title());
        addSubview(titleLabel_);
    }
    setNeedsLayout();
    layoutSubviews();
}

// Shows the item with no back item, so no back button appears; the animated flag is ignored.
void UINavigationBar::pushNavigationItem(const std::shared_ptr<UINavigationItem>& item, bool) {
    showItem(item, nullptr, nullptr);
}

// Keeps the offered width; the height grows by the prompt strip only while the top item has a
// prompt.
CGSize UINavigationBar::sizeThatFits(CGSize size) const {
    bool prompt = topItem_ && topItem_->prompt();
    return {size.width, kBarHeight + (prompt ? kPromptHeight : 0)};
}

// Returns the label only while it is attached to this bar, so a label removed when the prompt was
// cleared reads as null.
std::shared_ptr<UILabel> UINavigationBar::promptLabel() const {
    return promptLabel_ && promptLabel_->superview().get() == this ? promptLabel_ : nullptr;
}

void UINavigationBar::layoutSubviews() {
    CGFloat w = bounds_.size.width, h = bounds_.size.height;
    if (!topItem_) return;
    // The prompt takes the top of the bar; the title and the buttons share the rest.
    CGFloat top = 0;
    if (auto prompt = topItem_->prompt()) {
        if (!promptLabel_) {
            promptLabel_ = std::make_shared<UILabel>();
            promptLabel_->init();
            promptLabel_->setFont(UIFont::systemFontOfSize(13));
            promptLabel_->setTextAlignment(NSTextAlignmentCenter);
            promptLabel_->setBackgroundColor(UIColor::clearColor());
        }
        promptLabel_->setText(prompt);
        if (promptLabel_->superview().get() != this) addSubview(promptLabel_);
        // The prompt strip is clipped to the bar's height, so a short bar never gets a negative
        // remaining area.
        top = std::min(kPromptHeight, h);
        promptLabel_->setFrame(CGRectMake(0, 0, w, top));
    } else if (promptLabel_) {
        promptLabel_->removeFromSuperview();
    }
    CGFloat rest = h - top;
    // Buttons keep their own size, are inset 5 from their edge and are centred vertically in the
    // area below the prompt. A custom title view is centred in that area.
    for (auto& v : itemViews_) {
        CGRect f = v->frame();
        if (v == (topItem_->titleView() ? topItem_->titleView() : nullptr)) {
            v->setCenter({w / 2, top + rest / 2});
        } else if (v->accessibilityLabel() == std::optional<std::string>("right")) {
            v->setFrame(CGRectMake(w - 5 - f.size.width, top + (rest - f.size.height) / 2, f.size.width, f.size.height));
        } else {
            v->setFrame(CGRectMake(5, top + (rest - f.size.height) / 2, f.size.width, f.size.height));
        }
    }
    // The title label spans the middle, leaving 70 on each side; for a bar 320 wide that is x 70,
    // width 180.
    if (titleLabel_ && titleLabel_->superview().get() == this) titleLabel_->setFrame(CGRectMake(70, top, w - 140, rest));
}

void UINavigationBar::topItemTitleChanged() {
    if (topItem_ && titleLabel_) titleLabel_->setText(topItem_->title());
}

// ---------------------------------------------------------------------------------------------
// Screens

UIViewController::UIViewController() = default;
// Clears the view's back-pointer so the view no longer refers to this screen once it is destroyed.
UIViewController::~UIViewController() {
    if (view_) view_->viewController_.reset();
}

namespace {
// Every screen made (held weakly): a memory warning reaches each one that is still alive.
std::vector<std::weak_ptr<UIViewController>>& liveScreens() {
    // Allocated once and never deleted, so the list stays usable even during static destruction.
    static std::vector<std::weak_ptr<UIViewController>>& v = *new std::vector<std::weak_ptr<UIViewController>>;
    return v;
}
}  // namespace

// Registers the screen for memory warnings only if it is owned by a shared pointer. Dead entries
// are pruned first, and a screen already listed is not added twice.
void UIViewController::initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject>) {
    nibName_ = std::move(nibName);
    if (weak_from_this().expired()) return;
    auto& live = liveScreens();
    live.erase(std::remove_if(live.begin(), live.end(), [](auto& w) { return w.expired(); }), live.end());
    auto me = self<UIViewController>();
    for (auto& w : live)
        if (w.lock() == me) return;
    live.push_back(me);
}

void UIViewController::sendMemoryWarningToAllScreens() {
    // Iterates over a copy, so handlers that create or destroy screens can't invalidate the loop.
    auto live = liveScreens();
    for (auto& w : live)
        if (auto vc = w.lock()) vc->didReceiveMemoryWarning();
}

// Loads the view on first access only. If loadView leaves no view, a plain one the size of the
// application frame is used. viewDidLoad runs once, after the back-pointer is set.
std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) {
            view_ = std::make_shared<UIView>();
            view_->initWithFrame(UIScreen::mainScreen()->applicationFrame());
        }
        view_->viewController_ = self<UIViewController>();
        viewDidLoad();
    }
    return view_;
}

// Moves the back-pointer from the old view to the new one. A screen not owned by a shared pointer
// can hold a view but isn't linked from it.
void UIViewController::setView(std::shared_ptr<UIView> v) {
    if (view_ == v) return;
    if (view_) view_->viewController_.reset();
    view_ = std::move(v);
    if (view_ && !weak_from_this().expired()) view_->viewController_ = self<UIViewController>();
}

// Looks up a nib by the given name, or by the class name when none is set. If the nib's outlets
// didn't set the view, the first view among the loaded objects is used. A missing named nib is
// logged, and the screen falls back to a plain view with no background colour.
void UIViewController::loadView() {
    std::string name = nibName_ ? *nibName_ : className();
    if (UINib::hasNib(name)) {
        auto objects = UINib::nibWithNibName(name)->instantiateWithOwner(self<UIViewController>());
        if (!view_) {
            for (auto& o : objects)
                if (auto v = std::dynamic_pointer_cast<UIView>(o)) { setView(v); break; }
        }
        return;
    }
    if (nibName_) NSLog("Could not load NIB with name '%@'", *nibName_);
    auto v = std::make_shared<UIView>();
    v->initWithFrame(UIScreen::mainScreen()->applicationFrame());
    v->setBackgroundColor(nullptr);
    setView(v);
}

UIInterfaceOrientation UIViewController::interfaceOrientation() const {
    return UIApplication::sharedApplication()->statusBarOrientation();
}

// Keeps the navigation item's title in step with the screen's title. It refreshes the bar only
// while this screen's item is the one shown.
void UIViewController::setTitle(std::optional<std::string> t) {
    title_ = std::move(t);
    navigationItem()->setTitle(title_);
    if (auto nav = navigationController(); nav && nav.get() != this && nav->navigationBar()->topItem() == navigationItem_)
        nav->navigationBar()->topItemTitleChanged();
}

// Created on first use and seeded with the current title, so a title set earlier is not lost.
std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<UINavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return navigationItem_;
}

// Walks up the parent chain, starting with the parent rather than this screen, and returns the
// nearest navigation controller.
std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto n = std::dynamic_pointer_cast<UINavigationController>(p)) return n;
    return nullptr;
}

bool UIViewController::answersAutomaticallyAdjustsScrollViewInsets() const { return UISystemVersionNumber() >= 7.0; }

// A view's superview comes first; a screen without a view, or with a detached one, passes events
// to its parent screen.
std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    if (view_) {
        if (auto s = view_->superview()) return s;
    }
    return parent_.lock();
}

// appeared_ suppresses repeats: a second "appear" while already shown returns before any callback,
// and so does a "disappear" while hidden. Appearing also forces the view to load before
// viewWillAppear.
void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    pendingAppearance_.reset();   // a transition begun here replaces an unsettled change
    transitionAnimated_ = animated;
    if (appearing) {
        if (appeared_) return;
        appeared_ = true;
        transition_ = 1;
        view();
        viewWillAppear(animated);
    } else {
        if (!appeared_) return;
        appeared_ = false;
        transition_ = -1;
        viewWillDisappear(animated);
    }
}

// transition_ records which will-callback ran: 1 for appear, -1 for disappear. It resets to 0, so
// an unmatched or repeated end does nothing.
void UIViewController::endAppearanceTransition() {
    int t = transition_;
    transition_ = 0;
    if (t == 1) viewDidAppear(transitionAnimated_);
    else if (t == -1) viewDidDisappear(transitionAnimated_);
}


// --- modal presentation

namespace {
// For example, a screen inside a navigation controller presents from that controller. If the
// controller already presents B, B becomes the host.
std::shared_ptr<UIViewController> presentationHost(std::shared_ptr<UIViewController> vc) {
    // The screen at the root of the containment chain presents; a screen presented itself may
    // present on top.
    while (auto p = vc->parentViewController()) vc = p;
    while (vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}
// Returns null for unloaded views instead of calling view(), so asking for the window never loads
// one.
std::shared_ptr<UIWindow> windowOf(const std::shared_ptr<UIViewController>& vc) {
    return vc->isViewLoaded() ? vc->view()->window() : nullptr;
}
}  // namespace

void UIViewController::presentModalViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
    presentViewController(vc, animated, nullptr);
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& vc, bool animated,
                                             std::function<void()> completion) {
    // Presenting null or itself is ignored. A screen that is already presented is refused with a
    // warning.
    if (!vc || vc.get() == this) return;
    auto host = presentationHost(self<UIViewController>());
    if (vc->presentingViewController()) {
        NSLog("Warning: attempt to present %@ which is already presented", vc->className());
        return;
    }
    // The links are set even when the host has no window; the view is then loaded but not added
    // anywhere.
    host->presented_ = vc;
    vc->presenting_ = host;
    auto window = windowOf(host);
    auto view = vc->view();
    if (window) {
        view->setFrame(window->bounds());
        std::vector<std::shared_ptr<UIViewController>> in, out;
        collectControllers(view, in);
        collectControllers(host->view(), out);
        // Appearance callbacks run only when the window is showing and the host is on screen;
        // otherwise the view is added silently.
        bool showing = windowIsShowing(window) && host->isAppearing();
        if (showing) transition(in, out, animated, [&] { window->addSubview(view); });
        else window->addSubview(view);
    }
    // The completion is scheduled with a 0.3 delay when animated and with none otherwise, whether
    // or not a view was added.
    if (completion) scheduleCompletion(animated ? 0.3 : 0, std::move(completion));
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated, nullptr); }

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // Called on the presenter (or a screen of its chain) or on the presented screen itself.
    std::shared_ptr<UIViewController> host;
    auto me = self<UIViewController>();
    auto root = me;
    while (auto p = root->parentViewController()) root = p;
    // If the root of this screen's chain presents something, it is the host; otherwise this screen
    // is taken to be the presented one and its presenter is the host.
    if (root->presented_) host = root;
    else host = root->presentingViewController();
    // With nothing to dismiss, the completion still runs, with no delay.
    if (!host || !host->presented_) {
        if (completion) scheduleCompletion(0, std::move(completion));
        return;
    }
    auto presented = host->presented_;
    // Screens presented on top of the presented one go too.
    if (presented->presented_) presented->dismissViewControllerAnimated(false, nullptr);
    auto view = presented->isViewLoaded() ? presented->view() : nullptr;
    auto window = view ? view->window() : nullptr;
    // The links are cleared before the view leaves the window. In the transition, the host's
    // screens count as incoming and the dismissed ones as outgoing.
    host->presented_.reset();
    presented->presenting_.reset();
    if (view && window) {
        std::vector<std::shared_ptr<UIViewController>> in, out;
        collectControllers(host->view(), in);
        collectControllers(view, out);
        if (windowIsShowing(window)) transition(in, out, animated, [&] { view->removeFromSuperview(); });
        else view->removeFromSuperview();
    }
    if (completion) scheduleCompletion(animated ? 0.3 : 0, std::move(completion));
}

// ---------------------------------------------------------------------------------------------
// Navigation controller

void UINavigationController::initWithRootViewController(const std::shared_ptr<UIViewController>& root) {
    // A null root leaves an empty stack with no top screen.
    init();
    if (root) {
        stack_.push_back(root);
        root->setParentInternal(self<UIViewController>());
    }
}

// The bar is created on first use at the screen's width and 44 high.
std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<UINavigationBar>();
        bar_->initWithFrame(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, 44));
        bar_->setBackgroundColor(UIColor::colorWithRed(0.43, 0.52, 0.64, 1));
    }
    return bar_;
}

// The top screen's view is inserted below the bar, so the bar stays on top, and stretches with the
// container.
void UINavigationController::loadView() {
    auto v = std::make_shared<UIView>();
    v->initWithFrame(UIScreen::mainScreen()->applicationFrame());
    setView(v);
    auto bar = navigationBar();
    bar->setHidden(barHidden_);
    v->addSubview(bar);
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        v->insertSubview_belowSubview(tv, bar);
    }
    layoutChildren();
}

// The bar keeps its 44-high frame even when hidden; only the child's offset changes. With bounds
// 320×480, a shown bar puts the child at y 44 with height 436, and a hidden bar gives y 0 with
// height 480.
void UINavigationController::layoutChildren() {
    if (!isViewLoaded()) return;
    auto v = view();
    CGRect b = v->bounds();
    CGFloat barH = barHidden_ ? 0 : 44;
    auto bar = navigationBar();
    bar->setHidden(barHidden_);
    bar->setFrame(CGRectMake(0, 0, b.size.width, 44));
    if (auto top = topViewController()) {
        if (top->isViewLoaded() && top->view()->superview() == v)
            top->view()->setFrame(CGRectMake(0, barH, b.size.width, b.size.height - barH));
        std::shared_ptr<UINavigationItem> backItem;
        // The item below the top supplies the back button, so a single-screen stack shows none.
        if (stack_.size() > 1) backItem = stack_[stack_.size() - 2]->navigationItem();
        // The back action holds the controller weakly, so the bar doesn't keep it alive; after it
        // is gone a tap does nothing.
        std::weak_ptr<UINavigationController> weak = std::static_pointer_cast<UINavigationController>(shared_from_this());
        bar->showItem(top->navigationItem(), backItem, [weak] { if (auto n = weak.lock()) n->popViewControllerAnimated(true); });
    }
}

// Does nothing before the controller's view is loaded; the stack has already changed, and loadView
// later shows the top screen.
void UINavigationController::show(const std::shared_ptr<UIViewController>& incoming,
                                  const std::shared_ptr<UIViewController>& outgoing, bool animated) {
    if (!isViewLoaded()) return;
    auto me = std::static_pointer_cast<UINavigationController>(shared_from_this());
    auto v = view();
    if (auto d = delegate()) if (incoming) d->navigationController_willShowViewController(me, incoming, animated);
    std::shared_ptr<UIView> inView = incoming ? incoming->view() : nullptr;
    std::shared_ptr<UIView> outView = outgoing && outgoing->isViewLoaded() ? outgoing->view() : nullptr;
    if (inView) inView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto swap = [&] {
        // The outgoing view is removed only if it is in this container and belongs to a different
        // screen. The incoming view goes below the bar.
        if (outView && outView->superview() == v && outgoing != incoming) outView->removeFromSuperview();
        if (inView && inView->superview() != v) v->insertSubview_belowSubview(inView, navigationBar());
        layoutChildren();
    };
    // A transition with appearance callbacks runs only when visible and the screen actually
    // changes; otherwise the swap is immediate.
    bool showing = v->window() && windowIsShowing(v->window()) && isAppearing();
    if (showing && incoming != outgoing) {
        std::vector<std::shared_ptr<UIViewController>> in, out;
        collectControllers(inView, in);
        collectControllers(outView, out);
        transition(in, out, animated, swap);
    } else {
        swap();
    }
    if (auto d = delegate()) if (incoming) d->navigationController_didShowViewController(me, incoming, animated);
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
    if (!vc) return;
    // A screen already in the stack is refused with a log message and nothing changes.
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
        NSLog("Pushing the same view controller instance more than once is not supported (%@)", vc->className());
        return;
    }
    auto old = topViewController();
    // The stack and parent are updated before show, because layoutChildren reads the new top and
    // the item below it.
    stack_.push_back(vc);
    vc->setParentInternal(self<UIViewController>());
    show(vc, old, animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped; with one screen or none this returns null and nothing changes.
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    show(stack_.back(), popped, animated);
    // The parent link is cleared only after show, so the outgoing screen still finds this
    // controller during the transition.
    popped->setParentInternal(nullptr);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& vc, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    // Returns empty if the screen isn't in the stack or is already on top. For [A, B, C], popping
    // to A returns [B, C] and shows A in place of C.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
    auto old = stack_.back();
    stack_.erase(it + 1, stack_.end());
    show(vc, old, animated);
    for (auto& p : popped) p->setParentInternal(nullptr);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

// Screens missing from the new list lose their parent; every screen in it gets this controller as
// parent. For [A, B] replaced by [A, C], B is detached and show runs from B to C. An unchanged top
// only relayouts.
void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> vcs, bool animated) {
    auto old = topViewController();
    for (auto& p : stack_)
        if (std::find(vcs.begin(), vcs.end(), p) == vcs.end()) p->setParentInternal(nullptr);
    stack_ = std::move(vcs);
    for (auto& p : stack_) p->setParentInternal(self<UIViewController>());
    auto top = topViewController();
    if (top != old) show(top, old, animated);
    else layoutChildren();
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

// A screen presented by the controller itself wins, then one presented by the top screen; only one
// level of presentation is followed.
std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (presented_) return presented_;
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

// Relayouts at once, so the child's frame takes or gives back the bar's height.
void UINavigationController::setNavigationBarHidden(bool hidden) {
    barHidden_ = hidden;
    layoutChildren();
}
// The animated flag is ignored; the change is always immediate.
void UINavigationController::setNavigationBarHidden(bool hidden, bool) { setNavigationBarHidden(hidden); }
