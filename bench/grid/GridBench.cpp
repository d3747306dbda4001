// (a) Each layout strategy rebases 10,000 items, gives every origin, the position at every
//     item's centre and the range at 100 offsets; the reference does the same arithmetic inline.
// (b) Paging through a grid of 1,000 items with the layout pass at each step, against a table of
//     1,000 page-high rows scrolled by the same offsets.
// Each figure is the best of several rounds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "bench/BenchShort.h"
#include "GVGridView/GVGridView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIKit.h"

namespace {
using Clk = std::chrono::steady_clock;

// Returns the fastest run in nanoseconds; starting at 1e300 lets the first run set it, and 0
// rounds return 1e300.
double bestOf(int rounds, const std::function<void()>& fn) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clk::now();
        fn();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clk::now() - t0).count());
    }
    return best;
}

// Each run's result is added into this volatile, so the compiler cannot drop the runs as unused.
volatile double sink = 0;

// With 100-point items and 10-point spacing in 320x480 bounds, 3 fit across and 4 down.
constexpr int kItems = 10000;
constexpr CGFloat kW = 100, kH = 100, kS = 10;
const CGRect kBounds{0, 0, 320, 480};

// acc sums origins, positions and range ends so every strategy call feeds the result.
double strategyRun(int type) {
    auto s = GVGridViewLayoutStrategyFactory::strategyFromType(type);
    s->setupItemSize({kW, kH}, int32_t(kS), {}, false);
    s->rebaseWithItemCount(kItems, kBounds);
    double acc = 0;
    for (int p = 0; p < kItems; ++p) {
        CGPoint o = s->originForItemAtPosition(p);
        acc += o.x + o.y + s->itemPositionFromLocation({o.x + kW / 2, o.y + kH / 2});
    }
    CGSize c = s->contentSize();
    for (int i = 0; i < 100; ++i) {
        // Offsets step through 0% to 99% of the content size along both axes at once.
        NSRange r = s->rangeOfPositionsInBoundsFromOffset({c.width * i / 100, c.height * i / 100});
        acc += double(r.location + r.length);
    }
    return acc;
}

// Inputs read at run time, as the strategies get theirs: the compiler may not fold the counts
// into constants (which would turn every division into a multiplication).
volatile CGFloat runtimeW = kW, runtimeH = kH, runtimeS = kS, runtimeBoundsW = kBounds.size.width, runtimeBoundsH = kBounds.size.height;

// The same arithmetic inline: fixed pitches, integer column and row, a containment check.
double referenceRun(int type) {
    // The local copies shadow the constants with values read through volatiles.
    const CGFloat kW = runtimeW, kH = runtimeH, kS = runtimeS;
    const CGFloat pw = kW + kS, ph = kH + kS, W = runtimeBoundsW, H = runtimeBoundsH;
    // (320 + 10) / 110 floors to 3 per row; (480 + 10) / 110 floors to 4 per column; at least 1
    // either way; perPage is 12.
    int perRow = std::max(1, int(std::floor((W + kS) / pw)));
    int perColumn = std::max(1, int(std::floor((H + kS) / ph)));
    int perPage = perRow * perColumn;
    double acc = 0;
    auto origin = [&](int p) -> CGPoint {
        switch (type) {
        // Type 0 is row-major: item 7 sits at column 1, row 2, origin (110, 220).
        case 0: return {(p % perRow) * pw, (p / perRow) * ph};
        case 1: return {(p / perColumn) * pw, (p % perColumn) * ph};
        // Paged types place each page one bounds width to the right; item 12 of type 2 starts page
        // 1 at x 320.
        case 2: { int q = p % perPage; return {(p / perPage) * W + (q % perRow) * pw, (q / perRow) * ph}; }
        default: { int q = p % perPage; return {(p / perPage) * W + (q / perColumn) * pw, (q % perColumn) * ph}; }
        }
    };
    for (int p = 0; p < kItems; ++p) {
        CGPoint o = origin(p);
        CGPoint at{o.x + kW / 2, o.y + kH / 2};
        int pos;
        if (type == 0) pos = int(at.x / pw) + int(at.y / ph) * perRow;
        else if (type == 1) pos = int(at.y / ph) + int(at.x / pw) * perColumn;
        else {
            // The page of the centre: x 370 gives ceil(370 / 320) - 1 = 1; x 50 gives 0, and the
            // max keeps it from going negative.
            int pg = std::max(0, int(std::ceil(at.x / W)) - 1);
            int col = int((at.x - pg * W) / pw), row = int(at.y / ph);
            pos = type == 2 ? col + row * perRow + pg * perPage : row + col * perColumn + pg * perPage;
        }
        // The position is mapped back to its origin, and the centre must fall inside that item's
        // rectangle to count.
        CGPoint back = origin(pos);
        bool inside = at.x >= back.x && at.y >= back.y && at.x < back.x + kW && at.y < back.y + kH;
        // A miss or a position past the last item adds -1 instead.
        acc += o.x + o.y + (inside && pos < kItems ? pos : -1);
    }
    // Ceiling divisions: 3,334 rows, 2,500 columns, 834 pages for 10,000 items.
    int rows = (kItems + perRow - 1) / perRow, columns = (kItems + perColumn - 1) / perColumn;
    int pages = (kItems + perPage - 1) / perPage;
    // Spacing after the last row or column is not counted: type 0 is 3 * 110 - 10 = 320 wide and
    // 3,334 * 110 - 10 = 366,730 high.
    CGSize c = type == 0 ? CGSize{perRow * pw - kS, rows * ph - kS}
             : type == 1 ? CGSize{columns * pw - kS, perColumn * ph - kS}
                         : CGSize{W * pages, H};
    for (int i = 0; i < 100; ++i) {
        CGPoint off{c.width * i / 100, c.height * i / 100};
        long loc, len;
        if (type == 0) {
            // From one row above the offset's row to the row below the bottom edge: offset 1,100
            // gives first 9, last ceil(1,580 / 110) = 15, so loc 27 and len 21.
            long first = std::max(long(off.y / ph) - 1, 0L), last = long(std::ceil((off.y + H) / ph));
            loc = first * perRow;
            len = (last + 1) * perRow - loc;
        } else if (type == 1) {
            long first = std::max(long(off.x / pw) - 1, 0L), last = long(std::ceil((off.x + W) / pw));
            loc = first * perColumn;
            len = (last + 1) * perColumn - loc;
        } else {
            // Paged types take the page before, the current and the next: up to 36 items, starting
            // no lower than 0 and ending at kItems at most.
            long pg = long(std::floor(off.x / W));
            loc = std::max(perPage * (pg - 1), 0L);
            len = std::min(loc + 3L * perPage, long(kItems)) - loc;
        }
        acc += double(loc + len);
    }
    return acc;
}

// Each of the 1,000 items is as large as the grid's bounds, so with no insets or spacing one item
// fills a page.
class Pages : public NSObject, public GVGridViewDataSource {
public:
    int32_t numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>&) override { return 1000; }
    CGSize GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>& g, UIInterfaceOrientation) override {
        return g->bounds().size;
    }
    std::shared_ptr<GVGridViewCell> GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& g, int32_t) override {
        auto cell = g->dequeueReusableCellWithIdentifier("page");
        // A dequeued cell is reused as is; only when none is free is a new cell with a
        // bounds-sized content view built.
        if (cell) return cell;
        cell = std::make_shared<GVGridViewCell>();
        cell->initWithFrame(g->bounds());
        cell->setReuseIdentifier(std::string("page"));
        auto content = std::make_shared<UIView>();
        content->initWithFrame(g->bounds());
        cell->setContentView(content);
        return cell;
    }
};

class Rows : public NSObject, public UITableViewDataSource {
public:
    // Every section reports 1,000 rows; the table asks only for its default section.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 1000; }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& t, const NSIndexPath&) override {
        auto cell = t->dequeueReusableCellWithIdentifier("row");
        if (cell) return cell;
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("row"));
        return cell;
    }
};
}  // namespace

int main() {
    Clock::useTestClock(1000000);
    std::printf("(a) layout strategies: %d items, every origin and centre position, 100 ranges\n", kItems);
    for (int type = 0; type < 4; ++type) {
        // Written as sink = sink + ..., since compound assignment to a volatile is deprecated in
        // C++20.
        double s = bestOf(benchRounds(20, 2), [&] { sink = sink + strategyRun(type); });
        double r = bestOf(benchRounds(20, 2), [&] { sink = sink + referenceRun(type); });
        // The per-item figure divides the whole run, including its 100 ranges, by 10,000.
        std::printf("  type %d: strategy %.1f ns/item, inline %.1f ns/item, ratio %.2f (goal <= 3)\n", type, s / kItems, r / kItems, s / r);
    }

    auto window = std::make_shared<UIWindow>();
    window->initWithFrame({0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto pages = std::make_shared<Pages>();
    auto grid = std::make_shared<GVGridView>();
    grid->initWithFrame({0, 0, 320, 480});
    grid->setLayoutStrategy(GVGridViewLayoutStrategyFactory::strategyFromType(GVGridViewLayoutHorizontalPagedLTR));
    grid->setMinEdgeInsets({});
    grid->setItemSpacing(0);
    window->addSubview(grid);
    grid->setDataSource(pages);
    grid->layoutIfNeeded();
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<UITableView>();
    table->initWithFrame({0, 0, 320, 480});
    // Rows as high as the table, so each step shows exactly one row as the grid shows one page.
    table->setRowHeight(480);
    table->setDataSource(rows);
    window->addSubview(table);
    table->layoutIfNeeded();
    // Forth then back, 2,000 steps, each with a layout pass so cells are dequeued and placed.
    auto through = [](const std::shared_ptr<UIScrollView>& sv, bool horizontal) {
        for (int dir = 0; dir < 2; ++dir)
            for (int i = 0; i < 1000; ++i) {
                int page = dir == 0 ? i : 999 - i;
                sv->setContentOffset(horizontal ? CGPoint{320.0 * page, 0} : CGPoint{0, 480.0 * page});
                sv->layoutIfNeeded();
            }
    };
    double g = bestOf(benchRounds(5), [&] { through(grid, true); });
    double t = bestOf(benchRounds(5), [&] { through(table, false); });
    // Dividing the nanoseconds by 2,000 steps and then by 1,000 gives microseconds per step; a
    // ratio above 1 means the grid was slower.
    std::printf("(b) paging 1,000 items there and back: grid %.2f us/step, table %.2f us/step, ratio %.2f (goal <= 2)\n",
                g / 2000 / 1000, t / 2000 / 1000, g / t);
    return 0;
}
