#pragma once
// The news home: root of the root tab screen's inner stack. It shows its title bar ("岚屿网")
// with the settings button.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class HotThemeViewController : public NaViewController, public ScreenSingleton<HotThemeViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
