#pragma once
// The news home: root of the root tab screen's inner stack. It shows its title bar ("岚屿网")
// with the district button on the left and the settings button on the right, and the weather
// strip below the bar.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class HotThemeViewController : public NaViewController, public ScreenSingleton<HotThemeViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;
    void rightAction() override;
    // The district button: opens the district choice screen through the host.
    void selectDistriction();

    // The page the next load asks for (1 at start).
    int page() const { return page_; }
    void setPage(int page) { page_ = page; }

    std::shared_ptr<UIButton> districtButton() const { return districtButton_; }

private:
    std::shared_ptr<UIButton> districtButton_;
    int page_ = 1;
};
