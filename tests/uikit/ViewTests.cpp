#include "UIKitTestSupport.h"

#include <optional>
#include <vector>

using ViewTest = UIKitTest;

TEST_F(ViewTest, FrameFollowsCentreTransformAndAnchorPoint) {
    auto v = makeView<UIView>(CGRectMake(10, 20, 100, 50));
    EXPECT_EQ(v->center(), CGPointMake(60, 45));
    EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));
    // A strip turned a quarter round about its top-left corner, then placed by its frame.
    auto strip = makeView<UIView>(CGRectMake(0, 0, 225, 35));
    strip->layer()->setAnchorPoint({0, 0});
    strip->setTransform(CGAffineTransformMakeRotation(-M_PI / 2));
    strip->setFrame(CGRectMake(45, 79, 225, 35));
    CGRect f = strip->frame();
    EXPECT_NEAR(f.origin.x, 45, 1e-6);
    EXPECT_NEAR(f.origin.y, 79, 1e-6);
    EXPECT_NEAR(f.size.width, 225, 1e-6);
    EXPECT_NEAR(f.size.height, 35, 1e-6);
    EXPECT_NEAR(strip->bounds().size.width, 35, 1e-6);
    EXPECT_NEAR(strip->bounds().size.height, 225, 1e-6);
    // Moving the anchor point keeps the position and moves the frame.
    auto a = makeView<UIView>(CGRectMake(0, 0, 100, 100));
    a->layer()->setAnchorPoint({0, 0});
    EXPECT_EQ(a->frame().origin, CGPointMake(50, 50));
}

TEST_F(ViewTest, ConversionHitTestingAndTags) {
    auto root = makeView<UIView>(CGRectMake(0, 0, 320, 480));
    auto scroll = makeView<UIScrollView>(CGRectMake(0, 100, 320, 200));
    scroll->setContentSize({320, 1000});
    root->addSubview(scroll);
    auto child = makeView<UIView>(CGRectMake(10, 300, 50, 50));
    child->setTag(7);
    scroll->addSubview(child);
    scroll->setContentOffset({0, 250});
    EXPECT_EQ(child->convertPoint_toView({0, 0}, root), CGPointMake(10, 150));
    EXPECT_EQ(root->convertRect_toView(CGRectMake(20, 160, 5, 5), child), CGRectMake(10, 10, 5, 5));
    EXPECT_EQ(root->hitTest({20, 160}, nullptr), child);
    child->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({20, 160}, nullptr), scroll);
    child->setHidden(true);
    EXPECT_EQ(root->viewWithTag(7), child);   // lookup by tag ignores visibility
    EXPECT_EQ(root->viewWithTag(8), nullptr);
}

// A window below the status bar: screen coordinates lie 20 points above its own; a null window
// stands for the screen.
TEST_F(ViewTest, WindowsConvertToAndFromTheScreen) {
    auto below = makeView<UIWindow>(CGRectMake(0, 20, 320, 460));
    auto whole = makeView<UIWindow>(CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(below->convertRect_fromWindow(CGRectMake(0, 240, 320, 243), nullptr), CGRectMake(0, 220, 320, 243));
    EXPECT_EQ(below->convertRect_toWindow(CGRectMake(0, 220, 320, 243), nullptr), CGRectMake(0, 240, 320, 243));
    EXPECT_EQ(below->convertPoint_fromWindow(CGPointMake(5, 25), nullptr), CGPointMake(5, 5));
    EXPECT_EQ(below->convertPoint_toWindow(CGPointMake(5, 5), whole), CGPointMake(5, 25));
    EXPECT_EQ(whole->convertPoint_toWindow(CGPointMake(5, 25), below), CGPointMake(5, 5));
    EXPECT_EQ(whole->convertRect_fromWindow(CGRectMake(1, 2, 3, 4), nullptr), CGRectMake(1, 2, 3, 4));
}

TEST_F(ViewTest, SubviewOrderOperations) {
    auto p = makeView<UIView>(CGRectZero);
    std::vector<std::shared_ptr<UIView>> v;
    for (int i = 0; i < 4; ++i) { v.push_back(makeView<UIView>(CGRectZero)); v.back()->setTag(i); }
    p->addSubview(v[0]);
    p->addSubview(v[1]);
    p->insertSubview(v[2], 0);
    p->insertSubview_aboveSubview(v[3], v[2]);
    auto order = [&] { std::string s; for (auto& x : p->subviews()) s += std::to_string(x->tag()); return s; };
    EXPECT_EQ(order(), "2301");
    p->bringSubviewToFront(v[2]);
    p->sendSubviewToBack(v[1]);
    EXPECT_EQ(order(), "1302");
    p->addSubview(v[3]);   // adding again moves it to the front
    EXPECT_EQ(order(), "1023");
    v[0]->removeFromSuperview();
    EXPECT_EQ(order(), "123");
    EXPECT_EQ(v[0]->superview(), nullptr);
    auto other = makeView<UIView>(CGRectZero);
    other->addSubview(v[1]);   // moving to another parent leaves the first
    EXPECT_EQ(order(), "23");
    // A view never takes itself or an ancestor: the tree stays a tree.
    v[2]->addSubview(p);
    v[2]->insertSubview(p, 0);
    v[2]->insertSubview_belowSubview(p, nullptr);
    v[2]->addSubview(v[2]);
    EXPECT_EQ(p->superview(), nullptr);
    EXPECT_TRUE(v[2]->subviews().empty());
    EXPECT_EQ(order(), "23");
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperview) {
    auto p = makeView<UIView>(CGRectMake(0, 0, 320, 480));
    auto fill = makeView<UIView>(CGRectMake(0, 44, 320, 436));
    fill->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto bottom = makeView<UIView>(CGRectMake(0, 430, 320, 50));
    bottom->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    p->addSubview(fill);
    p->addSubview(bottom);
    p->setFrame(CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(fill->frame(), CGRectMake(0, 44, 320, 524));
    EXPECT_EQ(bottom->frame(), CGRectMake(0, 518, 320, 50));
}

namespace {
// A scroll view that moves its own offset to `snapTo` while laying itself out, recording the
// offset of every layout it gets.
class SnappingScrollView : public UIScrollView {
public:
    std::vector<CGFloat> laidOutAt;
    std::optional<CGFloat> snapTo;
    bool snapEveryTime = false;
    void layoutSubviews() override {
        UIScrollView::layoutSubviews();
        laidOutAt.push_back(contentOffset().x);
        if (snapTo) setContentOffset({*snapTo + (snapEveryTime ? 10 * CGFloat(laidOutAt.size()) : 0), 0});
        if (!snapEveryTime) snapTo.reset();
    }
};
}  // namespace

// A view that moves its bounds while laying itself out is laid out once more where they now are
// (the items a snapping grid shows are loaded for the page it snapped to); one that moves them
// every time is not laid out without end.
TEST_F(ViewTest, AViewThatMovesItsBoundsInItsLayoutIsLaidOutAgainThere) {
    show();
    auto sv = makeView<SnappingScrollView>(CGRectMake(0, 0, 320, 200));
    sv->setContentSize({1600, 200});
    window->addSubview(sv);
    sv->layoutIfNeeded();
    sv->laidOutAt.clear();
    sv->snapTo = 960;
    sv->setContentOffset({650, 0});
    sv->layoutIfNeeded();
    EXPECT_EQ(sv->laidOutAt, (std::vector<CGFloat>{650, 960}));
    runOnce();
    EXPECT_EQ(sv->laidOutAt.size(), 2u);   // nothing left for the next pass

    sv->laidOutAt.clear();
    sv->snapTo = 0;
    sv->snapEveryTime = true;
    sv->setNeedsLayout();
    sv->layoutIfNeeded();
    runOnce();
    EXPECT_EQ(sv->laidOutAt, (std::vector<CGFloat>{960, 10}));
}
