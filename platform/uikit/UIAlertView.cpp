/*
 * Keeps alerts in two process-wide lists of shared_ptrs: a stack of those shown and not dismissed,
 * whose last entry is the one reported visible, and a record of every alert shown. show pushes
 * onto both lists and dismissWithClickedButtonIndex removes the alert from the stack only. The
 * text fields made for an input style are subviews of the alert and are reached by index.
 */
#include "platform/uikit/UIAlertView.h"

#include <algorithm>

#include "platform/uikit/UITextInput.h"

namespace {
std::vector<std::shared_ptr<UIAlertView>>& visibleAlertList() {
    static std::vector<std::shared_ptr<UIAlertView>>& v = *new std::vector<std::shared_ptr<UIAlertView>>;
    return v;
}
std::vector<std::shared_ptr<UIAlertView>>& shownAlertList() {
    static std::vector<std::shared_ptr<UIAlertView>>& v = *new std::vector<std::shared_ptr<UIAlertView>>;
    return v;
}
}  // namespace

void UIAlertView::initWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                std::weak_ptr<UIAlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                                std::vector<std::string> otherButtonTitles) {
    // Example: cancel "OK" with other "Retry" gives OK index 0 and Retry 1.
    initWithFrame(CGRectMake(0, 0, 284, 141));
    title_ = std::move(title);
    message_ = std::move(message);
    delegate_ = std::move(delegate);
    buttons_.clear();
    if (cancelButtonTitle) {
        buttons_.push_back(*cancelButtonTitle);
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(t);
}

long UIAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return long(buttons_.size()) - 1;
}

std::optional<std::string> UIAlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= long(buttons_.size())) return std::nullopt;
    return buttons_[index];
}

// With the cancel button at 0 this gives 1; without a cancel button (-1) it gives 0; with only a
// cancel button it gives -1.
long UIAlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < long(buttons_.size()); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

// Login-and-password makes 2 fields, the default style none and the other styles 1, at y 50 and
// 80. The secure style's field and the login style's second field hide their text.
void UIAlertView::setAlertViewStyle(UIAlertViewStyle s) {
    style_ = s;
    fields_.clear();
    int n = s == UIAlertViewStyleDefault ? 0 : (s == UIAlertViewStyleLoginAndPasswordInput ? 2 : 1);
    for (int i = 0; i < n; ++i) {
        auto f = std::make_shared<UITextField>();
        f->initWithFrame(CGRectMake(12, 50 + 30.0 * i, 260, 25));
        if (s == UIAlertViewStyleSecureTextInput || (s == UIAlertViewStyleLoginAndPasswordInput && i == 1))
            f->setSecureTextEntry(true);
        addSubview(f);
        fields_.push_back(f);
    }
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(long index) {
    if (index < 0 || index >= long(fields_.size())) return nullptr;
    return fields_[index];
}

// Compared by pointer with the stack's last entry, so a covered alert reports false.
bool UIAlertView::isVisible() const { return shown_ && topAlert().get() == this; }

// willPresent and didPresent follow each other directly once the alert is on top of the stack.
void UIAlertView::show() {
    if (shown_) return;
    auto me = self<UIAlertView>();
    shown_ = true;
    visibleAlertList().push_back(me);
    shownAlertList().push_back(me);
    if (auto d = delegate()) d->willPresentAlertView(me);
    if (auto d = delegate()) d->didPresentAlertView(me);
}

void UIAlertView::dismissWithClickedButtonIndex(long index, bool) {
    if (!shown_) return;
    auto me = self<UIAlertView>();   // kept alive through the callbacks
    if (auto d = delegate()) d->alertView_willDismissWithButtonIndex(me, index);
    shown_ = false;
    auto& v = visibleAlertList();
    // Removing from anywhere in the stack lets a covered alert be dismissed while the top one
    // stays.
    v.erase(std::remove(v.begin(), v.end(), me), v.end());
    if (auto d = delegate()) d->alertView_didDismissWithButtonIndex(me, index);
}

void UIAlertView::clickButtonAtIndex(long index) {
    // Clicked is sent even when the alert is not shown; the dismissal that follows then returns
    // early.
    auto me = self<UIAlertView>();
    if (auto d = delegate()) d->alertView_clickedButtonAtIndex(me, index);
    dismissWithClickedButtonIndex(index, true);
}

std::vector<std::shared_ptr<UIAlertView>> UIAlertView::visibleAlerts() { return visibleAlertList(); }
std::shared_ptr<UIAlertView> UIAlertView::topAlert() { return visibleAlertList().empty() ? nullptr : visibleAlertList().back(); }
const std::vector<std::shared_ptr<UIAlertView>>& UIAlertView::shownAlerts() { return shownAlertList(); }
void UIAlertView::clearRecordedAlerts() {
    // Clears shown_ on every alert still on the stack so each can be shown again; no delegate
    // hears anything.
    for (auto& a : visibleAlertList()) a->shown_ = false;
    visibleAlertList().clear();
    shownAlertList().clear();
}

bool UIAlertView::answerTopAlert(long buttonIndex) {
    auto top = topAlert();
    // Only the top alert is answered; a covered one must be dismissed directly.
    if (!top || buttonIndex < 0 || buttonIndex >= top->numberOfButtons()) return false;
    top->clickButtonAtIndex(buttonIndex);
    return true;
}
