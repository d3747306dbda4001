/*
 * Runs the reader's sign-in and sign-out screens, each building its views from a nib it registers
 * under its own name before loading it. A tap on login tests the two fields, then sends a "login"
 * request. An accepted reply's uid, username and nickname go to the user defaults under
 * "K"-prefixed keys, with the "kLoginSuccess" flag set. The logout screen shows the stored
 * username, empties those keys, clears the flag, and can push the password change screen. The
 * login button is disabled while a login is pending; each early exit and both request callbacks
 * enable it again.
 */
#include "Class/More/MyLoginViewController.h"

#include "Class/Database/TSDatabase.h"
#include "Class/More/ChangePasswordViewController.h"
#include "Class/More/RegisteViewController.h"
#include "Class/More/SettingsForm.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

using settings::layoutButton;
using settings::layoutLabel;
using settings::portalRed;
using settings::versionText;

// ------------------------------------------------------------------ login

void MyLoginViewController::registerNib() {
    // Later calls find the nib and return here, so every init may call this.
    if (UINib::hasNib("MyLoginViewController")) return;
    UINib::registerNib("MyLoginViewController", [](const std::shared_ptr<NSObject>& owner) {
        // When the owner is not a MyLoginViewController, the cast gives null: the views are still
        // built, but no outlet or target is wired.
        auto screen = std::dynamic_pointer_cast<MyLoginViewController>(owner);
        CGRect bounds = UIScreen::mainScreen()->bounds();
        CGFloat w = bounds.size.width;
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        auto titleImage = std::make_shared<UIImageView>();
        titleImage->initWithFrame(CGRectMake((w - 120) / 2, 64, 120, 40));
        auto brand = layoutLabel(CGRectMake(0, 0, 120, 40), "岚屿网", 22);
        brand->setTextAlignment(NSTextAlignmentCenter);
        brand->setTextColor(portalRed());
        titleImage->addSubview(brand);
        root->addSubview(titleImage);
        // Each field lies over a white box 10 points lower than the box's top, and the label
        // placed there later acts as an in-field hint. For example, the name box at y 124 has its
        // field and its label at y 134.
        auto makeField = [&](CGFloat y) {
            auto box = std::make_shared<UIView>();
            box->initWithFrame(CGRectMake(30, y, w - 60, 40));
            box->setBackgroundColor(UIColor::whiteColor());
            root->addSubview(box);
            auto field = std::make_shared<UITextField>();
            field->initWithFrame(CGRectMake(40, y + 10, w - 80, 20));
            field->setFont(UIFont::systemFontOfSize(15));
            root->addSubview(field);
            return field;
        };
        auto name = makeField(124);
        auto code = makeField(174);
        code->setSecureTextEntry(true);
        name->setAccessibilityLabel("用户名输入框");
        code->setAccessibilityLabel("密码输入框");
        auto nameLabel = layoutLabel(CGRectMake(40, 134, 120, 20), "用户名", 15);
        auto codeLabel = layoutLabel(CGRectMake(40, 184, 120, 20), "密   码", 15);
        root->addSubview(nameLabel);
        root->addSubview(codeLabel);
        auto login = layoutButton(CGRectMake(30, 234, w - 60, 40), "登录", portalRed());
        // butionAction tells the two buttons apart by tag: kLoginButtonTag starts a login, and any
        // other tag opens registration.
        login->setTag(MyLoginViewController::kLoginButtonTag);
        root->addSubview(login);
        auto link = layoutButton(CGRectMake(30, 284, w - 60, 40), "注册", UIColor::grayColor());
        link->setTag(1);
        root->addSubview(link);
        auto version = layoutLabel(CGRectMake(0, bounds.size.height - 40, w, 20), versionText(), 12);
        version->setTextAlignment(NSTextAlignmentCenter);
        version->setTextColor(UIColor::grayColor());
        root->addSubview(version);
        if (screen) {
            screen->titleImageView = titleImage;
            screen->nameTextField = name;
            screen->codeTextField = code;
            screen->loginButton = login;
            screen->linkButton = link;
            screen->versionLabel = version;
            screen->nameLabel = nameLabel;
            screen->codeLabel = codeLabel;
            login->addTarget(screen, &MyLoginViewController::butionAction, UIControlEventTouchUpInside);
            link->addTarget(screen, &MyLoginViewController::butionAction, UIControlEventTouchUpInside);
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

MyLoginViewController::~MyLoginViewController() {
    // Detached so that a reply arriving after this screen is gone calls nothing on it.
    if (requestLogin_) requestLogin_->setDelegates({});
}

void MyLoginViewController::init() {
    // The nib must be registered before initWithNibName looks it up by this name.
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("MyLoginViewController"), nullptr);
}

void MyLoginViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(settings::backgroundGrey());
    if (titleLabel()) titleLabel()->setText("登录");
    if (nameLabel) nameLabel->setTextColor(UIColor::grayColor());
    if (codeLabel) codeLabel->setTextColor(UIColor::grayColor());
    // Both fields report to this screen, so the hint labels can be hidden and restored as editing
    // starts and ends.
    for (auto& field : {nameTextField, codeTextField}) {
        if (!field) continue;
        field->setDelegate(weakSelf<MyLoginViewController>());
        field->setClearButtonMode(UITextFieldViewModeAlways);
    }
}

void MyLoginViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    // Enabled again in case the screen was left while a tap had disabled the button.
    if (loginButton) loginButton->setUserInteractionEnabled(true);
}

void MyLoginViewController::didReceiveMemoryWarning() {
    NaViewController::didReceiveMemoryWarning();
    // Outlets are released only when the view is not loaded or not in a window; a form on screen
    // keeps them.
    if (isViewLoaded() && view()->window()) return;
    titleImageView.reset();
    nameTextField.reset();
    codeTextField.reset();
    loginButton.reset();
    linkButton.reset();
    versionLabel.reset();
    nameLabel.reset();
    codeLabel.reset();
}

void MyLoginViewController::showAlertViewWithTitle(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<UIAlertView>();
    // No delegate: the alert only informs, and its single button just dismisses it.
    alert->initWithTitle(title, message, {}, std::string("确定"));
    alert->show();
}

void MyLoginViewController::butionAction(const std::shared_ptr<UIButton>& sender) {
    // Disabled at once so that repeated taps cannot send a second login while one is pending.
    if (loginButton) loginButton->setUserInteractionEnabled(false);
    if (sender && sender->tag() == kLoginButtonTag) {
        // Captures this without ownership; it is only called before this function returns.
        auto enable = [this] {
            if (loginButton) loginButton->setUserInteractionEnabled(true);
        };
        std::string name = settings::textOf(nameTextField), password = settings::textOf(codeTextField);
        // The name, then the password, then the network are checked, and only the first failure is
        // shown.
        if (name.empty()) {
            showAlertViewWithTitle("请填写用户名!", "");
            return enable();
        }
        if (password.empty()) {
            showAlertViewWithTitle("请填写密码!", "");
            return enable();
        }
        if (!internetReachable()) {
            showAlertViewWithTitle(kNetworkProblemText, "");
            return enable();
        }
        // Created on the first login and reused for later attempts. The client is handed a weak
        // reference to this screen.
        if (!requestLogin_) requestLogin_ = RequestData::clientFor(weakSelf<MyLoginViewController>());
        // Name and password travel in one dictionary inside an array, the same shape as the
        // password change request.
        requestLogin_->requestAsynWithUrl(PortalHosts::blogHost() + "/api/Service_for_Cms.php", "login",
                                          Value::array({Value::dictionary({{"username", Value(name)},
                                                                           {"password", Value(password)}})}),
                                          "1");
        return;
    }
    // Registration: through the host when there is one, else on this screen's own stack; the
    // login button is usable again either way.
    auto registe = std::make_shared<RegisteViewController>();
    registe->init();
    if (auto host = delegate()) {
        host->showContentView(registe);
    } else if (auto nav = navigationController()) {
        nav->pushViewController(registe, true);
    }
    if (loginButton) loginButton->setUserInteractionEnabled(true);
}

void MyLoginViewController::textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) {
    // Hides the hint label of the field being edited so that it does not show through the typed
    // text.
    if (field == nameTextField && nameLabel) nameLabel->setText(std::string());
    if (field == codeTextField && codeLabel) codeLabel->setText(std::string());
}

void MyLoginViewController::textFieldDidEndEditing(const std::shared_ptr<UITextField>& field) {
    bool filled = !settings::textOf(field).empty();
    // The hint comes back only when the field is left empty.
    if (field == nameTextField && nameLabel) nameLabel->setText(filled ? std::string() : std::string("用户名"));
    if (field == codeTextField && codeLabel) codeLabel->setText(filled ? std::string() : std::string("密   码"));
    if (field) field->resignFirstResponder();
}

std::optional<bool> MyLoginViewController::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    if (field) field->resignFirstResponder();
    return true;
}

void MyLoginViewController::touchesBegan(const UITouchSet&, UIEvent*) {
    if (nameTextField) nameTextField->resignFirstResponder();
    // A touch outside the fields dismisses the keyboard from either field.
    if (codeTextField) codeTextField->resignFirstResponder();
}

void MyLoginViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    if (loginButton) loginButton->setUserInteractionEnabled(true);
    ReplyOutcome outcome = checkAccountReply(reply);
    if (!outcome.success) {
        showAlertViewWithTitle(outcome.refusal.value_or("登录失败"), "");
        return;
    }
    const Value& result = reply["result"];
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBool(true, "kLoginSuccess");
    // Saved as "Kuid", "Kusername" and "Knickname". The password change screen reads the first
    // two, and logout empties all three.
    for (const char* key : {"uid", "username", "nickname"})
        defaults->setObject(Value(result[key].stringValue()), std::string("K") + key);
    // The sign-in holds for this run either way; the reader hears when it will not be remembered.
    bool stored = defaults->synchronize();
    showAlertViewWithTitle("登录成功", stored ? std::string() : std::string("账号") + kNotStoredMessage);
    back();
}

void MyLoginViewController::requestFailed(const Value& reason, const std::shared_ptr<RequestData>&) {
    if (loginButton) loginButton->setUserInteractionEnabled(true);
    // A failed login also marks the reader as signed out, whatever the earlier state was.
    NSUserDefaults::standardUserDefaults()->setBool(false, "kLoginSuccess");
    // A reply that was no dictionary came from the server; otherwise the network failed.
    showAlertViewWithTitle(reason.isNull() ? kNetworkProblemText : std::string("登录失败"), "");
}

// ------------------------------------------------------------------ logout

void logOutViewController::registerNib() {
    if (UINib::hasNib("logOutViewController")) return;
    UINib::registerNib("logOutViewController", [](const std::shared_ptr<NSObject>& owner) {
        // With an owner of another type, nothing is wired and the username label stays unfilled.
        auto screen = std::dynamic_pointer_cast<logOutViewController>(owner);
        CGRect bounds = UIScreen::mainScreen()->bounds();
        CGFloat w = bounds.size.width;
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(settings::backgroundGrey());
        root->addSubview(layoutLabel(CGRectMake(30, 74, 80, 30), "当前账号:", 15));
        auto name = layoutLabel(CGRectMake(110, 74, w - 140, 30), "", 15);
        root->addSubview(name);
        auto change = layoutButton(CGRectMake(30, 124, w - 60, 40), "修改密码", UIColor::grayColor());
        auto logout = layoutButton(CGRectMake(30, 184, w - 60, 40), "退出", portalRed());
        root->addSubview(change);
        root->addSubview(logout);
        if (screen) {
            screen->userNameLabel = name;
            change->addTarget(screen, &logOutViewController::btnChangePwdClicked, UIControlEventTouchUpInside);
            logout->addTarget(screen, &logOutViewController::butionAction, UIControlEventTouchUpInside);
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void logOutViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("logOutViewController"), nullptr);
}

void logOutViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("我的账号");
    // Shows the name saved by a successful login; after a logout emptied it, the label is blank.
    if (userNameLabel) userNameLabel->setText(NSUserDefaults::standardUserDefaults()->stringForKey("Kusername"));
}

void logOutViewController::butionAction(const std::shared_ptr<UIButton>&) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBool(false, "kLoginSuccess");
    // The three values saved at login are overwritten with empty text rather than removed.
    for (const char* key : {"Kuid", "Kusername", "Knickname"}) defaults->setObject(Value(std::string()), key);
    // Older installs stored the mobile number and the password: those are emptied.
    for (const char* key : {"Kmobile", "Kpassword"})
        if (!defaults->objectForKey(key).isNull()) defaults->setObject(Value(std::string()), key);
    defaults->synchronize();
    // synchronize is asked to write the cleared state before the screen returns.
    back();
}

void logOutViewController::btnChangePwdClicked(const std::shared_ptr<UIButton>&) {
    auto change = std::make_shared<ChangePasswordViewController>();
    change->init();
    // The change screen is shown only when this screen sits in a navigation stack; otherwise it is
    // made and dropped.
    if (auto nav = navigationController()) nav->pushViewController(change, true);
}
