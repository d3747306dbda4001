#include "Class/More/MyMoreViewController.h"

#include "platform/graphics/UIColor.h"

void MyMoreViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::colorWithWhite(231.0 / 255.0, 1));
    titleLabel()->setText("设置");
}

void MyMoreViewController::showThrough(const std::shared_ptr<ShowContentDelegate>& host) {
    if (!host) return;
    auto more = std::make_shared<MyMoreViewController>();
    more->init();
    more->setDelegate(host);
    host->showContentView(more);
}
