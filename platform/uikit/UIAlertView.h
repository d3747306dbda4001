#pragma once
// Alerts. Shown alerts are recorded (and kept alive until dismissed); a test or script answers the
// one on screen by button index, and the delegate hears clickedButtonAtIndex, willDismiss and
// didDismiss, as on the platform.
//
// One alert is on screen at a time, over one dimming layer: the newest shown. An alert shown while
// another is up covers it; the covered one waits beneath and comes back when the ones above it
// are dismissed. A waiting alert reports isVisible() NO and hears nothing when it is covered or
// comes back (its delegate had willPresent and didPresent when it was shown); dismissing it in
// code takes it off the stack with the usual will-dismiss and did-dismiss.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIAlertView;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long /*buttonIndex*/) {}
    virtual void alertViewCancel(const std::shared_ptr<UIAlertView>&) {}
    virtual void willPresentAlertView(const std::shared_ptr<UIAlertView>&) {}
    virtual void didPresentAlertView(const std::shared_ptr<UIAlertView>&) {}
    virtual void alertView_willDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long) {}
    virtual void alertView_didDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long) {}
    virtual std::optional<bool> alertViewShouldEnableFirstOtherButton(const std::shared_ptr<UIAlertView>&) { return std::nullopt; }
};

enum UIAlertViewStyle {
    UIAlertViewStyleDefault = 0, UIAlertViewStyleSecureTextInput = 1, UIAlertViewStylePlainTextInput = 2,
    UIAlertViewStyleLoginAndPasswordInput = 3,
};

class UITextField;

class UIAlertView : public UIView {
public:
    // The cancel button, when given, has index 0; the other buttons follow in order.
    void initWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                       std::weak_ptr<UIAlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                       std::vector<std::string> otherButtonTitles = {});
    std::optional<std::string> title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    std::optional<std::string> message() const { return message_; }
    void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIAlertViewDelegate> d) { delegate_ = std::move(d); }
    long addButtonWithTitle(const std::string& title);
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return long(buttons_.size()); }
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long i) { cancelIndex_ = i; }
    long firstOtherButtonIndex() const;
    UIAlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(UIAlertViewStyle s);
    std::shared_ptr<UITextField> textFieldAtIndex(long index);
    // On screen now: shown, not dismissed, and not covered by a newer alert.
    bool isVisible() const;

    void show();
    // As if the button was tapped when `byUser`: clicked, will-dismiss, did-dismiss.
    void dismissWithClickedButtonIndex(long index, bool animated);

    // --- recorded alerts
    // Shown and not yet dismissed, oldest first: the last is the one on screen, the others wait.
    static std::vector<std::shared_ptr<UIAlertView>> visibleAlerts();
    static std::shared_ptr<UIAlertView> topAlert();   // the one on screen
    static const std::vector<std::shared_ptr<UIAlertView>>& shownAlerts(); // every alert shown, in order
    static void clearRecordedAlerts();
    // Answers the alert on screen: false when none is shown or the index is out of range.
    static bool answerTopAlert(long buttonIndex);
    void clickButtonAtIndex(long index);

private:
    std::optional<std::string> title_, message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    bool shown_ = false;   // shown and not yet dismissed (on screen or waiting)
    UIAlertViewStyle style_ = UIAlertViewStyleDefault;
    std::vector<std::shared_ptr<UITextField>> fields_;
};
