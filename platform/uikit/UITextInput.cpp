/*
 * Models an on-screen keyboard as one process-wide visibility flag with a weak owner, and
 * implements the single-line and multi-line text inputs that drive it. Gaining first responder
 * status runs the delegate's should-begin check, then the base responder switch, then the
 * did-begin callbacks and notifications, and finally UIKeyboard::show; resigning mirrors this and
 * ends in UIKeyboard::hide. Typing and deleting both go through a private replace that asks the
 * delegate, splices the text by a UTF-16 range and posts change notifications, while clear and
 * setText set the text directly. Keyboard will-notifications go out at once; did-notifications are
 * deferred and dropped if visibility flipped back in between.
 */
#include "platform/uikit/UITextInput.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternal.h"

// ---------------------------------------------------------------------------------------------
// The keyboard

namespace {
// Visibility and the responder the keyboard serves; the owner is held weakly, so a destroyed input
// makes owner() return null instead of being kept alive.
struct KeyboardState {
    bool visible = false;
    std::weak_ptr<UIResponder> owner;
};
KeyboardState& kb() {
    // Allocated once on first use and never freed, so every caller shares one instance and it is
    // not destroyed during static teardown.
    static KeyboardState& k = *new KeyboardState;
    return k;
}
CGRect shownFrame() {
    CGRect b = UIScreen::mainScreen()->bounds();
    // Flush with the screen's bottom edge: on a 320 by 480 screen this gives (0, 264, 320, 216).
    return CGRectMake(0, b.size.height - UIKeyboard::height(), b.size.width, UIKeyboard::height());
}
CGRect hiddenFrame() {
    CGRect b = UIScreen::mainScreen()->bounds();
    // Same size, but starting at the bottom edge, so it lies just off screen: (0, 480, 320, 216)
    // for a 320 by 480 screen.
    return CGRectMake(0, b.size.height, b.size.width, UIKeyboard::height());
}
Value keyboardInfo(CGRect begin, CGRect end) {
    ValueDictionary d;
    d.set(UIKeyboardFrameBeginUserInfoKey, Value(NSValue::valueWithCGRect(begin)));
    d.set(UIKeyboardFrameEndUserInfoKey, Value(NSValue::valueWithCGRect(end)));
    // The bounds are the end frame moved to the origin, so they carry only its size.
    d.set(UIKeyboardBoundsUserInfoKey, Value(NSValue::valueWithCGRect(CGRect{{0, 0}, end.size})));
    d.set(UIKeyboardAnimationDurationUserInfoKey, Value(UIKeyboard::animationDuration()));
    d.set(UIKeyboardAnimationCurveUserInfoKey, Value(int(UIViewAnimationCurveEaseInOut)));
    return Value(std::move(d));
}

// The last character's length in UTF-16 units (2 for a character outside the BMP).
size_t lastCharUnits(const std::string& s) {
    if (s.empty()) return 0;
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    // A lead byte of 0xF0 or more starts a four-byte sequence, which UTF-16 stores as a surrogate
    // pair: for "a" plus U+1F600 (F0 9F 98 80) i backs up three bytes and 2 is returned, while "é"
    // (C3 A9) gives 1.
    return (static_cast<unsigned char>(s[i]) >= 0xF0) ? 2 : 1;
}
}  // namespace

bool UIKeyboard::isVisible() { return kb().visible; }
// Derived from the flag rather than stored, so it always follows the current screen bounds.
CGRect UIKeyboard::frame() { return kb().visible ? shownFrame() : hiddenFrame(); }
std::shared_ptr<UIResponder> UIKeyboard::owner() { return kb().owner.lock(); }

void UIKeyboard::show(const std::shared_ptr<UIResponder>& owner) {
    // The owner is replaced even when the keyboard is already up, so focus moving between inputs
    // hands the keyboard over without any hide or show notifications; it also decides which caller
    // hide() will accept.
    kb().owner = owner;
    if (kb().visible) return;
    kb().visible = true;
    auto& nc = NSNotificationCenter::defaultCenter();
    nc.postNotificationName(UIKeyboardWillShowNotification, nullptr, keyboardInfo(hiddenFrame(), shownFrame()));
    // Did-show is deferred with a zero delay and re-checks the flag, so a hide() in the meantime
    // suppresses it while its own will-hide still goes out.
    uikit_internal::scheduleCompletion(0, [] {
        if (!kb().visible) return;
        NSNotificationCenter::defaultCenter().postNotificationName(UIKeyboardDidShowNotification, nullptr,
                                                                   keyboardInfo(hiddenFrame(), shownFrame()));
    });
}

void UIKeyboard::hide(const std::shared_ptr<UIResponder>& owner) {
    // Ignored unless this responder is the current owner, so an input that lost the keyboard to
    // another cannot hide it when it later resigns.
    if (!kb().visible || kb().owner.lock() != owner) return;
    kb().visible = false;
    kb().owner.reset();
    auto& nc = NSNotificationCenter::defaultCenter();
    nc.postNotificationName(UIKeyboardWillHideNotification, nullptr, keyboardInfo(shownFrame(), hiddenFrame()));
    // Mirrors show(): the deferred did-hide is skipped if show() ran again before it.
    uikit_internal::scheduleCompletion(0, [] {
        if (kb().visible) return;
        NSNotificationCenter::defaultCenter().postNotificationName(UIKeyboardDidHideNotification, nullptr,
                                                                   keyboardInfo(shownFrame(), hiddenFrame()));
    });
}

// Restores the defaults directly and posts nothing; a pending did-show then finds the flag clear
// and stays silent.
void UIKeyboard::reset() { kb() = KeyboardState(); }

// ---------------------------------------------------------------------------------------------
// UITextField

UITextField::UITextField() { opaque_ = false; }

// Nil is stored distinctly from an empty string, so text() can return nullopt; no change
// notification or control action is sent, unlike replace() and clear().
void UITextField::setText(std::optional<std::string> t) {
    text_ = std::move(t);
    setNeedsDisplay();
}
// Falls back to the 12-point system font when none is set; textColor likewise falls back to black.
std::shared_ptr<UIFont> UITextField::font() const { return font_ ? font_ : UIFont::systemFontOfSize(12); }
std::shared_ptr<UIColor> UITextField::textColor() const { return textColor_ ? textColor_ : UIColor::blackColor(); }
void UITextField::setLeftView(std::shared_ptr<UIView> v) {
    // The old side view is detached before the new one is stored, and passing null just removes
    // it; setRightView follows the same steps.
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
}
void UITextField::setRightView(std::shared_ptr<UIView> v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    if (rightView_) addSubview(rightView_);
}

bool UITextField::becomeFirstResponder() {
    // Already being first responder counts as success and repeats none of the callbacks or the
    // keyboard show.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto me = self<UITextField>();
    // Only an explicit false vetoes; a delegate answering nullopt, or no delegate at all, lets
    // editing start.
    if (auto d = delegate()) if (d->textFieldShouldBeginEditing(me) == std::optional<bool>(false)) return false;
    // The base switch happens before any editing state changes, so a refusal there leaves the
    // field untouched.
    if (!UIControl::becomeFirstResponder()) return false;
    editing_ = true;
    // Clearing here bypasses replace(), so no change notification or EditingChanged action is sent
    // for it.
    if (clearsOnBegin_) text_ = "";
    if (auto d = delegate()) d->textFieldDidBeginEditing(me);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidBeginEditingNotification, me);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    // The keyboard comes up last, after the did-begin callback, notification and EditingDidBegin
    // action.
    UIKeyboard::show(me);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto me = self<UITextField>();
    // A delegate answering false keeps the field editing and makes resigning fail.
    if (auto d = delegate()) if (d->textFieldShouldEndEditing(me) == std::optional<bool>(false)) return false;
    // The base result is not checked; the field reports the end of editing regardless.
    UIControl::resignFirstResponder();
    editing_ = false;
    if (auto d = delegate()) d->textFieldDidEndEditing(me);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidEndEditingNotification, me);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    UIKeyboard::hide(me);
    return true;
}

// The range is in UTF-16 code units; a delegate veto leaves the text unchanged and returns false.
bool UITextField::replace(NSRange range, const std::string& replacement) {
    auto me = self<UITextField>();
    if (auto d = delegate())
        if (d->textField_shouldChangeCharactersInRange(me, range, replacement) == std::optional<bool>(false)) return false;
    // Nil text is treated as empty and becomes a real string after any successful edit.
    std::string cur = text_.value_or("");
    std::string before = substringToIndexClamped(cur, range.location);
    std::string after = substringFromIndexClamped(cur, range.location + range.length);
    // Keeps the text before range.location and from the range's end on: "hello" with range {1, 3}
    // and replacement "X" gives "h" + "X" + "o", that is "hXo".
    text_ = before + replacement + after;
    setNeedsDisplay();
    // The field has no did-change delegate method; listeners learn of edits from this notification
    // and the EditingChanged action.
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, me);
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

bool UITextField::insertText(const std::string& s) {
    // Keys reach the field only while it is first responder.
    if (!isFirstResponder()) return false;
    // Always appends at the end of the text; the field keeps no caret position.
    return replace(NSMakeRange(length(text_.value_or("")), 0), s);
}

bool UITextField::deleteBackward() {
    if (!isFirstResponder()) return false;
    std::string cur = text_.value_or("");
    // Nothing to delete: returns false without asking the delegate.
    if (cur.empty()) return false;
    size_t n = lastCharUnits(cur);
    // Removes the whole last character: for "ab" plus U+1F600, length is 4 and n is 2, so range
    // {2, 2} drops both surrogate units.
    return replace(NSMakeRange(length(cur) - n, n), "");
}

bool UITextField::pressReturn() {
    if (!isFirstResponder()) return false;
    auto me = self<UITextField>();
    // With no delegate the answer is nullopt, which counts as yes.
    auto answer = delegate() ? delegate()->textFieldShouldReturn(me) : std::nullopt;
    // Only an explicit false suppresses EditingDidEndOnExit; the field does not resign here, and
    // the method returns true either way.
    if (answer != std::optional<bool>(false)) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    return true;
}

bool UITextField::clear() {
    auto me = self<UITextField>();
    // Not gated on first responder status; a delegate false vetoes, and success posts only the
    // change notification, with no EditingChanged action.
    if (auto d = delegate()) if (d->textFieldShouldClear(me) == std::optional<bool>(false)) return false;
    text_ = "";
    setNeedsDisplay();
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, me);
    return true;
}

std::string UITextField::displayedText() const {
    std::string t = text_.value_or("");
    if (!traits_.secureTextEntry) return t;
    std::string dots;
    // One bullet per unit counted by length(), so a character outside the BMP shows as two
    // bullets.
    for (size_t i = 0, n = length(t); i < n; ++i) dots += "\u2022";
    return dots;
}

void UITextField::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // A background image replaces the border drawing entirely.
    if (background_) background_->drawInRect(bounds_);
    else if (borderStyle_ == UITextBorderStyleRoundedRect || borderStyle_ == UITextBorderStyleLine ||
             borderStyle_ == UITextBorderStyleBezel) {
        // Only the rounded style gets a white fill; line and bezel show whatever lies behind, as
        // the field is not opaque.
        if (borderStyle_ == UITextBorderStyleRoundedRect) {
            ctx->setFillColorWithColor(UIColor::whiteColor());
            ctx->fillRect(bounds_);
        }
        ctx->setStrokeColorWithColor(UIColor::grayColor());
        // Inset by half a point so the 1-point stroke, centred on the path, falls wholly inside
        // bounds_.
        ctx->strokeRectWithWidth(CGRectInset(bounds_, 0.5, 0.5), 1);
    }
    std::string t = displayedText();
    TextBlockStyle st;
    st.font = font();
    st.alignment = alignment_;
    st.numberOfLines = 1;
    st.lineBreakMode = NSLineBreakByTruncatingTail;
    if (t.empty()) {
        // Empty text with no placeholder draws nothing beyond the background or border.
        if (!placeholder_) return;
        t = *placeholder_;
        // The placeholder is drawn in light gray whatever textColor() returns.
        st.textColor = UIColor::colorWithWhite(0.7, 1);
    } else {
        st.textColor = textColor();
    }
    // 7 points of padding on the left, plus the left view's width only in the Always mode; the
    // right side always gets just 7 points.
    CGFloat left = 7 + (leftView_ && leftViewMode_ == UITextFieldViewModeAlways ? leftView_->frame().size.width : 0);
    // Width is clamped at zero so a narrow field cannot yield a negative rectangle.
    CGRect area = CGRectMake(left, 0, std::max<CGFloat>(0, bounds_.size.width - left - 7), bounds_.size.height);
    CGSize s = TextBlockSize(t, st, area.size);
    // Centred vertically: a 31-point-tall field with 15-point-high text draws at y = 8.
    TextBlockDraw(t, st, CGRectMake(area.origin.x, (area.size.height - s.height) / 2, area.size.width, s.height));
}

// ---------------------------------------------------------------------------------------------
// UITextView

UITextView::UITextView() { backgroundColor_ = UIColor::whiteColor(); }

void UITextView::setText(std::optional<std::string> t) {
    // Nil becomes the empty string, and the caret moves to the end: setting "abc" gives
    // selectedRange {3, 0}.
    text_ = t.value_or("");
    selectedRange_ = NSMakeRange(length(text_), 0);
    setNeedsDisplay();
}
std::shared_ptr<UIFont> UITextView::font() const { return font_ ? font_ : UIFont::systemFontOfSize(12); }
std::shared_ptr<UIColor> UITextView::textColor() const { return textColor_ ? textColor_ : UIColor::blackColor(); }

void UITextView::setDelegate(std::weak_ptr<UITextViewDelegate> d) {
    // The same object is also installed as the scroll view's delegate, so it receives scrolling
    // callbacks too; an expired pointer clears both.
    std::weak_ptr<UIScrollViewDelegate> sd = d.lock();
    UIScrollView::setDelegate(sd);
    textDelegate_ = std::move(d);
}

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto me = self<UITextView>();
    if (auto d = delegate()) if (d->textViewShouldBeginEditing(me) == std::optional<bool>(false)) return false;
    // Same order as UITextField, but with no editing flag, no clear-on-begin and no control
    // actions, since this class is a scroll view.
    if (!UIScrollView::becomeFirstResponder()) return false;
    if (auto d = delegate()) d->textViewDidBeginEditing(me);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidBeginEditingNotification, me);
    UIKeyboard::show(me);
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto me = self<UITextView>();
    if (auto d = delegate()) if (d->textViewShouldEndEditing(me) == std::optional<bool>(false)) return false;
    UIScrollView::resignFirstResponder();
    if (auto d = delegate()) d->textViewDidEndEditing(me);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidEndEditingNotification, me);
    UIKeyboard::hide(me);
    return true;
}

// Unlike the field, a successful edit moves the caret after the inserted text and calls
// textViewDidChange before posting the notification.
bool UITextView::replace(NSRange range, const std::string& replacement) {
    auto me = self<UITextView>();
    if (auto d = delegate())
        if (d->textView_shouldChangeTextInRange(me, range, replacement) == std::optional<bool>(false)) return false;
    std::string before = substringToIndexClamped(text_, range.location);
    std::string after = substringFromIndexClamped(text_, range.location + range.length);
    text_ = before + replacement + after;
    // With "hello", range {1, 3} and "X", before is "h", so the caret lands at {2, 0};
    // textViewDidChangeSelection is not called.
    selectedRange_ = NSMakeRange(length(before) + length(replacement), 0);
    setNeedsDisplay();
    if (auto d = delegate()) d->textViewDidChange(me);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, me);
    return true;
}

bool UITextView::insertText(const std::string& s) {
    if (!isFirstResponder()) return false;
    // Appends at the end of the text, not at selectedRange_.
    return replace(NSMakeRange(length(text_), 0), s);
}

bool UITextView::deleteBackward() {
    // Both checks come before the delegate, so an inactive or empty view returns false without
    // asking it.
    if (!isFirstResponder() || text_.empty()) return false;
    size_t n = lastCharUnits(text_);
    return replace(NSMakeRange(length(text_) - n, n), "");
}

void UITextView::touchesEnded(const UITouchSet&, UIEvent*) {
    // A touch ending on an editable view starts editing; read-only views ignore it, and the base
    // touchesEnded is not called.
    if (editable_) becomeFirstResponder();
}

void UITextView::drawRect(CGRect) {
    // Unlike the field there is no placeholder: empty text draws nothing.
    if (text_.empty()) return;
    TextBlockStyle st;
    st.font = font();
    st.alignment = alignment_;
    st.textColor = textColor();
    st.lineBreakMode = NSLineBreakByWordWrapping;
    // Insets 8 points on every side, shifted by bounds_.origin so the text follows the scrolled
    // position; it wraps by word, with numberOfLines left at its default.
    TextBlockDraw(text_, st, CGRectMake(8 + bounds_.origin.x, 8 + bounds_.origin.y, std::max<CGFloat>(0, bounds_.size.width - 16),
                                        std::max<CGFloat>(0, bounds_.size.height - 16)));
}
