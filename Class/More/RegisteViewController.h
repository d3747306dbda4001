/*
 * Declares the registration screen as its own table data source, table delegate, text-field
 * delegate and request delegate, so one object builds the form, reacts to editing and receives
 * both replies. The tags are public constants shared by the cell builder and buttonAction. The
 * field members are filled as rows are shown and are read when a button is tapped.
 */
#pragma once
// Registration of a portal account with a mobile number: a check code is texted to the number
// ("sendPhoneCode"), then number, code and password are submitted ("reg").
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "Class/Request/RequestData.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextInput.h"

class RegisteViewController : public NaViewController,
                              public UITableViewDataSource,
                              public UITableViewDelegate,
                              public UITextFieldDelegate,
                              public RequestDelegates {
public:
    // These three tags tell apart the submit button, the code button and the confirmation field.
    // They share content views with settings' form tags 98080 and 98081, so they must not take
    // those values.
    static constexpr long kSubmitTag = 375373;
    static constexpr long kCodeButtonTag = 544614;
    static constexpr long kConfirmFieldTag = 999;

    ~RegisteViewController() override;
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    // The submit button (tag 375373) registers; any other asks for a check code.
    void buttonAction(const std::shared_ptr<UIButton>& sender);
    // The first failing test of the submit form, nullopt when it may be sent.
    static std::optional<std::string> formProblem(const std::string& number, const std::string& code,
                                                  const std::string& password, const std::string& confirmation);
    static void showAlertViewWithTitle(const std::string& title, const std::string& message);

    // This count must match the five entries of kRows, which tableView_cellForRowAtIndexPath
    // indexes by row.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 5; }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    // Five 45-point rows take 225 points of the screen.
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return 45;
    }
    std::optional<CGFloat> tableView_heightForFooterInSection(const std::shared_ptr<UITableView>&, long) override;
    std::shared_ptr<UIView> tableView_viewForFooterInSection(const std::shared_ptr<UITableView>&, long) override;
    void textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) override;
    void textFieldDidEndEditing(const std::shared_ptr<UITextField>& field) override;
    std::optional<bool> textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // These members hold strong references to the table and to the fields handed out by
    // tableView_cellForRowAtIndexPath. A field stays null until its row is first shown.
    std::shared_ptr<UITableView> listTableView;
    std::shared_ptr<UITextField> teleNumField, verificationField, code1Field, code2Field;
    // The button is held weakly because the footer view keeps it.
    std::weak_ptr<UIButton> registeButton;
    // Read-only access to the two clients, which are null before their first use and after
    // releaseRequests.
    const std::shared_ptr<RequestData>& requestPhoneCode() const { return requestPhoneCode_; }
    const std::shared_ptr<RequestData>& requestRegiste() const { return requestRegiste_; }

private:
    std::shared_ptr<RequestData> client(std::shared_ptr<RequestData>& slot);
    void releaseRequests();
    // The request callbacks compare clients with these slots by identity to tell the check-code
    // reply from the registration reply.
    std::shared_ptr<RequestData> requestPhoneCode_, requestRegiste_;
    // The footer is cached here so it is built only once.
    std::shared_ptr<UIView> footer_;
};
