#pragma once
// The sign-in dialog: a modal screen asking for a user name and password (and a domain for NTLM)
// when a server or proxy wants them and the request is set to ask the user. One dialog shows at
// a time; requests that arrive meanwhile wait in line, and those for the same server are answered
// together. Everything here runs on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIKit.h"

class HXHTTPRequest;

// A plain screen that allows every interface orientation.
class HXAutorotatingViewController : public UIViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskAll; }
};

enum HXAuthenticationType : int { HXStandardAuthenticationType = 0, HXProxyAuthenticationType = 1 };

class HXAuthenticationDialog : public HXAutorotatingViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate {
public:
    // Shows a dialog for the request, or puts the request in line behind the current one.
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<HXHTTPRequest>& request);
    // Dismisses the current dialog, animated.
    static void dismissCurrentDialog();
    static std::shared_ptr<HXAuthenticationDialog> currentDialog();
    static std::vector<std::shared_ptr<HXHTTPRequest>> waitingRequests();

    void init() override;
    ~HXAuthenticationDialog() override;

    std::shared_ptr<HXHTTPRequest> request() const;
    void setRequest(std::shared_ptr<HXHTTPRequest> request);
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    std::shared_ptr<UITableView> tableView() const { return tableView_; }
    std::shared_ptr<UIViewController> presentingController();
    bool didEnableRotationNotifications() const { return didEnableRotationNotifications_; }

    void show();
    void showTitle();
    // The class's dismissal when this is the current dialog, else this one's own.
    void dismiss();
    void orientationChanged();
    void keyboardWillShow(const NSNotification& notification);

    std::shared_ptr<UITextField> usernameField();
    std::shared_ptr<UITextField> passwordField();
    std::shared_ptr<UITextField> domainField();
    std::shared_ptr<UITextField> textFieldInRow(long row, long section);
    std::shared_ptr<UINavigationBar> navigationBar() const { return bar_; }

    // The waiting requests that this dialog's answer also serves, then the dialog's own request.
    std::vector<std::shared_ptr<HXHTTPRequest>> requestsRequiringTheseCredentials();
    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();

    void viewDidDisappear(bool animated) override;

    // The form.
    std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>& tv) override;
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& indexPath) override;
    std::optional<std::string> tableView_titleForHeaderInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::optional<std::string> tableView_titleForFooterInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::optional<CGFloat> tableView_heightForHeaderInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::optional<CGFloat> tableView_heightForFooterInSection(const std::shared_ptr<UITableView>& tv, long section) override;

private:
    // The scheme the dialog asks for: the proxy's for a proxy dialog, else the server's.
    std::optional<std::string> scheme() const;
    bool isNTLM() const;

    std::shared_ptr<HXHTTPRequest> request_;
    int type_ = HXStandardAuthenticationType;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<UIViewController> presentingController_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UINavigationItem> item_;
    std::vector<std::shared_ptr<UITableViewCell>> cells_;   // the form's cells, made once per show
    bool didEnableRotationNotifications_ = false;
};
