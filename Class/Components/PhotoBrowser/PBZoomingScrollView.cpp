/*
 * Two tap-detecting views report each finished touch's tap count to a tap delegate and then pass
 * the touch up the responder chain. PBZoomingScrollView, one page of the browser, stacks a
 * full-size tap view, the picture's image view and a spinner, and is both tap delegate and scroll
 * view delegate for itself. setPhoto clears the old image and displayImage asks the browser for
 * the new one, then fits zoom scales to the page; layoutSubviews keeps a small picture centred.
 * Taps drive the browser: a single tap toggles its bars after a short delay, and a double tap
 * cancels that toggle and zooms.
 */
#include "Class/Components/PhotoBrowser/PBZoomingScrollView.h"

#include <cmath>

#include "Class/Components/PhotoBrowser/PBPhotoBrowser.h"
#include "platform/uikit/UIApplication.h"

namespace {
// The tap count of any one of the ending touches: 1, 2 or 3, else 0.
std::shared_ptr<UITouch> anyTouch(const UITouchSet& touches) { return touches.empty() ? nullptr : touches.front(); }
}  // namespace

void PBTapDetectingView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setUserInteractionEnabled(true);
}

// One, two and three taps each have their own delegate call and higher counts are dropped; whether
// or not a delegate handled it, the touch end then goes to the next responder, so views further up
// the chain see it too.
void PBTapDetectingView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    auto touch = anyTouch(touches);
    auto me = self<UIView>();
    if (touch) {
        if (auto d = tapDelegate()) {
            switch (touch->tapCount()) {
            case 1: d->view_singleTapDetected(me, touch); break;
            case 2: d->view_doubleTapDetected(me, touch); break;
            case 3: d->view_tripleTapDetected(me, touch); break;
            default: break;
            }
        }
    }
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void PBTapDetectingImageView::initWithFrame(CGRect frame) {
    UIImageView::initWithFrame(frame);
    setUserInteractionEnabled(true);
}
void PBTapDetectingImageView::initWithImage(std::shared_ptr<UIImage> image) {
    UIImageView::initWithImage(std::move(image));
    setUserInteractionEnabled(true);
}
void PBTapDetectingImageView::initWithImage(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted) {
    UIImageView::initWithImage(std::move(image), std::move(highlighted));
    setUserInteractionEnabled(true);
}

void PBTapDetectingImageView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    auto touch = anyTouch(touches);
    auto me = self<UIImageView>();
    if (touch) {
        if (auto d = tapDelegate()) {
            switch (touch->tapCount()) {
            case 1: d->imageView_singleTapDetected(me, touch); break;
            case 2: d->imageView_doubleTapDetected(me, touch); break;
            case 3: d->imageView_tripleTapDetected(me, touch); break;
            default: break;
            }
        }
    }
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

// ---------------------------------------------------------------------------------------------

void PBZoomingScrollView::initWithPhotoBrowser(const std::shared_ptr<PBPhotoBrowser>& browser) {
    // The tap view is added first, so it lies under the image view and spinner, and its
    // autoresizing keeps it filling the page; taps on the black area around a small picture are
    // therefore caught and reported to this page as well.
    initWithFrame(CGRectZero);
    photoBrowser_ = browser;
    tapView_ = std::make_shared<PBTapDetectingView>();
    tapView_->initWithFrame(bounds_);
    tapView_->setTapDelegate(self<PBZoomingScrollView>());
    tapView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tapView_->setBackgroundColor(UIColor::blackColor());
    addSubview(tapView_);
    photoImageView_ = std::make_shared<PBTapDetectingImageView>();
    photoImageView_->initWithFrame(CGRectZero);
    photoImageView_->setTapDelegate(self<PBZoomingScrollView>());
    photoImageView_->setContentMode(UIViewContentModeCenter);
    photoImageView_->setBackgroundColor(UIColor::blackColor());
    addSubview(photoImageView_);
    spinner_ = std::make_shared<UIActivityIndicatorView>();
    spinner_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
    spinner_->setHidesWhenStopped(true);
    spinner_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                  UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    addSubview(spinner_);
    setBackgroundColor(UIColor::blackColor());
    setDelegate(self<PBZoomingScrollView>());
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setDecelerationRate(UIScrollViewDecelerationRateFast);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void PBZoomingScrollView::setPhoto(std::shared_ptr<PBPhotoProtocol> photo) {
    // Clearing the image first matters: displayImage returns at once while the image view still
    // holds a picture.
    photoImageView_->setImage(nullptr);
    photo_ = std::move(photo);
    displayImage();
}

void PBZoomingScrollView::prepareForReuse() {
    // setPhoto(nullptr) empties the image view and displayImage then stops at its null-photo
    // guard; the caption is taken out of the view tree before being dropped.
    setPhoto(nullptr);
    if (captionView_) captionView_->removeFromSuperview();
    captionView_.reset();
}

void PBZoomingScrollView::displayImage() {
    if (!photo_ || photoImageView_->image()) return;
    // Zoom goes back to 1 before the frame and content size are set from the picture, so both are
    // in unscaled points.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    setContentSize(CGSizeZero);
    UIImagePtr img;
    if (auto b = photoBrowser_.lock()) img = b->imageForPhoto(photo_);
    if (img) {
        spinner_->stopAnimating();
        photoImageView_->setImage(img);
        photoImageView_->setHidden(false);
        CGSize s = img->size();
        photoImageView_->setFrame(CGRectMake(0, 0, s.width, s.height));
        setContentSize(s);
        setMaxMinZoomScalesForCurrentBounds();
    } else {
        photoImageView_->setHidden(true);
        spinner_->startAnimating();
    }
    setNeedsLayout();
}

void PBZoomingScrollView::displayImageFailure() { spinner_->stopAnimating(); }

void PBZoomingScrollView::setMaxMinZoomScalesForCurrentBounds() {
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    if (!photoImageView_->image()) return;
    CGSize b = bounds_.size, i = photoImageView_->frame().size;
    // A picture without area (or a page without one) cannot be fitted: it stays at scale 1.
    if (i.width <= 0 || i.height <= 0 || b.width <= 0 || b.height <= 0) return;
    // Scales that fit each axis. A 640×480 picture on a 320×480 page gives xs 0.5 and ys 1, so the
    // minimum is 0.5 and the whole picture fits; a 100×100 picture gives xs 3.2 and ys 4.8, both
    // above 1, so the minimum stays 1 and small pictures are never enlarged.
    CGFloat xs = b.width / i.width, ys = b.height / i.height;
    CGFloat minScale = std::min(xs, ys);
    if (xs > 1 && ys > 1) minScale = 1;
    // On a screen of scale 2 this is 1 and on scale 1 it is 2; on scale 3 it is about 0.67, below
    // a minimum of 1, so it is raised to 1 and the picture cannot zoom at all.
    CGFloat maxScale = 2 / UIScreen::mainScreen()->scale();
    if (maxScale < minScale) maxScale = minScale;
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);
    setZoomScale(minScale);
    setContentOffset(CGPointZero);   // the whole picture in view
    photoImageView_->setFrame(CGRectMake(0, 0, photoImageView_->frame().size.width, photoImageView_->frame().size.height));
    setNeedsLayout();
}

void PBZoomingScrollView::layoutSubviews() {
    tapView_->setFrame(bounds_);
    if (!spinner_->isHidden())
        spinner_->setCenter(CGPointMake(std::floor(bounds_.size.width / 2), std::floor(bounds_.size.height / 2)));
    UIScrollView::layoutSubviews();
    CGSize b = bounds_.size;
    CGRect f = photoImageView_->frame();
    CGRect centred = f;
    // Centred on an axis only where the picture is narrower or shorter than the page, else pinned
    // to 0 so it can be scrolled; a 200-point-wide picture on a 320-point page gets x = floor(120
    // / 2) = 60, floor keeping the origin on whole points.
    centred.origin.x = b.width > f.size.width ? std::floor((b.width - f.size.width) / 2) : 0;
    centred.origin.y = b.height > f.size.height ? std::floor((b.height - f.size.height) / 2) : 0;
    if (!(centred == f)) photoImageView_->setFrame(centred);
}

std::shared_ptr<UIView> PBZoomingScrollView::viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) {
    return photoImageView_;
}
void PBZoomingScrollView::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) {
    if (auto b = photoBrowser_.lock()) b->cancelControlHiding();
}
void PBZoomingScrollView::scrollViewWillBeginZooming(const std::shared_ptr<UIScrollView>&, const std::shared_ptr<UIView>&) {
    if (auto b = photoBrowser_.lock()) b->cancelControlHiding();
}
void PBZoomingScrollView::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>&, bool) {
    if (auto b = photoBrowser_.lock()) b->hideControlsAfterDelay();
}

// The toggle waits 0.2 seconds and holds the browser weakly, so a browser that goes away meanwhile
// is not touched; the delay gives a second tap time to cancel it.
void PBZoomingScrollView::handleSingleTap(CGPoint) {
    if (auto b = photoBrowser_.lock())
        RunLoop::main().performAfterDelay(0.2, std::weak_ptr<PBPhotoBrowser>(b), [](PBPhotoBrowser& br) { br.toggleControls(); });
}

void PBZoomingScrollView::handleDoubleTap(CGPoint point) {
    auto b = photoBrowser_.lock();
    // The first tap of a double tap has already scheduled a toggle; cancelling pending performs
    // for the browser keeps the bars from flipping as the picture zooms.
    if (b) RunLoop::main().cancelPreviousPerforms(b.get());
    // At full zoom a double tap returns to the fitted scale; otherwise a 1×1 rectangle at the tap
    // asks for as deep a zoom as maximumZoomScale allows, centred on that point.
    if (zoomScale() == maximumZoomScale())
        setZoomScale(minimumZoomScale(), true);
    else
        zoomToRect(CGRectMake(point.x, point.y, 1, 1), true);
    if (b) b->hideControlsAfterDelay();
}

void PBZoomingScrollView::view_singleTapDetected(const std::shared_ptr<UIView>& v, const std::shared_ptr<UITouch>& t) {
    handleSingleTap(t->locationInView(v));
}
void PBZoomingScrollView::view_doubleTapDetected(const std::shared_ptr<UIView>& v, const std::shared_ptr<UITouch>& t) {
    handleDoubleTap(t->locationInView(v));
}
// Here the point is in the image view's coordinates, the same space as the zoomed content that
// zoomToRect works in.
void PBZoomingScrollView::imageView_singleTapDetected(const std::shared_ptr<UIImageView>& v, const std::shared_ptr<UITouch>& t) {
    handleSingleTap(t->locationInView(v));
}
void PBZoomingScrollView::imageView_doubleTapDetected(const std::shared_ptr<UIImageView>& v, const std::shared_ptr<UITouch>& t) {
    handleDoubleTap(t->locationInView(v));
}
