#pragma once
// The pictures tab's screen, browsed day by day.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class PictureViewController : public NaViewController, public ScreenSingleton<PictureViewController> {
public:
    void viewDidLoad() override;
    void rightAction() override;

    std::shared_ptr<ShowContentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowContentDelegate> d) { delegate_ = std::move(d); }

private:
    std::weak_ptr<ShowContentDelegate> delegate_;   // assign: not retained
};
