/*
 * Declares the two holder classes, each an NSObject that implements one table protocol. Each
 * holder has a public std::function for each operation it answers, beside an override that
 * consults that function. Free functions attach or fetch a holder for a table, and a macro
 * generates one chaining setter for each block field. The self-serving TableViewWithBlock keeps
 * three blocks of its own instead of a holder. SelectionCell adds a single label slot to a plain
 * cell.
 */
#pragma once
// Tables driven by blocks: holders that answer a table's data-source or delegate operations
// with one block each (tied to the table so that it keeps them alive), a table that is its own
// data source and delegate with three blocks, and a plain cell with one label.
//
// An unset block means the holder does not answer: one section, no rows, an empty cell, no
// titles, the table's own heights and the row itself for will-select.
#include <functional>
#include <memory>

#include "platform/uikit/UITableView.h"

using UITableViewPtr = std::shared_ptr<UITableView>;
using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

// The fields are public, so both the generated setters and callers can assign them directly; each
// field is read only by the operation of the same stem.
class UITableViewDataSourceBlocks : public NSObject, public UITableViewDataSource {
public:
    std::function<long(const UITableViewPtr&)> numberOfSectionsInTableViewBlock;
    std::function<std::vector<std::string>(const UITableViewPtr&)> sectionIndexTitlesForTableViewBlock;
    std::function<bool(const UITableViewPtr&, const NSIndexPath&)> canEditRowAtIndexPathBlock;
    std::function<bool(const UITableViewPtr&, const NSIndexPath&)> canMoveRowAtIndexPathBlock;
    // The block may return null; the empty cell is shown in that case.
    std::function<UITableViewCellPtr(const UITableViewPtr&, const NSIndexPath&)> cellForRowAtIndexPathBlock;
    std::function<void(const UITableViewPtr&, UITableViewCellEditingStyle, const NSIndexPath&)> commitEditingStyleBlock;
    std::function<void(const UITableViewPtr&, const NSIndexPath&, const NSIndexPath&)> moveRowAtIndexPathBlock;
    // This block gives the row count for each section; when it is unset the count is zero.
    std::function<long(const UITableViewPtr&, long)> numberOfRowsInSectionBlock;
    std::function<long(const UITableViewPtr&, const std::string&, long)> sectionForSectionIndexTitleBlock;
    std::function<std::optional<std::string>(const UITableViewPtr&, long)> titleForFooterInSectionBlock;
    // These blocks return an optional, so a set block can still give no title for a given section
    // by returning nullopt.
    std::function<std::optional<std::string>(const UITableViewPtr&, long)> titleForHeaderInSectionBlock;

    long tableView_numberOfRowsInSection(const UITableViewPtr& tv, long section) override;
    UITableViewCellPtr tableView_cellForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    // The optional returns here are nullopt only when the matching block field is unset.
    std::optional<long> numberOfSectionsInTableView(const UITableViewPtr& tv) override;
    std::optional<std::string> tableView_titleForHeaderInSection(const UITableViewPtr& tv, long section) override;
    std::optional<std::string> tableView_titleForFooterInSection(const UITableViewPtr& tv, long section) override;
    std::optional<bool> tableView_canEditRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    std::optional<bool> tableView_canMoveRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    void tableView_commitEditingStyle(const UITableViewPtr& tv, UITableViewCellEditingStyle s, const NSIndexPath& ip) override;
    void tableView_moveRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& from, const NSIndexPath& to) override;
    // The index operations (no table of this platform asks them).
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(const UITableViewPtr& tv);
    std::optional<long> tableView_sectionForSectionIndexTitle(const UITableViewPtr& tv, const std::string& title, long index);
};

class UITableViewDelegateBlocks : public NSObject, public UITableViewDelegate {
public:
    std::function<void(const UITableViewPtr&, const NSIndexPath&)> accessoryButtonTappedForRowWithIndexPathBlock;
    std::function<void(const UITableViewPtr&, const NSIndexPath&)> didDeselectRowAtIndexPathBlock;
    std::function<void(const UITableViewPtr&, const NSIndexPath&)> didEndEditingRowAtIndexPathBlock;
    std::function<void(const UITableViewPtr&, const NSIndexPath&)> didSelectRowAtIndexPathBlock;
    std::function<UITableViewCellEditingStyle(const UITableViewPtr&, const NSIndexPath&)> editingStyleForRowAtIndexPathBlock;
    std::function<CGFloat(const UITableViewPtr&, long)> heightForFooterInSectionBlock;
    std::function<CGFloat(const UITableViewPtr&, long)> heightForHeaderInSectionBlock;
    std::function<CGFloat(const UITableViewPtr&, const NSIndexPath&)> heightForRowAtIndexPathBlock;
    std::function<bool(const UITableViewPtr&, const NSIndexPath&)> shouldIndentWhileEditingRowAtIndexPathBlock;
    // This block must return a row. Unlike the will-select blocks, a set block has no way to
    // decline.
    std::function<NSIndexPath(const UITableViewPtr&, const NSIndexPath&, const NSIndexPath&)> targetIndexPathForMoveFromRowAtIndexPathBlock;
    std::function<std::optional<std::string>(const UITableViewPtr&, const NSIndexPath&)> titleForDeleteConfirmationButtonForRowAtIndexPathBlock;
    std::function<std::shared_ptr<UIView>(const UITableViewPtr&, long)> viewForFooterInSectionBlock;
    std::function<std::shared_ptr<UIView>(const UITableViewPtr&, long)> viewForHeaderInSectionBlock;
    std::function<void(const UITableViewPtr&, const NSIndexPath&)> willBeginEditingRowAtIndexPathBlock;
    // This block returns the row to act on, another row, or nullopt; when it is unset the holder
    // returns the row passed in.
    std::function<std::optional<NSIndexPath>(const UITableViewPtr&, const NSIndexPath&)> willDeselectRowAtIndexPathBlock;
    std::function<void(const UITableViewPtr&, const UITableViewCellPtr&, const NSIndexPath&)> willDisplayCellBlock;
    // It follows the same contract as will-deselect, for selection.
    std::function<std::optional<NSIndexPath>(const UITableViewPtr&, const NSIndexPath&)> willSelectRowAtIndexPathBlock;

    void tableView_accessoryButtonTappedForRowWithIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    void tableView_didDeselectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    void tableView_didEndEditingRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    std::optional<UITableViewCellEditingStyle> tableView_editingStyleForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForFooterInSection(const UITableViewPtr& tv, long s) override;
    std::optional<CGFloat> tableView_heightForHeaderInSection(const UITableViewPtr& tv, long s) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    std::shared_ptr<UIView> tableView_viewForFooterInSection(const UITableViewPtr& tv, long s) override;
    std::shared_ptr<UIView> tableView_viewForHeaderInSection(const UITableViewPtr& tv, long s) override;
    void tableView_willBeginEditingRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    std::optional<NSIndexPath> tableView_willDeselectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    void tableView_willDisplayCell(const UITableViewPtr& tv, const UITableViewCellPtr& cell, const NSIndexPath& ip) override;
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    // Operations no table of this platform asks.
    std::optional<bool> tableView_shouldIndentWhileEditingRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip);
    std::optional<NSIndexPath> tableView_targetIndexPathForMoveFromRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& from,
                                                                                  const NSIndexPath& proposed);
};

// The categories: free functions taking the table first. Each use... makes a new holder, ties it
// to the table (which keeps it alive) and returns the table; each on... sets a block of the
// current holder (making one first when there is none).
UITableViewPtr useBlocksForDataSource(const UITableViewPtr& table);
UITableViewPtr useBlocksForDelegate(const UITableViewPtr& table);
std::shared_ptr<UITableViewDataSourceBlocks> dataSourceBlocks(const UITableViewPtr& table);
std::shared_ptr<UITableViewDelegateBlocks> delegateBlocks(const UITableViewPtr& table);

// Each use of the macro defines name(table, block). The setter fetches the holder of the given
// type, creating and installing one when the table has none, then assigns the block, reloads the
// table and returns it for chaining. The is_same_v test picks which fetch runs, and both branches
// are converted to NSObject so the conditional has one type before the cast back to the holder.
// For example, onNumberOfRowsInSection(t, block returning 3) on a fresh table installs a
// data-source holder and reloads, so each section shows 3 rows.
#define UITABLEVIEW_BLOCK_SETTER(holder, name, prop) \
    inline UITableViewPtr name(const UITableViewPtr& t, decltype(holder::prop) b) { \
        auto h = std::dynamic_pointer_cast<holder>(std::is_same_v<holder, UITableViewDataSourceBlocks> \
            ? std::static_pointer_cast<NSObject>(dataSourceBlocks(t)) : std::static_pointer_cast<NSObject>(delegateBlocks(t))); \
        h->prop = std::move(b); \
        t->reloadData(); \
        return t; \
    }
// decltype(holder::prop) makes each parameter exactly the field's std::function type. Every setter
// reloads, so setting several blocks one after another reloads the table once per call.
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onNumberOfSectionsInTableView, numberOfSectionsInTableViewBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onSectionIndexTitlesForTableView, sectionIndexTitlesForTableViewBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onCanEditRowAtIndexPath, canEditRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onCanMoveRowAtIndexPath, canMoveRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onCellForRowAtIndexPath, cellForRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onCommitEditingStyle, commitEditingStyleBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onMoveRowAtIndexPath, moveRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onNumberOfRowsInSection, numberOfRowsInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onSectionForSectionIndexTitle, sectionForSectionIndexTitleBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onTitleForFooterInSection, titleForFooterInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDataSourceBlocks, onTitleForHeaderInSection, titleForHeaderInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onAccessoryButtonTappedForRowWithIndexPath, accessoryButtonTappedForRowWithIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onDidDeselectRowAtIndexPath, didDeselectRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onDidEndEditingRowAtIndexPath, didEndEditingRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onDidSelectRowAtIndexPath, didSelectRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onEditingStyleForRowAtIndexPath, editingStyleForRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onHeightForFooterInSection, heightForFooterInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onHeightForHeaderInSection, heightForHeaderInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onHeightForRowAtIndexPath, heightForRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onShouldIndentWhileEditingRowAtIndexPath, shouldIndentWhileEditingRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onTargetIndexPathForMoveFromRowAtIndexPath, targetIndexPathForMoveFromRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onTitleForDeleteConfirmationButtonForRowAtIndexPath, titleForDeleteConfirmationButtonForRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onViewForFooterInSection, viewForFooterInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onViewForHeaderInSection, viewForHeaderInSectionBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onWillBeginEditingRowAtIndexPath, willBeginEditingRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onWillDeselectRowAtIndexPath, willDeselectRowAtIndexPathBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onWillDisplayCell, willDisplayCellBlock)
UITABLEVIEW_BLOCK_SETTER(UITableViewDelegateBlocks, onWillSelectRowAtIndexPath, willSelectRowAtIndexPathBlock)
#undef UITABLEVIEW_BLOCK_SETTER

// A table that is its own data source and delegate.
class TableViewWithBlock : public UITableView, public UITableViewDataSource, public UITableViewDelegate {
public:
    // The cell block is also called to size rows, not only to supply cells.
    std::function<UITableViewCellPtr(const UITableViewPtr&, const NSIndexPath&)> cellForRowAtIndexPath;
    // When this block is unset each section has zero rows.
    std::function<long(const UITableViewPtr&, long)> numberOfRowsInSectionBlock;
    std::function<void(const UITableViewPtr&, const NSIndexPath&)> didDeselectRowAtIndexPathBlock;   // runs on selection

    // This stores the blocks in the order rows, cell, selected; the selected block lands in
    // didDeselectRowAtIndexPathBlock and runs when a row is selected.
    void initTableViewDataSourceAndDelegate(std::function<long(const UITableViewPtr&, long)> rows,
                                            std::function<UITableViewCellPtr(const UITableViewPtr&, const NSIndexPath&)> cell,
                                            std::function<void(const UITableViewPtr&, const NSIndexPath&)> selected);
    long tableView_numberOfRowsInSection(const UITableViewPtr& tv, long section) override;
    UITableViewCellPtr tableView_cellForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
    // The height is read from the frame of a cell built by the cell block, and is 0 when there is
    // no cell.
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const UITableViewPtr& tv, const NSIndexPath& ip) override;
};

// The only member this cell adds is the label slot; lb() stays null until setLb is called.
class SelectionCell : public UITableViewCell {
public:
    std::shared_ptr<UILabel> lb() const { return lb_; }
    void setLb(std::shared_ptr<UILabel> l) { lb_ = std::move(l); }
private:
    std::shared_ptr<UILabel> lb_;
};
