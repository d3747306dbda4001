#include "Class/Channels/NewsPictureContentViewController.h"

#include "platform/graphics/UIColor.h"

void NewsPictureContentViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("正文");
}
