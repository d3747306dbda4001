#pragma once
// The portal account's login screen (nib "MyLoginViewController") and the logout screen (nib
// "logOutViewController"). The login state lives in the preferences: "kLoginSuccess", "Kuid",
// "Kusername", "Knickname". Passwords and the mobile number are never stored.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Request/RequestData.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextInput.h"

class MyLoginViewController : public NaViewController,
                              public ShowContentClient,
                              public UITextFieldDelegate,
                              public RequestDelegates {
public:
    static constexpr long kLoginButtonTag = 8489750;
    static void registerNib();
    ~MyLoginViewController() override;
    void init() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    // The nib's buttons: the login button (tag 8489750) logs in; any other opens registration.
    void butionAction(const std::shared_ptr<UIButton>& sender);
    static void showAlertViewWithTitle(const std::string& title, const std::string& message);

    void textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) override;
    void textFieldDidEndEditing(const std::shared_ptr<UITextField>& field) override;
    std::optional<bool> textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // Outlets.
    std::shared_ptr<UIImageView> titleImageView;
    std::shared_ptr<UITextField> nameTextField, codeTextField;
    std::shared_ptr<UIButton> loginButton, linkButton;
    std::shared_ptr<UILabel> versionLabel, nameLabel, codeLabel;
    const std::shared_ptr<RequestData>& requestLogin() const { return requestLogin_; }

private:
    std::shared_ptr<RequestData> requestLogin_;
};

class logOutViewController : public NaViewController {
public:
    static void registerNib();
    void init() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    // Logs out: "kLoginSuccess" NO, "Kuid", "Kusername" and "Knickname" empty text (and "Kmobile"
    // and "Kpassword" where an older install stored them); then goes back.
    void butionAction(const std::shared_ptr<UIButton>& sender);
    void btnChangePwdClicked(const std::shared_ptr<UIButton>& sender);

    std::shared_ptr<UILabel> userNameLabel;
};

// The message of a transport failure or an unreachable network on the account screens.
inline const std::string kNetworkProblemText = "网络不通，请检查您的网络!";
