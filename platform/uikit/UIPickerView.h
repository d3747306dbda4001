#pragma once
// Picker views (spinning wheels). Each component shows the rows around its selected row as real
// subviews (the delegate's views, or labels with its titles); a test or script picks a row with
// userSelectRow, which tells the delegate as the reader's spin would.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIPickerView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual long numberOfComponentsInPickerView(const std::shared_ptr<UIPickerView>&) = 0;
    virtual long pickerView_numberOfRowsInComponent(const std::shared_ptr<UIPickerView>&, long component) = 0;
};

class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::optional<CGFloat> pickerView_widthForComponent(const std::shared_ptr<UIPickerView>&, long) { return std::nullopt; }
    virtual std::optional<CGFloat> pickerView_rowHeightForComponent(const std::shared_ptr<UIPickerView>&, long) { return std::nullopt; }
    virtual std::optional<std::string> pickerView_titleForRow(const std::shared_ptr<UIPickerView>&, long /*row*/, long /*component*/) { return std::nullopt; }
    // Null: no view of the delegate's (the title is shown).
    virtual std::shared_ptr<UIView> pickerView_viewForRow(const std::shared_ptr<UIPickerView>&, long /*row*/, long /*component*/,
                                                          const std::shared_ptr<UIView>& /*reusingView*/) { return nullptr; }
    virtual void pickerView_didSelectRow(const std::shared_ptr<UIPickerView>&, long /*row*/, long /*component*/) {}
};

class UIPickerView : public UIView {
public:
    UIPickerView();
    void initWithFrame(CGRect frame) override;   // the height is always the picker's own (216)

    std::shared_ptr<UIPickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    virtual void setDataSource(std::weak_ptr<UIPickerViewDataSource> d) { dataSource_ = std::move(d); reloadAllComponents(); }
    std::shared_ptr<UIPickerViewDelegate> delegate() const { return delegate_.lock(); }
    virtual void setDelegate(std::weak_ptr<UIPickerViewDelegate> d) { delegate_ = std::move(d); reloadAllComponents(); }
    bool showsSelectionIndicator() const { return showsIndicator_; }
    void setShowsSelectionIndicator(bool s) { showsIndicator_ = s; }

    long numberOfComponents() const { return long(rows_.size()); }
    long numberOfRowsInComponent(long component) const;
    CGSize rowSizeForComponent(long component);
    void reloadAllComponents();
    void reloadComponent(long component);
    // -1 when the component has no rows.
    long selectedRowInComponent(long component) const;
    void selectRow(long row, long component, bool animated);
    // The view shown for a row, when it is among the rows on show.
    std::shared_ptr<UIView> viewForRow(long row, long component) const;
    // The reader's spin: selects and tells the delegate.
    void userSelectRow(long row, long component);

    void layoutSubviews() override;
    void setFrame(CGRect frame) override;

private:
    std::shared_ptr<UIPickerView> me() { return self<UIPickerView>(); }
    std::weak_ptr<UIPickerViewDataSource> dataSource_;
    std::weak_ptr<UIPickerViewDelegate> delegate_;
    bool showsIndicator_ = false;
    std::vector<long> rows_, selected_;
    struct Shown { long row, component; std::shared_ptr<UIView> view; };
    std::vector<Shown> shown_;
};
