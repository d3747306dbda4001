#pragma once
// The compose panel: a title, a text view, a counter and cancel (tag 0) and send (any other
// tag) buttons, riding on top of the keyboard. It reports a tap with the notification
// "CommentTextView" carrying the tag and the text at that moment; the screen takes it down.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextInput.h"
#include "platform/uikit/UIViewController.h"

inline const std::string kCommentTextViewNotification = "CommentTextView";
inline const std::string kCommentTextViewStringKey = "CommentTextViewString";

class CommentTextView : public UIView, public UITextViewDelegate {
public:
    static constexpr long kPanelTag = 91801;
    static constexpr long kDimTag = 91803;
    static constexpr CGFloat kHeight = 200, kAboveKeyboard = 190;
    static constexpr std::size_t kLimit = 140;

    // Registers the interface file "CommentTextView" (the panel, first).
    static void registerNib();
    static void showCommentTextViewOnViewController(const std::shared_ptr<UIViewController>& screen,
                                                    const std::optional<std::string>& text,
                                                    const std::optional<std::string>& title);
    static void dismissCommentTextViewFromView(const std::shared_ptr<UIView>& view);
    // The screen's keyboard observers hand the notifications on (the text is not read).
    static void viewController(const std::shared_ptr<UIViewController>& screen, const std::optional<std::string>& text,
                               const NSNotification& keyboardWillShow);
    static void view(const std::shared_ptr<UIView>& view, const NSNotification& keyboardWillHide);

    void btnClick(const std::shared_ptr<UIButton>& sender);
    void textViewDidChange(const std::shared_ptr<UITextView>& textView) override;
    std::optional<bool> textView_shouldChangeTextInRange(const std::shared_ptr<UITextView>&, NSRange,
                                                         const std::string&) override { return true; }
    void clickBtnWithTag(long, const std::string&) {}
    void animationFinished(const std::string& animationID, bool finished, const std::shared_ptr<UIView>& context);

    std::shared_ptr<UITextView> textView() const { return textView_; }
    void setTextView(std::shared_ptr<UITextView> v) { textView_ = std::move(v); }
    std::shared_ptr<UILabel> numLabel() const { return numLabel_; }
    void setNumLabel(std::shared_ptr<UILabel> v) { numLabel_ = std::move(v); }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<UILabel> v) { titleLabel_ = std::move(v); }

private:
    std::shared_ptr<UITextView> textView_;
    std::shared_ptr<UILabel> numLabel_, titleLabel_;
};
