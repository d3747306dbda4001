/*
 * Lets the top screen of the stack answer every rotation question, with portrait as the fallback.
 */
#include "Class/Main/MyNavigationViewController.h"

bool MyNavigationViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    auto top = topViewController();
    // An empty stack refuses rotation.
    return top ? top->shouldAutorotateToInterfaceOrientation(o) : false;
}

bool MyNavigationViewController::shouldAutorotate() {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : false;
}

unsigned MyNavigationViewController::supportedInterfaceOrientations() {
    auto top = topViewController();
    unsigned mask = top ? top->supportedInterfaceOrientations() : 0;
    // A top screen that returns an empty mask, or no top screen, gives portrait.
    return mask ? mask : UIInterfaceOrientationMaskPortrait;
}

UIInterfaceOrientation MyNavigationViewController::preferredInterfaceOrientationForPresentation() {
    auto top = topViewController();
    UIInterfaceOrientation o = top ? top->preferredInterfaceOrientationForPresentation() : UIInterfaceOrientationUnknown;
    // UIInterfaceOrientationUnknown, from the top screen or from an empty stack, becomes portrait.
    return o ? o : UIInterfaceOrientationPortrait;
}
