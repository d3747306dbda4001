#pragma once
// The sheet a web page's choice list (<select>) opens: over the dimmed window, a bar with a
// cancel and a done button above a picker wheel of the list's options, the chosen one turned to.
// Done hands the option on the wheel to the page; cancel, or nothing chosen, changes nothing.
// The window holds the sheet while it shows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIPickerView.h"

class UIToolbar;

class WebChoiceSheet : public UIView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    using Chosen = std::function<void(size_t index)>;
    // Covers the window of `view` (or the key window) with a sheet of the labels, `selected` on
    // the wheel; `chosen` hears the index picked when done is tapped. Null when there is no
    // window to show it in or no label.
    static std::shared_ptr<WebChoiceSheet> showInView(const std::shared_ptr<UIView>& view, std::vector<std::string> labels,
                                                      size_t selected, Chosen chosen);
    // The sheet on show (the last shown), or null.
    static std::shared_ptr<WebChoiceSheet> visibleSheet();

    void done();
    void cancel();
    bool isVisible() const { return superview() != nullptr; }
    std::shared_ptr<UIPickerView> picker() const { return picker_; }
    const std::vector<std::string>& labels() const { return labels_; }

    static constexpr CGFloat kBarHeight = 44;

    void layoutSubviews() override;

    // UIPickerViewDataSource, UIPickerViewDelegate
    long numberOfComponentsInPickerView(const std::shared_ptr<UIPickerView>&) override { return 1; }
    long pickerView_numberOfRowsInComponent(const std::shared_ptr<UIPickerView>&, long) override { return long(labels_.size()); }
    std::optional<std::string> pickerView_titleForRow(const std::shared_ptr<UIPickerView>&, long row, long) override;

private:
    void build(size_t selected);
    void close();
    std::vector<std::string> labels_;
    Chosen chosen_;
    std::shared_ptr<UIView> dim_, panel_;
    std::shared_ptr<UIToolbar> bar_;
    std::shared_ptr<UIPickerView> picker_;
};
