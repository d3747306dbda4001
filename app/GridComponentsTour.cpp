/*
 * Runs the tour's grid, month picker and round switch stages from script text, through one `grids`
 * step that presents a sampler screen on first use and rebuilds its contents for each stage. The
 * sampler keeps a weak pointer in `shown`, so later `grids` lines reuse the screen while it lives.
 * `NumberedItems` is the grid's data source and its transform, action and sorting delegate at
 * once, and its `items` vector is the order the grid shows. `grids sort` drives the grid's
 * long-press and sorting-pan recognizers by hand, feeding them the points a finger would pass.
 * Every step drains the main run loop before it returns, so the next script line sees a settled
 * screen.
 */
#include "app/GridComponentsTour.h"

#include <cstdio>
#include <sstream>

#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"
#include "Class/Components/YMMonthPicker/YMMonthPicker.h"
#include "GVGridView/GVGridView.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"

namespace grid_components_tour {

// The `grids` lines are this file's own step; every other line is a step the runner already knows.
const char* const kScript = R"TOUR(# A paged grid of 30 numbered items, six to a page: two swipes to page 3, a turn to landscape
# and back (each turn snaps forward to the next page edge at or after the offset, so the page it
# lands on follows the landscape width: page 5 on the 568-point screen, page 4 on the 480), the
# third item of the page's first row pinched open to full size and closed again, the second one
# moved with two fingers, and a pinch across two items that does nothing. The items are found
# where the page shows them (at=X,Y in window points: the grid lies at y 40, its rows 5 points
# down, 130 high, its columns 110 apart), whichever page that is.
grids paged
screenshot 08-grid-page-1
drag class=GVGridView -200 0
drag class=GVGridView -200 0
print
screenshot 09-grid-page-3
orientation landscapeLeft
wait 0.6
screenshot 10-grid-landscape
orientation portrait
wait 0.6
print
screenshot 11-grid-portrait-again
pinch at=270,110 2.5 steps=5
wait 0.1
print
screenshot 12-grid-item-full-size
pinch at=270,110 0.6 steps=5
wait 0.1
screenshot 13-grid-item-flying-back
wait 0.3
pan2 at=160,110 40 30 steps=4
screenshot 14-grid-item-moved
wait 0.5
pinch at=160,110 2.5 steps=5 spread=150
wait 0.5
print
screenshot 15-grid-two-items-pinched
# A vertical grid of 10,000 items, three to a row: the middle, edit mode, and a drag from 2 to 5.
grids vertical
scroll class=GVGridView 0 175000
print
screenshot 16-vertical-middle
scroll class=GVGridView 0 0
longpress tag=51 0.5
screenshot 17-vertical-editing
grids edit-off
grids sort 2 5
wait 0.5
print
screenshot 18-vertical-sorted
# The month picker, year first: today's month and year in blue, then spun to March 2013.
grids picker
screenshot 19-month-picker-now
pick class=YMMonthPicker 0 2012
pick class=YMMonthPicker 1 2042
print
screenshot 20-month-picker-march-2013
# The round switch of the settings rows: a tap, and a drag past the end.
grids switch
tap tag=34590
print
wait 0.5
print
screenshot 21-switch-on
drag tag=34590 300 0
wait 0.5
screenshot 22-switch-dragged-past-the-end
drag tag=34590 -300 0
wait 0.5
print
screenshot 23-switch-off
)TOUR";

namespace {

// Numbered cells on coloured panels drawn in code.
class NumberedItems : public NSObject, public GVGridViewDataSource, public GVGridViewTransformationDelegate,
                      public GVGridViewActionDelegate, public GVGridViewSortingDelegate {
public:
    // The number shown at each grid position. Moves and exchanges rewrite it, so position i always
    // shows items[i].
    std::vector<int> items;
    // Used both for the layout size and for new cell frames. The vertical stage changes it before
    // the grid gets its data source, so the first layout already uses 95 by 95.
    CGSize itemSize{100, 130};

    int32_t numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>&) override { return int32_t(items.size()); }
    CGSize GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>&, UIInterfaceOrientation) override {
        return itemSize;
    }
    // A new cell with its label is built only when none can be reused. Every cell is relabelled
    // and recoloured afterwards, because a reused cell still carries the number of the item it
    // showed before.
    std::shared_ptr<GVGridViewCell> GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t index) override {
        auto cell = grid->dequeueReusableCellWithIdentifier("numbered");
        if (!cell) {
            cell = std::make_shared<GVGridViewCell>();
            cell->initWithFrame({{0, 0}, itemSize});
            cell->setReuseIdentifier(std::string("numbered"));
            auto label = std::make_shared<UILabel>();
            label->initWithFrame({{0, 0}, itemSize});
            label->setTextAlignment(NSTextAlignmentCenter);
            label->setFont(UIFont::boldSystemFontOfSize(32));
            label->setTextColor(UIColor::whiteColor());
            label->layer()->setCornerRadius(8);
            cell->setContentView(label);
        }
        int n = items[size_t(index)];
        auto label = std::static_pointer_cast<UILabel>(cell->contentView());
        label->setText(std::to_string(n));
        label->setBackgroundColor(colour(n));
        return cell;
    }

    // The full size is the main superview's bounds less 40 across and 120 down. On a 320 by 480
    // screen that is 280 by 360.
    CGSize GVGridView_sizeInFullSizeForCell_atIndex_inInterfaceOrientation(const std::shared_ptr<GVGridView>& grid,
                                                                           const std::shared_ptr<GVGridViewCell>&, int32_t,
                                                                           UIInterfaceOrientation) override {
        CGSize b = grid->mainSuperView()->bounds().size;
        return {b.width - 40, b.height - 120};
    }
    // A new label is built on each call; full-size views are not reused.
    std::shared_ptr<UIView> GVGridView_fullSizeViewForCell_atIndex(const std::shared_ptr<GVGridView>&, const std::shared_ptr<GVGridViewCell>&,
                                                                   int32_t index) override {
        auto label = std::make_shared<UILabel>();
        label->initWithFrame({0, 0, 280, 400});
        int n = items[size_t(index)];
        label->setText("第 " + std::to_string(n) + " 项");
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setFont(UIFont::boldSystemFontOfSize(40));
        label->setTextColor(UIColor::whiteColor());
        label->setBackgroundColor(colour(n));
        label->setUserInteractionEnabled(true);   // the grid's two-finger gestures move onto it
        return label;
    }

    void GVGridView_didTapOnItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t) override {}
    bool respondsToProcessDeleteAction() const override { return true; }
    // Erases first, then inserts at `to` in the shortened vector. Items {1,2,3,4,5,6} moved from 1
    // to 4 become {1,3,4,5} plus 2 at index 4, giving {1,3,4,5,2,6}.
    void GVGridView_moveItemAtIndex_toIndex(const std::shared_ptr<GVGridView>&, int32_t from, int32_t to) override {
        int moved = items[size_t(from)];
        items.erase(items.begin() + from);
        items.insert(items.begin() + to, moved);
    }
    void GVGridView_exchangeItemAtIndex_withItemAtIndex(const std::shared_ptr<GVGridView>&, int32_t a, int32_t b) override {
        std::swap(items[size_t(a)], items[size_t(b)]);
    }

private:
    // Cycles six colours by item number, so 7 gets the colour of 1. Numbers start at 1, which
    // keeps the row index within 0 to 5.
    static std::shared_ptr<UIColor> colour(int n) {
        static const double hues[][3] = {{0.86, 0.30, 0.25}, {0.93, 0.60, 0.15}, {0.30, 0.65, 0.35},
                                         {0.20, 0.50, 0.80}, {0.50, 0.35, 0.75}, {0.15, 0.60, 0.60}};
        const double* c = hues[(n - 1) % 6];
        return UIColor::colorWithRed(c[0], c[1], c[2], 1);
    }
};

// Holds the label weakly, so the label's lifetime stays with the view tree and a removed label is
// simply skipped.
class PickerLabel : public YMMonthPickerDelegate {
public:
    std::weak_ptr<UILabel> label;
    void monthPickerDidChangeDate(const std::shared_ptr<YMMonthPicker>& p) override { show(p->date()); }
    void show(double date) {
        if (auto l = label.lock()) l->setText("date = " + NSDateFormatter::format(date, "yyyy-MM-dd HH:mm"));
    }
};

// One screen that shows one stage at a time; it turns with the device.
class GridsSampler : public UIViewController {
public:
    // The root view spans the whole screen, and the stages size themselves from its width.
    void loadView() override {
        auto root = std::make_shared<UIView>();
        root->initWithFrame(UIScreen::mainScreen()->bounds());
        root->setBackgroundColor(UIColor::whiteColor());
        setView(root);
    }
    // Allows the landscape turns the paged stage's script asks for.
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskAllButUpsideDown; }

    // Clears the previous stage, then builds the named one under a new title. It returns an empty
    // string on success or the list of stages for an unknown name. In the unknown case the old
    // stage is already gone and only the title remains.
    std::string show(const std::string& stage) {
        // Iterates over a copy, because removing a view changes the subview list being walked.
        for (auto& v : std::vector<std::shared_ptr<UIView>>(view()->subviews())) v->removeFromSuperview();
        grid_.reset();
        // The width is read at build time, so a stage shown in landscape is laid out at the
        // landscape width.
        CGFloat W = view()->bounds().size.width;
        auto title = std::make_shared<UILabel>();
        title->initWithFrame({10, 20, W - 20, 20});
        title->setFont(UIFont::boldSystemFontOfSize(13));
        title->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view()->addSubview(title);
        // A fresh item list for every stage. The controller holds it so that the grid's delegates
        // stay alive.
        items_ = std::make_shared<NumberedItems>();
        if (stage == "paged") {
            title->setText("GVGridView · paged left to right · 30 items");
            for (int i = 1; i <= 30; ++i) items_->items.push_back(i);
            auto g = makeGrid(GVGridViewLayoutHorizontalPagedLTR, {0, 40, W, 280});
            g->setMinEdgeInsets({});
            g->setStyle(0);
            g->setBounces(false);
            g->setDirectionalLockEnabled(true);
            // The full-size item views take their size from this view's bounds.
            g->setMainSuperView(view());
            g->setTransformDelegate(items_);
            g->setBackgroundColor(UIColor::colorWithWhite(0.12, 1));
            g->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
            g->setDataSource(items_);
        } else if (stage == "vertical") {
            title->setText("GVGridView · vertical · 10,000 items");
            for (int i = 1; i <= 10000; ++i) items_->items.push_back(i);
            items_->itemSize = {95, 95};   // three to a row inside the 5-point insets
            auto g = makeGrid(GVGridViewLayoutVertical, {0, 40, W, view()->bounds().size.height - 40});
            g->setEnableEditOnLongPress(true);
            g->setStyle(0);   // the items between make room by moving along
            g->setActionDelegate(items_);
            g->setSortingDelegate(items_);
            g->setDataSource(items_);
        } else if (stage == "picker") {
            title->setText("YMMonthPicker · year first");
            auto picker = std::make_shared<YMMonthPicker>();
            picker->initWithFrame({0, 60, W, 216});
            picker->setYearFirst(true);
            view()->addSubview(picker);
            auto label = std::make_shared<UILabel>();
            label->initWithFrame({10, 290, W - 20, 24});
            view()->addSubview(label);
            pickerLabel_ = std::make_shared<PickerLabel>();
            pickerLabel_->label = label;
            // Filled once by hand, because the delegate only reports changes made after it is set.
            pickerLabel_->show(picker->date());
            picker->setMonthPickerDelegate(pickerLabel_);
        } else if (stage == "switch") {
            title->setText("RSRoundSwitch · settings row");
            auto row = std::make_shared<UILabel>();
            row->initWithFrame({10, 60, W - 100, 41});
            row->setText("非WIFI下离线下载");
            view()->addSubview(row);
            auto s = std::make_shared<RSRoundSwitch>();
            // The script finds the switch by this tag for its tap and its drags.
            s->initWithFrame({W - 90, 67, 70, 27}, UIImage::imageNamed("bg_change_bt.png"));
            s->setOnTintColor(UIColor::colorWithRed(208 / 255.0, 214 / 255.0, 218 / 255.0, 1));
            s->setOnText("开");
            s->setOffText("关");
            s->setTag(34590);
            view()->addSubview(s);
            auto counter = std::make_shared<UILabel>();
            counter->initWithFrame({10, 110, W - 20, 24});
            counter->setText("value changed: 0");
            view()->addSubview(counter);
            std::weak_ptr<UILabel> weakCounter = counter;
            // The count lives in the closure, so it grows across value changes and starts again at
            // 0 with each new switch stage.
            auto changes = std::make_shared<int>(0);
            s->addTarget([weakCounter, changes](const std::shared_ptr<UIControl>&) {
                if (auto c = weakCounter.lock()) c->setText("value changed: " + std::to_string(++*changes));
            }, UIControlEventValueChanged);
        } else {
            return "grids: the stages are paged, vertical, picker and switch";
        }
        // Lays out the stage now, so the screenshot that follows shows it in place.
        view()->layoutIfNeeded();
        return "";
    }

    // A long press on item `from` that drags it to item `to`, as a finger does.
    std::string sort(int from, int to) {
        auto g = grid_;
        if (!g) return "grids sort: the vertical grid is not shown";
        // Either cell is null when its item is not on show.
        auto a = g->cellForItemAtIndex(from), b = g->cellForItemAtIndex(to);
        if (!a || !b) return "grids sort: both items must be on show";
        // Edit-on-long-press stays off for the rest of this stage.
        g->setEnableEditOnLongPress(false);
        auto press = g->longPressGesture();
        auto pan = g->sortingPanGesture();
        // The cell midpoints are converted from grid coordinates to window coordinates, because
        // the recognizers take points in the window.
        CGPoint start = g->convertPoint_toView({CGRectGetMidX(a->frame()), CGRectGetMidY(a->frame())}, nullptr);
        CGPoint end = g->convertPoint_toView({CGRectGetMidX(b->frame()), CGRectGetMidY(b->frame())}, nullptr);
        press->transition(UIGestureRecognizerStateBegan, start, 1);
        press->sendActions();
        // If the sorting pan declines to begin, the step stops here with the press still in its
        // began state.
        if (!pan->shouldBegin()) return "grids sort: the drag did not start";
        // Five samples cover the quarter points of the way. From (160,200) to (160,500) the pan
        // passes y 200, 275, 350, 425 and 500, and its translation is always measured from the
        // start. `translation_` is set directly because no real touches move.
        for (int i = 0; i <= 4; ++i) {
            CGPoint at{start.x + (end.x - start.x) * i / 4, start.y + (end.y - start.y) * i / 4};
            pan->translation_ = {at.x - start.x, at.y - start.y};
            pan->transition(i == 0 ? UIGestureRecognizerStateBegan : UIGestureRecognizerStateChanged, at, 1);
            pan->sendActions();
        }
        pan->transition(UIGestureRecognizerStateEnded, end, 1);
        pan->sendActions();
        press->transition(UIGestureRecognizerStateEnded, end, 1);
        press->sendActions();
        // Both recognizers go back to possible, so later steps can drive them again.
        press->setState(UIGestureRecognizerStatePossible);
        pan->setState(UIGestureRecognizerStatePossible);
        return "";
    }

    // Null for the picker and switch stages, and right after a stage is cleared.
    std::shared_ptr<GVGridView> grid() const { return grid_; }

private:
    // Storing the grid in `grid_` is what lets `sort` and `edit-off` find it.
    std::shared_ptr<GVGridView> makeGrid(int type, CGRect frame) {
        auto g = std::make_shared<GVGridView>();
        g->initWithFrame(frame);
        g->setLayoutStrategy(GVGridViewLayoutStrategyFactory::strategyFromType(type));
        view()->addSubview(g);
        grid_ = g;
        return g;
    }

    std::shared_ptr<NumberedItems> items_;
    std::shared_ptr<PickerLabel> pickerLabel_;
    std::shared_ptr<GVGridView> grid_;
};

// Weak, so a sampler that has been dismissed and freed is not kept alive; the next stage step then
// presents a new one.
std::weak_ptr<GridsSampler> shown;

}  // namespace

void registerSteps(UIScriptRunner& runner) {
    runner.addStep("grids", [](const std::string& rest, const std::function<void(const std::string&)>&) {
        // The first word is the stage or subcommand; `sort` also reads two positions, as in `grids
        // sort 2 5`.
        std::istringstream words(rest);
        std::string stage;
        words >> stage;
        auto sampler = shown.lock();
        // `sort` and `edit-off` only act on a sampler that is already shown and never present one.
        if (stage == "sort" || stage == "edit-off") {
            if (!sampler) return std::string("grids: no stage is shown");
            if (stage == "edit-off") {
                // Does nothing when the current stage has no grid.
                if (auto g = sampler->grid()) g->setEditing(false);
                RunLoop::main().runUntilIdle();
                return std::string();
            }
            int from = -1, to = -1;
            if (!(words >> from >> to)) return std::string("grids sort takes two item positions");
            auto error = sampler->sort(from, to);
            RunLoop::main().runUntilIdle();
            return error;
        }
        // Presents the sampler without animation over the topmost presented controller of the key
        // window's root.
        if (!sampler) {
            auto window = UIApplication::sharedApplication()->keyWindow();
            std::shared_ptr<UIViewController> top = window ? window->rootViewController() : nullptr;
            while (top && top->presentedViewController()) top = top->presentedViewController();
            if (!top) return std::string("grids: no screen to show it over");
            sampler = std::make_shared<GridsSampler>();
            sampler->init();
            top->presentViewController(sampler, false, nullptr);
            shown = sampler;
            RunLoop::main().runUntilIdle();
        }
        auto error = sampler->show(stage);
        RunLoop::main().runUntilIdle();
        return error;
    });
}

}  // namespace grid_components_tour
