#pragma once
// The views channel with the latest follow-up comments.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class NetEvaluationViewController : public NaViewController, public ScreenSingleton<NetEvaluationViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
