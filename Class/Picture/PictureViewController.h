#pragma once
// The pictures tab's screen: its title bar ("图片") with the settings button.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class PictureViewController : public NaViewController, public ScreenSingleton<PictureViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
};
