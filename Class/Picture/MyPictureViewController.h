#pragma once
// A picture screen that no tab opens.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"

class MyPictureViewController : public NaViewController, public ScreenSingleton<MyPictureViewController> {
public:
    void viewDidLoad() override;
    // Empties the shared image cache, disk first, then memory.
    void didReceiveMemoryWarning() override;

    std::shared_ptr<ShowContentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowContentDelegate> d) { delegate_ = std::move(d); }

private:
    std::weak_ptr<ShowContentDelegate> delegate_;   // assign: not retained
};
