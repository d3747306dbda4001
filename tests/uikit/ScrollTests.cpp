#include "UIKitTestSupport.h"

namespace {
class Log : public UIScrollViewDelegate {
public:
    std::vector<std::string> calls;
    std::function<void(const std::shared_ptr<UIScrollView>&)> onEndDragging, onWillDecelerate;
    std::shared_ptr<UIView> zoomView;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& s) override {
        calls.push_back("scroll " + std::to_string(int(s->contentOffset().x)) + "," + std::to_string(int(s->contentOffset().y)));
    }
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) override { calls.push_back("beginDrag"); }
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& s, bool d) override {
        calls.push_back(std::string("endDrag ") + (d ? "decelerate" : "stop"));
        if (onEndDragging) onEndDragging(s);
    }
    void scrollViewWillBeginDecelerating(const std::shared_ptr<UIScrollView>& s) override {
        calls.push_back("willDecelerate " + std::to_string(int(s->contentOffset().x)) + "," + std::to_string(int(s->contentOffset().y)));
        if (onWillDecelerate) onWillDecelerate(s);
    }
    void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>&) override { calls.push_back("endDecelerate"); }
    std::shared_ptr<UIView> viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) override { return zoomView; }
    void scrollViewDidZoom(const std::shared_ptr<UIScrollView>& s) override { calls.push_back("zoom " + std::to_string(s->zoomScale())); }
    std::string last() const { return calls.empty() ? "" : calls.back(); }
};
}  // namespace

using ScrollTest = UIKitTest;

namespace {
// A screen-sized scroll view zooming a view of its size, the log its delegate.
std::shared_ptr<UIScrollView> zoomingScrollView(const std::shared_ptr<Log>& log) {
    auto sv = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    log->zoomView = makeView<UIView>(CGRectMake(0, 0, 320, 480));
    sv->addSubview(log->zoomView);
    sv->setDelegate(log);
    return sv;
}
}  // namespace

TEST_F(ScrollTest, PagingDragSettlesOnTheNextPageAndAFlickPastTheEndIsSeen) {
    auto sv = makeView<UIScrollView>(CGRectMake(0, 0, 320, 480));
    auto log = std::make_shared<Log>();
    sv->setDelegate(log);
    sv->setPagingEnabled(true);
    sv->setContentSize({960, 280});   // lower than the frame: only sideways
    sv->simulateDrag({-200, -50});
    EXPECT_EQ(sv->contentOffset(), CGPointMake(320, 0));
    EXPECT_EQ(log->calls.front(), "beginDrag");
    EXPECT_EQ(log->calls[1], "scroll 50,0");
    EXPECT_EQ(log->last(), "endDecelerate");
    // Beyond the last page the content follows the finger (it bounces) and comes back.
    sv->setContentOffset({640, 0});
    log->calls.clear();
    int seenBeyond = 0;
    log->onWillDecelerate = [&](const std::shared_ptr<UIScrollView>& s) { seenBeyond = int(s->contentOffset().x); };
    sv->simulateDrag({-100, 0});
    EXPECT_EQ(seenBeyond, 740);
    EXPECT_EQ(sv->contentOffset(), CGPointMake(640, 0));
    // Without bounce the content stops at the edge.
    sv->setBounces(false);
    sv->simulateDrag({-100, 0});
    EXPECT_EQ(sv->contentOffset(), CGPointMake(640, 0));
}

TEST_F(ScrollTest, PullBeyondTheTopAndAnInsetSetWhileLettingGo) {
    auto sv = makeView<UIScrollView>(CGRectMake(0, 0, 320, 400));
    auto log = std::make_shared<Log>();
    sv->setDelegate(log);
    sv->setContentSize({320, 1000});
    // A header that keeps a 60-point gap when let go far enough.
    log->onEndDragging = [](const std::shared_ptr<UIScrollView>& s) {
        if (s->contentOffset().y <= -60) s->setContentInset(UIEdgeInsetsMake(60, 0, 0, 0));
    };
    sv->beginDrag();
    sv->dragBy({0, 40});
    sv->dragBy({0, 30});
    EXPECT_EQ(sv->contentOffset().y, -70);
    sv->endDrag();
    EXPECT_EQ(sv->contentOffset().y, -60);
    EXPECT_EQ(log->last(), "endDecelerate");
    // A short pull without the inset springs back to 0.
    sv->setContentInset({});
    sv->setContentOffset({0, 0});
    sv->simulateDrag({0, 59});
    EXPECT_EQ(sv->contentOffset().y, 0);
}

TEST_F(ScrollTest, ZoomScalesTheZoomingViewWithinTheLimits) {
    auto log = std::make_shared<Log>();
    auto sv = zoomingScrollView(log);
    sv->setMaximumZoomScale(3);
    sv->simulateZoom(2);
    EXPECT_EQ(sv->zoomScale(), 2);
    EXPECT_EQ(log->zoomView->frame(), CGRectMake(0, 0, 640, 960));
    EXPECT_EQ(sv->contentSize(), CGSizeMake(640, 960));
    sv->setZoomScale(10);
    EXPECT_EQ(sv->zoomScale(), 3);
    sv->zoomToRect(CGRectMake(160, 240, 160, 240), false);
    EXPECT_EQ(sv->zoomScale(), 2);
    EXPECT_EQ(sv->contentOffset(), CGPointMake(320, 480));
}

// zoomToRect shows the rectangle (in the zooming view's coordinates) as large as fits within the
// zoom limits and centred in the bounds, as far as the content reaches.
TEST_F(ScrollTest, ZoomToRectCentresTheRectangleWithinTheContent) {
    auto log = std::make_shared<Log>();
    auto sv = zoomingScrollView(log);
    sv->setMinimumZoomScale(0.5);
    sv->setMaximumZoomScale(4);
    const struct {
        CGRect rect;
        CGFloat scale;
        CGPoint offset;
    } cases[] = {
        {CGRectMake(100, 100, 160, 240), 2, CGPointMake(200, 200)},     // the bounds' shape: fills them
        {CGRectMake(100, 100, 80, 240), 2, CGPointMake(120, 200)},      // narrow: centred across
        {CGRectMake(40, 120, 160, 80), 2, CGPointMake(80, 80)},         // wide: centred down
        {CGRectMake(159.5, 239.5, 1, 1), 4, CGPointMake(480, 720)},     // a point: the largest scale, centred on it
        {CGRectMake(0, 0, 1, 1), 4, CGPointMake(0, 0)},                 // at a corner: held by the content
        {CGRectMake(319, 479, 1, 1), 4, CGPointMake(960, 1440)},        // at the far corner too
        {CGRectMake(0, 0, 640, 960), 0.5, CGPointMake(0, 0)},           // larger than the view: zoomed out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NSStringFromCGRect(c.rect));
        sv->setZoomScale(1);
        sv->setContentOffset(CGPointZero);
        sv->zoomToRect(c.rect, false);
        EXPECT_EQ(sv->zoomScale(), c.scale);
        EXPECT_EQ(sv->contentOffset(), c.offset);
    }
}

// Whatever makes the content smaller brings the offset back inside it; a drag in progress keeps
// its place beyond the edge until it is let go.
TEST_F(ScrollTest, AShrinkingContentBringsTheOffsetBackInside) {
    auto log = std::make_shared<Log>();
    auto sv = zoomingScrollView(log);
    sv->setMinimumZoomScale(0.5);
    sv->setMaximumZoomScale(2);
    sv->zoomToRect(CGRectMake(300, 400, 1, 1), false);
    EXPECT_EQ(sv->contentOffset(), CGPointMake(320, 480));
    sv->setZoomScale(1);
    EXPECT_EQ(sv->contentOffset(), CGPointMake(0, 0));
    EXPECT_EQ(log->last(), "zoom 1.000000");   // the delegate hears of the zoom with the offset settled
    sv->setContentSize({640, 960});
    sv->setContentOffset({320, 480});
    sv->setContentSize({400, 600});
    EXPECT_EQ(sv->contentOffset(), CGPointMake(80, 120));
    sv->setContentInset(UIEdgeInsetsMake(60, 0, 0, 0));
    sv->setContentOffset({0, -60});
    sv->setContentSize({320, 100});
    EXPECT_EQ(sv->contentOffset(), CGPointMake(0, -60));   // a kept header gap is inside
    sv->setContentInset({});
    sv->setContentSize({320, 1000});
    sv->setContentOffset({0, 0});
    sv->beginDrag();
    sv->dragBy({0, 30});
    sv->setContentSize({320, 600});
    EXPECT_EQ(sv->contentOffset(), CGPointMake(0, -30));
    sv->endDrag();
    EXPECT_EQ(sv->contentOffset(), CGPointMake(0, 0));
}
