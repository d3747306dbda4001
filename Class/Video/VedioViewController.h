#pragma once
// The video tab's screen: its title bar ("视频") with the settings button.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class VedioViewController : public NaViewController, public ScreenSingleton<VedioViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
