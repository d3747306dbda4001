#pragma once
// The article screen.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Model/NewsBean.h"

class NewsPictureContentViewController : public NaViewController, public ScreenSingleton<NewsPictureContentViewController>, public ShowContentClient {
public:
    void viewDidLoad() override;

    // The article to show.
    std::shared_ptr<NewsBean> oneNew() const { return oneNew_; }
    void setOneNew(std::shared_ptr<NewsBean> n) { oneNew_ = std::move(n); }

private:
    std::shared_ptr<NewsBean> oneNew_;
};
