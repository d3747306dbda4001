// Toolbars (item layout, heights, taps) and action sheets (indexes, dismissal order, answering).
#include "UIKitTestSupport.h"

namespace {
// Makes a system bar item with no action. The layout test passes 32 for the fixed space and leaves
// flexible spaces at 0.
std::shared_ptr<UIBarButtonItem> space(UIBarButtonSystemItem kind, CGFloat width = 0) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->initWithBarButtonSystemItem(kind, nullptr);
    b->setWidth(width);
    return b;
}
// Makes a plain titled item 40 points wide whose action increments the caller's counter, so
// several items can share one count; the counter must outlive the item.
std::shared_ptr<UIBarButtonItem> titled(const std::string& t, int* taps) {
    auto b = std::make_shared<UIBarButtonItem>();
    b->initWithTitle(t, UIBarButtonItemStylePlain, [taps](const std::shared_ptr<UIBarButtonItem>&) { ++*taps; });
    b->setWidth(40);
    return b;
}

// Logs each delegate call along with the sheet's state at that moment. The expected sequences then
// show that the sheet is still visible at will-dismiss and already out of its superview at
// did-dismiss.
struct SheetLog : UIActionSheetDelegate {
    std::vector<std::string> calls;
    void actionSheet_clickedButtonAtIndex(const std::shared_ptr<UIActionSheet>&, long i) override { calls.push_back("clicked " + std::to_string(i)); }
    void actionSheetCancel(const std::shared_ptr<UIActionSheet>&) override { calls.push_back("cancel"); }
    void actionSheet_willDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& s, long i) override {
        calls.push_back("will " + std::to_string(i) + (s->isVisible() ? " visible" : " gone"));
    }
    void actionSheet_didDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& s, long i) override {
        calls.push_back("did " + std::to_string(i) + (s->superview() ? " in window" : " removed"));
    }
};
}  // namespace

using ToolbarTest = UIKitTest;
using ActionSheetTest = UIKitTest;

TEST_F(ToolbarTest, FixedAndFlexibleSpacesInBothHeights) {
    show();
    int taps = 0;
    auto a = titled("A", &taps), b = titled("B", &taps), c = titled("C", &taps);
    struct Case { UIInterfaceOrientation o; CGFloat height; };
    // Portrait bars are 44 points high and landscape bars 32. SCOPED_TRACE labels any failure with
    // the height of its case.
    for (auto [o, height] : {Case{UIInterfaceOrientationPortrait, 44}, Case{UIInterfaceOrientationLandscapeRight, 32}}) {
        UIApplication::sharedApplication()->setStatusBarOrientation(o);
        SCOPED_TRACE(height);
        EXPECT_EQ(UIToolbar::barHeightForCurrentOrientation(), height);
        auto bar = makeView<UIToolbar>(CGRectMake(0, 0, 320, UIToolbar::barHeightForCurrentOrientation()));
        bar->setItems({space(UIBarButtonSystemItemFixedSpace, 32), a, space(UIBarButtonSystemItemFlexibleSpace), b,
                       space(UIBarButtonSystemItemFlexibleSpace), c});
        window->addSubview(bar);
        // 320 - 2 × 6 margins - 32 fixed - 3 × 40 items - 2 × 8 gaps = 140, two shares of 70.
        EXPECT_EQ(bar->viewForItem(a)->frame(), CGRectMake(6 + 32, 0, 40, height));
        // B starts at A's end (38 + 40), plus one 8-point gap and one 70-point flexible share:
        // 156.
        EXPECT_EQ(bar->viewForItem(b)->frame(), CGRectMake(38 + 40 + 8 + 70, 0, 40, height));
        // C starts at 156 + 40 + 8 + 70 = 274, so its right edge plus the 6-point margin reaches
        // 320.
        EXPECT_EQ(bar->viewForItem(c)->frame(), CGRectMake(156 + 40 + 8 + 70, 0, 40, height));
        EXPECT_EQ(bar->viewForItem(c)->frame().origin.x + 40 + 6, 320);
        EXPECT_EQ(bar->sizeThatFits({320, 0}).height, height);
        // Removed so that the next orientation's bar is the only toolbar in the window.
        bar->removeFromSuperview();
    }
}

TEST_F(ToolbarTest, TapsReachEnabledItemsOnly) {
    show();
    int taps = 0;
    auto a = titled("Go", &taps);
    auto bar = makeView<UIToolbar>(CGRectMake(0, 436, 320, 44));
    bar->setItems({space(UIBarButtonSystemItemFlexibleSpace), a});
    window->addSubview(bar);
    // findByText finds the item's view by its title; ASSERT stops the test if the tap misses.
    ASSERT_TRUE(UIHarness::tap(UIHarness::findByText("Go")));
    EXPECT_EQ(taps, 1);
    a->setEnabled(false);
    // Layout is forced so the tap below reaches the view laid out after the item was disabled.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    UIHarness::tap(bar->viewForItem(a));
    // The count stays at 1: the disabled item's action did not run.
    EXPECT_EQ(taps, 1);
    EXPECT_NE(UIHarness::viewTree().find("UIToolbar"), std::string::npos);
}

TEST_F(ActionSheetTest, ButtonIndexesWithAndWithoutCancelAndDestructive) {
    struct Case {
        std::optional<std::string> cancel, destructive;
        std::vector<std::string> others;
        long cancelIndex, destructiveIndex, firstOther, count;
    };
    // As the cases show, the destructive button comes first, then the others, then cancel; a
    // missing button's index is -1. For example, Cancel, Delete and one other give Delete 0, Save
    // 1 and Cancel 2, three buttons in all.
    const Case cases[] = {
        {"Cancel", std::nullopt, {"Save", "Copy"}, 2, -1, 0, 3},
        {"Cancel", "Delete", {"Save"}, 2, 0, 1, 3},
        {std::nullopt, "Delete", {}, -1, 0, -1, 1},
        {std::nullopt, std::nullopt, {"A", "B"}, -1, -1, 0, 2},
    };
    for (const auto& c : cases) {
        auto s = std::make_shared<UIActionSheet>();
        s->initWithTitle(std::nullopt, {}, c.cancel, c.destructive, c.others);
        EXPECT_EQ(s->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(s->destructiveButtonIndex(), c.destructiveIndex);
        EXPECT_EQ(s->firstOtherButtonIndex(), c.firstOther);
        EXPECT_EQ(s->numberOfButtons(), c.count);
        if (c.cancel) {
            // Checks that the cancel index leads to the cancel title, not just that the count is
            // right.
            EXPECT_EQ(s->buttonTitleAtIndex(c.cancelIndex), c.cancel);
        }
    }
}

TEST_F(ActionSheetTest, DismissalOrderAndAnsweringFromTheHarness) {
    show();
    auto log = std::make_shared<SheetLog>();
    auto s = std::make_shared<UIActionSheet>();
    s->initWithTitle("Photo", log, "Cancel", std::nullopt, {"Save", "Copy"});
    s->showInView(window);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->superview(), window);
    EXPECT_EQ(s->buttonViewAtIndex(2)->frame().origin.y - s->buttonViewAtIndex(1)->frame().origin.y,
              UIActionSheet::kRowHeight + 2 * UIActionSheet::kRowGap);   // the cancel row stands apart
    UIScriptRunner runner;
    // runStep returns an empty string when the step succeeds and an error message otherwise, as
    // the steps below show.
    EXPECT_EQ(runner.runStep("tap text=\"Copy\""), "");
    // Tapping Copy (index 1) clicks first and then dismisses: the sheet is still visible at
    // will-dismiss and out of the window at did-dismiss.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"clicked 1", "will 1 visible", "did 1 removed"}));
    EXPECT_EQ(UIActionSheet::topSheet(), nullptr);

    log->calls.clear();
    s->showInView(window);
    // Index 5 is past the three buttons, so nothing is clicked and the sheet is still shown for
    // the next step.
    EXPECT_EQ(runner.runStep("sheet 5"), "the action sheet has no button 5");
    EXPECT_EQ(runner.runStep("sheet 0"), "");
    EXPECT_EQ(log->calls.front(), "clicked 0");
    // The answer of 0 dismissed the sheet, so a second answer finds no sheet.
    EXPECT_EQ(runner.runStep("sheet 0"), "no action sheet is shown");

    // The system's cancel, and a dismissal by code, do not click.
    log->calls.clear();
    s->showInView(window);
    s->cancel();
    s->showInView(window);
    s->dismissWithClickedButtonIndex(1, true);
    // cancel() reports actionSheetCancel and dismisses with the cancel index 2, and
    // dismissWithClickedButtonIndex dismisses with 1; neither produces a clicked call.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"cancel", "will 2 visible", "did 2 removed", "will 1 visible", "did 1 removed"}));
    // Counts every showInView in this test: the calls before the first tap, the 'sheet' steps,
    // cancel() and the code dismissal make four.
    EXPECT_EQ(UIActionSheet::shownSheets().size(), 4u);
}

TEST_F(ActionSheetTest, TheDelegateIsHeldWeakly) {
    show();
    auto s = std::make_shared<UIActionSheet>();
    {
        auto log = std::make_shared<SheetLog>();
        // This scope's pointer is the delegate's only owner, so the delegate is destroyed at the
        // closing brace; the sheet does not keep it alive.
        s->initWithTitle(std::nullopt, log, "Cancel", std::nullopt, {});
    }
    s->showInView(window);
    EXPECT_EQ(s->delegate(), nullptr);
    // Answering the top sheet still works after its delegate is gone.
    EXPECT_TRUE(UIActionSheet::answerTopSheet(0));
}
