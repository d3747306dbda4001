#include "Class/Picture/PictureViewController.h"

#include "Class/More/MyMoreViewController.h"
#include "platform/graphics/UIColor.h"

void PictureViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("图片");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
}

// The settings hub, opened through the host.
void PictureViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
