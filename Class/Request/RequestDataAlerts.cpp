/*
 * Modal alerts for request feedback: one with a localized confirm button, one without buttons that
 * closes itself after 1.5 seconds. Also a lookup of the first entry in the user's
 * preferred-language list.
 */
#include "Class/Base/MyAlertView.h"
#include "Class/Request/RequestData.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"

void RequestData::ShowNormalAlert(const std::string& message) {
    auto alert = std::make_shared<MyAlertView>();
    alert->initWithTitle(std::string("  "), message, {}, NSLocalizedString("confirm", ""));
    alert->show();
}

void RequestData::ShowAlert(const std::string& message) {
    auto alert = std::make_shared<MyAlertView>();
    alert->initWithTitle(std::string("  "), message, {}, std::nullopt);
    alert->show();
    // performDismiss, 1.5 s later.
    std::weak_ptr<MyAlertView> weak = alert;
    // The weak reference does not keep the alert alive; if it is gone by then, nothing is
    // dismissed.
    RunLoop::main().performAfterDelay(1.5, [weak] {
        if (auto a = weak.lock()) a->dismissWithClickedButtonIndex(0, true);
    });
}

std::optional<std::string> RequestData::getPreferredLanguage() {
    Value languages = NSUserDefaults::standardUserDefaults()->objectForKey("AppleLanguages");
    const Value& first = languages[0];
    // Nothing is returned when the first entry is not a string.
    if (!first.isString()) return std::nullopt;
    return *first.asString();
}
