#include "Class/Channels/HotThemeViewController.h"

#include "Class/More/MyMoreViewController.h"
#include "platform/graphics/UIColor.h"

void HotThemeViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("岚屿网");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
}

// The settings hub, opened through the host.
void HotThemeViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
