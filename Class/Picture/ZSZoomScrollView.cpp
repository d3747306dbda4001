/*
 * Shows one picture, loaded from a URL, in a page-sized scroll view with a spinner over it until
 * the picture arrives. initWithFrame stores the URL and calls initImageView. initImageView
 * registers once for kImageViewFinish, builds the spinner and image view once, turns scrolling off
 * and starts the web-image load. finishLoadImg reacts only when the notification names this page's
 * image view: it hides the spinner, fits the view to the bounds and locks zoom at 1. refeceLoad
 * fetches the picture again with a background request and sizes the view to the picture's aspect
 * ratio.
 */
#include "Class/Picture/ZSZoomScrollView.h"

#include <cmath>

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/NSURLConnection.h"
#include "platform/uikit/UIApplication.h"

// While the view is not dragging, the touch goes to the next responder as well as to the scroll
// view's own handling, so enclosing views see taps; during a drag only the scroll view gets it.
void ChangScrollView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!isDragging())
        if (auto next = nextResponder()) next->touchesBegan(touches, event);
    UIScrollView::touchesBegan(touches, event);
}

// The same rule as touchesBegan, applied to the end of a touch.
void ChangScrollView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!isDragging())
        if (auto next = nextResponder()) next->touchesEnded(touches, event);
    UIScrollView::touchesEnded(touches, event);
}

// Removing the observer here stops the notification center from calling finishLoadImg on a
// destroyed page.
ZSZoomScrollView::~ZSZoomScrollView() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// The base frame is set first because initImageView reads bounds() to place the spinner and size
// the image view.
void ZSZoomScrollView::initWithFrame(CGRect frame, std::shared_ptr<UIImage> image, std::optional<std::string> imgUrl) {
    ChangScrollView::initWithFrame(frame);
    setBackgroundColor(UIColor::grayColor());
    setDelegate(weakSelf<UIScrollViewDelegate>());
    image_ = std::move(image);
    imgUrl_ = std::move(imgUrl);
    initImageView();
}

void ZSZoomScrollView::initImageView() {
    setBouncesZoom(false);
    setBounces(false);
    setDirectionalLockEnabled(true);
    // initImageView can run more than once, since it reuses the views it already made; the flag
    // keeps each notification from being delivered twice.
    if (!observing_) {
        observing_ = true;
        NSNotificationCenter::defaultCenter().addObserver(self<ZSZoomScrollView>(), kImageViewFinish, &ZSZoomScrollView::finishLoadImg);
    }
    // From here image_ stays null until refeceLoad stores a decoded picture.
    image_ = nullptr;
    setBackgroundColor(UIColor::blackColor());
    CGRect b = bounds();
    if (!spinner_) {
        spinner_ = std::make_shared<UIActivityIndicatorView>();
        spinner_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhite);
        spinner_->setFrame(CGRectMake(0, 0, 30, 30));
    }
    // The spinner is recentred on every call, e.g. bounds of 320 × 480 give a centre of (160,
    // 240).
    spinner_->setCenter(CGPointMake(b.size.width / 2, b.size.height / 2));
    addSubview(spinner_);
    spinner_->setHidden(false);
    spinner_->startAnimating();
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        imageView_->initWithFrame(b);
        imageView_->setContentMode(UIViewContentModeScaleAspectFit);
        addSubview(imageView_);
    }
    imageView_->setFrame(b);
    // The page itself neither scrolls nor zooms: sideways drags belong to the pager around it.
    setScrollEnabled(false);
    // The spinner keeps running until finishLoadImg receives kImageViewFinish for this image view.
    setImageWithURL(imageView_, imgUrl_);
}

void ZSZoomScrollView::finishLoadImg(const NSNotification& n) {
    // Every page hears every picture that is set: only this page's own picture counts.
    auto loaded = n.userInfo["kImageView"].asObject();
    // Comparing against the notification's "kImageView" object keeps another page's finished load
    // from stopping this page's spinner.
    if (!imageView_ || loaded != imageView_) return;
    if (spinner_) {
        spinner_->stopAnimating();
        spinner_->setHidden(true);
    }
    CGRect b = bounds();
    imageView_->setFrame(b);
    imageView_->setCenter(CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
    imageView_->setBackgroundColor(UIColor::clearColor());
    imageView_->setContentMode(UIViewContentModeScaleAspectFit);
    // With both limits at 1.0 a pinch cannot change the scale, even though
    // viewForZoomingInScrollView returns the image view.
    setMinimumZoomScale(1.0);
    setMaximumZoomScale(1.0);
    setDelegate(weakSelf<UIScrollViewDelegate>());
    // Repeated notifications for this view would otherwise stack several double-tap recognizers.
    if (!doubleTapAdded_) {
        doubleTapAdded_ = true;
        auto twoTaps = std::make_shared<UITapGestureRecognizer>();
        twoTaps->initWithTarget(self<ZSZoomScrollView>(), &ZSZoomScrollView::twoTap);
        twoTaps->setNumberOfTapsRequired(2);
        twoTaps->setNumberOfTouchesRequired(1);
        addGestureRecognizer(twoTaps);
    }
}

void ZSZoomScrollView::scrollViewDidZoom(const std::shared_ptr<UIScrollView>&) {
    if (!imageView_) return;
    CGRect app = UIScreen::mainScreen()->applicationFrame();
    CGRect f = imageView_->frame();
    // The picture is centred vertically when it is shorter than the application frame; for
    // example, a height of 300 in 480 gives y = 90, and anything taller gives 0.
    f.origin.y = f.size.height < app.size.height ? (app.size.height - f.size.height) / 2 : 0;
    imageView_->setFrame(f);
    // Likewise, a width of 200 in an application width of 320 gives x = 60.
    f.origin.x = f.size.width > bounds().size.width ? 0 : (app.size.width - f.size.width) / 2;
    imageView_->setFrame(f);
}

CGRect ZSZoomScrollView::zoomRectForScale(CGFloat scale, CGPoint center) const {
    // The rectangle is the frame divided by the scale and centred on `center`; frame 320 × 480,
    // scale 2 and centre (100, 100) give (20, −20, 160, 240).
    CGSize size = CGSizeMake(frame().size.width / scale, frame().size.height / scale);
    return CGRectMake(center.x - size.width / 2, center.y - size.height / 2, size.width, size.height);
}

CGSize ZSZoomScrollView::suitableSizeForImv(const std::shared_ptr<UIImageView>& view) {
    if (!view) return CGSizeZero;
    CGRect f = view->frame();
    auto picture = view->image();
    // With no picture, or one of zero height, the ratio cannot be formed, so the view's width is
    // answered with height 0.
    if (!picture || picture->size().height == 0) return CGSizeMake(f.size.width, 0);
    CGFloat r = picture->size().width / picture->size().height;
    // A picture narrower in ratio than the frame fills the height: a 300 × 900 picture in 320 ×
    // 480 (0.33 < 0.67) gives 160 × 480, while 640 × 480 gives 320 × 240 from the line below.
    if (f.size.height > 0 && r < f.size.width / f.size.height) return CGSizeMake(r * f.size.height, f.size.height);
    return CGSizeMake(f.size.width, f.size.width / r);
}

void ZSZoomScrollView::refeceLoad() {
    // A reload starts only when no load is showing (the spinner exists and is hidden) and there is
    // a URL to read.
    if (!spinner_ || !spinner_->isHidden() || !imgUrl_) return;
    if (lab_) lab_->setHidden(true);
    spinner_->setHidden(false);
    spinner_->startAnimating();
    auto url = NSURL::URLWithString(*imgUrl_);
    if (!url) return;
    // The closure holds the page weakly, so a page destroyed while the request is out simply drops
    // the result.
    std::weak_ptr<ZSZoomScrollView> weak = self<ZSZoomScrollView>();
    // The load runs off the main thread; its result is applied on the main run loop.
    NSURLConnection::sendAsynchronousRequest(NSURLRequest::requestWithURL(url), [weak](const auto&, const Bytes& data, const auto&) {
        auto page = weak.lock();
        if (!page) return;
        auto picture = UIImage::imageWithData(data, 1, UIScreen::mainScreen()->pixelSize());
        page->imageView_->setImage(picture);
        page->spinner_->stopAnimating();
        page->spinner_->setHidden(true);
        CGSize size = suitableSizeForImv(page->imageView_);
        CGRect app = UIScreen::mainScreen()->applicationFrame();
        // The sized view is centred in the application frame; a frame of (0, 20, 320, 460) with
        // 320 × 240 gives (0, 130).
        page->imageView_->setFrame(CGRectMake(app.origin.x + (app.size.width - size.width) / 2,
                                              app.origin.y + (app.size.height - size.height) / 2, size.width, size.height));
        page->image_ = picture;
        if (picture) {
            if (page->lab_ && !page->lab_->isHidden()) page->lab_->setHidden(true);
        } else {
            // Reached when the data did not decode to a picture.
            page->showField();
        }
    });
}
