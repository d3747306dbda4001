#pragma once
// The views channel with the latest follow-up comments.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class NetEvaluationViewController : public NaViewController, public ScreenSingleton<NetEvaluationViewController> {
public:
    void viewDidLoad() override;
    void rightAction() override;

    std::shared_ptr<ShowContentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowContentDelegate> d) { delegate_ = std::move(d); }

private:
    std::weak_ptr<ShowContentDelegate> delegate_;   // assign: not retained
};
