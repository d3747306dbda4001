/*
 * Tests for UIKit controls. They cover per-state button content, target-action dispatch from taps
 * made through UIHarness and UITouchDispatcher, and the switch, page control and activity
 * indicator. Target logs which action ran and the sender's tag. solid paints a single-colour image
 * through the image-context calls, so two background images can be told apart by identity.
 */
#include "UIKitTestSupport.h"

namespace {
class Target : public NSObject {
public:
    std::vector<long> tags;
    int plain = 0;
    void clicked(std::shared_ptr<UIButton> b) { tags.push_back(b ? b->tag() : -1); }
    void back() { ++plain; }
};
// The image is taken from the current context before the context is ended, with a scale of 1 so w
// by h points are w by h pixels.
std::shared_ptr<UIImage> solid(int w, int h, std::shared_ptr<UIColor> c) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), false, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setFillColorWithColor(c);
    ctx->fillRect(CGRectMake(0, 0, w, h));
    auto img = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return img;
}
}  // namespace

using ControlTest = UIKitTest;

// The current content is looked up for the button's state and falls back when nothing is set for
// that state. With selected and highlighted both set, the background falls back to the selected
// image, yet the title colour set for highlighted still applies. A disabled button with nothing
// set for disabled shows its normal content.
TEST_F(ControlTest, ButtonPerStateContentFallsBackToNormal) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    auto normal = solid(4, 4, UIColor::redColor()), pressed = solid(4, 4, UIColor::blueColor());
    b->setBackgroundImage(normal, UIControlStateNormal);
    b->setBackgroundImage(pressed, UIControlStateSelected);
    b->setTitle("关闭", UIControlStateNormal);
    b->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
    b->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
    EXPECT_EQ(b->currentBackgroundImage(), normal);
    b->setSelected(true);
    EXPECT_EQ(b->currentBackgroundImage(), pressed);
    b->setHighlighted(true);   // selected + highlighted falls back to the selected picture
    EXPECT_EQ(b->currentBackgroundImage(), pressed);
    EXPECT_EQ(b->currentTitleColor(), UIColor::whiteColor());
    b->setSelected(false);
    b->setHighlighted(false);
    b->setEnabled(false);
    EXPECT_EQ(b->currentBackgroundImage(), normal);
    EXPECT_EQ(b->currentTitle(), "关闭");
    // The state is a bitmask. With selected and highlighted cleared, only the disabled bit is
    // left.
    EXPECT_EQ(b->state(), unsigned(UIControlStateDisabled));
}

// An action added for a target that is then released is skipped on tap. actionCount reports one
// touch-up-inside action although two were added.
TEST_F(ControlTest, TapsSendTargetActionsAndGoneTargetsAreSkipped) {
    show();
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setFrame(CGRectMake(0, 416, 64, 44));
    b->setTag(101);
    window->addSubview(b);
    auto target = std::make_shared<Target>();
    b->addTarget(target, &Target::clicked, UIControlEventTouchUpInside);
    // The touch-down action takes no sender; a single tap fires both events, which gives one tag
    // and one plain count.
    b->addTarget(target, &Target::back, UIControlEventTouchDown);
    {
        auto gone = std::make_shared<Target>();
        b->addTarget(gone, &Target::clicked, UIControlEventTouchUpInside);
    }
    EXPECT_TRUE(UIHarness::tap(UIHarness::findByTag(101)));
    EXPECT_EQ(target->tags, (std::vector<long>{101}));
    EXPECT_EQ(target->plain, 1);
    EXPECT_EQ(b->actionCount(UIControlEventTouchUpInside), 1u);
    // A drag that leaves the button ends outside: no touch-up-inside.
    UITouchDispatcher::touchDown(window, {10, 430});
    UITouchDispatcher::touchMove({200, 200});
    UITouchDispatcher::touchUp({200, 200});
    EXPECT_EQ(target->tags.size(), 1u);
    // Disabled and untouchable buttons take no taps.
    b->setEnabled(false);
    // The return values of these taps are not checked; only the unchanged tag list is.
    UIHarness::tap(b);
    b->setEnabled(true);
    b->setUserInteractionEnabled(false);
    UIHarness::tap(b);
    EXPECT_EQ(target->tags.size(), 1u);
    // Removal takes the raw pointer and an event mask. With the all-events mask, no actions remain
    // on the button.
    b->removeTarget(target.get(), UIControlEventAllEvents);
    EXPECT_EQ(b->actionCount(UIControlEventAllEvents), 0u);
}

// A switch keeps a 51 by 31 size whatever frame it is given. A tap toggles it and sends
// value-changed. The page control makes one dot view per page. A tap near its right end moves
// forward one page, and a tap near its left end moves back one page, going no lower than page 0.
TEST_F(ControlTest, SwitchPageControlAndIndicator) {
    show();
    auto sw = makeView<UISwitch>(CGRectMake(10, 10, 100, 100));
    EXPECT_EQ(sw->frame().size, CGSizeMake(51, 31));
    int changes = 0;
    sw->addTarget([&](const std::shared_ptr<UIControl>&) { ++changes; }, UIControlEventValueChanged);
    window->addSubview(sw);
    UIHarness::tap(sw);
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);

    auto pc = makeView<UIPageControl>(CGRectMake(0, 100, 200, 30));
    pc->setNumberOfPages(3);
    window->addSubview(pc);
    EXPECT_EQ(pc->subviews().size(), 3u);   // one dot view per page
    long seen = -1;
    pc->addTarget([&](const std::shared_ptr<UIControl>& c) { seen = std::static_pointer_cast<UIPageControl>(c)->currentPage(); },
                  UIControlEventValueChanged);
    UIHarness::tap(pc, CGPointMake(190, 15));
    EXPECT_EQ(seen, 1);
    UIHarness::tap(pc, CGPointMake(5, 15));
    UIHarness::tap(pc, CGPointMake(5, 15));   // before the first page: nothing
    EXPECT_EQ(pc->currentPage(), 0);
    // seen stays 0, since the second left tap cannot go below the first page.
    EXPECT_EQ(seen, 0);

    auto spinner = std::make_shared<UIActivityIndicatorView>();
    spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    // The indicator starts hidden and is shown only while it is animating.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}
