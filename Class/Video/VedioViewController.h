#pragma once
// The video tab's screen. Loading its view starts its own list load.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class VedioViewController : public NaViewController, public ScreenSingleton<VedioViewController> {
public:
    void viewDidLoad() override;
    void rightAction() override;

    std::shared_ptr<ShowContentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowContentDelegate> d) { delegate_ = std::move(d); }

protected:
    std::weak_ptr<ShowContentDelegate> delegate_;   // assign: not retained
};
