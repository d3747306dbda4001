#pragma once
// The article screen.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class NewsPictureContentViewController : public NaViewController, public ScreenSingleton<NewsPictureContentViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
};
