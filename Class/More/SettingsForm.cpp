/*
 * Implements the shared settings helpers: builders for labels, buttons, colours and alerts, a
 * reusable form cell whose label and field are later found by tag, and the field checks. formCell
 * builds a cell's subviews only when no cell could be dequeued, then resets the field on every
 * call. formLabel and formField look those subviews up by tag, so they return null for a cell that
 * formCell did not build. The password check runs its tests in a fixed order and stops at the
 * first failure.
 */
#include "Class/More/SettingsForm.h"

#include "Class/Utility/MyMethod.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

namespace settings {

std::shared_ptr<UILabel> layoutLabel(CGRect frame, const std::string& text, CGFloat fontSize) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::systemFontOfSize(fontSize));
    label->setText(text);
    return label;
}

std::shared_ptr<UIButton> layoutButton(CGRect frame, const std::string& title, std::shared_ptr<UIColor> colour, long tag) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->setTag(tag);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    // The colour is passed on as given, including null, which the registration buttons pass.
    button->setBackgroundColor(std::move(colour));
    return button;
}

std::shared_ptr<UIColor> portalRed() { return UIColor::colorWithRed(0.78, 0.12, 0.12, 1); }

std::string versionText() {
    return "岚屿网V " + NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").stringValue();
}

void showAlert(const std::string& title) { MyMethod::showAlertViewWithTitle(title, std::string(), {}); }

std::shared_ptr<UIColor> backgroundGrey() { return UIColor::colorWithWhite(231.0 / 255.0, 1); }

std::shared_ptr<UITableViewCell> formCell(const std::shared_ptr<UITableView>& tv, const std::string& identifier,
                                          const std::weak_ptr<UITextFieldDelegate>& delegate, bool clearButton) {
    // A dequeued cell already has its label and field, so only a new cell gets them built. The
    // delegate and the clear-button choice therefore come from the call that created the cell.
    auto cell = tv->dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleSubtitle, identifier);
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        auto label = std::make_shared<UILabel>();
        label->initWithFrame(CGRectMake(10, 12.5, 100, 20));
        label->setTag(kFormLabelTag);
        label->setFont(UIFont::boldSystemFontOfSize(14));
        label->setTextColor(UIColor::grayColor());
        label->setBackgroundColor(UIColor::clearColor());
        cell->contentView()->addSubview(label);
        auto field = std::make_shared<UITextField>();
        field->initWithFrame(CGRectMake(100, 14.5, 160, 20));
        field->setTag(kFormFieldTag);
        field->setFont(UIFont::systemFontOfSize(13));
        field->setDelegate(delegate);
        field->setReturnKeyType(UIReturnKeyDone);
        field->setBackgroundColor(UIColor::clearColor());
        if (clearButton) field->setClearButtonMode(UITextFieldViewModeAlways);
        cell->contentView()->addSubview(field);
    }
    // This reset runs for reused and new cells alike, undoing the entry mode, keyboard and
    // visibility left by a previous row; callers then set these again for each row.
    auto field = formField(cell);
    field->setSecureTextEntry(false);
    field->setKeyboardType(UIKeyboardTypeDefault);
    field->setHidden(false);
    return cell;
}

std::shared_ptr<UILabel> formLabel(const std::shared_ptr<UITableViewCell>& cell) {
    // dynamic_pointer_cast gives null when the tag is missing or belongs to a view of another
    // kind.
    return std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kFormLabelTag));
}

std::shared_ptr<UITextField> formField(const std::shared_ptr<UITableViewCell>& cell) {
    return std::dynamic_pointer_cast<UITextField>(cell->contentView()->viewWithTag(kFormFieldTag));
}

std::string textOf(const std::shared_ptr<UITextField>& field) {
    // A null field and a field with no text both give "".
    return field ? field->text().value_or(std::string()) : std::string();
}

// Counts with length() rather than size(); for example, "13800138000" gives 11.
std::size_t characterCount(const std::string& text) { return length(text); }

bool passwordLengthOK(const std::string& password) {
    std::size_t n = characterCount(password);
    // The bounds are inclusive: 6 and 16 pass, 5 and 17 fail.
    return n >= 6 && n <= 16;
}

std::optional<std::string> passwordFormProblem(const std::optional<std::string>& old, const std::string& password,
                                               const std::string& confirmation, const char* emptyPasswordText) {
    // The order decides which message is shown. For example, an empty password with an empty
    // confirmation gives emptyPasswordText, and two different 3-character passwords give the
    // mismatch message rather than the length one.
    if (old && old->empty()) return std::string("请填写原密码!");
    if (password.empty()) return std::string(emptyPasswordText);
    if (confirmation.empty()) return std::string("请填写确认密码!");
    if (password != confirmation) return std::string("两次密码不一致！");
    if (!passwordLengthOK(password)) return std::string("密码应在6-16位之间!");
    return std::nullopt;
}

}  // namespace settings
