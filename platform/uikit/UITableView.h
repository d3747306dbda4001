/*
 * Declares the cell, the data source and delegate interfaces, and the scroll view subclass that
 * ties them together. The table reaches its data source and delegate only through weak_ptr, and
 * each cell points back to its table through a weak_ptr, while the table owns its cells through
 * shared_ptr in the visible map and the per-identifier reuse lists, so table and cell never form
 * an ownership cycle. Every data source and delegate call receives the table as a shared_ptr,
 * which selfTable supplies. Per-section layout is kept in SectionGeometry records, and the
 * row-height and section header and footer setters only mark the table for reload instead of
 * rebuilding it at once.
 */
#pragma once
// Table views and cells. Rows are laid out from the data source and delegate (sections, variable
// heights, section headers and footers, table header and footer views); only the rows that meet
// the visible bounds exist as cells, and cells leaving the bounds go to a reuse queue by their
// identifier.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"

// Declared ahead because the cell's back pointer and the interface signatures name the table
// before its definition; UIButton is only held through shared_ptr here, so a forward declaration
// is enough.
class UITableView;
class UIButton;

enum UITableViewStyle { UITableViewStylePlain = 0, UITableViewStyleGrouped = 1 };
enum UITableViewCellStyle {
    UITableViewCellStyleDefault = 0, UITableViewCellStyleValue1 = 1, UITableViewCellStyleValue2 = 2,
    UITableViewCellStyleSubtitle = 3,
};
enum UITableViewCellSelectionStyle {
    UITableViewCellSelectionStyleNone = 0, UITableViewCellSelectionStyleBlue = 1, UITableViewCellSelectionStyleGray = 2,
    UITableViewCellSelectionStyleDefault = 3,
};
enum UITableViewCellAccessoryType {
    UITableViewCellAccessoryNone = 0, UITableViewCellAccessoryDisclosureIndicator = 1,
    UITableViewCellAccessoryDetailDisclosureButton = 2, UITableViewCellAccessoryCheckmark = 3,
};
enum UITableViewCellEditingStyle { UITableViewCellEditingStyleNone = 0, UITableViewCellEditingStyleDelete = 1, UITableViewCellEditingStyleInsert = 2 };
enum UITableViewCellSeparatorStyle { UITableViewCellSeparatorStyleNone = 0, UITableViewCellSeparatorStyleSingleLine = 1 };
enum UITableViewScrollPosition {
    UITableViewScrollPositionNone = 0, UITableViewScrollPositionTop = 1, UITableViewScrollPositionMiddle = 2,
    UITableViewScrollPositionBottom = 3,
};
enum UITableViewRowAnimation {
    UITableViewRowAnimationFade = 0, UITableViewRowAnimationRight = 1, UITableViewRowAnimationLeft = 2,
    UITableViewRowAnimationTop = 3, UITableViewRowAnimationBottom = 4, UITableViewRowAnimationNone = 5,
    UITableViewRowAnimationMiddle = 6, UITableViewRowAnimationAutomatic = 100,
};

// A row's view: content, labels, image, accessory, background and editing controls, plus
// selection, highlight and editing state that the table drives.
class UITableViewCell : public UIView {
public:
    UITableViewCell();
    void initWithFrame(CGRect frame) override;
    // Virtual, so a cell subclass can build extra subviews once the style and reuse identifier are
    // known; the identifier is the key the table's reuse lists are grouped under.
    virtual void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier);

    std::optional<std::string> reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::optional<std::string> r) { reuseIdentifier_ = std::move(r); }
    UITableViewCellStyle style() const { return style_; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UILabel> textLabel();          // made on first use
    std::shared_ptr<UILabel> detailTextLabel();    // null for the default style
    std::shared_ptr<UIImageView> imageView();      // made on first use
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> v) { selectedBackgroundView_ = std::move(v); }
    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    // Only the accessory type asks for a new layout; the selection style and indentation setters
    // below just store the value.
    void setAccessoryType(UITableViewCellAccessoryType t) { accessoryType_ = t; setNeedsLayout(); }
    std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<UIView> v);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    void setSelected(bool s) { setSelected(s, false); }
    // The one-argument setters above forward here with animated false, so a subclass overrides
    // this two-argument form to see every change.
    virtual void setSelected(bool s, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { setHighlighted(h, false); }
    virtual void setHighlighted(bool h, bool animated);
    bool isEditing() const { return editing_; }
    void setEditing(bool e) { setEditing(e, false); }
    virtual void setEditing(bool e, bool animated);
    UITableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    long indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(long l) { indentationLevel_ = l; }
    CGFloat indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(CGFloat w) { indentationWidth_ = w; }
    // Empty by default; a subclass can clear per-row content here before the cell is handed out
    // again.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

    // The cell's own drawing: the rounded box of a grouped table's row, and the disclosure chevron.
    void drawRect(CGRect rect) override;

    // internal
    std::weak_ptr<UITableView> table_;
    // There is no public setter, so this is the only way the editing style changes after
    // construction.
    void setEditingStyleInternal(UITableViewCellEditingStyle s) { editingStyle_ = s; }
    // Where the row sits in its section of a grouped table (None: a plain table).
    enum class GroupPosition { None, Single, First, Middle, Last };
    GroupPosition groupPositionInternal() const { return groupPosition_; }
    // The separator flag is stored beside the position; a plain table leaves the position at None.
    void setGroupPositionInternal(GroupPosition p, bool separator);
    // Grouped rows are drawn this far in from each side, with these round corners.
    static constexpr CGFloat kGroupInset = 10, kGroupCornerRadius = 8;
    // Editing: the red minus control on the left, and the delete button it brings up on the right.
    std::shared_ptr<UIButton> editControlInternal() const { return editControl_; }
    std::shared_ptr<UIButton> deleteConfirmationButtonInternal() const { return deleteButton_; }
    // Kept in its own flag, apart from editing_, so a cell can be in editing mode without showing
    // the delete button.
    void setShowingDeleteConfirmationInternal(bool showing);

private:
    // Defaults match a freshly made cell: default style, no accessory, blue selection, no editing
    // style, nothing selected, highlighted or editing.
    UITableViewCellStyle style_ = UITableViewCellStyleDefault;
    std::optional<std::string> reuseIdentifier_;
    std::shared_ptr<UIView> contentView_, backgroundView_, selectedBackgroundView_, accessoryView_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleBlue;
    UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyleNone;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    GroupPosition groupPosition_ = GroupPosition::None;
    bool groupSeparator_ = false;
    // Both are null until made; callers of the two internal getters must allow for a null button.
    std::shared_ptr<UIButton> editControl_, deleteButton_;
    bool showingDeleteConfirmation_ = false;
    long indentationLevel_ = 0;
    // The indentation level starts at 0 and each level is this many points wide by default.
    CGFloat indentationWidth_ = 10;
};

// Only the row count and the cell factory are pure virtual; every other method has a default body
// that answers nullopt or does nothing, so a data source implements just what it needs.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                             const NSIndexPath& indexPath) = 0;
    // nullopt here means the data source gives no answer, which is distinct from answering zero
    // sections.
    virtual std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) { return std::nullopt; }
    virtual std::optional<std::string> tableView_titleForHeaderInSection(const std::shared_ptr<UITableView>&, long) { return std::nullopt; }
    virtual std::optional<std::string> tableView_titleForFooterInSection(const std::shared_ptr<UITableView>&, long) { return std::nullopt; }
    virtual std::optional<bool> tableView_canEditRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<bool> tableView_canMoveRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) { return std::nullopt; }
    virtual void tableView_commitEditingStyle(const std::shared_ptr<UITableView>&, UITableViewCellEditingStyle, const NSIndexPath&) {}
    virtual void tableView_moveRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& /*from*/, const NSIndexPath& /*to*/) {}
};

// Inherits the scroll view delegate, so a table delegate also receives the scrolling callbacks of
// its table.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // Each height answer defaults to nullopt, the delegate's way of giving no answer for that row,
    // header or footer.
    virtual std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<CGFloat> tableView_heightForHeaderInSection(const std::shared_ptr<UITableView>&, long) { return std::nullopt; }
    virtual std::optional<CGFloat> tableView_heightForFooterInSection(const std::shared_ptr<UITableView>&, long) { return std::nullopt; }
    // Null: no view of the delegate's (a title from the data source may still show).
    virtual std::shared_ptr<UIView> tableView_viewForHeaderInSection(const std::shared_ptr<UITableView>&, long) { return nullptr; }
    virtual std::shared_ptr<UIView> tableView_viewForFooterInSection(const std::shared_ptr<UITableView>&, long) { return nullptr; }
    virtual void tableView_willDisplayCell(const std::shared_ptr<UITableView>&, const std::shared_ptr<UITableViewCell>&, const NSIndexPath&) {}
    // nullopt keeps the row from being selected; the default answers the row itself.
    virtual std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) { return ip; }
    virtual void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) {}
    // Mirrors will-select: the default hands back the row unchanged.
    virtual std::optional<NSIndexPath> tableView_willDeselectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) { return ip; }
    virtual void tableView_didDeselectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) {}
    virtual std::optional<UITableViewCellEditingStyle> tableView_editingStyleForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) { return std::nullopt; }
    virtual void tableView_accessoryButtonTappedForRowWithIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) {}
    virtual void tableView_willBeginEditingRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) {}
    virtual void tableView_didEndEditingRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) {}
};

// A scroll view whose content is the rows of its data source, with per-section geometry, a single
// selected row and the visible and reusable cells.
class UITableView : public UIScrollView {
public:
    UITableView();
    // The base class's one-argument form is routed to the styled form with the plain style, so
    // overriding the two-argument form catches both.
    void initWithFrame(CGRect frame) override { initWithFrame(frame, UITableViewStylePlain); }
    virtual void initWithFrame(CGRect frame, UITableViewStyle style);
    UITableViewStyle style() const { return style_; }

    // lock() yields null when no data source was set or it has already been destroyed; the table
    // does not keep it alive, so the owner must.
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> d);
    std::shared_ptr<UITableViewDelegate> delegate() const { return tableDelegate_.lock(); }
    void setDelegate(std::weak_ptr<UITableViewDelegate> d);

    CGFloat rowHeight() const { return rowHeight_; }
    // Also asks for a new layout; the section header and footer setters below mark the reload but
    // leave layout to be requested some other way.
    void setRowHeight(CGFloat h) { rowHeight_ = h; needsReload_ = true; setNeedsLayout(); }
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat h) { sectionHeaderHeight_ = h; needsReload_ = true; }
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat h) { sectionFooterHeight_ = h; needsReload_ = true; }
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    // The separator setters only store the value and ask for no layout or redraw themselves.
    void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    std::shared_ptr<UIColor> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::shared_ptr<UIColor> c) { separatorColor_ = std::move(c); }
    std::shared_ptr<UIView> tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    bool isEditing() const { return editing_; }
    void setEditing(bool e) { setEditing(e, false); }
    void setEditing(bool e, bool animated);

    // --- data
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void reloadSections(const std::vector<long>& sections, UITableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void insertSections(const std::vector<long>& sections, UITableViewRowAnimation animation);
    void deleteSections(const std::vector<long>& sections, UITableViewRowAnimation animation);
    // Only raises a counter, so calls nest; the int counter tracks how deep the nesting is.
    void beginUpdates() { ++updates_; }
    void endUpdates();
    long numberOfSections();
    long numberOfRowsInSection(long section);

    // --- geometry
    CGRect rectForSection(long section);
    CGRect rectForHeaderInSection(long section);
    CGRect rectForFooterInSection(long section);
    CGRect rectForRowAtIndexPath(const NSIndexPath& ip);
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p);
    std::optional<NSIndexPath> indexPathForCell(const std::shared_ptr<UITableViewCell>& cell);
    std::vector<NSIndexPath> indexPathsForRowsInRect(CGRect rect);

    // --- cells
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& ip);   // visible rows only
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    void scrollToRowAtIndexPath(const NSIndexPath& ip, UITableViewScrollPosition position, bool animated);
    void scrollToNearestSelectedRowAtScrollPosition(UITableViewScrollPosition position, bool animated);

    // --- selection
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    // Takes an optional so a caller can pass nullopt; there is one selected_ slot, so the table
    // holds at most one selected row.
    void selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& ip, bool animated);
    // What a tap on a row does: will-select, select, did-select (tests, scripts and touches).
    void userSelectRowAtIndexPath(const NSIndexPath& ip);
    // What the delete button does: commits the deletion through the data source.
    void userDeleteRowAtIndexPath(const NSIndexPath& ip);

    void layoutSubviews() override;
    void setFrame(CGRect f) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    // Number of cells made by the data source that came from the reuse queue (tests).
    size_t reuseQueueSize() const;

private:
    // One record per section: its top edge, header and footer heights, per-row tops and heights,
    // and the header and footer views, which this record keeps alive through shared_ptr.
    struct SectionGeometry {
        CGFloat top = 0, headerHeight = 0, footerHeight = 0;
        std::vector<CGFloat> rowTops, rowHeights;
        std::shared_ptr<UIView> headerView, footerView;
    };
    void didChangeContentOffset() override;
    void ensureLoaded();
    void computeGeometry();
    void tileCells();
    void enqueue(const std::shared_ptr<UITableViewCell>& cell);
    // Data source and delegate methods take the table as a shared_ptr, which this builds from the
    // table itself.
    std::shared_ptr<UITableView> selfTable() { return self<UITableView>(); }
    UITableViewStyle style_ = UITableViewStylePlain;
    // Both are weak, matching the setters, so a data source or delegate that also owns the table
    // forms no cycle.
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> tableDelegate_;
    // Defaults: 44-point rows and 22-point section headers and footers, with single-line
    // separators.
    CGFloat rowHeight_ = 44, sectionHeaderHeight_ = 22, sectionFooterHeight_ = 22;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    std::shared_ptr<UIColor> separatorColor_;
    std::shared_ptr<UIView> headerView_, footerView_, backgroundView_;
    bool allowsSelection_ = true, allowsSelectionDuringEditing_ = false, editing_ = false;
    // needsReload_ starts true, so a new table begins marked for reload before any setter runs.
    bool needsReload_ = true, tiling_ = false;
    // Starts at -1 rather than 0.
    CGFloat geometryWidth_ = -1;
    // Raised by beginUpdates; an int, so each nested beginUpdates adds one.
    int updates_ = 0;
    std::vector<SectionGeometry> sections_;
    // Cells on screen, keyed by index path; as a std::map it needs NSIndexPath to be ordered and
    // keeps at most one cell per path.
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visible_;
    // Cells off screen, grouped by reuse identifier; an identifier with no spare cells may have no
    // entry at all.
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reuse_;
    // The one selected row, or nullopt when nothing is selected.
    std::optional<NSIndexPath> selected_;
};
