#include "Class/Channels/HotThemeViewController.h"

#include "Class/District/SelectDistrictViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Weather/WeatherView.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

void HotThemeViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("岚屿网");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
    // In the back button's place: the district button.
    districtButton_ = std::make_shared<UIButton>();
    districtButton_->initWithFrame(leftBt()->frame());
    districtButton_->setImage(UIImage::imageNamed("xinwen_selectdis_bg.png"), UIControlStateNormal);
    districtButton_->setAccessibilityLabel("区县");
    districtButton_->addTarget(self<HotThemeViewController>(), &HotThemeViewController::selectDistriction,
                               UIControlEventTouchUpInside);
    if (titleBar()) titleBar()->addSubview(districtButton_);
    // The weather strip below the title bar, on the right.
    WeatherView::getWeatherInforShanghaiOnView(view(), CGRectMake(150, 43, 170, 36));
}

void HotThemeViewController::selectDistriction() {
    auto screen = std::make_shared<SelectDistrictViewController>();
    screen->init();
    if (auto host = delegate()) host->showContentView(screen);
}

// The settings hub, opened through the host.
void HotThemeViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }
