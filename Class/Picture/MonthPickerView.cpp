/*
 * Shows and hides the month picker panel over a screen, and turns its two buttons into
 * notifications. registerNib records, once, a factory that builds the panel in code.
 * showMonthPickerViewOnViewController adds the dim view and panel on first use, finds them again
 * by tag afterwards, and slides the panel up. dismissMonthPickerViewFromView slides it down, and
 * animationFinished removes the panel and dim view when that named animation stops. Neither button
 * action moves or removes the panel itself.
 */
#include "Class/Picture/MonthPickerView.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"

namespace {
CGFloat screenHeight() { return UIScreen::mainScreen()->bounds().size.height; }
}  // namespace

// A second registration is skipped, so every show can call this.
void MonthPickerView::registerNib() {
    if (UINib::hasNib("MonthPickerView")) return;
    UINib::registerNib("MonthPickerView", [](const std::shared_ptr<NSObject>&) {
        auto panel = std::make_shared<MonthPickerView>();
        // The panel is 259 tall: a 43-point button bar over a 216-point picker.
        panel->initWithFrame(CGRectMake(0, 0, 320, 259));
        panel->setBackgroundColor(UIColor::whiteColor());
        auto bar = std::make_shared<UIView>();
        bar->initWithFrame(CGRectMake(0, 0, 320, 43));
        bar->setBackgroundColor(UIColor::colorWithRed(0.93, 0.93, 0.93, 1));
        panel->addSubview(bar);
        // The button factory captures panel and bar by reference, and it only runs inside this
        // factory call.
        auto button = [&](const char* title, CGFloat x, void (MonthPickerView::*action)(const std::shared_ptr<UIButton>&)) {
            auto b = UIButton::buttonWithType(UIButtonTypeCustom);
            b->setFrame(CGRectMake(x, 0, 70, 43));
            b->setTitle(title, UIControlStateNormal);
            b->setTitleColor(UIColor::colorWithRed(0.1, 0.4, 0.8, 1), UIControlStateNormal);
            b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
            b->addTarget(panel, action, UIControlEventTouchUpInside);
            bar->addSubview(b);
        };
        button("取消", 0, &MonthPickerView::cancleAction);
        button("完成", 250, &MonthPickerView::doneAction);
        auto picker = std::make_shared<YMMonthPicker>();
        picker->initWithFrame(CGRectMake(0, 43, 320, 216));
        panel->addSubview(picker);
        panel->setMonthPicker(picker);
        return std::vector<std::shared_ptr<NSObject>>{panel};
    });
}

void MonthPickerView::showMonthPickerViewOnViewController(const std::shared_ptr<UIViewController>& screen) {
    if (!screen) return;
    registerNib();
    auto host = screen->view();
    // A panel still in the host is reused, so repeated shows add neither a second panel nor a
    // second dim view.
    auto panel = std::dynamic_pointer_cast<MonthPickerView>(host->viewWithTag(kPanelTag));
    CGFloat H = screenHeight();
    if (!panel) {
        auto dim = std::make_shared<UIView>();
        dim->initWithFrame(UIScreen::mainScreen()->bounds());
        dim->setBackgroundColor(UIColor::blackColor());
        // The dim view takes no touches, so taps pass through it to the views behind.
        dim->setUserInteractionEnabled(false);
        dim->setTag(kDimTag);
        dim->setAlpha(0.7);
        host->addSubview(dim);
        auto objects = UINib::loadNibNamed("MonthPickerView", nullptr);
        panel = objects.empty() ? nullptr : std::dynamic_pointer_cast<MonthPickerView>(objects.front());
        if (!panel) return;
        panel->setTag(kPanelTag);
        host->addSubview(panel);
        if (auto picker = panel->monthPicker()) {
            // A new picker starts on the current month, with the year shown first.
            picker->setDate(Clock::now());
            picker->setYearFirst(true);
        }
    }
    // The panel first jumps below the screen, so each show slides in from the bottom. With H = 480
    // it moves from y = 739 to y = 177, leaving its bottom 44 points above the screen's.
    CGRect frame = panel->frame();
    frame.origin.y = H + frame.size.height;
    panel->setFrame(frame);
    UIView::beginAnimations("MonthPickerViewAppear");
    UIView::setAnimationDuration(0.25);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    panel->setFrame(CGRectMake(0, H - 259 - 44, 320, 259));
    UIView::commitAnimations();
}

void MonthPickerView::dismissMonthPickerViewFromView(const std::shared_ptr<UIView>& host) {
    if (!host) return;
    auto panel = std::dynamic_pointer_cast<MonthPickerView>(host->viewWithTag(kPanelTag));
    if (!panel) return;
    // The host is remembered weakly so that animationFinished can find the views to remove; it is
    // also the animation's context.
    panel->host_ = host;
    UIView::beginAnimations("MonthPickerViewDisAppear", host.get());
    UIView::setAnimationDuration(0.25);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDelegate(panel);
    // The stop callback holds the panel weakly: if the panel is gone by then, nothing happens.
    std::weak_ptr<MonthPickerView> weakPanel = panel;
    UIView::setAnimationDidStopSelector([weakPanel](const std::string& id, bool finished, void* context) {
        if (auto p = weakPanel.lock()) p->animationFinished(id, finished, context);
    });
    CGRect frame = panel->frame();
    frame.origin.y = screenHeight() + frame.size.height;
    panel->setFrame(frame);
    UIView::commitAnimations();
}

void MonthPickerView::animationFinished(const std::string& animationID, bool, void*) {
    // Only the slide-out animation ends in removal.
    if (animationID != "MonthPickerViewDisAppear") return;
    auto host = host_.lock();
    if (!host) return;
    // The panel slid away: it and the dim view leave the host (this panel may be one of them).
    auto keep = shared_from_this();
    for (long tag : {kPanelTag, kDimTag})
        if (auto v = host->viewWithTag(tag)) v->removeFromSuperview();
}

void MonthPickerView::cancleAction(const std::shared_ptr<UIButton>&) {
    // Cancel posts the notification with no user info.
    NSNotificationCenter::defaultCenter().postNotificationName(kMonthPickerViewNotification);
}

void MonthPickerView::doneAction(const std::shared_ptr<UIButton>&) {
    // Done posts the picker's date, or the current time when the panel has no picker. The key is
    // the notification's own name.
    double date = monthPicker_ ? monthPicker_->date() : Clock::now();
    NSNotificationCenter::defaultCenter().postNotificationName(kMonthPickerViewNotification, nullptr,
                                                              Value::dictionary({{kMonthPickerViewNotification, Value::date(date)}}));
}

std::string MonthPickerView::formatDate(double date) { return NSDateFormatter::format(date, "MMMM y"); }
