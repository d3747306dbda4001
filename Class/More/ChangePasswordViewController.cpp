/*
 * Lets a signed-in reader change the password. A three-row grouped table holds the old, new and
 * confirming fields. The confirm button tests them with formProblem, then sends "updatePassword"
 * with the uid and username that login stored in the user defaults. Views come from a nib
 * registered here under the screen's name, whose builder wires the table and button to the screen.
 * An accepted reply raises a tagged alert whose button returns to the previous screen; refusals
 * and failures raise plain alerts only.
 */
#include "Class/More/ChangePasswordViewController.h"

#include "Class/More/MyLoginViewController.h"
#include "Class/More/SettingsForm.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
// Marks the success alert, the only alert with this screen as its delegate. This way, closing an
// alert leaves the screen only after a change went through.
constexpr long kDoneAlertTag = 1;
}

void ChangePasswordViewController::registerNib() {
    // Later calls find the nib and return here, so every init may call this.
    if (UINib::hasNib("ChangePasswordViewController")) return;
    UINib::registerNib("ChangePasswordViewController", [](const std::shared_ptr<NSObject>& owner) {
        auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(owner);
        CGRect bounds = UIScreen::mainScreen()->bounds();
        CGFloat w = bounds.size.width;
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(settings::backgroundGrey());
        auto table = std::make_shared<UITableView>();
        table->initWithFrame(CGRectMake(10, 54, w - 20, 170), UITableViewStyleGrouped);
        table->setRowHeight(45);
        table->setScrollEnabled(false);
        root->addSubview(table);
        auto confirm = settings::layoutButton(CGRectMake((w - 120) / 2, 240, 120, 34), "确认修改", settings::portalRed());
        root->addSubview(confirm);
        auto version = std::make_shared<UILabel>();
        version->initWithFrame(CGRectMake(0, bounds.size.height - 60, w, 20));
        version->setFont(UIFont::systemFontOfSize(12));
        version->setTextAlignment(NSTextAlignmentCenter);
        version->setTextColor(UIColor::grayColor());
        version->setBackgroundColor(UIColor::clearColor());
        root->addSubview(version);
        // When the owner is of another type, the cast gives null: the views are built, but no
        // outlet or button target is wired.
        if (screen) {
            screen->tableView = table;
            screen->labelVersion = version;
            // Rows come from this screen. Making each cell then fills the matching field pointer.
            table->setDataSource(screen->weakSelf<ChangePasswordViewController>());
            confirm->addTarget(screen, &ChangePasswordViewController::btnConfirmClicked, UIControlEventTouchUpInside);
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

ChangePasswordViewController::~ChangePasswordViewController() {
    // Detached so that a reply arriving after this screen is gone reaches no delegate.
    if (requestChangePwd_) requestChangePwd_->setDelegates({});
}

void ChangePasswordViewController::init() {
    // The nib must exist before initWithNibName looks it up by this name.
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("ChangePasswordViewController"), nullptr);
}

void ChangePasswordViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("修改密码");
    if (tableView) {
        auto background = std::make_shared<UIView>();
        background->initWithFrame(tableView->bounds());
        background->setBackgroundColor(UIColor::colorWithRed(1.0 / 255.0, 247.0 / 255.0, 247.0 / 255.0, 1));
        tableView->setBackgroundView(background);
    }
    if (labelVersion)
        labelVersion->setText(settings::versionText());
}

void ChangePasswordViewController::viewDidUnload() {
    NaViewController::viewDidUnload();
    tableView.reset();
    labelVersion.reset();
}

std::shared_ptr<UITableViewCell> ChangePasswordViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // The row count is fixed at 3, so ip.row runs from 0 to 2 and indexes these arrays directly:
    // row 0 is the old password, 1 the new one, 2 the confirmation.
    static const char* const labels[3] = {"原密码:", "新密码:", "确认密码:"};
    static const char* const placeholders[3] = {"输入原密码", "输入新密码", "确认密码"};
    auto cell = settings::formCell(tv, "CellIdentifier", weakSelf<ChangePasswordViewController>(), false);
    auto field = settings::formField(cell);
    settings::formLabel(cell)->setText(std::string(labels[ip.row]));
    field->setPlaceholder(std::string(placeholders[ip.row]));
    field->setAccessibilityLabel(std::string(placeholders[ip.row]));
    field->setSecureTextEntry(true);
    (ip.row == 0 ? fieldOldPwd : ip.row == 1 ? fieldNewPwd : fieldConfirmPwd) = field;
    return cell;
}

std::optional<std::string> ChangePasswordViewController::formProblem(const std::string& old, const std::string& fresh,
                                                                     const std::string& confirmation) {
    // Wraps the shared password test, passing this screen's message for an empty new password as
    // the last argument.
    return settings::passwordFormProblem(old, fresh, confirmation, "请填写新密码!");
}

void ChangePasswordViewController::btnConfirmClicked(const std::shared_ptr<UIButton>&) {
    // The network is checked first, before the fields are even read.
    if (!internetReachable()) {
        MyLoginViewController::showAlertViewWithTitle("", kNetworkProblemText);
        return;
    }
    // Created on the first tap and kept for later taps.
    if (!requestChangePwd_) requestChangePwd_ = RequestData::clientFor(weakSelf<ChangePasswordViewController>());
    std::string old = settings::textOf(fieldOldPwd), fresh = settings::textOf(fieldNewPwd),
                confirmation = settings::textOf(fieldConfirmPwd);
    if (auto problem = formProblem(old, fresh, confirmation)) {
        MyLoginViewController::showAlertViewWithTitle(*problem, "");
        return;
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    // uid and username come from the values saved at login, or an empty string when none is
    // stored. The old and new passwords are sent as typed.
    requestChangePwd_->requestAsynWithUrl(
        PortalHosts::blogHost() + "/api/Service_for_Cms.php", "updatePassword",
        Value::array({Value::dictionary({{"uid", Value(defaults->stringForKey("Kuid").value_or(""))},
                                         {"username", Value(defaults->stringForKey("Kusername").value_or(""))},
                                         {"oldpassword", Value(old)},
                                         {"newpassword", Value(fresh)},
                                         {"repeatPassword", Value(fresh)}})}),
        "1");
}

std::optional<bool> ChangePasswordViewController::textFieldShouldReturn(const std::shared_ptr<UITextField>&) {
    view()->endEditing(true);
    return true;
}

void ChangePasswordViewController::touchesBegan(const UITouchSet&, UIEvent*) { view()->endEditing(true); }

void ChangePasswordViewController::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert,
                                                                  long buttonIndex) {
    // Index 0 is the success alert's only button, "关闭".
    if (alert && alert->tag() == kDoneAlertTag && buttonIndex == 0) back();
}

void ChangePasswordViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    // Only a reply that checkAccountReply accepts counts as success. A refusal shows the server's
    // own message when it gives one.
    ReplyOutcome outcome = checkAccountReply(reply);
    if (!outcome.success) {
        MyLoginViewController::showAlertViewWithTitle(outcome.refusal.value_or("密码修改失败"), "");
        return;
    }
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::string("温馨提示"), std::string("密码修改成功"), weakSelf<ChangePasswordViewController>(),
                         std::string("关闭"));
    alert->setTag(kDoneAlertTag);
    alert->show();
}

void ChangePasswordViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    // Every failure gets the same message, whatever the argument holds.
    MyLoginViewController::showAlertViewWithTitle("密码修改失败", "");
}
