/*
 * Declares the password change screen. It is at once the table's data source, the text fields' and
 * alert's delegate, and the request's delegate. The nib builder fills tableView and labelVersion
 * and hooks up the button. tableView_cellForRowAtIndexPath fills the three field pointers, which
 * stay null until their rows are made.
 */
#pragma once
// The logged-in reader's password change ("updatePassword"), from the nib
// "ChangePasswordViewController". No password is stored on the device.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "Class/Request/RequestData.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextInput.h"

class ChangePasswordViewController : public NaViewController,
                                     public UITableViewDataSource,
                                     public UITextFieldDelegate,
                                     public UIAlertViewDelegate,
                                     public RequestDelegates {
public:
    static void registerNib();
    ~ChangePasswordViewController() override;
    void init() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    void btnConfirmClicked(const std::shared_ptr<UIButton>& sender);
    // The first failing test of the form, nullopt when it may be sent.
    static std::optional<std::string> formProblem(const std::string& old, const std::string& fresh,
                                                  const std::string& confirmation);

    // Three rows, one for each of the old, new and confirming fields made in
    // tableView_cellForRowAtIndexPath.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 3; }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<bool> textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // Filled by the nib builder and released in viewDidUnload.
    std::shared_ptr<UITableView> tableView;
    std::shared_ptr<UILabel> labelVersion;
    std::shared_ptr<UITextField> fieldOldPwd, fieldNewPwd, fieldConfirmPwd;
    const std::shared_ptr<RequestData>& requestChangePwd() const { return requestChangePwd_; }

private:
    // Made on the first confirm tap and kept afterwards. The destructor detaches its delegates.
    std::shared_ptr<RequestData> requestChangePwd_;
};
