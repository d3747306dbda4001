/*
 * Tests text entry with the shared fixture. One test watches the keyboard notifications sent as a
 * field gains and loses first responder. Another records, in order, every delegate call a field
 * gets while the harness taps and types. A third counts a text view's change callbacks. FieldLog
 * stores each call as a string, so a test can compare the whole sequence at once, and its optional
 * limit refuses edits that would make the text too long in UTF-16 units.
 */
#include "UIKitTestSupport.h"

namespace {
class FieldLog : public UITextFieldDelegate {
public:
    std::vector<std::string> calls;
    std::optional<size_t> limit;   // UTF-16 units
    std::optional<bool> textField_shouldChangeCharactersInRange(const std::shared_ptr<UITextField>& f, NSRange r,
                                                                const std::string& s) override {
        calls.push_back("change " + std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        // New length is the current length, minus the replaced units, plus the inserted units. For
        // example, 'a😀' is 3 units, and inserting 'bc' at 3+0 gives 3 - 0 + 2 = 5, which is over
        // 4, so the edit is refused.
        if (limit && length(f->text().value_or("")) - r.length + length(s) > *limit) return false;
        return std::nullopt;
    }
    std::optional<bool> textFieldShouldReturn(const std::shared_ptr<UITextField>& f) override {
        calls.push_back("return");
        // Resigning first responder here ends editing, which is why the typing test's log ends
        // with 'return' followed by 'end'.
        f->resignFirstResponder();
        return false;
    }
    void textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) override { calls.push_back("begin"); }
    void textFieldDidEndEditing(const std::shared_ptr<UITextField>&) override { calls.push_back("end"); }
};
}  // namespace

using TextInputTest = UIKitTest;

TEST_F(TextInputTest, KeyboardNotificationsCarryTheEndFrameAndDuration) {
    show();
    auto field = makeView<UITextField>(CGRectMake(20, 100, 200, 30));
    auto tv = makeView<UITextView>(CGRectMake(20, 200, 200, 100));
    window->addSubview(field);
    window->addSubview(tv);
    std::vector<std::string> seen;
    CGRect end{};
    double duration = 0;
    auto& nc = NSNotificationCenter::defaultCenter();
    int token;
    for (auto name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, UIKeyboardWillHideNotification,
                      UIKeyboardDidHideNotification})
        nc.addObserver(&token, name, [&, name](const NSNotification& n) {
            seen.push_back(name);
            if (auto v = n.userInfo[UIKeyboardFrameEndUserInfoKey].asObject<NSValue>()) end = v->CGRectValue();
            duration = n.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
        });
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(seen, (std::vector<std::string>{UIKeyboardWillShowNotification}));
    // The will-show end frame is a 216-point keyboard at the bottom of the 320 × 480 screen: y =
    // 480 - 216 = 264.
    EXPECT_EQ(end, CGRectMake(0, 480 - 216, 320, 216));
    EXPECT_DOUBLE_EQ(duration, 0.25);
    // Only will-show arrives at once; did-show comes after the run loop turns.
    runOnce();
    EXPECT_EQ(seen.back(), UIKeyboardDidShowNotification);
    EXPECT_TRUE(UIKeyboard::isVisible());
    window->endEditing(true);
    EXPECT_EQ(seen.back(), UIKeyboardWillHideNotification);
    // On hiding, the end frame is the same size moved just below the screen, at y = 480.
    EXPECT_EQ(end, CGRectMake(0, 480, 320, 216));
    EXPECT_FALSE(field->isFirstResponder());
    tv->setEditable(false);
    // A text view that is not editable refuses to become first responder.
    EXPECT_FALSE(tv->becomeFirstResponder());
    nc.removeObserver(&token);
}

TEST_F(TextInputTest, TypingAsksTheDelegateWithUTF16Ranges) {
    show();
    auto field = makeView<UITextField>(CGRectMake(20, 100, 200, 30));
    window->addSubview(field);
    auto log = std::make_shared<FieldLog>();
    log->limit = 4;
    field->setDelegate(log);
    field->setSecureTextEntry(true);
    EXPECT_FALSE(field->insertText("x"));   // not editing yet
    EXPECT_TRUE(UIHarness::tap(field));     // a tap starts editing
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(UIHarness::type("a😀"));
    EXPECT_FALSE(field->insertText("bc"));  // 1 + 2 + 2 units would pass the limit
    EXPECT_EQ(field->text(), "a😀");
    // Secure entry shows one bullet per UTF-16 unit: one for 'a' and two for the emoji.
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022");
    // Deleting backward removes the whole emoji, a range of 2 units starting at 1, which is logged
    // as 'change 1+2'.
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "a");
    EXPECT_TRUE(UIHarness::type("\n"));
    // The refused 'bc' is still logged, because the delegate was asked. The newline reaches
    // textFieldShouldReturn instead of the change hook.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"begin", "change 0+0 'a'", "change 1+0 '😀'", "change 3+0 'bc'",
                                                    "change 1+2 ''", "return", "end"}));
}

TEST_F(TextInputTest, TextViewReportsChangesToItsDelegate) {
    struct TV : UITextViewDelegate {
        int changes = 0;
        void textViewDidChange(const std::shared_ptr<UITextView>&) override { ++changes; }
    };
    show();
    auto tv = makeView<UITextView>(CGRectMake(20, 200, 200, 100));
    window->addSubview(tv);
    auto d = std::make_shared<TV>();
    tv->setDelegate(d);
    tv->setText("我也来说两句");   // set by code: no change callback
    EXPECT_TRUE(tv->becomeFirstResponder());
    EXPECT_TRUE(UIHarness::type("好"));
    EXPECT_EQ(tv->text(), "我也来说两句好");
    // The one typed character gives one callback; the text set by code gave none.
    EXPECT_EQ(d->changes, 1);
    // The caret sits after the seventh character: six preset ones plus the typed one, each a
    // single UTF-16 unit.
    EXPECT_EQ(tv->selectedRange(), NSMakeRange(7, 0));
}
