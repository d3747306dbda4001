#pragma once
// Page indicators: PCPageControl draws its own row of circles or pictures (with per-page
// pictures as an option); BluePageControl gives the platform's page control two pictures.
#include <map>
#include <memory>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"

enum PCPageControlAlignment : unsigned { PCPageControlAlignmentLeft = 1, PCPageControlAlignmentCenter = 2, PCPageControlAlignmentRight = 3 };
enum PCPageControlVerticalAlignment : unsigned { PCPageControlVerticalAlignmentTop = 1, PCPageControlVerticalAlignmentMiddle = 2, PCPageControlVerticalAlignmentBottom = 3 };

class PCPageControl : public UIControl {
public:
    void initWithFrame(CGRect frame) override;
    void awakeFromNib() override;
    void drawRect(CGRect rect) override;
    void setFrame(CGRect frame) override;

    long numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(long n);
    long currentPage() const { return currentPage_; }
    void setCurrentPage(long page);
    // Pages outside 0..numberOfPages-1 are ignored; sendEvent sends value-changed; canDefer lets
    // defersCurrentPageDisplay keep the drawing where it is.
    void setCurrentPage(long page, bool sendEvent, bool canDefer);
    void updateCurrentPageDisplay();
    long displayedPage() const { return displayedPage_; }

    CGFloat indicatorDiameter() const { return indicatorDiameter_; }
    void setIndicatorDiameter(CGFloat d);
    CGFloat indicatorMargin() const { return indicatorMargin_; }
    void setIndicatorMargin(CGFloat m);
    UIImagePtr pageIndicatorImage() const { return pageIndicatorImage_; }
    void setPageIndicatorImage(UIImagePtr image);
    UIImagePtr currentPageIndicatorImage() const { return currentPageIndicatorImage_; }
    void setCurrentPageIndicatorImage(UIImagePtr image);
    UIColorPtr pageIndicatorTintColor() const { return pageIndicatorTintColor_; }
    void setPageIndicatorTintColor(UIColorPtr c) { pageIndicatorTintColor_ = std::move(c); }
    UIColorPtr currentPageIndicatorTintColor() const { return currentPageIndicatorTintColor_; }
    void setCurrentPageIndicatorTintColor(UIColorPtr c) { currentPageIndicatorTintColor_ = std::move(c); }
    const std::map<long, UIImagePtr>& pageImages() const { return pageImages_; }
    void setPageImages(std::map<long, UIImagePtr> images) { pageImages_ = std::move(images); }
    const std::map<long, UIImagePtr>& currentPageImages() const { return currentPageImages_; }
    void setCurrentPageImages(std::map<long, UIImagePtr> images) { currentPageImages_ = std::move(images); }
    unsigned alignment() const { return alignment_; }
    void setAlignment(unsigned a) { alignment_ = a; }
    unsigned verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(unsigned a) { verticalAlignment_ = a; }
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h) { hidesForSinglePage_ = h; }
    bool defersCurrentPageDisplay() const { return defersCurrentPageDisplay_; }
    void setDefersCurrentPageDisplay(bool d) { defersCurrentPageDisplay_ = d; }

    // Per-page pictures for pages 0..numberOfPages-1; other pages are ignored (nil).
    void setImage(UIImagePtr image, long page);
    void setCurrentImage(UIImagePtr image, long page);
    UIImagePtr imageForPage(long page) const;
    UIImagePtr currentImageForPage(long page) const;

    CGSize sizeForNumberOfPages(long n) const;
    CGRect rectForPageIndicator(long page) const;
    void sizeToFit() override;
    // The page a paged scroll view shows; nothing changes while its width is not positive.
    void updatePageNumberForScrollView(const std::shared_ptr<UIScrollView>& scrollView);
    // A tap right of (or on) the row's middle goes forward one page, left of it back one.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    void initialize();
    void updateMeasuredIndicatorSizes();
    CGFloat leftOffset() const;
    CGFloat topOffset() const;
    void renderPages(const CGContextRef& ctx, CGRect rect);

    long displayedPage_ = 0;
    CGFloat measuredIndicatorWidth_ = 6, measuredIndicatorHeight_ = 6;
    bool hidesForSinglePage_ = false, defersCurrentPageDisplay_ = false;
    long numberOfPages_ = 0, currentPage_ = 0;
    CGFloat indicatorMargin_ = 10, indicatorDiameter_ = 6;
    unsigned alignment_ = PCPageControlAlignmentCenter, verticalAlignment_ = PCPageControlVerticalAlignmentMiddle;
    UIImagePtr pageIndicatorImage_, currentPageIndicatorImage_;
    UIColorPtr pageIndicatorTintColor_, currentPageIndicatorTintColor_;
    std::map<long, UIImagePtr> pageImages_, currentPageImages_;
};

// The platform's page control with its dot views showing "红点.png" (current) and "灰点.png".
class BluePageControl : public UIPageControl {
public:
    void initWithFrame(CGRect frame) override;
    void setCurrentPage(long page) override;
    void updateDots();

    UIImagePtr activeImage() const { return activeImage_; }
    void setActiveImage(UIImagePtr i) { activeImage_ = std::move(i); }
    UIImagePtr inactiveImage() const { return inactiveImage_; }
    void setInactiveImage(UIImagePtr i) { inactiveImage_ = std::move(i); }

protected:
    void tapEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    UIImagePtr activeImage_, inactiveImage_;
};
