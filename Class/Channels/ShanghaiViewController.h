#pragma once
// The hot channel: the news home's screen on the "shouye" list (style "home"), with a
// singleton of its own.
#include "Class/Channels/HotThemeViewController.h"

class ShanghaiViewController : public HotThemeViewController, public ScreenSingleton<ShanghaiViewController> {
public:
    using ScreenSingleton<ShanghaiViewController>::shareController;
    using ScreenSingleton<ShanghaiViewController>::attemptDealloc;
    using ScreenSingleton<ShanghaiViewController>::existingController;

    void viewDidLoad() override;
};
