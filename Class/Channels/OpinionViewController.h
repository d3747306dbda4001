#pragma once
// The polls channel.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class OpinionViewController : public NaViewController, public ScreenSingleton<OpinionViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
