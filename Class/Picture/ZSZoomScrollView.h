#pragma once
// One page of the full-screen picture pager: a scroll view that loads one picture through the
// web-image category, with a spinner until the picture is set, centred while zoomed.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"

// A scroll view that hands touches on to the next responder unless it is being dragged.
class ChangScrollView : public UIScrollView {
public:
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
};

class ZSZoomScrollView : public ChangScrollView, public UIScrollViewDelegate {
public:
    ~ZSZoomScrollView() override;
    void initWithFrame(CGRect frame, std::shared_ptr<UIImage> image, std::optional<std::string> imgUrl);
    using ChangScrollView::initWithFrame;
    // Starts loading `imgUrl`.
    void initImageView();
    // "kImageViewFinish" for this page's own image view: the spinner stops, the picture fits.
    void finishLoadImg(const NSNotification& n);
    std::shared_ptr<UIView> viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) override { return imageView_; }
    void scrollViewDidZoom(const std::shared_ptr<UIScrollView>& sv) override;
    CGRect zoomRectForScale(CGFloat scale, CGPoint center) const;
    static CGSize suitableSizeForImv(const std::shared_ptr<UIImageView>& view);
    // Reads the picture again in the background and applies it on the main queue.
    void refeceLoad();
    void twoTap(const std::shared_ptr<UIGestureRecognizer>&) {}
    void showField() {}

    std::shared_ptr<UIImageView> imageView() const { return imageView_; }
    std::shared_ptr<UIImage> image() const { return image_; }
    const std::optional<std::string>& imgUrl() const { return imgUrl_; }
    void setImgUrl(std::optional<std::string> u) { imgUrl_ = std::move(u); }
    std::shared_ptr<UIActivityIndicatorView> spinner() const { return spinner_; }

private:
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIImage> image_;
    std::optional<std::string> imgUrl_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UILabel> lab_;   // never made
    bool observing_ = false, doubleTapAdded_ = false;
};
