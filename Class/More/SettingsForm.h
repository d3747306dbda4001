#pragma once
// What the account and settings screens share: their one-button alerts, the form rows of the
// registration and password screens, and the checks of their fields.
#include <memory>
#include <optional>
#include <string>

#include "Class/Request/RequestData.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextInput.h"

namespace settings {

inline constexpr long kFormLabelTag = 98080;
inline constexpr long kFormFieldTag = 98081;

// The pieces of the screens' layouts: a label with a clear background, a titled button with
// white text on a colour, the portal's red and "岚屿网V <CFBundleVersion>".
std::shared_ptr<UILabel> layoutLabel(CGRect frame, const std::string& text, CGFloat fontSize);
std::shared_ptr<UIButton> layoutButton(CGRect frame, const std::string& title, std::shared_ptr<UIColor> colour, long tag = 0);
std::shared_ptr<UIColor> portalRed();
std::string versionText();

// An alert titled `title` with an empty message, no delegate and the one button "确定".
void showAlert(const std::string& title);
// The screen's grey background, 231/255.
std::shared_ptr<UIColor> backgroundGrey();
// A dequeued or new form cell: a bold grey label (tag 98080) and a text field (tag 98081) with
// `delegate`, the "Done" return key and a clear background. The field is set back to plain entry
// with the default keyboard.
std::shared_ptr<UITableViewCell> formCell(const std::shared_ptr<UITableView>& tv, const std::string& identifier,
                                          const std::weak_ptr<UITextFieldDelegate>& delegate, bool clearButton);
std::shared_ptr<UILabel> formLabel(const std::shared_ptr<UITableViewCell>& cell);
std::shared_ptr<UITextField> formField(const std::shared_ptr<UITableViewCell>& cell);
// The field's text, "" when none.
std::string textOf(const std::shared_ptr<UITextField>& field);
// Length in characters, as the forms count it (UTF-16 units).
std::size_t characterCount(const std::string& text);
// 6 to 16 characters.
bool passwordLengthOK(const std::string& password);
// The first failing test of a password form (old password only when `old` is given):
// "请填写原密码!", "请填写新密码!"/"请填写密码!", "请填写确认密码!", "两次密码不一致！",
// "密码应在6-16位之间!"; nullopt when all pass.
std::optional<std::string> passwordFormProblem(const std::optional<std::string>& old, const std::string& password,
                                               const std::string& confirmation, const char* emptyPasswordText);

}  // namespace settings
