#pragma once
// The month picker of the pictures tab: a panel with a month-and-year wheel that slides up from
// the bottom over a dim view, and reports the choice by the notification "MonthPickerView"
// (user info {"MonthPickerView": the chosen month's date} for 完成, none for 取消). Built by the
// layout "MonthPickerView". In the host's view the panel has tag 43545, the dim view 354664.
#include <memory>
#include <string>

#include "Class/Components/YMMonthPicker/YMMonthPicker.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

inline const std::string kMonthPickerViewNotification = "MonthPickerView";

class MonthPickerView : public UIView {
public:
    static constexpr long kPanelTag = 43545, kDimTag = 354664;

    static void registerNib();
    static void showMonthPickerViewOnViewController(const std::shared_ptr<UIViewController>& screen);
    static void dismissMonthPickerViewFromView(const std::shared_ptr<UIView>& host);
    void animationFinished(const std::string& animationID, bool finished, void* context);

    void cancleAction(const std::shared_ptr<UIButton>& sender);
    void doneAction(const std::shared_ptr<UIButton>& sender);
    // "MMMM y".
    static std::string formatDate(double date);

    std::shared_ptr<YMMonthPicker> monthPicker() const { return monthPicker_; }
    void setMonthPicker(std::shared_ptr<YMMonthPicker> p) { monthPicker_ = std::move(p); }

private:
    std::shared_ptr<YMMonthPicker> monthPicker_;
    std::weak_ptr<UIView> host_;   // the view the slide-out removes the panel from
};
