#include "Class/Video/VedioViewController.h"

#include "Class/More/MyMoreViewController.h"
#include "platform/graphics/UIColor.h"

void VedioViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("视频");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
}

void VedioViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
