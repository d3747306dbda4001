/*
 * Implements a hand-drawn page indicator. initialize sets the defaults for both construction
 * paths. The setters store state and request a redraw. renderPages lays out numberOfPages_
 * indicators from leftOffset and topOffset, each measuredIndicatorWidth_ wide and indicatorMargin_
 * apart, drawing a per-page image, a shared image or a filled circle. currentPage_ is the selected
 * page and displayedPage_ is the one drawn highlighted, which allows deferred display.
 * BluePageControl is a separate UIPageControl subclass that swaps images on its dot subviews.
 */
#include "Class/Components/PageControl/PCPageControl.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UILabel.h"

void PCPageControl::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(frame);
    // Code-built and nib-loaded controls both reach initialize, so they share the same defaults.
    initialize();
}

void PCPageControl::awakeFromNib() {
    UIControl::awakeFromNib();
    initialize();
}

void PCPageControl::initialize() {
    displayedPage_ = 0;
    // Starts equal to the 6-point default diameter.
    measuredIndicatorWidth_ = measuredIndicatorHeight_ = 6;
    hidesForSinglePage_ = defersCurrentPageDisplay_ = false;
    numberOfPages_ = currentPage_ = 0;
    indicatorMargin_ = 10;
    indicatorDiameter_ = 6;
    alignment_ = PCPageControlAlignmentCenter;
    verticalAlignment_ = PCPageControlVerticalAlignmentMiddle;
    pageIndicatorImage_ = currentPageIndicatorImage_ = nullptr;
    pageIndicatorTintColor_ = currentPageIndicatorTintColor_ = nullptr;
    pageImages_.clear();
    currentPageImages_.clear();
    // Clear, so only the indicators show.
    setBackgroundColor(UIColor::clearColor());
}

void PCPageControl::drawRect(CGRect rect) {
    if (auto ctx = UIGraphicsGetCurrentContext()) renderPages(ctx, rect);
}

void PCPageControl::setFrame(CGRect frame) {
    UIControl::setFrame(frame);
    // The offsets depend on the bounds, so any frame change redraws.
    setNeedsDisplay();
}

void PCPageControl::setNumberOfPages(long n) {
    if (n == numberOfPages_) return;
    // Negative counts become 0.
    numberOfPages_ = std::max(0L, n);
    setNeedsDisplay();
}

void PCPageControl::setCurrentPage(long page) { setCurrentPage(page, false, false); }

void PCPageControl::setCurrentPage(long page, bool sendEvent, bool canDefer) {
    // Out-of-range pages are ignored. With zero pages every page is rejected.
    if (page < 0 || page >= numberOfPages_) return;
    currentPage_ = page;
    // Only when the control defers and the caller allows it does the display wait for
    // updateCurrentPageDisplay. The one-argument setCurrentPage passes false, so it always shows
    // the page at once.
    if (!(defersCurrentPageDisplay_ && canDefer)) {
        displayedPage_ = page;
        setNeedsDisplay();
    }
    // The value-changed event is sent even when the display is deferred.
    if (sendEvent) sendActionsForControlEvents(UIControlEventValueChanged);
}

void PCPageControl::updateCurrentPageDisplay() {
    displayedPage_ = currentPage_;
    setNeedsDisplay();
}

void PCPageControl::setIndicatorDiameter(CGFloat d) {
    if (d == indicatorDiameter_) return;
    indicatorDiameter_ = d;
    // The diameter feeds the measured size, which sets spacing and layout.
    updateMeasuredIndicatorSizes();
    setNeedsDisplay();
}

void PCPageControl::setIndicatorMargin(CGFloat m) {
    if (m == indicatorMargin_) return;
    indicatorMargin_ = m;
    setNeedsDisplay();
}

namespace {
bool sameImage(const UIImagePtr& a, const UIImagePtr& b) {
    // Two nulls count as the same. One null and one image differ.
    if (!a || !b) return a == b;
    return a->isEqual(*b);
}
}  // namespace

void PCPageControl::setPageIndicatorImage(UIImagePtr image) {
    if (sameImage(image, pageIndicatorImage_)) return;
    pageIndicatorImage_ = std::move(image);
    updateMeasuredIndicatorSizes();
    setNeedsDisplay();
}

void PCPageControl::setCurrentPageIndicatorImage(UIImagePtr image) {
    if (sameImage(image, currentPageIndicatorImage_)) return;
    currentPageIndicatorImage_ = std::move(image);
    updateMeasuredIndicatorSizes();
    setNeedsDisplay();
}

void PCPageControl::setImage(UIImagePtr image, long page) {
    if (page < 0 || page >= numberOfPages_) return;
    // Only pages inside the current count can be stored.
    pageImages_[page] = std::move(image);
}

void PCPageControl::setCurrentImage(UIImagePtr image, long page) {
    if (page < 0 || page >= numberOfPages_) return;
    currentPageImages_[page] = std::move(image);
}

UIImagePtr PCPageControl::imageForPage(long page) const {
    if (page < 0 || page >= numberOfPages_) return nullptr;
    auto it = pageImages_.find(page);
    return it == pageImages_.end() ? nullptr : it->second;
}

UIImagePtr PCPageControl::currentImageForPage(long page) const {
    if (page < 0 || page >= numberOfPages_) return nullptr;
    auto it = currentPageImages_.find(page);
    return it == currentPageImages_.end() ? nullptr : it->second;
}

void PCPageControl::updateMeasuredIndicatorSizes() {
    measuredIndicatorWidth_ = measuredIndicatorHeight_ = indicatorDiameter_;
    // When both images are set, the diameter no longer counts. For example, with diameter 6 and
    // one 10×4 image the size is 10×6. With both a 10×4 and an 8×8 image it is 10×8.
    if (pageIndicatorImage_ && currentPageIndicatorImage_) measuredIndicatorWidth_ = measuredIndicatorHeight_ = 0;
    for (const auto& image : {pageIndicatorImage_, currentPageIndicatorImage_}) {
        if (!image) continue;
        measuredIndicatorWidth_ = std::max(measuredIndicatorWidth_, image->size().width);
        measuredIndicatorHeight_ = std::max(measuredIndicatorHeight_, image->size().height);
    }
}

CGSize PCPageControl::sizeForNumberOfPages(long n) const {
    // For example, 3 pages of width 6 with margin 10 give 3·6 + 2·10 = 38. Zero pages give width
    // 0.
    return CGSizeMake(n * measuredIndicatorWidth_ + std::max(n - 1, 0L) * indicatorMargin_, measuredIndicatorHeight_);
}

CGFloat PCPageControl::leftOffset() const {
    CGRect b = bounds();
    CGSize s = sizeForNumberOfPages(numberOfPages_);
    if (alignment_ == PCPageControlAlignmentRight) return CGRectGetMaxX(b) - s.width;
    // Centred by default. Left alignment starts at 0.
    if (alignment_ == PCPageControlAlignmentCenter) return CGRectGetMidX(b) - s.width / 2;
    return 0;
}

CGFloat PCPageControl::topOffset() const {
    CGRect b = bounds();
    CGSize s = sizeForNumberOfPages(numberOfPages_);
    if (verticalAlignment_ == PCPageControlVerticalAlignmentBottom) return CGRectGetMaxY(b) - s.height;
    // The middle alignment centres one indicator's height on the bounds.
    if (verticalAlignment_ == PCPageControlVerticalAlignmentMiddle) return CGRectGetMidY(b) - measuredIndicatorHeight_ / 2;
    return 0;
}

CGRect PCPageControl::rectForPageIndicator(long page) const {
    if (page < 0 || page >= numberOfPages_) return CGRectZero;
    // The width of page+1 indicators minus one indicator is the left edge of this one. For
    // example, page 2 gives 38 − 6 = 32 = 2·(6 + 10).
    CGFloat x = leftOffset() + sizeForNumberOfPages(page + 1).width - measuredIndicatorWidth_;
    return CGRectMake(x, 0, measuredIndicatorWidth_, measuredIndicatorWidth_);
}

void PCPageControl::sizeToFit() {
    CGRect f = frame();
    CGSize s = sizeForNumberOfPages(numberOfPages_);
    // At least 36 points tall, however small the indicators are.
    s.height = std::max<CGFloat>(s.height, 36);
    setFrame(CGRectMake(f.origin.x, f.origin.y, s.width, s.height));
}

void PCPageControl::updatePageNumberForScrollView(const std::shared_ptr<UIScrollView>& scrollView) {
    if (!scrollView) return;
    CGFloat width = scrollView->frame().size.width;
    if (!(width > 0)) return;
    // For example, a width of 320 and an offset of 650 give floor(2.03) = 2. Negative or
    // out-of-range results are dropped, and no event is sent.
    double page = std::floor(scrollView->contentOffset().x / width);
    if (!(page >= 0 && page < double(numberOfPages_))) return;
    setCurrentPage(long(page));
}

void PCPageControl::renderPages(const CGContextRef& ctx, CGRect) {
    // Nothing is drawn for zero or one page when hidesForSinglePage_ is set.
    if (numberOfPages_ <= 1 && hidesForSinglePage_) return;
    CGFloat x = leftOffset(), y = topOffset();
    for (long i = 0; i < numberOfPages_; ++i) {
        UIColorPtr colour;
        UIImagePtr image;
        // displayedPage_, not currentPage_, decides the highlight, so a deferred change shows only
        // after updateCurrentPageDisplay.
        if (i == displayedPage_) {
            // Defaults are opaque white for the current page and 30% white for the others.
            colour = currentPageIndicatorTintColor_ ? currentPageIndicatorTintColor_ : UIColor::whiteColor();
            image = currentImageForPage(i);
            if (!image) image = currentPageIndicatorImage_;
        } else {
            colour = pageIndicatorTintColor_ ? pageIndicatorTintColor_ : UIColor::colorWithWhite(1, 0.3);
            image = imageForPage(i);
            if (!image) image = pageIndicatorImage_;
        }
        ctx->setFillColorWithColor(colour);
        // An image is drawn at its natural size from the indicator's corner, and the fill colour
        // applies only to the circle.
        if (image) image->drawAtPoint(CGPointMake(x, y));
        else ctx->fillEllipseInRect(CGRectMake(x, y, measuredIndicatorWidth_, measuredIndicatorHeight_));
        // Each indicator advances x by one width plus the margin, matching sizeForNumberOfPages.
        x += measuredIndicatorWidth_ + indicatorMargin_;
    }
}

void PCPageControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesEnded(touches, event);
    if (touches.empty()) return;
    CGFloat x = touches.front()->locationInView(self<UIView>()).x;
    CGFloat middle = leftOffset() + sizeForNumberOfPages(numberOfPages_).width / 2;
    // A touch left of the row's middle goes back one page, and any other goes forward one.
    // setCurrentPage drops moves past either end. The call sends the event and allows deferral.
    setCurrentPage(x < middle ? currentPage_ - 1 : currentPage_ + 1, true, true);
}

void BluePageControl::initWithFrame(CGRect frame) {
    UIPageControl::initWithFrame(frame);
    activeImage_ = UIImage::imageNamed("红点.png");
    inactiveImage_ = UIImage::imageNamed("灰点.png");
}

void BluePageControl::setCurrentPage(long page) {
    UIPageControl::setCurrentPage(page);
    // The base class sets the page first, so updateDots reads the new currentPage.
    updateDots();
}

void BluePageControl::updateDots() {
    const auto& dots = subviews();
    for (std::size_t i = 0; i < dots.size(); ++i) {
        // Only image-view subviews are changed. The one whose index equals currentPage gets the
        // active image.
        if (auto dot = std::dynamic_pointer_cast<UIImageView>(dots[i]))
            dot->setImage(long(i) == currentPage() ? activeImage_ : inactiveImage_);
    }
}

void BluePageControl::tapEnded(const UITouchSet& touches, UIEvent* event) {
    UIPageControl::tapEnded(touches, event);
    // Dots are refreshed after the base handles the tap, since the tap may change the page.
    updateDots();
}
