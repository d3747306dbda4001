#pragma once
// The hot news screen: its title bar ("热点新闻") with the settings button.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class ShanghaiViewController : public NaViewController, public ScreenSingleton<ShanghaiViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
