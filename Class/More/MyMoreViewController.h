#pragma once
// The settings hub, opened with showContentView by the root tab screen and the channel lists.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"

class MyMoreViewController : public NaViewController {
public:
    void viewDidLoad() override;

    std::shared_ptr<ShowContentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowContentDelegate> d) { delegate_ = std::move(d); }

private:
    std::weak_ptr<ShowContentDelegate> delegate_;   // assign: not retained
};
