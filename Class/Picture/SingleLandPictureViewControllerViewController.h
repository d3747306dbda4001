#pragma once
// One picture on black in landscape with its caption under it, and "保存" in the navigation bar
// to the saved-photos album. The page scrolls when the caption runs past the screen.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

class SingleLandPictureViewControllerViewController : public UIViewController, public UIScrollViewDelegate,
                                                      public UIAlertViewDelegate {
public:
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationLandscapeRight; }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskLandscapeRight; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationLandscapeRight; }

    const std::optional<std::string>& pictureUrl() const { return pictureUrl_; }
    void setPictureUrl(std::optional<std::string> url) { pictureUrl_ = std::move(url); }
    const std::optional<std::string>& picturedetail() const { return picturedetail_; }
    void setPicturedetail(std::optional<std::string> text) { picturedetail_ = std::move(text); }
    std::shared_ptr<UIScrollView> lsv() const { return lsv_; }
    std::shared_ptr<UIImageView> imgView() const { return imgView_; }
    std::shared_ptr<UILabel> captionLabel() const { return caption_; }

    void saveAction();
    void showAlertViewWithTitle(const std::string& title, const std::string& message);
    void image_didFinishSavingWithError(const std::string& message);

private:
    std::optional<std::string> pictureUrl_, picturedetail_;
    std::shared_ptr<UIScrollView> lsv_;
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UILabel> caption_;
};
