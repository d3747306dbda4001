#pragma once
// One picture on black, loaded through the resize service and fitted to the screen's width, with
// "返回" back to the screen that opened it and "保存" to the saved-photos album.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

class SinglePictureViewController : public UIViewController, public UIScrollViewDelegate, public UIAlertViewDelegate {
public:
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationPortrait; }

    const std::optional<std::string>& pictureUrl() const { return pictureUrl_; }
    void setPictureUrl(std::optional<std::string> url) { pictureUrl_ = std::move(url); }
    std::shared_ptr<UIScrollView> psv() const { return psv_; }
    std::shared_ptr<UIImageView> imgView() const { return imgView_; }
    std::shared_ptr<UIButton> backButton() const { return back_; }
    std::shared_ptr<UIButton> saveButton() const { return save_; }

    // Leaves the picture: one screen back on the navigation stack.
    void disPresent();
    // Saves the shown picture (or its placeholder) to the saved-photos album.
    void saveAction();
    void showAlertViewWithTitle(const std::string& title, const std::string& message);
    void image_didFinishSavingWithError(const std::string& message);

private:
    std::shared_ptr<UIButton> titledButton(const char* title, CGRect frame);
    std::optional<std::string> pictureUrl_;
    std::shared_ptr<UIScrollView> psv_;
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UIButton> back_, save_;
};
