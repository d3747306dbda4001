/*
 * Implements the alert helpers and the two checks that warn with an alert before returning their
 * answer.
 */
#include "Class/Utility/MyMethod.h"

#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAlertView.h"

void MyMethod::showAlertViewWithTitle(const std::optional<std::string>& title,
                                      const std::optional<std::string>& message,
                                      std::weak_ptr<UIAlertViewDelegate> delegate) {
    auto alert = std::make_shared<UIAlertView>();
    // No cancel button is given, so "确定" is the one button and has index 0.
    alert->initWithTitle(title, message, std::move(delegate), std::nullopt, {"确定"});
    alert->show();
}

bool MyMethod::isNetConnectionOK() {
    // Reachability is queried twice; the returned answer comes from the second query, not from the
    // one that chose whether to alert.
    if (!Reachability::reachabilityForInternetConnection()->isReachable())
        showAlertViewWithTitle(std::string("请检查您的网络!"), std::nullopt, {});
    return Reachability::reachabilityForInternetConnection()->isReachable();
}

bool MyMethod::isLoginSuccess() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The alert has only a title and no delegate; the answer is read again from the preference
    // after the alert is shown.
    if (!defaults->boolForKey("kLoginSuccess"))
        showAlertViewWithTitle(std::string("请先在设置内登录账号!"), std::nullopt, {});
    return defaults->boolForKey("kLoginSuccess");
}
