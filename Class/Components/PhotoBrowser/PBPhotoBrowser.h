/*
 * Declares the photo browser controller and the delegate it may consult for a photo count, for
 * photos by index and for caption views. Photos come either from that delegate or from the vector
 * given to initWithPhotos. The controller also serves as the paging scroll view's delegate. The
 * pages are PBZoomingScrollView objects, kept in one set for pages on screen and another for pages
 * set aside. The controller also answers the action sheet and mail composer it opens for the
 * current picture. Most getters under the tests heading return that internal state directly.
 */
#pragma once
// The photo browser: a full-screen screen that pages horizontally through photos, one zoomable
// page each, 20 points of black between pages. It recycles pages, keeps pictures loaded only
// around the current page, fades its bars, and saves, copies or mails the current picture.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Class/Components/PhotoBrowser/PBPhoto.h"
#include "Class/Components/PhotoBrowser/PBZoomingScrollView.h"
#include "Class/Components/ProgressHUD/PHProgressHUD.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/UIToolbar.h"

class PBPhotoBrowser;

// Each hook has a default that answers nothing (an empty optional, null or false), so a delegate
// overrides only the hooks it supplies.
class PBPhotoBrowserDelegate {
public:
    virtual ~PBPhotoBrowserDelegate() = default;
    virtual std::optional<unsigned long> numberOfPhotosInPhotoBrowser(const std::shared_ptr<PBPhotoBrowser>&) { return std::nullopt; }
    // Null: the delegate does not answer (the photos given to initWithPhotos are asked).
    virtual std::shared_ptr<PBPhotoProtocol> photoBrowser_photoAtIndex(const std::shared_ptr<PBPhotoBrowser>&, unsigned long) { return nullptr; }
    virtual bool answersCaptionView() const { return false; }
    virtual std::shared_ptr<PBCaptionView> photoBrowser_captionViewForPhotoAtIndex(const std::shared_ptr<PBPhotoBrowser>&, unsigned long) { return nullptr; }
};

class PBPhotoBrowser : public UIViewController, public UIScrollViewDelegate, public UIActionSheetDelegate,
                       public MFMailComposeViewControllerDelegate {
public:
    // All bits of an unsigned long set, the largest value the type holds; photoCount_ starts at it
    // as a marker that no count has been taken yet.
    static constexpr unsigned long kNotFound = ~0ul;
    static constexpr CGFloat kPadding = 10;
    static constexpr long kPageTagBase = 1000;

    void init() override;
    // The delegate is kept only through a weak reference, so whoever creates it must keep it alive
    // while the browser needs it.
    void initWithDelegate(std::weak_ptr<PBPhotoBrowserDelegate> delegate);
    void initWithPhotos(std::vector<std::shared_ptr<PBPhotoProtocol>> photos);
    ~PBPhotoBrowser() override;

    std::shared_ptr<PBPhotoBrowserDelegate> delegate() const { return delegate_.lock(); }
    bool displayActionButton() const { return displayActionButton_; }
    void setDisplayActionButton(bool d) { displayActionButton_ = d; }
    long maxImageCount() const { return maxImageCount_; }
    void setMaxImageCount(long n) { maxImageCount_ = n; }

    void reloadData();
    void setInitialPageIndex(unsigned long index);
    unsigned long numberOfPhotos();
    std::shared_ptr<PBPhotoProtocol> photoAtIndex(unsigned long index);
    // Each page's displayImage calls this with the page's photo; a null result makes that page
    // hide its image view and run its spinner instead.
    UIImagePtr imageForPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    std::shared_ptr<PBCaptionView> captionViewForPhotoAtIndex(unsigned long index);
    unsigned long currentPageIndex() const { return currentPageIndex_; }

    void jumpToPageAtIndex(unsigned long index);
    void gotoPreviousPage();
    void gotoNextPage();
    void doneButtonPressed();
    void hideControls();
    void toggleControls();
    bool areControlsHidden();
    void setControlsHidden(bool hidden, bool animated, bool permanent);
    // Pages call cancelControlHiding when a drag or zoom begins and hideControlsAfterDelay when a
    // drag ends or a double tap zooms, so the bars stay up while the user handles a picture.
    void cancelControlHiding();
    void hideControlsAfterDelay();
    void tilePages();
    void updateNavigation();

    // --- photo actions
    void actionButtonPressed(const std::shared_ptr<UIBarButtonItem>& sender);
    std::shared_ptr<PHProgressHUD> progressHUD();
    void showProgressHUDWithMessage(const std::string& message);
    void hideProgressHUD(bool animated);
    void showProgressHUDCompleteMessage(std::optional<std::string> message);
    void savePhoto();
    void copyPhoto();
    void emailPhoto();
    void actionSheet_didDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& sheet, long index) override;
    void mailComposeController(const std::shared_ptr<MFMailComposeViewController>& controller, MFMailComposeResult result,
                               const std::shared_ptr<NSError>& error) override;
    std::shared_ptr<UIActionSheet> actionsSheet() const { return actionsSheet_; }

    // --- what tests look at
    std::shared_ptr<UIScrollView> pagingScrollView() const { return pagingScrollView_; }
    std::shared_ptr<UIToolbar> toolbar() const { return toolbar_; }
    std::shared_ptr<UIBarButtonItem> previousButton() const { return previousButton_; }
    std::shared_ptr<UIBarButtonItem> nextButton() const { return nextButton_; }
    std::shared_ptr<UIBarButtonItem> actionButton() const { return actionButton_; }
    const std::set<std::shared_ptr<PBZoomingScrollView>>& visiblePages() const { return visiblePages_; }
    const std::set<std::shared_ptr<PBZoomingScrollView>>& recycledPages() const { return recycledPages_; }
    std::shared_ptr<PBZoomingScrollView> pageDisplayedAtIndex(unsigned long index) const;
    CGRect frameForPageAtIndex(unsigned long index) const;
    CGRect frameForPagingScrollView() const;
    CGRect frameForToolbarAtOrientation(UIInterfaceOrientation o) const;

    // --- the screen
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    // This hook accepts every orientation, but the mask below leaves out upside down, so wherever
    // the mask is consulted the browser never turns upside down.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskAllButUpsideDown; }
    void willRotateToInterfaceOrientation(UIInterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation o) override;

    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>&) override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) override;
    void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>&) override;

private:
    void performLayout();
    void releaseAllUnderlyingPhotos();
    bool isDisplayingPageForIndex(unsigned long index) const;
    void configurePage(const std::shared_ptr<PBZoomingScrollView>& page, unsigned long index);
    void didStartViewingPageAtIndex(unsigned long index);
    void loadAdjacentPhotosIfNecessary(const std::shared_ptr<PBPhotoProtocol>& photo);
    void handlePBPhotoLoadingDidEndNotification(const NSNotification& n);
    CGSize contentSizeForPagingScrollView() const;
    CGPoint contentOffsetForPageAtIndex(unsigned long index) const;
    CGRect frameForCaptionView(const std::shared_ptr<PBCaptionView>& caption, unsigned long index) const;
    bool isRootOfStack() const;
    std::shared_ptr<PBPhotoProtocol> currentPhotoWithPicture();
    void actuallySavePhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    void actuallyCopyPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    void actuallyEmailPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);

    // Weak, so the browser does not keep its delegate alive; delegate() locks it and returns null
    // once the delegate is gone.
    std::weak_ptr<PBPhotoBrowserDelegate> delegate_;
    unsigned long photoCount_ = kNotFound;
    std::vector<std::shared_ptr<PBPhotoProtocol>> photos_;   // null: not fetched, or released
    std::vector<std::shared_ptr<PBPhotoProtocol>> depreciatedPhotoData_;
    bool hasPhotoArray_ = false;
    std::shared_ptr<UIScrollView> pagingScrollView_;
    // Both sets hold shared pointers, so a page set aside stays alive, subviews and all, until it
    // is taken out again or the set is cleared.
    std::set<std::shared_ptr<PBZoomingScrollView>> visiblePages_, recycledPages_;
    unsigned long currentPageIndex_ = 0, pageIndexBeforeRotation_ = 0;
    std::shared_ptr<UIToolbar> toolbar_;
    std::shared_ptr<Timer> controlVisibilityTimer_;
    std::shared_ptr<UIBarButtonItem> previousButton_, nextButton_, actionButton_;
    std::shared_ptr<UIActionSheet> actionsSheet_;
    std::shared_ptr<PHProgressHUD> progressHUD_;
    std::shared_ptr<UIImage> navigationBarBackgroundImageDefault_, navigationBarBackgroundImageLandscapePhone_;
    std::shared_ptr<UIColor> previousNavBarTintColor_;
    UIBarStyle previousNavBarStyle_ = UIBarStyleDefault;
    UIStatusBarStyle previousStatusBarStyle_ = UIStatusBarStyleDefault;
    std::shared_ptr<UIBarButtonItem> previousViewControllerBackButton_;
    std::weak_ptr<UIViewController> previousViewController_;
    bool displayActionButton_ = false;
    bool performingLayout_ = false, rotating_ = false, viewIsActive_ = false, didSavePreviousStateOfNavBar_ = false;
    long maxImageCount_ = 0;
    std::weak_ptr<WIImageCache> imageCache_;   // whose memory is cleared on release
};
