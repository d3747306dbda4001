#pragma once
// One picture of the picture-news list on a black page with its item's title under it, "返回"
// and "保存" in the navigation bar. The screen also carries the list's landscape pager, built
// hidden, and opens a picture of it on its own in landscape.
#include <memory>
#include <string>
#include <vector>

#include "Class/Main/MyNavigationViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Picture/LandscapePicturePager.h"
#include "Class/Picture/MyPictureCell.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

class MyPictureDetailViewController : public UIViewController, public ShowContentClient, public UIScrollViewDelegate,
                                      public UIAlertViewDelegate {
public:
    ~MyPictureDetailViewController() override;
    void viewDidLoad() override;
    // Leaves the screen: the modal stack that holds it goes.
    void disPresent();
    // Saves the picture shown (or its placeholder while it loads) to the saved-photos album.
    void saveAction();
    void showAlertViewWithTitle(const std::string& title, const std::string& message);
    void image_didFinishSavingWithError(const std::string& message);
    // The superclass's, then the shared picture cache empties.
    void didReceiveMemoryWarning() override;

    // The landscape pager.
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void clickOnBtn(const std::shared_ptr<UIButton>& sender);
    void withCacheAction();
    void showLandDetailView();
    void disLandPresent();
    void orientationChanged() {}
    void finishImg() {}
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, double) override {}

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return landDetailIsShowing ? UIInterfaceOrientationLandscapeRight : UIInterfaceOrientationPortrait;
    }

    // Every picture of the list, and the one shown.
    std::vector<std::shared_ptr<MyPicture>> pictureMutArray;
    int currentPageNum = 0;
    std::shared_ptr<UIView> portraitView;
    std::shared_ptr<UIScrollView> psv;
    std::shared_ptr<UIImageView> pImgView;
    std::shared_ptr<UILabel> detailLabel;
    LandscapePicturePager landscape;
    bool landDetailIsShowing = false;
    std::shared_ptr<UIImageView> imgView() const { return pImgView; }
};
