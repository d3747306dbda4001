/*
 * Implements the block holders and the self-serving table. Each holder operation calls its block
 * when the block is set and otherwise returns a fixed fallback: zero rows, an empty cell, the row
 * itself for the will-select calls, null views, or nullopt to give no answer. The attach functions
 * make a holder, store it on the table under a fixed key and install it. The fetch functions look
 * the holder up and attach one first when none is found. TableViewWithBlock stores its three
 * blocks, installs itself in both roles and reloads.
 */
#include "Class/Components/TableViewBlocks/UITableViewBlocks.h"

namespace {
// An empty cell for a holder whose cell block is unset (a table cannot show no cell).
UITableViewCellPtr emptyCell(const UITableViewPtr& tv) {
    // Every fallback cell uses one fixed reuse identifier, so an earlier empty cell is reused
    // before a new default-style one is made.
    static const std::string kId = "UITableViewBlocksEmptyCell";
    if (auto c = tv->dequeueReusableCellWithIdentifier(kId)) return c;
    auto c = std::make_shared<UITableViewCell>();
    c->initWithStyle(UITableViewCellStyleDefault, kId);
    return c;
}
// These are the keys under which the holders are stored on a table; the fetch functions cast what
// they find back to the holder type.
const char kDataSourceKey[] = "UITableViewDataSourceBlocks";
const char kDelegateKey[] = "UITableViewDelegateBlocks";
}  // namespace

long UITableViewDataSourceBlocks::tableView_numberOfRowsInSection(const UITableViewPtr& tv, long section) {
    // With no block the section has zero rows, so a table without one shows empty sections.
    return numberOfRowsInSectionBlock ? numberOfRowsInSectionBlock(tv, section) : 0;
}
UITableViewCellPtr UITableViewDataSourceBlocks::tableView_cellForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    UITableViewCellPtr c = cellForRowAtIndexPathBlock ? cellForRowAtIndexPathBlock(tv, ip) : nullptr;
    // An unset block and a block that returns null both end in the empty cell.
    return c ? c : emptyCell(tv);
}
std::optional<long> UITableViewDataSourceBlocks::numberOfSectionsInTableView(const UITableViewPtr& tv) {
    // nullopt comes only from an unset block. A set block's value is always wrapped, even when it
    // is 0 or false, so the table takes it as an answer.
    if (!numberOfSectionsInTableViewBlock) return std::nullopt;
    return numberOfSectionsInTableViewBlock(tv);
}
std::optional<std::string> UITableViewDataSourceBlocks::tableView_titleForHeaderInSection(const UITableViewPtr& tv, long s) {
    // Here the block itself returns an optional, so a set block can also give no title by
    // returning nullopt.
    return titleForHeaderInSectionBlock ? titleForHeaderInSectionBlock(tv, s) : std::nullopt;
}
std::optional<std::string> UITableViewDataSourceBlocks::tableView_titleForFooterInSection(const UITableViewPtr& tv, long s) {
    return titleForFooterInSectionBlock ? titleForFooterInSectionBlock(tv, s) : std::nullopt;
}
std::optional<bool> UITableViewDataSourceBlocks::tableView_canEditRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (!canEditRowAtIndexPathBlock) return std::nullopt;
    return canEditRowAtIndexPathBlock(tv, ip);
}
std::optional<bool> UITableViewDataSourceBlocks::tableView_canMoveRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (!canMoveRowAtIndexPathBlock) return std::nullopt;
    return canMoveRowAtIndexPathBlock(tv, ip);
}
void UITableViewDataSourceBlocks::tableView_commitEditingStyle(const UITableViewPtr& tv, UITableViewCellEditingStyle s, const NSIndexPath& ip) {
    // Void operations simply skip an unset block.
    if (commitEditingStyleBlock) commitEditingStyleBlock(tv, s, ip);
}
void UITableViewDataSourceBlocks::tableView_moveRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& from, const NSIndexPath& to) {
    if (moveRowAtIndexPathBlock) moveRowAtIndexPathBlock(tv, from, to);
}
std::optional<std::vector<std::string>> UITableViewDataSourceBlocks::sectionIndexTitlesForTableView(const UITableViewPtr& tv) {
    if (!sectionIndexTitlesForTableViewBlock) return std::nullopt;
    return sectionIndexTitlesForTableViewBlock(tv);
}
std::optional<long> UITableViewDataSourceBlocks::tableView_sectionForSectionIndexTitle(const UITableViewPtr& tv, const std::string& t, long i) {
    if (!sectionForSectionIndexTitleBlock) return std::nullopt;
    return sectionForSectionIndexTitleBlock(tv, t, i);
}

void UITableViewDelegateBlocks::tableView_accessoryButtonTappedForRowWithIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (accessoryButtonTappedForRowWithIndexPathBlock) accessoryButtonTappedForRowWithIndexPathBlock(tv, ip);
}
void UITableViewDelegateBlocks::tableView_didDeselectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (didDeselectRowAtIndexPathBlock) didDeselectRowAtIndexPathBlock(tv, ip);
}
void UITableViewDelegateBlocks::tableView_didEndEditingRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (didEndEditingRowAtIndexPathBlock) didEndEditingRowAtIndexPathBlock(tv, ip);
}
void UITableViewDelegateBlocks::tableView_didSelectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (didSelectRowAtIndexPathBlock) didSelectRowAtIndexPathBlock(tv, ip);
}
std::optional<UITableViewCellEditingStyle> UITableViewDelegateBlocks::tableView_editingStyleForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (!editingStyleForRowAtIndexPathBlock) return std::nullopt;
    return editingStyleForRowAtIndexPathBlock(tv, ip);
}
std::optional<CGFloat> UITableViewDelegateBlocks::tableView_heightForFooterInSection(const UITableViewPtr& tv, long s) {
    if (!heightForFooterInSectionBlock) return std::nullopt;
    return heightForFooterInSectionBlock(tv, s);
}
std::optional<CGFloat> UITableViewDelegateBlocks::tableView_heightForHeaderInSection(const UITableViewPtr& tv, long s) {
    if (!heightForHeaderInSectionBlock) return std::nullopt;
    return heightForHeaderInSectionBlock(tv, s);
}
std::optional<CGFloat> UITableViewDelegateBlocks::tableView_heightForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (!heightForRowAtIndexPathBlock) return std::nullopt;
    return heightForRowAtIndexPathBlock(tv, ip);
}
std::optional<std::string> UITableViewDelegateBlocks::tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    return titleForDeleteConfirmationButtonForRowAtIndexPathBlock ? titleForDeleteConfirmationButtonForRowAtIndexPathBlock(tv, ip) : std::nullopt;
}
std::shared_ptr<UIView> UITableViewDelegateBlocks::tableView_viewForFooterInSection(const UITableViewPtr& tv, long s) {
    // Null stands for no view, whether the block is unset or returns null.
    return viewForFooterInSectionBlock ? viewForFooterInSectionBlock(tv, s) : nullptr;
}
std::shared_ptr<UIView> UITableViewDelegateBlocks::tableView_viewForHeaderInSection(const UITableViewPtr& tv, long s) {
    return viewForHeaderInSectionBlock ? viewForHeaderInSectionBlock(tv, s) : nullptr;
}
void UITableViewDelegateBlocks::tableView_willBeginEditingRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (willBeginEditingRowAtIndexPathBlock) willBeginEditingRowAtIndexPathBlock(tv, ip);
}
std::optional<NSIndexPath> UITableViewDelegateBlocks::tableView_willDeselectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    // With no block, the row passed in is returned unchanged. A set block may return another row
    // or nullopt.
    return willDeselectRowAtIndexPathBlock ? willDeselectRowAtIndexPathBlock(tv, ip) : std::optional<NSIndexPath>(ip);
}
void UITableViewDelegateBlocks::tableView_willDisplayCell(const UITableViewPtr& tv, const UITableViewCellPtr& cell, const NSIndexPath& ip) {
    if (willDisplayCellBlock) willDisplayCellBlock(tv, cell, ip);
}
std::optional<NSIndexPath> UITableViewDelegateBlocks::tableView_willSelectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    // The same rule holds as for will-deselect: the row passed in is returned when no block is
    // set.
    return willSelectRowAtIndexPathBlock ? willSelectRowAtIndexPathBlock(tv, ip) : std::optional<NSIndexPath>(ip);
}
std::optional<bool> UITableViewDelegateBlocks::tableView_shouldIndentWhileEditingRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (!shouldIndentWhileEditingRowAtIndexPathBlock) return std::nullopt;
    return shouldIndentWhileEditingRowAtIndexPathBlock(tv, ip);
}
std::optional<NSIndexPath> UITableViewDelegateBlocks::tableView_targetIndexPathForMoveFromRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& from,
                                                                                                          const NSIndexPath& proposed) {
    if (!targetIndexPathForMoveFromRowAtIndexPathBlock) return std::nullopt;
    return targetIndexPathForMoveFromRowAtIndexPathBlock(tv, from, proposed);
}

UITableViewPtr useBlocksForDataSource(const UITableViewPtr& table) {
    // Each call makes a fresh holder with no blocks set and installs it, so calling this again
    // leaves the table with a source that has no blocks.
    auto holder = std::make_shared<UITableViewDataSourceBlocks>();
    table->setAssociatedObject(kDataSourceKey, holder);
    table->setDataSource(holder);
    return table;
}
UITableViewPtr useBlocksForDelegate(const UITableViewPtr& table) {
    auto holder = std::make_shared<UITableViewDelegateBlocks>();
    table->setAssociatedObject(kDelegateKey, holder);
    table->setDelegate(holder);
    return table;
}
std::shared_ptr<UITableViewDataSourceBlocks> dataSourceBlocks(const UITableViewPtr& table) {
    // The cast gives null both when nothing is stored and when the stored object is of another
    // type; in either case a new holder is attached.
    auto h = std::dynamic_pointer_cast<UITableViewDataSourceBlocks>(table->associatedObject(kDataSourceKey));
    if (!h) {
        useBlocksForDataSource(table);
        // The holder is looked up again because useBlocksForDataSource returns the table, not the
        // holder.
        h = std::dynamic_pointer_cast<UITableViewDataSourceBlocks>(table->associatedObject(kDataSourceKey));
    }
    return h;
}
std::shared_ptr<UITableViewDelegateBlocks> delegateBlocks(const UITableViewPtr& table) {
    auto h = std::dynamic_pointer_cast<UITableViewDelegateBlocks>(table->associatedObject(kDelegateKey));
    if (!h) {
        useBlocksForDelegate(table);
        // This is the same lookup as above, made for the delegate holder.
        h = std::dynamic_pointer_cast<UITableViewDelegateBlocks>(table->associatedObject(kDelegateKey));
    }
    return h;
}

void TableViewWithBlock::initTableViewDataSourceAndDelegate(std::function<long(const UITableViewPtr&, long)> rows,
                                                            std::function<UITableViewCellPtr(const UITableViewPtr&, const NSIndexPath&)> cell,
                                                            std::function<void(const UITableViewPtr&, const NSIndexPath&)> selected) {
    // The selection block is stored in the field named for deselection;
    // tableView_didSelectRowAtIndexPath below is what calls it.
    numberOfRowsInSectionBlock = std::move(rows);
    cellForRowAtIndexPath = std::move(cell);
    didDeselectRowAtIndexPathBlock = std::move(selected);
    // The table is installed as its own data source and delegate, then reloaded, so the new blocks
    // are asked for rows at once.
    setDataSource(std::static_pointer_cast<UITableViewDataSource>(self<TableViewWithBlock>()));
    setDelegate(std::static_pointer_cast<UITableViewDelegate>(self<TableViewWithBlock>()));
    reloadData();
}
long TableViewWithBlock::tableView_numberOfRowsInSection(const UITableViewPtr& tv, long section) {
    // With no row block the section has zero rows.
    return numberOfRowsInSectionBlock ? numberOfRowsInSectionBlock(tv, section) : 0;
}
UITableViewCellPtr TableViewWithBlock::tableView_cellForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    UITableViewCellPtr c = cellForRowAtIndexPath ? cellForRowAtIndexPath(tv, ip) : nullptr;
    // As in the holder, both an unset block and a null result fall back to the empty cell.
    return c ? c : emptyCell(tv);
}
void TableViewWithBlock::tableView_didSelectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    if (didDeselectRowAtIndexPathBlock) didDeselectRowAtIndexPathBlock(tv, ip);
}
std::optional<CGFloat> TableViewWithBlock::tableView_heightForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) {
    // The height is found by building the row's cell through the cell block and reading its frame
    // height. An unset block or a null cell gives 0. For example, a block returning a cell framed
    // 44 high gives 44. So the cell block also runs for height queries, not only for cell
    // requests.
    UITableViewCellPtr c = cellForRowAtIndexPath ? cellForRowAtIndexPath(tv, ip) : nullptr;
    return c ? c->frame().size.height : 0;
}
