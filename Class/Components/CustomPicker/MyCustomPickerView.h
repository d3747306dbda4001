/*
 * Declares a multi-column text picker and the panel that presents it. MyCustomPickerView keeps one
 * list of row strings per component and one table per component. It asks an optional
 * PBPickerDelegate for selection callbacks and for custom views and colours. PickerWithBtnView is
 * that delegate for its own picker and passes the finished text on through
 * PickerWithBtnViewDelegete::doneWithString. Both delegates are held as weak pointers, so neither
 * the picker nor the panel keeps its delegate alive.
 */
#pragma once
// A text picker built from side-by-side tables, one per component, whose rows snap to a band
// in the middle; and the panel that holds one with a done button and slides up over a dimmed
// screen.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class MyCustomPickerView;

// Callbacks and look hooks the picker can ask for. The first argument is always the picker asking.
// Each method has a default that does nothing or returns nullptr, so an implementer overrides only
// the hooks it needs.
class PBPickerDelegate {
public:
    virtual ~PBPickerDelegate() = default;
    virtual void datePicker_didSelectRow(const std::shared_ptr<MyCustomPickerView>&, long /*row*/, long /*component*/) {}
    virtual void datePicker_didClickRow(const std::shared_ptr<MyCustomPickerView>&, long, long) {}
    virtual std::shared_ptr<UIView> backgroundViewForDatePicker(const std::shared_ptr<MyCustomPickerView>&) { return nullptr; }
    virtual std::shared_ptr<UIColor> backgroundColorForDatePicker(const std::shared_ptr<MyCustomPickerView>&) { return nullptr; }
    virtual std::shared_ptr<UIView> datePicker_backgroundViewForComponent(const std::shared_ptr<MyCustomPickerView>&, long) { return nullptr; }
    virtual std::shared_ptr<UIColor> datePicker_backgroundColorForComponent(const std::shared_ptr<MyCustomPickerView>&, long) { return nullptr; }
    virtual std::shared_ptr<UIView> overlayViewForDatePickerSelector(const std::shared_ptr<MyCustomPickerView>&) { return nullptr; }
    virtual std::shared_ptr<UIColor> overlayColorForDatePickerSelector(const std::shared_ptr<MyCustomPickerView>&) { return nullptr; }
    virtual std::shared_ptr<UIView> viewForDatePickerSelector(const std::shared_ptr<MyCustomPickerView>&) { return nullptr; }
    virtual std::shared_ptr<UIColor> viewColorForDatePickerSelector(const std::shared_ptr<MyCustomPickerView>&) { return nullptr; }
};

// The picker inherits the table data-source and delegate interfaces, so it can answer for its own
// per-component tables.
class MyCustomPickerView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr long kRowLabelTag = 4223;
    void initWithFrame(CGRect frame) override;

    // The delegate is held weakly (the panel that owns the picker is its delegate).
    std::shared_ptr<PBPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PBPickerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIColor> fontColor() const { return fontColor_; }
    void setFontColor(std::shared_ptr<UIColor> c) { fontColor_ = std::move(c); }
    const std::vector<std::vector<std::string>>& myComponents() const { return myComponents_; }
    void setMyComponents(std::vector<std::vector<std::string>> c) { myComponents_ = std::move(c); }
    const std::vector<std::shared_ptr<UITableView>>& tables() const { return tables_; }
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    std::shared_ptr<UIView> overlay() const { return overlay_; }
    std::shared_ptr<UIView> selector() const { return selector_; }
    void setShouldUseShadows(bool s);

    void update();
    // The outer vector's size, so it is zero before setMyComponents gives it lists.
    long numberOfComponents() const { return long(myComponents_.size()); }
    long numberOfRowsInComponent(long component) const;
    std::shared_ptr<UITableView> tableViewForComponent(long component) const;
    // Maps a table back to its component index, which lets one set of table callbacks serve every
    // component.
    long componentFromTableView(const std::shared_ptr<UITableView>& table) const;
    long selectedRowInComponent(long component) const;
    CGFloat widthForComponent(long component) const;
    void selectRow(long row, long component, bool animated);
    void reloadData();
    void reloadDataInComponent(long component);
    std::string getCurrentString() const;
    void setDate(double, bool);
    std::shared_ptr<UILabel> viewForComponent(long component, CGRect rect);
    void setDataForView(const std::shared_ptr<UILabel>& label, long row, long component);
    void alignTableViewToRowBoundary(const std::shared_ptr<UITableView>& table);

    // Overrides of the inherited table and scroll interfaces. The table or scroll view passed in
    // tells which component is meant.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;
    void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>& sv) override;

private:
    void removeContent();
    void addContent();
    void updateDelegateSubviews();
    // Row height starts at 50 points and the central-row offset at 0.
    CGFloat rowHeight_ = 50, centralRowOffset_ = 0;
    bool shouldUseShadows_ = true;
    std::weak_ptr<PBPickerDelegate> delegate_;
    std::shared_ptr<UIColor> fontColor_;
    // One inner vector of row texts per component. Its size is the component count.
    std::vector<std::vector<std::string>> myComponents_;
    std::vector<std::shared_ptr<UITableView>> tables_;
    // Selected row indexes, kept apart from the tables themselves.
    std::vector<long> selectedRowIndexes_;
    std::shared_ptr<UIView> backgroundView_, overlay_, selector_;
    std::vector<std::shared_ptr<UIView>> shadows_;
};

// Receives the panel's result through doneWithString. The default body ignores it, so implementers
// override only what they use.
class PickerWithBtnViewDelegete {
public:
    virtual ~PickerWithBtnViewDelegete() = default;
    virtual void doneWithString(const std::string&) {}
};

// The panel is itself a PBPickerDelegate. Of that interface it overrides only the component
// background colour and keeps the do-nothing defaults for the rest.
class PickerWithBtnView : public UIView, public PBPickerDelegate {
public:
    static constexpr long kPanelTag = 4355633, kDimTag = 80803, kPickerTag = 34354344;
    // Static, so a caller needs no panel instance. The component lists are taken by value.
    static void showPickViewWithBtnOnViewController(const std::shared_ptr<UIViewController>& screen,
                                                    std::vector<std::vector<std::string>> components);
    static void dismissPickerViewWithBtnFromView(const std::shared_ptr<UIView>& host);
    // Registers the layout "PickerWithBtnView" (a 320 × 243 panel: a bar with the done button,
    // the picker under it).
    static void registerNib();
    void doneAction();
    // The wheels are dark, so that the white row texts the sheet sets can be read.
    std::shared_ptr<UIColor> datePicker_backgroundColorForComponent(const std::shared_ptr<MyCustomPickerView>&, long) override;
    std::shared_ptr<PickerWithBtnViewDelegete> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PickerWithBtnViewDelegete> d) { delegate_ = std::move(d); }
    std::shared_ptr<MyCustomPickerView> myPicker() const { return myPicker_; }
    void setMyPicker(std::shared_ptr<MyCustomPickerView> p) { myPicker_ = std::move(p); }
    std::shared_ptr<UIButton> doneButton() const { return doneButton_; }
    void setDoneButton(std::shared_ptr<UIButton> b) { doneButton_ = std::move(b); }

private:
    // Held weakly, so the panel does not keep its delegate alive.
    std::weak_ptr<PickerWithBtnViewDelegete> delegate_;
    std::shared_ptr<MyCustomPickerView> myPicker_;
    // The panel's own copy of the row texts, separate from the picker's.
    std::vector<std::vector<std::string>> myComponents_;
    std::shared_ptr<UIButton> doneButton_;
};
