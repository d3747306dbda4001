#pragma once
// The root tab screen: the bottom bar of five channel buttons, the inner navigation stack in
// which the channel screens are shown, the host that opens detail screens on the application's
// root stack, the release of hidden channel screens on a memory warning, and the offline
// download of every channel.
#include <memory>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "platform/uikit/UIAlertView.h"

class HotThemeViewController;
class OpinionViewController;
class VedioViewController;
class PictureViewController;
class NetEvaluationViewController;
class MyMoreViewController;
class RequestData;

class MainViewController : public NaViewController, public ShowContentDelegate, public UIAlertViewDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override { NaViewController::viewWillAppear(animated); }
    void viewDidDisappear(bool animated) override { NaViewController::viewDidDisappear(animated); }

    // A tab button was tapped: switch the channel.
    void changeClicked(const std::shared_ptr<UIButton>& sender);
    // A first-use guide overlay was tapped: remove it.
    void firstGuardPicture(const std::shared_ptr<UIButton>& sender);
    // The settings hub, made on first use.
    void rightAction() override;
    // The prefetch of every channel for offline reading.
    void offlineNews();
    void didReceiveMemoryWarning() override;

    // ShowContentDelegate
    void showContentView(const std::shared_ptr<UIViewController>& screen) override;
    void presentContentView(const std::shared_ptr<UIViewController>& screen) override;
    void dismissContentView() override;
    // Pops the application's root stack by one screen.
    void pushContentView();

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    std::shared_ptr<MyNavigationViewController> navis() const { return navis_; }
    std::shared_ptr<UIButton> newsBt() const { return newsBt_; }
    std::shared_ptr<UIButton> opinoinBt() const { return opinoinBt_; }
    std::shared_ptr<UIButton> vedioBt() const { return vedioBt_; }
    std::shared_ptr<UIButton> pictureBt() const { return pictureBt_; }
    std::shared_ptr<UIButton> viewBt() const { return viewBt_; }
    std::shared_ptr<UIButton> currentBtn() const { return currentBtn_; }
    std::shared_ptr<UIButton> myRighttBt() const { return myRighttBt_; }
    std::shared_ptr<UIButton> FirstMinDiaoBtn() const { return FirstMinDiaoBtn_; }
    const std::vector<std::shared_ptr<RequestData>>& requestMutArr() const { return requestMutArr_; }

private:
    std::shared_ptr<UIButton> makeTabButton(long tag, CGFloat x, const char* image, const char* pressed);

    std::shared_ptr<MyNavigationViewController> navis_;
    std::shared_ptr<UIButton> newsBt_, opinoinBt_, vedioBt_, pictureBt_, viewBt_, currentBtn_, myRighttBt_;
    // The channel singletons, held without owning them (the classes keep them).
    std::weak_ptr<HotThemeViewController> hotCtrl_;
    std::weak_ptr<OpinionViewController> opinonCtrl_;
    std::weak_ptr<VedioViewController> vedioCtrl_;
    std::weak_ptr<PictureViewController> pictureCtrl_;
    std::weak_ptr<NetEvaluationViewController> evaluationCtrl_;
    std::shared_ptr<MyMoreViewController> myMoreCtrl_;
    std::shared_ptr<UIButton> FirstMinDiaoBtn_, FirstTuPianBtn_;
    std::vector<std::shared_ptr<RequestData>> requestMutArr_;
};
