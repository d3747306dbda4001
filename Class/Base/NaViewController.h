#pragma once
// The base screen: a title bar with a title, a back button on the left and a (hidden) button
// on the right; page-view logging under the screen's class name; `isCurrentDisplay` while the
// screen is on display; and a reload of the displayed screen when the application returns to
// the foreground ("kEnterForeground").
#include <memory>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

inline const std::string kEnterForeground = "kEnterForeground";
// Posted when the settings hub has emptied the content and picture caches.
inline const std::string kClearCache = "kClearCache";

class NaViewController : public UIViewController {
public:
    ~NaViewController() override;

    // The base initialiser, then the registration for "kEnterForeground" (from any sender).
    void init() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

    // Make the left and right buttons, add them to the title bar and keep them.
    virtual void setLeftButton();
    virtual void setRightButton();
    // Pops the screen's navigation controller by one screen, animated.
    virtual void back();
    virtual void rightAction() {}
    // (Re)loads the screen's content; the base class does nothing.
    virtual void loadData(int flag) { (void)flag; }
    // "kEnterForeground": the screen on display reloads with loadData(1).
    void refreshCurrentPageDate();

    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskAll; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationLandscapeRight;
    }
    bool prefersStatusBarHidden() override { return true; }

    std::shared_ptr<UIView> titleBar() const { return titleBar_; }
    void setTitleBar(std::shared_ptr<UIView> v) { titleBar_ = std::move(v); }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<UILabel> l) { titleLabel_ = std::move(l); }
    std::shared_ptr<UIButton> leftBt() const { return leftBt_; }
    void setLeftBt(std::shared_ptr<UIButton> b) { leftBt_ = std::move(b); }
    std::shared_ptr<UIButton> righttBt() const { return righttBt_; }
    void setRighttBt(std::shared_ptr<UIButton> b) { righttBt_ = std::move(b); }
    bool isCurrentDisplay() const { return isCurrentDisplay_; }
    void setIsCurrentDisplay(bool d) { isCurrentDisplay_ = d; }

private:
    std::shared_ptr<UIView> titleBar_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> leftBt_;
    std::shared_ptr<UIButton> righttBt_;
    bool isCurrentDisplay_ = false;
};
