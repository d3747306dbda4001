#pragma once
// The settings hub: a grouped table of six sections from which the reader opens the scanner,
// the account screens, the recommendation, favourites, about and feedback screens and two store
// pages, switches the offline download over the mobile network and push notifications, and
// clears the cache (keeping the favourites).
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/More/PushSetting.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"

class RSRoundSwitch;


class MyMoreViewController : public NaViewController,
                             public ShowContentClient,
                             public UITableViewDataSource,
                             public UITableViewDelegate,
                             public UIAlertViewDelegate {
public:
    static constexpr long kSwitchTag = 34590;
    static constexpr long kClearAlertTag = 4333511;

    ~MyMoreViewController() override;
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationPortrait; }

    // A new hub, opened through `host` (the settings button of the list screens).
    static void showThrough(const std::shared_ptr<ShowContentDelegate>& host);

    std::shared_ptr<UITableView> listTableView() const { return listTableView_; }
    void setListTableView(std::shared_ptr<UITableView> t) { listTableView_ = std::move(t); }
    // The push send's client; none before the first send.
    std::shared_ptr<RequestData> pushRequestData() const { return push_ ? push_->requestData() : nullptr; }

    // The value-changed target of both switches (offline download, push).
    void mySwithAction(const std::shared_ptr<RSRoundSwitch>& sender);
    // Stores the push state and sends it to the push service.
    void sendState(bool on);
    // The cache-clearing question's title: "缓存容量为…," in B, KB or M (decimal units).
    static std::string cacheSizeText(double bytes);
    // The bytes the question reports: TS.db + the picture folder − the size after the last clearing.
    static double cacheSize();
    // Empties the content cache (keeping the favourites), the picture caches, and posts "kClearCache".
    void deleteCache();
    void popViewController();

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>& tv, long section) override;
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& indexPath) override;
    std::optional<long> numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) override { return 6; }
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath&) override {
        return 44;
    }
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                  const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;

private:
    std::shared_ptr<RSRoundSwitch> pushSwitch() const;

    std::shared_ptr<UITableView> listTableView_;
    std::shared_ptr<PushSettingSender> push_;
};
