#pragma once
// The views tab's screen: its title bar ("观点") with the settings button.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class NetEvaluationViewController : public NaViewController, public ScreenSingleton<NetEvaluationViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
