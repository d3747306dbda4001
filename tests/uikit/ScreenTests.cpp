/*
 * Tests of the order of a screen's appearance callbacks under navigation pushes, pops, modal
 * presentation and window showing. Each Screen appends "name.event" to the shared journal, and
 * take() drains it into one space-separated string, so each expectation sees only the events since
 * the previous take. Appearance changes that are not animated are delivered by runOnce at the end
 * of the turn, while animated ones report inside the call. Because the journal outlives every
 * test, each test clears it before building its screens.
 */
#include "UIKitTestSupport.h"

namespace {
// Shared by every Screen and by completion blocks, which push their own markers so their place
// among the callbacks can be checked.
std::vector<std::string> journal;

class Screen : public UIViewController {
public:
    explicit Screen(std::string n) : name(std::move(n)) {}
    std::string name;
    void viewDidLoad() override { journal.push_back(name + ".load"); }
    void viewWillAppear(bool) override { journal.push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name + ".didDisappear"); }
};
// The screen comes back already initialised, so tests can push or present it straight away.
std::shared_ptr<Screen> screen(const std::string& n) {
    auto s = std::make_shared<Screen>(n);
    s->init();
    return s;
}
std::string take() {
    std::string s;
    for (auto& j : journal) s += (s.empty() ? "" : " ") + j;
    journal.clear();
    return s;
}
}  // namespace

using ScreenTest = UIKitTest;

TEST_F(ScreenTest, LifeCycleThroughPushPopAndModal) {
    journal.clear();
    auto a = screen("A"), b = screen("B"), c = screen("C"), m = screen("M");
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(a);
    nav->setNavigationBarHidden(true);
    nav->pushViewController(b, false);   // not on screen yet: no appearance
    window->setRootViewController(nav);
    // Only the top screen, B, loads when the window gets its root; A is not loaded until the pop
    // to the root further down shows it.
    EXPECT_EQ(take(), "B.load");
    show();
    runOnce();
    // Appearance waits for the end of the turn: show() alone delivers nothing, and runOnce brings
    // both calls.
    EXPECT_EQ(take(), "B.willAppear B.didAppear");
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->view()->frame(), CGRectMake(0, 0, 320, 480));   // the hidden bar leaves the whole view

    nav->pushViewController(c, true);
    // An animated push reports inside the call: the new screen loads first, then both will-calls,
    // then both did-calls, each pair in the order old screen, new screen.
    EXPECT_EQ(take(), "C.load B.willDisappear C.willAppear B.didDisappear C.didAppear");
    EXPECT_EQ(c->navigationController(), nav);

    c->presentViewController(m, true, nullptr);
    EXPECT_EQ(take(), "M.load C.willDisappear M.willAppear C.didDisappear M.didAppear");
    EXPECT_EQ(nav->presentedViewController(), m);
    // The navigation controller, not C, which called present, is recorded as the presenter.
    EXPECT_EQ(m->presentingViewController(), nav);
    nav->pushViewController(screen("D"), false);   // under the modal screen: loads, does not appear
    EXPECT_EQ(take(), "D.load");
    nav->popViewControllerAnimated(false);
    // Popping D under the modal screen gives no events: D never appeared, and C stays covered
    // until the dismissal.
    EXPECT_EQ(take(), "");
    m->dismissViewControllerAnimated(true, nullptr);
    EXPECT_EQ(take(), "M.willDisappear C.willAppear M.didDisappear C.didAppear");
    EXPECT_EQ(m->view()->superview(), nullptr);

    auto popped = nav->popToRootViewControllerAnimated(true);
    ASSERT_EQ(popped.size(), 2u);
    // Both B and C are returned. A loads only now, on its first showing, and B, never on screen
    // since C covered it, gets no calls.
    EXPECT_EQ(take(), "A.load C.willDisappear A.willAppear C.didDisappear A.didAppear");
}

TEST_F(ScreenTest, AWindowShowsItsScreensAtTheEndOfTheTurn) {
    journal.clear();
    auto a = screen("A");
    window->setRootViewController(a);
    EXPECT_EQ(take(), "A.load");
    show();
    // The showing call only marks the screen as on its way; the journal stays empty until the turn
    // ends.
    EXPECT_EQ(take(), "");             // nothing yet inside the showing call
    EXPECT_TRUE(a->isAppearing());     // but it is on its way
    journal.push_back("launch.end");
    runOnce();
    // The launch marker comes first, so the appearance calls run after everything else in the
    // turn.
    EXPECT_EQ(take(), "launch.end A.willAppear A.didAppear");
    show();   // already showing: nothing more
    runOnce();
    EXPECT_EQ(take(), "");
}

// Non-animated changes made in one turn settle into one appearance change at its end; an
// animated one first settles what the turn changed before it.
TEST_F(ScreenTest, NonAnimatedChangesInOneTurnSettleTogether) {
    // atOnce is the journal right after change runs, and atTurnEnd is the journal after the
    // following runOnce.
    struct Case {
        const char* name;
        std::function<void(UINavigationController&, const std::shared_ptr<Screen>& other)> change;
        const char* atOnce;
        const char* atTurnEnd;
    };
    const Case cases[] = {
        {"pop to the root, then push another",
         [](UINavigationController& nav, const std::shared_ptr<Screen>& other) {
             nav.popToRootViewControllerAnimated(false);
             nav.pushViewController(other, false);
         },
         "", "P.willDisappear O.willAppear P.didDisappear O.didAppear"},
        {"push, then pop back",
         [](UINavigationController& nav, const std::shared_ptr<Screen>& other) {
             nav.pushViewController(other, false);
             nav.popViewControllerAnimated(false);
         },
         "", ""},
        {"present and dismiss",
         [](UINavigationController& nav, const std::shared_ptr<Screen>& other) {
             nav.presentViewController(other, false, [] { journal.push_back("presented"); });
             other->dismissViewControllerAnimated(false, nullptr);
         },
         "", "presented"},
        {"present, completion after the appearance",
         [](UINavigationController& nav, const std::shared_ptr<Screen>& other) {
             nav.presentViewController(other, false, [] { journal.push_back("presented"); });
         },
         "", "P.willDisappear O.willAppear P.didDisappear O.didAppear presented"},
        {"a non-animated pop, then an animated push",
         [](UINavigationController& nav, const std::shared_ptr<Screen>& other) {
             // The animated push first settles the pending pop (P to H) inside the call, then
             // reports its own change from H to O, leaving nothing for the end of the turn.
             nav.popViewControllerAnimated(false);
             nav.pushViewController(other, true);
         },
         "P.willDisappear H.willAppear P.didDisappear H.didAppear "
         "H.willDisappear O.willAppear H.didDisappear O.didAppear",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // H and O load their views here so their ".load" entries never mix into the expected
        // strings.
        auto home = screen("H"), pushed = screen("P"), other = screen("O");
        home->view();
        other->view();
        auto nav = std::make_shared<UINavigationController>();
        nav->initWithRootViewController(home);
        nav->pushViewController(pushed, false);
        window->setRootViewController(nav);
        show();
        runOnce();
        journal.clear();

        c.change(*nav, other);
        EXPECT_EQ(take(), c.atOnce);
        runOnce();
        EXPECT_EQ(take(), c.atTurnEnd);
        // Home is appearing exactly when it is on top with nothing presented over it, which is
        // true only in the second case.
        EXPECT_EQ(home->isAppearing(), nav->topViewController() == home && !nav->presentedViewController());
        // Resets between cases: any presented screen is dismissed, the stack is detached from the
        // window, and a turn runs, so the next case starts with a clean journal.
        nav->dismissViewControllerAnimated(false, nullptr);
        window->setRootViewController(nullptr);
        runOnce();
        journal.clear();
    }
}

TEST_F(ScreenTest, AScreenPoppedAndDroppedInOneTurnStillDisappears) {
    journal.clear();
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(screen("A"));
    nav->pushViewController(screen("B"), false);
    window->setRootViewController(nav);
    show();
    runOnce();
    // Loads A's view beforehand so the expected string has no A.load.
    nav->viewControllers().front()->view();
    take();
    // Held only weakly, so the navigation controller holds the last reference to the popped
    // screen.
    std::weak_ptr<UIViewController> popped = nav->popViewControllerAnimated(false);
    runOnce();
    EXPECT_EQ(take(), "B.willDisappear A.willAppear B.didDisappear A.didAppear");
    // B still got its disappear calls, yet was released once the turn delivered them.
    EXPECT_TRUE(popped.expired());
}

TEST_F(ScreenTest, PopToRootOrderAndStack) {
    journal.clear();
    auto a = screen("A"), b = screen("B"), c = screen("C");
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(a);
    window->setRootViewController(nav);
    show();
    // Both pushes happen before the first turn ends, so only C is shown when the turn settles.
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    runOnce();
    take();
    auto popped = nav->popToRootViewControllerAnimated(true);
    ASSERT_EQ(popped.size(), 2u);
    // Popped screens come back in stack order, from the bottom up.
    EXPECT_EQ(popped[0], b);
    EXPECT_EQ(take(), "C.willDisappear A.willAppear C.didDisappear A.didAppear");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // A stack holding only its root refuses to pop and returns nullptr.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);   // the root stays
    // A removed screen loses its link to the navigation controller.
    EXPECT_EQ(c->navigationController(), nullptr);
}

TEST_F(ScreenTest, NibFactoryBuildsTheViewOnFirstAccess) {
    std::weak_ptr<NSObject> seenOwner;
    // The registered factory gets the owner passed to the load and returns the top-level objects,
    // whose first entry serves as the view here.
    UINib::registerNib("GuideScreen", [&](const std::shared_ptr<NSObject>& owner) {
        seenOwner = owner;
        auto v = makeView<UIView>(CGRectMake(0, 0, 320, 480));
        v->setTag(42);
        return std::vector<std::shared_ptr<NSObject>>{v};
    });
    auto s = std::make_shared<UIViewController>();
    s->initWithNibName("GuideScreen", nullptr);
    // Init with a nib name does not build the view; the factory runs on the first view() call.
    EXPECT_FALSE(s->isViewLoaded());
    EXPECT_EQ(s->view()->tag(), 42);
    EXPECT_EQ(seenOwner.lock(), s);
    EXPECT_THROW(UINib::loadNibNamed("Missing", nullptr), NSException);
    // Unregistered so later tests do not see this name.
    UINib::unregisterNib("GuideScreen");
}

TEST_F(ScreenTest, BackButtonOfTheBarPops) {
    auto a = screen("A"), b = screen("B");
    a->setTitle("列表");
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(a);
    window->setRootViewController(nav);
    show();
    nav->pushViewController(b, false);
    // The back button shows the title of the screen below, so it is found by A's title.
    auto back = UIHarness::findByText("列表");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(UIHarness::tap(back));
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(ScreenTest, MemoryWarningReachesEveryLiveScreen) {
    struct Warned : UIViewController {
        int warnings = 0;
        void didReceiveMemoryWarning() override { ++warnings; }
    };
    auto shown = std::make_shared<Warned>(), below = std::make_shared<Warned>();
    shown->init();
    below->init();
    auto nav = std::make_shared<UINavigationController>();
    nav->initWithRootViewController(below);
    nav->pushViewController(shown, false);
    window->setRootViewController(nav);
    show();
    std::weak_ptr<Warned> gone;
    {
        auto temp = std::make_shared<Warned>();
        temp->init();
        gone = temp;
    }
    // Both screens on the stack, shown and covered, get exactly one warning each.
    UIApplication::sharedApplication()->sendLifecycleEvent(UIApplicationEvent::MemoryWarning);
    EXPECT_EQ(shown->warnings, 1);
    EXPECT_EQ(below->warnings, 1);
    // The dropped screen is gone, so having been created does not keep it alive to receive the
    // warning.
    EXPECT_TRUE(gone.expired());
}
