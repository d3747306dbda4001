#pragma once
// A picture screen that no tab opens.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class MyPictureViewController : public NaViewController, public ScreenSingleton<MyPictureViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    // Empties the shared image cache, disk first, then memory.
    void didReceiveMemoryWarning() override;
};
