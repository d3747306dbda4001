#pragma once
// Month and year on two wheels. The picker is its own data source and delegate; its value is
// `date`, always the first day of the chosen month at midnight in the default time zone. The
// month wheel repeats 340 times unless `wrapMonths` is off; the year wheel runs from the minimum
// year (or year 1) to the maximum (or 99999). A limit that would cross the other is refused.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIPickerView.h"

class YMMonthPicker;

class YMMonthPickerDelegate {
public:
    virtual ~YMMonthPickerDelegate() = default;
    virtual void monthPickerWillChangeDate(const std::shared_ptr<YMMonthPicker>&) {}
    virtual void monthPickerDidChangeDate(const std::shared_ptr<YMMonthPicker>&) {}
};

class YMMonthPicker : public UIPickerView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    void initWithDate(double date);
    void init() override;                         // the current date
    void initWithFrame(CGRect frame) override;
    void prepare();

    // Only the picker itself is accepted.
    void setDataSource(std::weak_ptr<UIPickerViewDataSource> d) override;
    void setDelegate(std::weak_ptr<UIPickerViewDelegate> d) override;

    double date() const { return date_; }
    void setDate(double date);
    std::optional<int> minimumYear() const { return minimumYear_; }
    void setMinimumYear(std::optional<int> year);
    std::optional<int> maximumYear() const { return maximumYear_; }
    void setMaximumYear(std::optional<int> year);
    bool yearFirst() const { return yearFirst_; }
    void setYearFirst(bool y);
    bool wrapMonths() const { return wrapMonths_; }
    void setWrapMonths(bool w);
    bool enableColourRow() const { return enableColourRow_; }
    void setEnableColourRow(bool e) { enableColourRow_ = e; }
    std::shared_ptr<YMMonthPickerDelegate> monthPickerDelegate() const { return monthPickerDelegate_.lock(); }
    void setMonthPickerDelegate(std::weak_ptr<YMMonthPickerDelegate> d) { monthPickerDelegate_ = std::move(d); }
    long monthComponent() const { return yearFirst_ ? 1 : 0; }
    long yearComponent() const { return yearFirst_ ? 0 : 1; }
    // The twelve full month names of the current locale.
    std::vector<std::string> monthStrings() const;

    long yearFromRow(long row) const;
    long rowFromYear(long year) const;

    // --- wheels
    long numberOfComponentsInPickerView(const std::shared_ptr<UIPickerView>&) override { return 2; }
    long pickerView_numberOfRowsInComponent(const std::shared_ptr<UIPickerView>&, long component) override;
    std::optional<CGFloat> pickerView_widthForComponent(const std::shared_ptr<UIPickerView>&, long component) override;
    std::optional<CGFloat> pickerView_rowHeightForComponent(const std::shared_ptr<UIPickerView>&, long) override { return 45; }
    std::shared_ptr<UIView> pickerView_viewForRow(const std::shared_ptr<UIPickerView>&, long row, long component,
                                                  const std::shared_ptr<UIView>& reusing) override;
    void pickerView_didSelectRow(const std::shared_ptr<UIPickerView>&, long row, long component) override;

private:
    bool enableColourRow_ = true, yearFirst_ = false, wrapMonths_ = true, hasDate_ = false;
    double date_ = 0;
    std::weak_ptr<YMMonthPickerDelegate> monthPickerDelegate_;
    std::optional<int> minimumYear_, maximumYear_;
};
