#pragma once
// The navigation controller of both stacks; the screen on top decides about rotation.
#include "platform/uikit/UIViewController.h"

class MyNavigationViewController : public UINavigationController {
public:
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override;
};
