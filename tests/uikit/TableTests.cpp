/*
 * Tests of the table view's row geometry, cell reuse, selection, editing, scroll callbacks and
 * grouped drawing. Rows serves as both data source and delegate: it answers counts per section
 * from rows and optional heights from heights, builds or dequeues "Row" cells labelled "row S.R",
 * logs select and deselect calls, and deletes a row by shrinking its count before telling the
 * table. Rows without a stored height come out 44 points high. The fixture places a 320 by 200
 * table with a fresh Rows in the shown window before each test.
 */
#include "UIKitTestSupport.h"

namespace table_tests {
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Brace initialisation gives a single element, 20: one section of 20 rows, not 20 sections.
    std::vector<long> rows{20};
    // Rows missing from the map answer nullopt and keep the table's default height of 44.
    std::map<NSIndexPath, CGFloat> heights;
    int made = 0, asked = 0;
    std::vector<std::string> events;
    bool refuseRow3 = false;
    // The section index comes from the table, which learns the count from
    // numberOfSectionsInTableView; it must stay below rows.size().
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long s) override { return rows[s]; }
    std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) override { return long(rows.size()); }
    // asked counts every request, and made counts only the cells built because the reuse queue was
    // empty, so made shows how many cells were ever needed.
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override {
        ++asked;
        auto cell = tv->dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            ++made;
            cell = std::make_shared<UITableViewCell>();
            cell->initWithStyle(UITableViewCellStyleSubtitle, "Row");
        }
        cell->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
        return cell;
    }
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) override {
        auto it = heights.find(ip);
        if (it == heights.end()) return std::nullopt;
        return it->second;
    }
    // Returning nullopt refuses the selection; the table then records no event for that row.
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) override {
        if (refuseRow3 && ip.row == 3) return std::nullopt;
        return ip;
    }
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) override {
        events.push_back("select " + std::to_string(ip.row));
    }
    void tableView_didDeselectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) override {
        events.push_back("deselect " + std::to_string(ip.row));
    }
    // Only deletion is handled. The count shrinks before deleteRows so the number the data source
    // reports already matches the table once the row is gone.
    void tableView_commitEditingStyle(const std::shared_ptr<UITableView>& tv, UITableViewCellEditingStyle st,
                                      const NSIndexPath& ip) override {
        if (st != UITableViewCellEditingStyleDelete) return;
        --rows[ip.section];
        tv->deleteRowsAtIndexPaths({ip}, UITableViewRowAnimationFade);
    }
    std::vector<int> scrolls;
    // Records only the vertical offset, as an int, for each scroll the table reports.
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override { scrolls.push_back(int(sv->contentOffset().y)); }
};

// Joins the visible row numbers with commas, leaving out their sections.
std::string visibleRows(const std::shared_ptr<UITableView>& tv) {
    std::string s;
    for (auto& ip : tv->indexPathsForVisibleRows()) s += (s.empty() ? "" : ",") + std::to_string(ip.row);
    return s;
}

class TableTest : public UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        rows = std::make_shared<Rows>();
        table = makeView<UITableView>(CGRectMake(0, 0, 320, 200));
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        show();
    }
    std::shared_ptr<Rows> rows;
    std::shared_ptr<UITableView> table;
};

TEST_F(TableTest, VisibleRowsComeFromTheGeometryAndCellsAreReused) {
    // Rows are 44 high, so row 4 spans 176 to 220 and still meets the 200-point bounds.
    EXPECT_EQ(visibleRows(table), "0,1,2,3,4");   // 200 / 44: rows 0-4 meet the bounds
    EXPECT_EQ(table->contentSize().height, 20 * 44);
    EXPECT_EQ(rows->made, 5);
    table->setContentOffset({0, 440});
    // At offset 440, row 10 starts at 440 and row 14 at 616, which is still below 640.
    EXPECT_EQ(visibleRows(table), "10,11,12,13,14");
    // Every new row took a cell that had left the bounds.
    EXPECT_EQ(rows->made, 5);   // every new row took a cell that left the bounds
    auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(12, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "row 0.12");
    // 12 × 44 = 528, the full table width.
    EXPECT_EQ(cell->frame(), CGRectMake(0, 528, 320, 44));
    // Row 2 is off screen, so it has no cell.
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)), nullptr);
    EXPECT_EQ(table->indexPathForCell(cell), NSIndexPath::indexPathForRow(12, 0));
}

TEST_F(TableTest, VariableHeightsSectionsAndHeaderView) {
    rows->rows = {2, 3};
    rows->heights[NSIndexPath::indexPathForRow(0, 0)] = 96;
    auto header = makeView<UIView>(CGRectMake(0, 0, 320, 180));
    table->setTableHeaderView(header);
    table->reloadData();
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)), CGRectMake(0, 180, 320, 96));
    // With no section titles there are no section headers: section 0 ends at 180 + 96 + 44 = 320,
    // where section 1 starts.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1)), CGRectMake(0, 320, 320, 44));
    EXPECT_EQ(table->contentSize().height, 180 + 96 + 44 * 4);
    EXPECT_EQ(visibleRows(table), "0");   // 180..276 meets the 200-point bounds
    // y = 300 lies in row 0.1, which spans 276 to 320.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 300}), NSIndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
}

TEST_F(TableTest, SelectionByTapAndDeletionThroughTheDataSource) {
    auto cell2 = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0));
    // The tap lands on the cell's label, yet the selection still happens in the table.
    EXPECT_TRUE(UIHarness::tap(cell2->textLabel()));   // a tap on the label reaches the table
    EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(2, 0));
    EXPECT_TRUE(cell2->isSelected());
    rows->refuseRow3 = true;
    table->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(3, 0));   // refused by will-select
    table->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    // The refused row 3 leaves no trace, and selecting row 1 first deselects row 2.
    EXPECT_EQ(rows->events, (std::vector<std::string>{"select 2", "deselect 2", "select 1"}));
    table->deselectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0), true);
    EXPECT_FALSE(table->indexPathForSelectedRow());

    table->setEditing(true, false);
    EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->isEditing());
    table->userDeleteRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(table->numberOfRowsInSection(0), 19);
    // The row that moved up now shows "row 0.0", since the label follows the index path, not the
    // deleted data.
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->textLabel()->text(), "row 0.0");
    EXPECT_EQ(table->contentSize().height, 19 * 44);
}

TEST_F(TableTest, ScrollCallbacksForCodeChangesAndDrags) {
    rows->scrolls.clear();
    table->setContentOffset({0, 100});
    // An unchanged offset produces no callback.
    table->setContentOffset({0, 100});   // no change, no callback
    table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(19, 0), UITableViewScrollPositionBottom, false);
    // Row 19 ends at 880, so putting it at the bottom of the 200-point bounds needs offset 680.
    EXPECT_EQ(rows->scrolls, (std::vector<int>{100, 20 * 44 - 200}));
    EXPECT_EQ(visibleRows(table), "15,16,17,18,19");
}

TEST_F(TableTest, TitledSectionsSettleInOneLayoutPass) {
    // Adds a title to every section, which gives each section a 22-point header.
    struct Titled : Rows {
        std::optional<std::string> tableView_titleForHeaderInSection(const std::shared_ptr<UITableView>&, long s) override {
            return "section " + std::to_string(s);
        }
    };
    auto titled = std::make_shared<Titled>();
    titled->rows = {2, 2};
    table->setDataSource(titled);
    table->setDelegate(titled);
    runOnce();
    table->setNeedsLayout();
    runOnce();
    // After the data source changed, one layout pass leaves nothing pending.
    EXPECT_FALSE(table->needsLayout());
    // Section 0 takes its 22-point header plus two 44-point rows, so section 1's header starts at
    // 110.
    EXPECT_EQ(table->rectForHeaderInSection(1), CGRectMake(0, 22 + 88, 320, 22));
    EXPECT_NE(UIHarness::findByText("section 1"), nullptr);
}

// A grouped table draws each section as a white box 10 points in from each side, round at the
// section's ends; the rows' content sits inside the box.
TEST_F(TableTest, GroupedSectionsAreDrawnAsRoundedBoxes) {
    auto grouped = std::make_shared<UITableView>();
    grouped->initWithFrame(CGRectMake(0, 0, 320, 400), UITableViewStyleGrouped);
    // The plain table shares this Rows, so it now has these sections too.
    rows->rows = {1, 3};
    grouped->setDataSource(rows);
    grouped->setDelegate(rows);
    window->addSubview(grouped);
    show();
    using P = UITableViewCell::GroupPosition;
    const std::pair<NSIndexPath, P> positions[] = {{NSIndexPath::indexPathForRow(0, 0), P::Single},
                                                   {NSIndexPath::indexPathForRow(0, 1), P::First},
                                                   {NSIndexPath::indexPathForRow(1, 1), P::Middle},
                                                   {NSIndexPath::indexPathForRow(2, 1), P::Last}};
    for (const auto& [ip, position] : positions) {
        auto cell = grouped->cellForRowAtIndexPath(ip);
        ASSERT_TRUE(cell);
        // The position follows the row's place in its section: alone, first, middle or last.
        EXPECT_EQ(cell->groupPositionInternal(), position) << ip.section << "." << ip.row;
        EXPECT_EQ(cell->frame().size.width, 320);
        // The cell spans the full width while its content sits in the box, 10 points in from each
        // side.
        EXPECT_EQ(cell->contentView()->frame(), CGRectMake(10, 0, 300, 44));
    }
    // A plain table's cells have no group position.
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->groupPositionInternal(), P::None);

    // Rendered at scale 1, so pixel coordinates equal points.
    auto image = UIRenderViewToImage(grouped, 1)->CGImage();
    CGRect single = grouped->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    CGRect middle = grouped->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 1));
    auto white = [&](CGFloat x, CGFloat y) {
        auto c = image->pixelAt(int(x), int(y));
        return c.r == 255 && c.g == 255 && c.b == 255;
    };
    CGFloat singleMid = single.origin.y + 22, middleMid = middle.origin.y + 22;
    EXPECT_TRUE(white(160, singleMid));
    EXPECT_TRUE(white(12, singleMid));                       // inside the box's left side
    EXPECT_FALSE(white(5, singleMid));                       // the table's grey beside the box
    // One point inside both the box's edge and the row's top falls in the rounded corner, so the
    // table shows through there.
    EXPECT_FALSE(white(11, single.origin.y + 1));            // a round top corner
    EXPECT_FALSE(white(11, CGRectGetMaxY(single) - 2));      // and a round bottom one
    EXPECT_TRUE(white(12, middle.origin.y + 1));             // a middle row's corners are square
    EXPECT_TRUE(white(160, middleMid));
}

// In editing mode a row's minus control brings up its delete button; the button deletes the row.
TEST_F(TableTest, TheMinusControlAndTheDeleteButtonDeleteARow) {
    table->setEditing(true, false);
    auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    // Laying out the cell builds its edit control, which the test needs before it can tap it.
    cell->layoutIfNeeded();
    auto control = cell->editControlInternal();
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->isHidden());
    EXPECT_EQ(UIHarness::findByText("Delete"), nullptr);
    EXPECT_TRUE(UIHarness::tap(control));
    auto button = cell->deleteConfirmationButtonInternal();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->currentTitle(), "Delete");
    // The control toggles the button: a second tap hides it, and the third tap shows it again so
    // the button can be tapped.
    EXPECT_TRUE(UIHarness::tap(control));   // a second tap takes the button away
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(UIHarness::tap(control));
    EXPECT_TRUE(UIHarness::tap(button));
    // The button deletes through tableView_commitEditingStyle, which removes the row from the data
    // source.
    EXPECT_EQ(table->numberOfRowsInSection(0), 19);
    for (auto& visible : table->visibleCells()) {
        auto shown = visible->deleteConfirmationButtonInternal();
        // A button that is absent or hidden both pass: after the deletion, no visible row shows a
        // delete button.
        EXPECT_TRUE(!shown || shown->isHidden());
    }
    table->setEditing(false, false);
    for (auto& visible : table->visibleCells()) {
        visible->layoutIfNeeded();
        auto minus = visible->editControlInternal();
        // Leaving editing mode hides or removes every minus control.
        EXPECT_TRUE(!minus || minus->isHidden());
    }
}

}  // namespace table_tests
