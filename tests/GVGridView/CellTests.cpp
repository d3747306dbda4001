// The grid cell and the view and recogniser additions.
#include "GridTestSupport.h"

using GVGridViewCellTest = GridTest;

namespace {
// Builds a cell 100 by 80, so its bounds are {0, 0, 100, 80}, which the first content view is
// expected to take.
std::shared_ptr<GVGridViewCell> makeCell() {
    auto c = std::make_shared<GVGridViewCell>();
    c->initWithFrame({0, 0, 100, 80});
    return c;
}
std::shared_ptr<UIView> plainView(CGRect f) {
    auto v = std::make_shared<UIView>();
    v->initWithFrame(f);
    return v;
}
// Counts every recorded "shakeAnimation", whichever layer it went to, but returns 0 unless v's own
// layer holds that key now; callers clear the records first so the count covers only what was
// added since.
size_t shakes(const std::shared_ptr<UIView>& v) {
    size_t n = 0;
    for (auto& r : CARecordedAnimations())
        if (r.key == "shakeAnimation") ++n;
    return v->layer()->animationForKey("shakeAnimation") ? n : 0;
}
}  // namespace

// A replacement content view takes the frame the old one had when it was replaced, not the cell's
// bounds. The old one leaves the cell.
TEST_F(GVGridViewCellTest, ContentViewFramesAndTheDeleteButton) {
    auto cell = makeCell();
    auto first = plainView({7, 7, 10, 10});
    cell->setContentView(first);
    EXPECT_EQ(first->frame(), CGRectMake(0, 0, 100, 80));   // the cell's bounds
    first->setFrame({5, 5, 50, 40});
    auto second = plainView({0, 0, 1, 1});
    cell->setContentView(second);
    EXPECT_EQ(second->frame(), CGRectMake(5, 5, 50, 40));   // the old one's frame
    EXPECT_FALSE(first->superview());
    // The delete button stays last among the subviews after the swap, so it is drawn above the
    // content.
    EXPECT_EQ(cell->subviews().back(), cell->deleteButton());

    // Defaults before any icon: an offset of (-5, -5), a 35 by 35 button and an "X" title.
    EXPECT_EQ(cell->deleteButtonOffset(), CGPointMake(-5, -5));
    EXPECT_EQ(cell->deleteButton()->frame().size, CGSizeMake(35, 35));
    EXPECT_EQ(cell->deleteButton()->titleForState(UIControlStateNormal), std::optional<std::string>("X"));
    auto icon = UIImage::imageNamed("bg_change_bt.png");
    ASSERT_TRUE(icon);
    // The offset is set before the icon, and the icon then sizes the button at that offset: (3, 4)
    // plus the icon's own size. It also removes the "X" title.
    cell->setDeleteButtonOffset({3, 4});
    cell->setDeleteButtonIcon(icon);
    EXPECT_EQ(cell->deleteButtonIcon(), icon);
    EXPECT_EQ(cell->deleteButton()->frame(), CGRectMake(3, 4, icon->size().width, icon->size().height));
    EXPECT_FALSE(cell->deleteButton()->titleForState(UIControlStateNormal));
}

TEST_F(GVGridViewCellTest, EditingAndShakingChangeOnlyOnAChange) {
    auto cell = makeCell();
    cell->setContentView(plainView({0, 0, 100, 80}));
    CAClearRecordedAnimations();
    cell->setEditing(false, true);   // unchanged: nothing, not even the shaking
    EXPECT_FALSE(cell->layer()->animationForKey("shakeAnimation"));
    // Entering edit mode without animation still shows the delete button, blocks touches to the
    // content and starts one shake.
    cell->setEditing(true, false);
    EXPECT_EQ(cell->deleteButton()->alpha(), 1);
    EXPECT_FALSE(cell->contentView()->isUserInteractionEnabled());
    EXPECT_EQ(shakes(cell), 1u);
    // A second call with the same value adds no second shake.
    cell->setEditing(true, false);
    EXPECT_EQ(shakes(cell), 1u);

    CAClearRecordedAnimations();
    // Two shake(true) calls record one animation on the content view's layer, and shake(false)
    // removes it.
    cell->shake(true);
    cell->shake(true);
    EXPECT_EQ(shakes(cell->contentView()), 1u);
    EXPECT_TRUE(cell->isInShakingMode());
    cell->shake(false);
    EXPECT_FALSE(cell->contentView()->layer()->animationForKey("shakeAnimation"));
}

// The walk goes depth first: a, then a1. Stopping at a1 (tag 11) skips a2 (12) in the same level,
// but b (2) at the root level is still visited, giving {1, 11, 2}.
TEST_F(GVGridViewCellTest, WalkingSubviewsStopsOnlyItsOwnLevel) {
    auto root = plainView({0, 0, 10, 10});
    auto a = plainView({}), a1 = plainView({}), a2 = plainView({}), b = plainView({});
    a->setTag(1); a1->setTag(11); a2->setTag(12); b->setTag(2);
    root->addSubview(a);
    root->addSubview(b);
    a->addSubview(a1);
    a->addSubview(a2);
    std::vector<long> seen;
    recursiveEnumerateSubviewsUsingBlock(root, [&](const std::shared_ptr<UIView>& v, bool& stop) {
        seen.push_back(v->tag());
        if (v->tag() == 11) stop = true;
    });
    EXPECT_EQ(seen, (std::vector<long>{1, 11, 2}));
}

TEST_F(GVGridViewCellTest, EndCancelsAGestureUnderWay) {
    auto g = std::make_shared<UIPanGestureRecognizer>();
    std::vector<int> states;
    g->initWithAction([&](const std::shared_ptr<UIGestureRecognizer>& r) { states.push_back(int(r->state())); });
    // A recogniser in its starting state does not count as a valid gesture.
    EXPECT_FALSE(hasRecognizedValidGesture(g));
    g->setState(UIGestureRecognizerStateChanged);
    EXPECT_TRUE(hasRecognizedValidGesture(g));
    // end() on a gesture in the Changed state fires the action once with Cancelled. The recogniser
    // stays enabled but no longer counts as valid.
    end(g);
    EXPECT_EQ(states, std::vector<int>{UIGestureRecognizerStateCancelled});
    EXPECT_TRUE(g->isEnabled());
    EXPECT_FALSE(hasRecognizedValidGesture(g));
}
