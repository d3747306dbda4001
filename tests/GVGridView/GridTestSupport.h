/*
 * Builds the fixture for grid tests: each test starts on a test clock with a reset application and
 * a key window sized to the screen. makeGrid turns off insets and centring, adds the grid to the
 * window, attaches the data source and lays it out, so cells are loaded when it returns.
 * NumberedSource dequeues cells under "n" and builds a labelled cell only when none is queued. Its
 * counters therefore tell fresh cells from reused ones. TearDown drains the run loop before
 * resetting, so queued work still runs under the test clock.
 */
#pragma once
// A window on a test clock and a data source of numbered cells that records what it is asked.
#include <gtest/gtest.h>

#include <set>

#include "GVGridView/GVGridView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/harness/UIHarness.h"

class NumberedSource : public NSObject, public GVGridViewDataSource {
public:
    int32_t count = 30;
    CGSize size{100, 100};
    int made = 0;                   // cells the source had to create
    std::vector<int32_t> asked;     // every index asked for
    // Counts calls to the size callback, so a test can see when the grid asks for the item size
    // again.
    int sizeQuestions = 0;
    int32_t numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>&) override { return count; }
    CGSize GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>&, UIInterfaceOrientation) override {
        ++sizeQuestions;
        return size;
    }
    std::shared_ptr<GVGridViewCell> GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t index) override {
        asked.push_back(index);
        auto cell = grid->dequeueReusableCellWithIdentifier("n");
        if (!cell) {
            ++made;
            cell = std::make_shared<GVGridViewCell>();
            cell->initWithFrame({{0, 0}, size});
            cell->setReuseIdentifier(std::string("n"));
            auto label = std::make_shared<UILabel>();
            label->initWithFrame({{0, 0}, size});
            cell->setContentView(label);
        }
        // Every cell is relabelled, reused or not, with its index plus one, so index 0 reads "1".
        // The cast assumes each "n" cell carries the UILabel set when it was built.
        std::static_pointer_cast<UILabel>(cell->contentView())->setText(std::to_string(index + 1));
        return cell;
    }
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::resetForTesting();
        Clock::useTestClock(1000000);
        // Drains anything still queued so the test starts from an idle run loop.
        RunLoop::main().runUntilIdle();
        window = std::make_shared<UIWindow>();
        window->initWithFrame(UIScreen::mainScreen()->bounds());
        window->makeKeyAndVisible();
        source = std::make_shared<NumberedSource>();
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        UIApplication::resetForTesting();
        Clock::useRealClock();
    }
    // A grid of `type` in the window, 320 x 480 at the top, spacing 10, no insets.
    std::shared_ptr<GVGridView> makeGrid(int type, CGRect frame = {0, 0, 320, 480}) {
        auto g = std::make_shared<GVGridView>();
        g->initWithFrame(frame);
        g->setLayoutStrategy(GVGridViewLayoutStrategyFactory::strategyFromType(type));
        g->setMinEdgeInsets({});
        g->setCenterGrid(false);
        window->addSubview(g);
        // The source is attached after the grid is in the window, and layoutIfNeeded follows, so
        // the first cells are requested before makeGrid returns.
        g->setDataSource(source);
        g->layoutIfNeeded();
        return g;
    }
    static std::set<int32_t> loadedPositions(const std::shared_ptr<GVGridView>& g) {
        std::set<int32_t> out;
        // Maps each loaded subview to its item position; the set orders the positions and drops
        // duplicates.
        for (auto& c : g->itemSubviews()) out.insert(g->positionForItemSubview(c));
        return out;
    }
    void runOnce() { RunLoop::main().runUntilIdle(); }
    void advance(double s) { RunLoop::main().advanceAndRun(s); }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<NumberedSource> source;
};
