#include "Class/Channels/ShanghaiViewController.h"

#include "Class/More/MyMoreViewController.h"
#include "platform/graphics/UIColor.h"

void ShanghaiViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("热点新闻");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
}

// The settings hub, opened through the host.
void ShanghaiViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
