#pragma once
// The first-run guide: three full-screen pictures paged sideways; paging beyond the last one
// closes the guide and reveals the root tab screen.
#include <memory>

#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

class FirstGuideViewController : public UIViewController, public UIScrollViewDelegate {
public:
    // Registers the screen's interface file "FirstGuideViewController" (the view with its paging
    // scroll view), then the base initialiser.
    void init() override;
    static void registerNib();
    void viewDidLoad() override;
    void viewDidUnload() override;

    void scrollViewWillBeginDecelerating(const std::shared_ptr<UIScrollView>& scrollView) override;
    void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>&) override {}

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
    void setScrollView(std::shared_ptr<UIScrollView> s) { scrollView_ = std::move(s); }

private:
    std::shared_ptr<UIScrollView> scrollView_;
};
