/*
 * Declares the simulated keyboard's static interface, the delegate protocols, the shared
 * text-input traits and the two text input classes. Delegate questions return std::optional<bool>:
 * the defaults answer nullopt, and the implementation treats anything but an explicit false as
 * consent. UITextField derives from UIControl and holds its text as an optional string, so nil and
 * empty differ; UITextView derives from UIScrollView, holds a plain string and tracks a selected
 * range. Both expose keyboard keys as insertText, deleteBackward and pressReturn, which act only
 * while the input is first responder.
 */
#pragma once
// Text fields, text views and the (simulated) keyboard.
//
// A text input that becomes first responder brings the keyboard up: UIKeyboardWillShowNotification
// is posted at once with the keyboard's begin and end frames and its animation duration (0.25 s),
// UIKeyboardDidShowNotification on the next turn of the run loop. Resigning posts the hide pair.
// Typing (insertText) asks the delegate first, as on the platform.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSString.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"

// Forward declarations let the delegate classes take these types before they are defined.
class UITextField;
class UITextView;

// The keyboard's state, recorded for tests and scripts.
class UIKeyboard {
public:
    // Reflects the last show, hide or reset call.
    static bool isVisible();
    // While hidden, the frame sits just below the screen instead.
    static CGRect frame();                   // the end frame while shown
    // Fixed height used for both the shown and hidden frames.
    static CGFloat height() { return 216; }
    // Reported in each notification's info only; the did-notifications are not delayed by it.
    static double animationDuration() { return 0.25; }
    // Null once that input is destroyed, since it is held weakly.
    static std::shared_ptr<UIResponder> owner();   // the text input it serves
    // internal
    static void show(const std::shared_ptr<UIResponder>& owner);
    // Takes effect only for the current owner while the keyboard is visible.
    static void hide(const std::shared_ptr<UIResponder>& owner);
    // Clears the state without posting notifications.
    static void reset();
};

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    // nullopt means no opinion and lets the action go ahead; only false refuses, and this holds
    // for every should-method here.
    virtual std::optional<bool> textFieldShouldBeginEditing(const std::shared_ptr<UITextField>&) { return std::nullopt; }
    virtual void textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) {}
    virtual std::optional<bool> textFieldShouldEndEditing(const std::shared_ptr<UITextField>&) { return std::nullopt; }
    virtual void textFieldDidEndEditing(const std::shared_ptr<UITextField>&) {}
    // The range counts UTF-16 code units.
    virtual std::optional<bool> textField_shouldChangeCharactersInRange(const std::shared_ptr<UITextField>&, NSRange,
                                                                        const std::string& /*replacement*/) { return std::nullopt; }
    // Asked by clear(); false keeps the text.
    virtual std::optional<bool> textFieldShouldClear(const std::shared_ptr<UITextField>&) { return std::nullopt; }
    // false suppresses the EditingDidEndOnExit action; the field stays first responder either way.
    virtual std::optional<bool> textFieldShouldReturn(const std::shared_ptr<UITextField>&) { return std::nullopt; }
};

// Shared text-input traits.
struct UITextInputTraitsData {
    // Of these fields, only secureTextEntry changes how an input draws, through
    // UITextField::displayedText.
    UIKeyboardType keyboardType = UIKeyboardTypeDefault;
    UIReturnKeyType returnKeyType = UIReturnKeyDefault;
    UITextAutocapitalizationType autocapitalizationType = UITextAutocapitalizationTypeSentences;
    UITextAutocorrectionType autocorrectionType = UITextAutocorrectionTypeDefault;
    bool secureTextEntry = false;
    bool enablesReturnKeyAutomatically = false;
};

// Expands to accessors over a member named traits_, so each class using it must declare traits_
// and provide setNeedsDisplay; only the secure-entry setter redraws, since it changes the bullets
// shown. It is undefined at the end of this header.
#define LANYU_TEXT_TRAITS                                                                                   \
    UIKeyboardType keyboardType() const { return traits_.keyboardType; }                                    \
    void setKeyboardType(UIKeyboardType t) { traits_.keyboardType = t; }                                    \
    UIReturnKeyType returnKeyType() const { return traits_.returnKeyType; }                                 \
    void setReturnKeyType(UIReturnKeyType t) { traits_.returnKeyType = t; }                                 \
    UITextAutocapitalizationType autocapitalizationType() const { return traits_.autocapitalizationType; }  \
    void setAutocapitalizationType(UITextAutocapitalizationType t) { traits_.autocapitalizationType = t; }  \
    UITextAutocorrectionType autocorrectionType() const { return traits_.autocorrectionType; }              \
    void setAutocorrectionType(UITextAutocorrectionType t) { traits_.autocorrectionType = t; }              \
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }                                      \
    void setSecureTextEntry(bool s) { traits_.secureTextEntry = s; setNeedsDisplay(); }                     \
    bool enablesReturnKeyAutomatically() const { return traits_.enablesReturnKeyAutomatically; }            \
    void setEnablesReturnKeyAutomatically(bool e) { traits_.enablesReturnKeyAutomatically = e; }

class UITextField : public UIControl {
public:
    UITextField();
    LANYU_TEXT_TRAITS

    std::optional<std::string> text() const { return text_; }
    // Replaces the text without notifying the delegate or listeners.
    void setText(std::optional<std::string> t);
    std::optional<std::string> placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> p) { placeholder_ = std::move(p); setNeedsDisplay(); }
    std::shared_ptr<UIFont> font() const;
    void setFont(std::shared_ptr<UIFont> f) { font_ = std::move(f); setNeedsDisplay(); }
    std::shared_ptr<UIColor> textColor() const;
    void setTextColor(std::shared_ptr<UIColor> c) { textColor_ = std::move(c); setNeedsDisplay(); }
    NSTextAlignment textAlignment() const { return alignment_; }
    // Unlike the font and color setters this does not request a redraw; setBorderStyle and
    // setBackground also leave redrawing to the caller.
    void setTextAlignment(NSTextAlignment a) { alignment_ = a; }
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle s) { borderStyle_ = s; }
    UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode m) { clearButtonMode_ = m; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
    std::shared_ptr<UIImage> background() const { return background_; }
    void setBackground(std::shared_ptr<UIImage> b) { background_ = std::move(b); }
    std::shared_ptr<UIView> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<UIView> v);
    UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(UITextFieldViewMode m) { leftViewMode_ = m; }
    std::shared_ptr<UIView> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<UIView> v);
    UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(UITextFieldViewMode m) { rightViewMode_ = m; }
    // True from a successful becomeFirstResponder until a successful resign.
    bool isEditing() const { return editing_; }
    std::shared_ptr<UIView> inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<UIView> v) { accessory_ = std::move(v); }

    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly: the caller must keep the delegate alive, and an expired one behaves as no
    // delegate.
    void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }

    // A disabled field cannot take focus, so the typing methods fail on it.
    bool canBecomeFirstResponder() const override { return enabled_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // --- typing, for tests and scripts (the keyboard's keys)
    bool insertText(const std::string& s);     // false when the delegate refused
    // Removes the last whole character, which may be two UTF-16 units; false when empty, not first
    // responder or refused.
    bool deleteBackward();
    bool pressReturn();                        // the return key: textFieldShouldReturn
    // Does not require first responder status, and sends no EditingChanged action.
    bool clear();                              // the clear button

    void drawRect(CGRect rect) override;
    // The text as drawn: bullets for secure entry.
    std::string displayedText() const;

protected:
    // A tap ending on the field starts editing, still subject to the enabled check and the
    // delegate.
    void tapEnded(const UITouchSet&, UIEvent*) override { becomeFirstResponder(); }

private:
    // Both typing paths edit through this; see the range rule on
    // textField_shouldChangeCharactersInRange.
    bool replace(NSRange range, const std::string& replacement);
    UITextInputTraitsData traits_;
    // text_ may be nil, distinct from empty; placeholder_ is drawn only while the text is empty.
    std::optional<std::string> text_, placeholder_;
    std::shared_ptr<UIFont> font_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewModeNever, leftViewMode_ = UITextFieldViewModeNever,
                        rightViewMode_ = UITextFieldViewModeNever;
    // editing_ follows first responder status; clearsOnBegin_ empties the text when editing
    // begins.
    bool clearsOnBegin_ = false, editing_ = false;
    std::shared_ptr<UIImage> background_;
    std::shared_ptr<UIView> leftView_, rightView_, accessory_;
    std::weak_ptr<UITextFieldDelegate> delegate_;
};

// Derives from the scroll view delegate so one object can serve both roles;
// UITextView::setDelegate installs it for both.
class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::optional<bool> textViewShouldBeginEditing(const std::shared_ptr<UITextView>&) { return std::nullopt; }
    virtual void textViewDidBeginEditing(const std::shared_ptr<UITextView>&) {}
    virtual std::optional<bool> textViewShouldEndEditing(const std::shared_ptr<UITextView>&) { return std::nullopt; }
    virtual void textViewDidEndEditing(const std::shared_ptr<UITextView>&) {}
    virtual std::optional<bool> textView_shouldChangeTextInRange(const std::shared_ptr<UITextView>&, NSRange,
                                                                 const std::string& /*replacement*/) { return std::nullopt; }
    // Called after each successful edit, before UITextViewTextDidChangeNotification is posted.
    virtual void textViewDidChange(const std::shared_ptr<UITextView>&) {}
    virtual void textViewDidChangeSelection(const std::shared_ptr<UITextView>&) {}
};

class UITextView : public UIScrollView {
public:
    UITextView();
    LANYU_TEXT_TRAITS

    std::string text() const { return text_; }
    // Nil is stored as an empty string, so text() cannot tell them apart; the caret moves to the
    // end.
    void setText(std::optional<std::string> t);
    std::shared_ptr<UIFont> font() const;                 // system font 12 when unset
    void setFont(std::shared_ptr<UIFont> f) { font_ = std::move(f); setNeedsDisplay(); }
    std::shared_ptr<UIColor> textColor() const;
    void setTextColor(std::shared_ptr<UIColor> c) { textColor_ = std::move(c); setNeedsDisplay(); }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    NSRange selectedRange() const { return selectedRange_; }
    // Stored as given, with no bounds check; each edit resets it to a caret after the change.
    void setSelectedRange(NSRange r) { selectedRange_ = r; }
    unsigned dataDetectorTypes() const { return dataDetectors_; }
    void setDataDetectorTypes(unsigned t) { dataDetectors_ = t; }
    std::shared_ptr<UIView> inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<UIView> v) { accessory_ = std::move(v); }

    std::shared_ptr<UITextViewDelegate> delegate() const { return textDelegate_.lock(); }
    void setDelegate(std::weak_ptr<UITextViewDelegate> d);

    // A read-only view cannot become first responder, so taps and typing are ignored.
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Appends at the end regardless of the selection; false when not first responder or refused by
    // the delegate.
    bool insertText(const std::string& s);
    bool deleteBackward();
    // Goes through insertText, so the first-responder check and delegate veto apply to the newline
    // too.
    bool pressReturn() { return insertText("\n"); }

    void drawRect(CGRect rect) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    bool replace(NSRange range, const std::string& replacement);
    UITextInputTraitsData traits_;
    // Never nil, unlike UITextField::text_.
    std::string text_;
    std::shared_ptr<UIFont> font_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    bool editable_ = true, selectable_ = true;
    // Counted in UTF-16 units; a zero length marks a caret.
    NSRange selectedRange_{0, 0};
    unsigned dataDetectors_ = 0;
    std::shared_ptr<UIView> accessory_;
    // Weak; setDelegate passes the same object to the scroll view as well.
    std::weak_ptr<UITextViewDelegate> textDelegate_;
};
#undef LANYU_TEXT_TRAITS
