/*
 * Declares the page view and the two tap-reporting views it listens to. PBZoomingScrollView
 * inherits UIScrollViewDelegate and both tap delegate interfaces, so one object acts as the scroll
 * delegate and hears taps from both its tapView_ and its photoImageView_. The tap views hold their
 * delegate through a weak_ptr, and the page holds its browser the same way, so none of these links
 * keeps the other object alive. Both delegate interfaces give every callback an empty body, so a
 * listener overrides only the taps it wants; the page overrides single and double taps and leaves
 * triple taps at the default.
 */
#pragma once
// One page of the photo browser: a scroll view that shows one photo, zooms it between fitting
// the page and twice its pixel size (in points of the screen), centres it and turns taps into
// browser actions. Two small views report single, double and triple taps.
#include <memory>

#include "Class/Components/PhotoBrowser/PBPhoto.h"
#include "platform/uikit/UIScrollView.h"

class PBPhotoBrowser;
class PBTapDetectingView;
class PBTapDetectingImageView;

// Listener for taps on a plain view. Each callback receives the touched view and the touch, and
// does nothing unless overridden.
class PBTapDetectingViewDelegate {
public:
    virtual ~PBTapDetectingViewDelegate() = default;
    virtual void view_singleTapDetected(const std::shared_ptr<UIView>&, const std::shared_ptr<UITouch>&) {}
    virtual void view_doubleTapDetected(const std::shared_ptr<UIView>&, const std::shared_ptr<UITouch>&) {}
    virtual void view_tripleTapDetected(const std::shared_ptr<UIView>&, const std::shared_ptr<UITouch>&) {}
};

// Has the same three callbacks with an image view argument. PBZoomingScrollView implements both
// interfaces, so taps on its image view and taps on its plain tap view arrive through different
// methods.
class PBTapDetectingImageViewDelegate {
public:
    virtual ~PBTapDetectingImageViewDelegate() = default;
    virtual void imageView_singleTapDetected(const std::shared_ptr<UIImageView>&, const std::shared_ptr<UITouch>&) {}
    virtual void imageView_doubleTapDetected(const std::shared_ptr<UIImageView>&, const std::shared_ptr<UITouch>&) {}
    virtual void imageView_tripleTapDetected(const std::shared_ptr<UIImageView>&, const std::shared_ptr<UITouch>&) {}
};

class PBTapDetectingView : public UIView {
public:
    void initWithFrame(CGRect frame) override;
    // Returns null once the delegate object has been destroyed, because only a weak reference is
    // kept. Callers must check the result before using it.
    std::shared_ptr<PBTapDetectingViewDelegate> tapDelegate() const { return tapDelegate_.lock(); }
    void setTapDelegate(std::weak_ptr<PBTapDetectingViewDelegate> d) { tapDelegate_ = std::move(d); }
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
private:
    std::weak_ptr<PBTapDetectingViewDelegate> tapDelegate_;
};

class PBTapDetectingImageView : public UIImageView {
public:
    void initWithFrame(CGRect frame) override;
    void initWithImage(std::shared_ptr<UIImage> image);
    void initWithImage(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted);
    std::shared_ptr<PBTapDetectingImageViewDelegate> tapDelegate() const { return tapDelegate_.lock(); }
    void setTapDelegate(std::weak_ptr<PBTapDetectingImageViewDelegate> d) { tapDelegate_ = std::move(d); }
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
private:
    std::weak_ptr<PBTapDetectingImageViewDelegate> tapDelegate_;
};

class PBZoomingScrollView : public UIScrollView, public UIScrollViewDelegate, public PBTapDetectingViewDelegate,
                            public PBTapDetectingImageViewDelegate {
public:
    void initWithPhotoBrowser(const std::shared_ptr<PBPhotoBrowser>& browser);
    std::shared_ptr<PBPhotoProtocol> photo() const { return photo_; }
    void setPhoto(std::shared_ptr<PBPhotoProtocol> photo);
    std::shared_ptr<PBCaptionView> captionView() const { return captionView_; }
    void setCaptionView(std::shared_ptr<PBCaptionView> c) { captionView_ = std::move(c); }
    std::shared_ptr<PBTapDetectingView> tapView() const { return tapView_; }
    std::shared_ptr<PBTapDetectingImageView> photoImageView() const { return photoImageView_; }
    std::shared_ptr<UIActivityIndicatorView> spinner() const { return spinner_; }

    void prepareForReuse();
    void displayImage();
    void displayImageFailure();
    void setMaxMinZoomScalesForCurrentBounds();
    void handleSingleTap(CGPoint point);
    void handleDoubleTap(CGPoint point);
    void layoutSubviews() override;

    // As scroll delegate, returns the view that the scroll view scales when the user zooms.
    std::shared_ptr<UIView> viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) override;
    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) override;
    void scrollViewWillBeginZooming(const std::shared_ptr<UIScrollView>&, const std::shared_ptr<UIView>&) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>&, bool decelerate) override;
    void view_singleTapDetected(const std::shared_ptr<UIView>& v, const std::shared_ptr<UITouch>& t) override;
    void view_doubleTapDetected(const std::shared_ptr<UIView>& v, const std::shared_ptr<UITouch>& t) override;
    void imageView_singleTapDetected(const std::shared_ptr<UIImageView>& v, const std::shared_ptr<UITouch>& t) override;
    void imageView_doubleTapDetected(const std::shared_ptr<UIImageView>& v, const std::shared_ptr<UITouch>& t) override;

private:
    // Weak, so the page never keeps the browser alive; lock() yields null after the browser is
    // gone.
    std::weak_ptr<PBPhotoBrowser> photoBrowser_;
    std::shared_ptr<PBPhotoProtocol> photo_;
    std::shared_ptr<PBCaptionView> captionView_;
    std::shared_ptr<PBTapDetectingView> tapView_;
    std::shared_ptr<PBTapDetectingImageView> photoImageView_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
};
