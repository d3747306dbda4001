#pragma once
// Settings screens that no screen of the application opens (scripts open them by name): push
// settings with a do-not-disturb row, an empty network-settings screen (nib
// "NetworkSetViewController") and the social-account list (nib "SNSAccountManagerViewController",
// cells from nib "SNSAccountManagerCell").
#include <memory>
#include <string>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/More/PushSetting.h"
#include "platform/uikit/UITableView.h"

class PushTimeViewController : public NaViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr long kQuietLabelTag = 3546446;
    ~PushTimeViewController() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    void mySwithAction(const std::shared_ptr<RSRoundSwitch>& sender);
    void sendState(bool on);
    std::shared_ptr<RequestData> pushRequestData() const { return push_ ? push_->requestData() : nullptr; }

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 2; }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return 40;
    }
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                  const NSIndexPath&) override {
        return std::nullopt;
    }

    std::shared_ptr<UITableView> listTableView;

private:
    std::shared_ptr<RSRoundSwitch> pushSwitch() const;
    std::shared_ptr<PushSettingSender> push_;
};

class NetworkSetViewController : public NaViewController {
public:
    static void registerNib();
    void init() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
};

// The table cell class of the nib "SNSAccountManagerCell": a type name (tag 1), an account name
// (tag 2) and a bind button (tag 3).
class SNSAccountManagerCell : public UITableViewCell {
public:
    static void registerNib();
};

class SNSAccountManagerViewController : public NaViewController, public UITableViewDataSource {
public:
    static void registerNib();
    void init() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    // Logs the row of the button's cell; binds nothing.
    void btnBindClicked(const std::shared_ptr<UIButton>& sender);

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override {
        return long(arrSNSType.size());
    }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;

    std::shared_ptr<UITableView> tableView;
    std::vector<std::string> arrSNSType, arrSNSName;
};
