#include "Class/Channels/OpinionViewController.h"

#include "Class/More/MyMoreViewController.h"
#include "platform/graphics/UIColor.h"

void OpinionViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("民调");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
}

// The settings hub, opened through the host.
void OpinionViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
