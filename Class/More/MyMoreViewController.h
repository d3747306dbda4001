#pragma once
// The settings hub, opened with showContentView by the root tab screen and the channel lists.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"

class MyMoreViewController : public NaViewController, public ShowContentClient {
public:
    void viewDidLoad() override;

    // A new hub, opened through `host` (the settings button of the list screens).
    static void showThrough(const std::shared_ptr<ShowContentDelegate>& host);
};
