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

class MyNavigationViewController;

// The white caption of a picture, word-wrapped to `width` at (10, top) in `parent` (no text: an
// empty label).
std::shared_ptr<UILabel> addPictureCaption(const std::shared_ptr<UIView>& parent, const std::optional<std::string>& text,
                                           CGFloat width, CGFloat top);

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

    // How the picture-news screens show a picture on its own: this screen for `url` and `caption`
    // on a black navigation stack, with 返回 running `back`.
    static std::shared_ptr<MyNavigationViewController> stackShowing(std::optional<std::string> url,
                                                                    std::optional<std::string> caption,
                                                                    UIBarButtonItem::Action back);

    void saveAction();
    void showAlertViewWithTitle(const std::string& title, const std::string& message);
    void image_didFinishSavingWithError(const std::string& message);

private:
    std::optional<std::string> pictureUrl_, picturedetail_;
    std::shared_ptr<UIScrollView> lsv_;
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UILabel> caption_;
};
