#include "Class/More/PushSetting.h"

#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"
#include "Class/Database/TSDatabase.h"
#include "Class/More/SettingsForm.h"
#include "Class/Request/PushParameters.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Utility/MyMethod.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<RSRoundSwitch> makeSettingsSwitch() {
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto toggle = std::make_shared<RSRoundSwitch>();
    // 10 points inside the right edge of a grouped row's box.
    toggle->initWithFrame(CGRectMake(bounds.size.width - 100, 7, 70, 27), UIImage::imageNamed("bg_change_bt.png"));
    toggle->setTag(34590);
    toggle->setOnTintColor(UIColor::colorWithRed(208.0 / 255.0, 214.0 / 255.0, 218.0 / 255.0, 1));
    toggle->setOnText("开");
    toggle->setOffText("关");
    return toggle;
}

PushSettingSender::~PushSettingSender() {
    if (requestData_) requestData_->setDelegates({});
}

void PushSettingSender::send(bool on, std::function<std::shared_ptr<RSRoundSwitch>()> currentSwitch) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    stateBefore_ = defaults->boolForKey("kPushTimeState");
    currentSwitch_ = std::move(currentSwitch);
    defaults->setBool(on, "kPushTimeState");
    // The choice is kept on this device before the portal hears of it: one the disk could not
    // take is put back and not sent, so that the device and the portal never disagree and the
    // next start does not undo a choice the reader was told had been made.
    if (!defaults->synchronize()) {
        defaults->setBool(stateBefore_, "kPushTimeState");
        if (auto toggle = currentSwitch_ ? currentSwitch_() : nullptr) toggle->setOn(stateBefore_, false, true);
        MyMethod::showAlertViewWithTitle(std::string("设置失败"), std::string(kNotStoredMessage), {});
        return;
    }
    if (!requestData_) requestData_ = RequestData::clientFor(weakSelf<PushSettingSender>());
    requestData_->requestAsynWithUrl(
        PortalHosts::apiHost() + PortalHosts::kPushService, "addDeviceToken",
        Value::array({addDeviceTokenParameters(defaults->stringForKey("deviceToken").value_or(""), on)}), "1");
}

void PushSettingSender::done(bool success) {
    if (success) {
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle(std::string("成功修改推送设置"), std::string(), {}, std::string("确定"));
        alert->show();
        return;
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBool(stateBefore_, "kPushTimeState");
    defaults->synchronize();
    if (auto toggle = currentSwitch_ ? currentSwitch_() : nullptr) toggle->setOn(stateBefore_, false, true);
    settings::showAlert("推送设置修改失败");
}

void PushSettingSender::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    done(checkPostingReply(reply).success);
}

void PushSettingSender::requestFailed(const Value&, const std::shared_ptr<RequestData>&) { done(false); }
