#pragma once
// Screens, navigation controllers, navigation items and bar buttons.
//
// A screen's view is loaded on first access (loadView, then viewDidLoad). Appearance callbacks
// follow the view into and out of a window: a screen pushed on a navigation controller whose view
// is not in a window appears only when that controller appears. Animated changes call back at
// once; a window coming on screen and non-animated changes call back at the end of the run-loop
// turn, once per screen whose state the turn changed.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIView.h"

class UINavigationController;
class UIViewController;
class UILabel;

enum UIBarButtonItemStyle { UIBarButtonItemStylePlain = 0, UIBarButtonItemStyleBordered = 1, UIBarButtonItemStyleDone = 2 };
enum UIBarButtonSystemItem {
    UIBarButtonSystemItemDone = 0, UIBarButtonSystemItemCancel = 1, UIBarButtonSystemItemEdit = 2,
    UIBarButtonSystemItemSave = 3, UIBarButtonSystemItemAdd = 4, UIBarButtonSystemItemFlexibleSpace = 5,
    UIBarButtonSystemItemFixedSpace = 6, UIBarButtonSystemItemAction = 9, UIBarButtonSystemItemRefresh = 13,
};
// Bar metrics of background pictures: portrait bars, and the shorter bars of a phone in landscape.
enum UIBarMetrics { UIBarMetricsDefault = 0, UIBarMetricsLandscapePhone = 1 };

enum UIModalTransitionStyle {
    UIModalTransitionStyleCoverVertical = 0, UIModalTransitionStyleFlipHorizontal = 1,
    UIModalTransitionStyleCrossDissolve = 2, UIModalTransitionStylePartialCurl = 3,
};

// A bar button: its action (target held weakly) runs when the bar's button for it is tapped.
class UIBarButtonItem : public NSObject {
public:
    using Action = std::function<void(const std::shared_ptr<UIBarButtonItem>& sender)>;
    void initWithTitle(std::optional<std::string> title, UIBarButtonItemStyle style, Action action);
    template <class P, class C>
    void initWithTitle(std::optional<std::string> title, UIBarButtonItemStyle style, const std::shared_ptr<P>& target, void (C::*m)()) {
        std::weak_ptr<P> w = target;
        initWithTitle(std::move(title), style, [w, m](const std::shared_ptr<UIBarButtonItem>&) { if (auto t = w.lock()) ((*t).*m)(); });
    }
    void initWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style, Action action);
    void initWithBarButtonSystemItem(UIBarButtonSystemItem item, Action action);
    void initWithCustomView(std::shared_ptr<UIView> view);

    std::optional<std::string> title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> i) { image_ = std::move(i); }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s) { style_ = s; }
    std::shared_ptr<UIView> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> v) { customView_ = std::move(v); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    void setAction(Action a) { action_ = std::move(a); }
    std::optional<int> systemItem() const { return systemItem_; }
    // The width a fixed space (or any item) takes in a toolbar; 0 lets the item size itself.
    CGFloat width() const { return width_; }
    void setWidth(CGFloat w) { width_ = w; }
    // Background pictures per control state and bar metrics (kept; bars draw without them).
    void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state, UIBarMetrics metrics) {
        backgrounds_[{state, int(metrics)}] = std::move(image);
    }
    std::shared_ptr<UIImage> backgroundImageForState(unsigned state, UIBarMetrics metrics) const {
        auto it = backgrounds_.find({state, int(metrics)});
        return it == backgrounds_.end() ? nullptr : it->second;
    }
    void setBackButtonBackgroundImage(std::shared_ptr<UIImage> image, unsigned state, UIBarMetrics metrics) {
        backBackgrounds_[{state, int(metrics)}] = std::move(image);
    }
    std::shared_ptr<UIImage> backButtonBackgroundImageForState(unsigned state, UIBarMetrics metrics) const {
        auto it = backBackgrounds_.find({state, int(metrics)});
        return it == backBackgrounds_.end() ? nullptr : it->second;
    }
    void performAction();   // what a tap on its button does

private:
    std::optional<std::string> title_;
    std::shared_ptr<UIImage> image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
    std::shared_ptr<UIView> customView_;
    bool enabled_ = true;
    long tag_ = 0;
    std::optional<int> systemItem_;
    Action action_;
    CGFloat width_ = 0;
    std::map<std::pair<unsigned, int>, std::shared_ptr<UIImage>> backgrounds_, backBackgrounds_;
};

class UINavigationItem : public NSObject {
public:
    std::optional<std::string> title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    std::shared_ptr<UIView> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> v) { titleView_ = std::move(v); }
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> b) { left_ = std::move(b); }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> b, bool) { left_ = std::move(b); }
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> b) { right_ = std::move(b); }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> b, bool) { right_ = std::move(b); }
    std::shared_ptr<UIBarButtonItem> backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> b) { back_ = std::move(b); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h) { hidesBack_ = h; }
    // A line of text shown above the title; the bar showing the item grows by its height.
    std::optional<std::string> prompt() const { return prompt_; }
    void setPrompt(std::optional<std::string> p) { prompt_ = std::move(p); }
private:
    std::optional<std::string> title_, prompt_;
    std::shared_ptr<UIView> titleView_;
    std::shared_ptr<UIBarButtonItem> left_, right_, back_;
    bool hidesBack_ = false;
};

// The bar of a navigation controller: shows the top item's title and its bar buttons as
// real subviews (buttons that can be tapped).
class UINavigationBar : public UIView {
public:
    UINavigationBar();
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    std::shared_ptr<UIColor> barTintColor() const { return barTint_; }
    void setBarTintColor(std::shared_ptr<UIColor> c) { barTint_ = std::move(c); }
    void setBackgroundImage(std::shared_ptr<UIImage> image) { backgroundImage_ = std::move(image); }
    std::shared_ptr<UIImage> backgroundImage() const { return backgroundImage_; }
    // Per bar metrics; the default metrics' picture is the one drawn.
    void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarMetrics metrics) {
        if (metrics == UIBarMetricsDefault) backgroundImage_ = image;
        else landscapeBackgroundImage_ = std::move(image);
    }
    std::shared_ptr<UIImage> backgroundImageForBarMetrics(UIBarMetrics metrics) const {
        return metrics == UIBarMetricsDefault ? backgroundImage_ : landscapeBackgroundImage_;
    }
    std::shared_ptr<UINavigationItem> topItem() const { return topItem_; }
    // internal: shows `item`; `backItem` is the item below it (for a back button), or null.
    void showItem(const std::shared_ptr<UINavigationItem>& item, const std::shared_ptr<UINavigationItem>& backItem,
                  std::function<void()> backAction);
    // A bar of its own (not a navigation controller's) shows one item.
    void pushNavigationItem(const std::shared_ptr<UINavigationItem>& item, bool animated);
    // internal: the top item's title changed while shown.
    void topItemTitleChanged();
    // kBarHeight, plus kPromptHeight while the top item has a prompt.
    static constexpr CGFloat kBarHeight = 44, kPromptHeight = 30;
    CGSize sizeThatFits(CGSize size) const override;
    // The prompt's label while the top item has one, else null.
    std::shared_ptr<UILabel> promptLabel() const;
    void layoutSubviews() override;
private:
    UIBarStyle barStyle_ = UIBarStyleDefault;
    bool translucent_ = false;
    std::shared_ptr<UIColor> barTint_;
    std::shared_ptr<UIImage> backgroundImage_, landscapeBackgroundImage_;
    std::shared_ptr<UINavigationItem> topItem_;
    std::shared_ptr<UILabel> titleLabel_, promptLabel_;
    std::vector<std::shared_ptr<UIView>> itemViews_;
};

class UIViewController : public UIResponder {
public:
    UIViewController();
    ~UIViewController() override;

    virtual void init() { initWithNibName(std::nullopt, nullptr); }
    // A named interface file is a code factory registered under its name (UINib); without a
    // name, a factory registered under the class's name is used when there is one.
    virtual void initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle);
    std::optional<std::string> nibName() const { return nibName_; }

    // --- the view
    std::shared_ptr<UIView> view();          // loads on first access
    void setView(std::shared_ptr<UIView> v);
    bool isViewLoaded() const { return view_ != nullptr; }
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void awakeFromNib() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    // The platform's memory warning: every screen still alive, in the order they were made.
    static void sendMemoryWarningToAllScreens();

    // --- rotation questions (the defaults are the platform's)
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) { return o == UIInterfaceOrientationPortrait; }
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() { return UIInterfaceOrientationPortrait; }
    virtual bool prefersStatusBarHidden() { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() { return UIStatusBarStyleDefault; }
    virtual void willRotateToInterfaceOrientation(UIInterfaceOrientation, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation) {}
    UIInterfaceOrientation interfaceOrientation() const;
    // Autorotation: the screen on top of the key window (the root's top-most presented screen)
    // decides whether the interface follows the device. On system 6 and later it is asked
    // shouldAutorotate and supportedInterfaceOrientations (with the application delegate's mask
    // for the window, all but upside down when it does not answer), before 6
    // shouldAutorotateToInterfaceOrientation. When it agrees, the status bar turns, the root and
    // presented screens hear will-rotate, will-animate and (after the duration) did-rotate, and
    // their views turn inside the window. Turning the device does this before it posts its
    // orientation notification, so observers read the new status-bar orientation.
    static void attemptRotationToDeviceOrientation();

    // --- title, navigation
    std::optional<std::string> title() const { return title_; }
    void setTitle(std::optional<std::string> t);
    std::shared_ptr<UINavigationItem> navigationItem();
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }

    // --- modal presentation (the presented screen covers the window)
    void presentModalViewController(const std::shared_ptr<UIViewController>& vc, bool animated);
    void presentViewController(const std::shared_ptr<UIViewController>& vc, bool animated, std::function<void()> completion);
    void dismissModalViewControllerAnimated(bool animated);
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> modalViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
    UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle s) { modalTransitionStyle_ = s; }

    // --- iOS 7 layout flags (answered only on system version 7 and later)
    bool answersAutomaticallyAdjustsScrollViewInsets() const;
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }
    bool extendedLayoutIncludesOpaqueBars() const { return extendedOpaque_; }
    void setExtendedLayoutIncludesOpaqueBars(bool e) { extendedOpaque_ = e; }
    bool wantsFullScreenLayout() const { return wantsFullScreen_; }
    void setWantsFullScreenLayout(bool w) { wantsFullScreen_ = w; }

    std::shared_ptr<UIResponder> nextResponder() const override;

    // --- appearance bookkeeping (containers call these for their children)
    // Between will-appear and will-disappear, or about to be when the run-loop turn's
    // non-animated changes settle.
    bool isAppearing() const { return pendingAppearance_.value_or(appeared_); }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // internal
    void setParentInternal(const std::shared_ptr<UIViewController>& p) { parent_ = p; }
    std::weak_ptr<UIViewController> presenting_;
    std::shared_ptr<UIViewController> presented_;
    std::optional<bool> pendingAppearance_;   // the state this turn's changes settle into

protected:
    std::shared_ptr<UIView> view_;
    std::optional<std::string> nibName_, title_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::weak_ptr<UIViewController> parent_;
    bool hidesBottomBar_ = false, adjustsInsets_ = true, extendedOpaque_ = false, wantsFullScreen_ = false;
    UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyleCoverVertical;
    bool appeared_ = false;          // between will-appear and will-disappear
    int transition_ = 0;             // 1 appearing, -1 disappearing, 0 none
    bool transitionAnimated_ = false;
};

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationController_willShowViewController(const std::shared_ptr<UINavigationController>&,
                                                             const std::shared_ptr<UIViewController>&, bool /*animated*/) {}
    virtual void navigationController_didShowViewController(const std::shared_ptr<UINavigationController>&,
                                                            const std::shared_ptr<UIViewController>&, bool /*animated*/) {}
};

class UINavigationController : public UIViewController {
public:
    void initWithRootViewController(const std::shared_ptr<UIViewController>& root);
    void loadView() override;

    void pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated);
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& vc, bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> vcs, bool animated = false);
    std::shared_ptr<UIViewController> topViewController() const;
    // The presented screen of the top one when there is one, else the top one.
    std::shared_ptr<UIViewController> visibleViewController() const;

    std::shared_ptr<UINavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden);
    void setNavigationBarHidden(bool hidden, bool animated);
    bool isToolbarHidden() const { return true; }
    void setToolbarHidden(bool) {}
    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> d) { delegate_ = std::move(d); }

    void layoutChildren();   // internal: places the bar and the top screen's view

private:
    void show(const std::shared_ptr<UIViewController>& incoming, const std::shared_ptr<UIViewController>& outgoing,
              bool animated);
    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UINavigationBar> bar_;
    bool barHidden_ = false;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
