#include "Class/More/MyMoreViewController.h"

#include "platform/graphics/UIColor.h"

void MyMoreViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::colorWithWhite(231.0 / 255.0, 1));
    titleLabel()->setText("设置");
}
