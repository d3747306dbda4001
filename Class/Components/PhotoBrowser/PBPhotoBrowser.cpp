/*
 * Controls a full-screen paged photo viewer. A paging scroll view holds one zooming page per
 * visible photo, a toolbar carries the previous, next and action buttons, and the title shows "n
 * of m". Photos come from a delegate or from an array given at init; they are counted once into
 * photoCount_ and cached in photos_, which reloadData sizes to the count and photoAtIndex fills on
 * demand. Scrolling calls tilePages to recycle and create pages, and didStartViewingPageAtIndex
 * keeps only the current photo and its neighbours loaded. Load-end notifications make the matching
 * page show its picture or a failure, and the bars hide themselves on a five-second timer.
 */
#include "Class/Components/PhotoBrowser/PBPhotoBrowser.h"

#include <algorithm>
#include <cmath>

#include "Class/Components/WebImage/WIImageCache.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

namespace {
bool isPad() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }
bool systemBelow5() { return UIDevice::currentDevice()->systemVersion() < std::string("5"); }
}  // namespace

void PBPhotoBrowser::init() {
    UIViewController::init();
    setWantsFullScreenLayout(true);
    setHidesBottomBarWhenPushed(true);
    imageCache_ = WIImageCache::sharedImageCache();
    // kNotFound marks the count as unknown, so numberOfPhotos asks the source on first use.
    photoCount_ = kNotFound;
    currentPageIndex_ = 0;
    // The browser hears load-end notifications from every photo, and the handler matches them to
    // visible pages. The destructor removes the observer.
    NSNotificationCenter::defaultCenter().addObserver(self<PBPhotoBrowser>(), PBPHOTO_LOADING_DID_END_NOTIFICATION,
                                                      &PBPhotoBrowser::handlePBPhotoLoadingDidEndNotification);
}

void PBPhotoBrowser::initWithDelegate(std::weak_ptr<PBPhotoBrowserDelegate> delegate) {
    init();
    delegate_ = std::move(delegate);
}

void PBPhotoBrowser::initWithPhotos(std::vector<std::shared_ptr<PBPhotoProtocol>> photos) {
    init();
    depreciatedPhotoData_ = std::move(photos);
    hasPhotoArray_ = true;
}

PBPhotoBrowser::~PBPhotoBrowser() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (controlVisibilityTimer_) controlVisibilityTimer_->invalidate();
    for (auto& p : photos_)
        if (p) p->unloadUnderlyingImage();
    // The cache is held weakly, so a cache that is already gone is simply skipped.
    if (auto cache = imageCache_.lock()) cache->clearMemory();
}

// --- geometry ------------------------------------------------------------------------------

CGRect PBPhotoBrowser::frameForPagingScrollView() const {
    // The pager is kPadding wider than the view on each side. Neighbouring pages are therefore
    // 2*kPadding apart, while the page on screen still fills the view.
    CGRect f = view_ ? view_->bounds() : CGRectZero;
    f.origin.x -= kPadding;
    f.size.width += 2 * kPadding;
    return f;
}

CGRect PBPhotoBrowser::frameForPageAtIndex(unsigned long index) const {
    CGRect b = pagingScrollView_ ? pagingScrollView_->bounds() : CGRectZero;
    // Page i starts i pager widths in and is inset by kPadding. With pager width W, page 2 spans
    // from 2W+kPadding to 3W-kPadding.
    return CGRectMake(b.size.width * index + kPadding, b.origin.y, b.size.width - 2 * kPadding, b.size.height);
}

CGSize PBPhotoBrowser::contentSizeForPagingScrollView() const {
    CGRect b = pagingScrollView_ ? pagingScrollView_->bounds() : CGRectZero;
    // While the count is unknown the content has zero width, so nothing can be scrolled.
    return {photoCount_ == kNotFound ? 0 : b.size.width * CGFloat(photoCount_), b.size.height};
}

CGPoint PBPhotoBrowser::contentOffsetForPageAtIndex(unsigned long index) const {
    CGFloat w = pagingScrollView_ ? pagingScrollView_->bounds().size.width : 0;
    return {w * index, 0};
}

CGRect PBPhotoBrowser::frameForToolbarAtOrientation(UIInterfaceOrientation o) const {
    CGFloat h = 44;
    // Phones in landscape use a 32-point toolbar; everything else uses 44.
    if (!isPad() && UIInterfaceOrientationIsLandscape(o)) h = 32;
    CGRect v = view_ ? view_->bounds() : CGRectZero;
    return CGRectMake(0, v.size.height - h, v.size.width, h);
}

CGRect PBPhotoBrowser::frameForCaptionView(const std::shared_ptr<PBCaptionView>& caption, unsigned long index) const {
    CGRect page = frameForPageAtIndex(index);
    // The caption is given the page width before it is measured, so its autoresizing labels follow
    // that width.
    caption->setFrame(CGRectMake(0, 0, page.size.width, 44));
    CGFloat ch = caption->sizeThatFits(CGSizeMake(page.size.width, 0)).height;
    // The toolbar's height is subtracted only when the toolbar is on screen and the page is at
    // most 320 wide, so the caption sits above it. On wider pages the caption ends at the page's
    // bottom.
    CGFloat t = (toolbar_ && toolbar_->superview() && page.size.width <= 320) ? toolbar_->frame().size.height : 0;
    return CGRectMake(page.origin.x, page.size.height - ch - t, page.size.width, ch);
}

// --- data ----------------------------------------------------------------------------------

unsigned long PBPhotoBrowser::numberOfPhotos() {
    // Computed once until reloadData resets it. The delegate's answer wins and the array size is
    // the fallback; no answer, or kNotFound, gives 0.
    if (photoCount_ == kNotFound) {
        auto me = self<PBPhotoBrowser>();
        std::optional<unsigned long> n;
        if (auto d = delegate()) n = d->numberOfPhotosInPhotoBrowser(me);
        if (!n && hasPhotoArray_) n = depreciatedPhotoData_.size();
        photoCount_ = n && *n != kNotFound ? *n : 0;
    }
    return photoCount_;
}

std::shared_ptr<PBPhotoProtocol> PBPhotoBrowser::photoAtIndex(unsigned long index) {
    // Slots exist only for indexes below the count taken at the last reloadData, so other indexes
    // give null.
    if (index >= photos_.size()) return nullptr;
    if (photos_[index]) return photos_[index];
    std::shared_ptr<PBPhotoProtocol> photo;
    if (auto d = delegate()) photo = d->photoBrowser_photoAtIndex(self<PBPhotoBrowser>(), index);
    if (!photo && index < depreciatedPhotoData_.size()) photo = depreciatedPhotoData_[index];
    // Only found photos are cached, so a null answer is asked for again next time.
    if (photo) photos_[index] = photo;
    return photo;
}

UIImagePtr PBPhotoBrowser::imageForPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    if (!photo) return nullptr;
    if (auto img = photo->underlyingImage()) return img;
    // Without a picture this starts a load and returns null; the picture arrives later through the
    // load-end notification.
    photo->loadUnderlyingImageAndNotify();
    return nullptr;
}

std::shared_ptr<PBCaptionView> PBPhotoBrowser::captionViewForPhotoAtIndex(unsigned long index) {
    std::shared_ptr<PBCaptionView> caption;
    auto d = delegate();
    // A delegate that answers captions decides alone, even when it returns null. Otherwise a
    // caption view is made only when the photo has non-empty caption text.
    if (d && d->answersCaptionView()) {
        caption = d->photoBrowser_captionViewForPhotoAtIndex(self<PBPhotoBrowser>(), index);
    } else if (auto photo = photoAtIndex(index)) {
        if (auto c = photo->caption(); c && *c) {
            caption = std::make_shared<PBCaptionView>();
            caption->initWithPhoto(photo);
        }
    }
    // A new caption starts hidden or shown to match the navigation bar.
    if (caption) caption->setAlpha(areControlsHidden() ? 0 : 1);
    return caption;
}

void PBPhotoBrowser::releaseAllUnderlyingPhotos() {
    for (auto& p : photos_)
        if (p) p->unloadUnderlyingImage();
}

void PBPhotoBrowser::reloadData() {
    // The count is reset first so that numberOfPhotos asks the source again.
    photoCount_ = kNotFound;
    unsigned long n = numberOfPhotos();
    // Old photos are unloaded before photos_ is replaced by n empty slots; otherwise they would
    // drop out of reach while still holding pictures.
    releaseAllUnderlyingPhotos();
    photos_.assign(n, nullptr);
    if (isViewLoaded()) {
        performLayout();
        // On systems before 5 the layout pass is run here directly; otherwise a layout is
        // requested.
        if (systemBelow5()) viewWillLayoutSubviews();
        else view()->setNeedsLayout();
    }
}

void PBPhotoBrowser::setInitialPageIndex(unsigned long index) {
    unsigned long n = numberOfPhotos();
    if (n == 0) index = 0;   // no photos: page 0, never count - 1 taken as unsigned
    else if (index >= n) index = n - 1;
    currentPageIndex_ = index;
    if (isViewLoaded()) {
        jumpToPageAtIndex(index);
        // Once the view is active, the offset change from jumpToPageAtIndex tiles through
        // scrollViewDidScroll, so tilePages is called here only before that.
        if (!viewIsActive_) tilePages();
    }
}

// --- loading the view and layout -----------------------------------------------------------

bool PBPhotoBrowser::isRootOfStack() const {
    auto nav = navigationController();
    // Having no navigation controller, or an empty stack, also counts as being the root.
    return !nav || nav->viewControllers().empty() || nav->viewControllers().front().get() == this;
}

void PBPhotoBrowser::viewDidLoad() {
    view()->setBackgroundColor(UIColor::blackColor());
    pagingScrollView_ = std::make_shared<UIScrollView>();
    pagingScrollView_->initWithFrame(frameForPagingScrollView());
    pagingScrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    pagingScrollView_->setPagingEnabled(true);
    pagingScrollView_->setDelegate(self<PBPhotoBrowser>());
    pagingScrollView_->setShowsHorizontalScrollIndicator(false);
    pagingScrollView_->setShowsVerticalScrollIndicator(false);
    pagingScrollView_->setBackgroundColor(UIColor::blackColor());
    // While photoCount_ is still kNotFound this size is zero wide; viewWillLayoutSubviews sets it
    // again later.
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    view()->addSubview(pagingScrollView_);

    toolbar_ = std::make_shared<UIToolbar>();
    toolbar_->initWithFrame(frameForToolbarAtOrientation(interfaceOrientation()));
    toolbar_->setTintColor(nullptr);
    toolbar_->setBackgroundImage(nullptr, 0, UIBarMetricsDefault);
    toolbar_->setBackgroundImage(nullptr, 0, UIBarMetricsLandscapePhone);
    toolbar_->setBarStyle(UIBarStyleBlackTranslucent);
    toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);

    // The buttons hold the browser only weakly, so the toolbar does not keep it alive.
    std::weak_ptr<PBPhotoBrowser> weak = self<PBPhotoBrowser>();
    previousButton_ = std::make_shared<UIBarButtonItem>();
    previousButton_->initWithImage(UIImage::imageNamed("PBPhotoBrowser.bundle/images/UIBarButtonItemArrowLeft.png"),
                                   UIBarButtonItemStylePlain,
                                   [weak](const std::shared_ptr<UIBarButtonItem>&) { if (auto b = weak.lock()) b->gotoPreviousPage(); });
    nextButton_ = std::make_shared<UIBarButtonItem>();
    nextButton_->initWithImage(UIImage::imageNamed("PBPhotoBrowser.bundle/images/UIBarButtonItemArrowRight.png"),
                               UIBarButtonItemStylePlain,
                               [weak](const std::shared_ptr<UIBarButtonItem>&) { if (auto b = weak.lock()) b->gotoNextPage(); });
    actionButton_ = std::make_shared<UIBarButtonItem>();
    actionButton_->initWithBarButtonSystemItem(UIBarButtonSystemItemAction, [weak](const std::shared_ptr<UIBarButtonItem>& s) {
        if (auto b = weak.lock()) b->actionButtonPressed(s);
    });
    // Counts the photos and, because the view is now loaded, runs the first layout.
    reloadData();
}

void PBPhotoBrowser::performLayout() {
    // Makes scrollViewDidScroll ignore the offset changes made during layout.
    performingLayout_ = true;
    unsigned long n = numberOfPhotos();
    // All pages are dropped so that tilePages builds them fresh for the new data.
    visiblePages_.clear();
    recycledPages_.clear();
    // The toolbar appears only with more than one photo or with an action button. It starts
    // transparent and fades in with the other bars.
    if (n > 1 || displayActionButton_) {
        toolbar_->setAlpha(0);
        view()->addSubview(toolbar_);
    } else {
        toolbar_->removeFromSuperview();
    }
    auto fixed = std::make_shared<UIBarButtonItem>();
    fixed->initWithBarButtonSystemItem(UIBarButtonSystemItemFixedSpace, nullptr);
    fixed->setWidth(32);
    auto flex = [] {
        auto f = std::make_shared<UIBarButtonItem>();
        f->initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr);
        return f;
    };
    // The optional 32-point spacer balances the action button on the right. Flexible spaces keep
    // the arrows centred, and with a single photo an extra flexible space takes their place.
    std::vector<std::shared_ptr<UIBarButtonItem>> items;
    if (displayActionButton_) items.push_back(fixed);
    items.push_back(flex());
    if (n > 1) {
        items.push_back(previousButton_);
        items.push_back(flex());
        items.push_back(nextButton_);
    } else {
        items.push_back(flex());
    }
    items.push_back(flex());
    if (displayActionButton_) items.push_back(actionButton_);
    toolbar_->setItems(items);
    updateNavigation();

    auto nav = navigationController();
    std::weak_ptr<PBPhotoBrowser> weak = self<PBPhotoBrowser>();
    // At the root of the stack a Done button dismisses the browser.
    if (nav && isRootOfStack()) {
        auto done = std::make_shared<UIBarButtonItem>();
        done->initWithTitle(NSLocalizedString("Done"), UIBarButtonItemStyleDone,
                            [weak](const std::shared_ptr<UIBarButtonItem>&) { if (auto b = weak.lock()) b->doneButtonPressed(); });
        for (unsigned state : {unsigned(UIControlStateNormal), unsigned(UIControlStateHighlighted)})
            for (auto m : {UIBarMetricsDefault, UIBarMetricsLandscapePhone}) done->setBackgroundImage(nullptr, state, m);
        navigationItem()->setRightBarButtonItem(done);
        if (nav->navigationBar()->topItem() == navigationItem()) nav->navigationBar()->showItem(navigationItem(), nullptr, nullptr);
    } else if (nav) {
        const auto& stack = nav->viewControllers();
        // When pushed, the previous controller's back button is replaced; the old one is kept so
        // viewWillDisappear can put it back.
        auto it = std::find(stack.begin(), stack.end(), self<UIViewController>());
        if (it != stack.end() && it != stack.begin()) {
            auto previous = *(it - 1);
            previousViewController_ = previous;
            auto oldBack = previous->navigationItem()->backBarButtonItem();
            auto back = std::make_shared<UIBarButtonItem>();
            // The title comes from the old back button if that button has one, otherwise from the
            // previous controller's title.
            back->initWithTitle(oldBack && oldBack->title() ? oldBack->title() : previous->title(), UIBarButtonItemStylePlain, nullptr);
            for (unsigned state : {unsigned(UIControlStateNormal), unsigned(UIControlStateHighlighted)})
                for (auto m : {UIBarMetricsDefault, UIBarMetricsLandscapePhone}) back->setBackButtonBackgroundImage(nullptr, state, m);
            previousViewControllerBackButton_ = oldBack;
            previous->navigationItem()->setBackBarButtonItem(back);
        }
    }
    // The offset is set before tiling, so that tilePages works from the current page's bounds.
    pagingScrollView_->setContentOffset(contentOffsetForPageAtIndex(currentPageIndex_));
    tilePages();
    performingLayout_ = false;
}

void PBPhotoBrowser::viewWillLayoutSubviews() {
    if (!systemBelow5()) UIViewController::viewWillLayoutSubviews();
    if (!pagingScrollView_) return;
    performingLayout_ = true;
    toolbar_->setFrame(frameForToolbarAtOrientation(interfaceOrientation()));
    pagingScrollView_->setFrame(frameForPagingScrollView());
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    // The index is saved before frames and offsets change and written back at the end, so the
    // current page stays the same across the relayout.
    unsigned long index = currentPageIndex_;
    for (auto& page : visiblePages_) {
        // The page's tag carries its index as kPageTagBase plus the index, as set in
        // configurePage.
        unsigned long i = static_cast<unsigned long>(page->tag() - kPageTagBase);
        page->setFrame(frameForPageAtIndex(i));
        if (auto c = page->captionView()) c->setFrame(frameForCaptionView(c, i));
        page->setMaxMinZoomScalesForCurrentBounds();
    }
    pagingScrollView_->setContentOffset(contentOffsetForPageAtIndex(index));
    didStartViewingPageAtIndex(currentPageIndex_);
    currentPageIndex_ = index;
    performingLayout_ = false;
}

// --- paging --------------------------------------------------------------------------------

void PBPhotoBrowser::tilePages() {
    if (!pagingScrollView_) return;
    CGRect b = pagingScrollView_->bounds();
    unsigned long n = numberOfPhotos();
    long first = 0, last = -1;   // no pages until the pager has a width
    if (b.size.width > 0 && n > 0) {
        // If 2*kPadding is less than the width W, then bounds starting at 2W give a first and last
        // page of 2. Mid-scroll at 2.5W they give 2 and 3, so both pages are shown.
        first = long(std::floor((CGRectGetMinX(b) + 2 * kPadding) / b.size.width));
        last = long(std::floor((CGRectGetMaxX(b) - 2 * kPadding - 1) / b.size.width));
        first = std::clamp<long>(first, 0, long(n) - 1);
        last = std::clamp<long>(last, 0, long(n) - 1);
    }
    std::vector<std::shared_ptr<PBZoomingScrollView>> leaving;
    for (auto& page : visiblePages_) {
        long i = page->tag() - kPageTagBase;
        // Leaving pages are collected first and removed afterwards, so visiblePages_ is not
        // changed while it is being walked.
        if (i < first || i > last) leaving.push_back(page);
    }
    for (auto& page : leaving) {
        recycledPages_.insert(page);
        page->prepareForReuse();
        page->removeFromSuperview();
        visiblePages_.erase(page);
    }
    while (recycledPages_.size() > 2) recycledPages_.erase(recycledPages_.begin());
    for (long i = first; i <= last; ++i) {
        if (isDisplayingPageForIndex(i)) continue;
        std::shared_ptr<PBZoomingScrollView> page;
        if (!recycledPages_.empty()) {
            page = *recycledPages_.begin();
            recycledPages_.erase(recycledPages_.begin());
        } else {
            page = std::make_shared<PBZoomingScrollView>();
            page->initWithPhotoBrowser(self<PBPhotoBrowser>());
        }
        // The page gets its frame, its index tag and its photo; the photo's picture is requested
        // through the page.
        configurePage(page, i);
        visiblePages_.insert(page);
        pagingScrollView_->addSubview(page);
        // The caption is added to the pager next to the page rather than inside it. The page keeps
        // a reference to it, so later frame and alpha changes can find it.
        if (auto caption = captionViewForPhotoAtIndex(i)) {
            caption->setFrame(frameForCaptionView(caption, i));
            pagingScrollView_->addSubview(caption);
            page->setCaptionView(caption);
        }
    }
}

bool PBPhotoBrowser::isDisplayingPageForIndex(unsigned long index) const {
    return pageDisplayedAtIndex(index) != nullptr;
}

std::shared_ptr<PBZoomingScrollView> PBPhotoBrowser::pageDisplayedAtIndex(unsigned long index) const {
    for (auto& page : visiblePages_)
        if (page->tag() - kPageTagBase == long(index)) return page;
    return nullptr;
}

void PBPhotoBrowser::configurePage(const std::shared_ptr<PBZoomingScrollView>& page, unsigned long index) {
    page->setFrame(frameForPageAtIndex(index));
    page->setTag(kPageTagBase + long(index));
    page->setPhoto(photoAtIndex(index));
}

void PBPhotoBrowser::didStartViewingPageAtIndex(unsigned long index) {
    // For index 5, photos 4, 5 and 6 stay and all others are unloaded; their slots are cleared, so
    // photoAtIndex asks for them again. For index 0, every photo above 1 goes.
    for (unsigned long i = 0; i < photos_.size(); ++i) {
        if (!photos_[i]) continue;
        if (i + 1 < index || i > index + 1) {   // below index - 1 or above index + 1, without wrapping
            photos_[i]->unloadUnderlyingImage();
            photos_[i].reset();
        }
    }
    auto current = photoAtIndex(index);
    // Neighbours start loading only once the current picture is present; otherwise the load-end
    // notification starts them later.
    if (current && current->underlyingImage()) loadAdjacentPhotosIfNecessary(current);
}

void PBPhotoBrowser::loadAdjacentPhotosIfNecessary(const std::shared_ptr<PBPhotoProtocol>& photo) {
    for (auto& page : visiblePages_) {
        if (page->photo() != photo) continue;
        unsigned long i = static_cast<unsigned long>(page->tag() - kPageTagBase);
        // Neighbours load only for the photo on the current page, so a neighbour that finishes
        // loading does not chain further loads.
        if (i != currentPageIndex_) return;
        if (i > 0)
            if (auto p = photoAtIndex(i - 1); p && !p->underlyingImage()) p->loadUnderlyingImageAndNotify();
        if (i + 1 < numberOfPhotos())
            if (auto p = photoAtIndex(i + 1); p && !p->underlyingImage()) p->loadUnderlyingImageAndNotify();
        return;
    }
}

void PBPhotoBrowser::handlePBPhotoLoadingDidEndNotification(const NSNotification& n) {
    auto photo = std::dynamic_pointer_cast<PBPhotoProtocol>(n.object);
    if (!photo) return;
    for (auto& page : visiblePages_) {
        // Only photos on visible pages are acted on; other load ends are ignored here.
        if (page->photo() != photo) continue;
        if (photo->underlyingImage()) {
            page->displayImage();
            loadAdjacentPhotosIfNecessary(photo);
        } else {
            page->displayImageFailure();
        }
        return;
    }
}

void PBPhotoBrowser::jumpToPageAtIndex(unsigned long index) {
    if (index < numberOfPhotos() && pagingScrollView_) {
        CGRect f = frameForPageAtIndex(index);
        // The page origin minus kPadding is the index times the width, the same offset
        // contentOffsetForPageAtIndex gives. The move is not animated.
        pagingScrollView_->setContentOffset(CGPointMake(f.origin.x - kPadding, 0), false);
        updateNavigation();
    }
    // The hide timer restarts even when the index is out of range and nothing moves.
    hideControlsAfterDelay();
}

void PBPhotoBrowser::gotoPreviousPage() {
    if (currentPageIndex_ == 0) return;   // below 0 counts as past the end
    jumpToPageAtIndex(currentPageIndex_ - 1);
}
// Past the last page, jumpToPageAtIndex moves nothing.
void PBPhotoBrowser::gotoNextPage() { jumpToPageAtIndex(currentPageIndex_ + 1); }

void PBPhotoBrowser::scrollViewDidScroll(const std::shared_ptr<UIScrollView>&) {
    // Offsets set during layout, during rotation or before the view appears never change the
    // current page.
    if (!viewIsActive_ || performingLayout_ || rotating_) return;
    tilePages();
    CGRect b = pagingScrollView_->bounds();
    unsigned long n = numberOfPhotos();
    if (b.size.width <= 0 || n == 0) return;
    // With width 340, bounds starting at 500 have their middle at 670, and floor(670/340) gives
    // page 1.
    long index = long(std::floor(CGRectGetMidX(b) / b.size.width));
    index = std::clamp<long>(index, 0, long(n) - 1);
    unsigned long previous = currentPageIndex_;
    currentPageIndex_ = static_cast<unsigned long>(index);
    // Photo loading and the title change only when the page actually changes, not on every scroll
    // step.
    if (currentPageIndex_ != previous) {
        didStartViewingPageAtIndex(currentPageIndex_);
        updateNavigation();
    }
}

// Starting a drag hides the bars with animation.
void PBPhotoBrowser::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) { setControlsHidden(true, true, false); }
void PBPhotoBrowser::scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>&) { updateNavigation(); }

void PBPhotoBrowser::updateNavigation() {
    unsigned long n = numberOfPhotos();
    if (n > 1)
        setTitle(stringWithFormat("%i %@ %i", int(currentPageIndex_ + 1), NSLocalizedString("of"), int(n)));
    else
        setTitle(std::nullopt);
    if (previousButton_) previousButton_->setEnabled(currentPageIndex_ > 0);
    // The n > 0 check keeps n - 1 from wrapping when there are no photos.
    if (nextButton_) nextButton_->setEnabled(n > 0 && currentPageIndex_ < n - 1);
    if (toolbar_) toolbar_->setNeedsLayout();
}

// --- bars ----------------------------------------------------------------------------------

void PBPhotoBrowser::setControlsHidden(bool hidden, bool animated, bool permanent) {
    std::weak_ptr<PBPhotoBrowser> weak = self<PBPhotoBrowser>();
    // Holds the browser weakly, because the animation may run after the browser is gone.
    auto apply = [weak, hidden]() {
        auto b = weak.lock();
        if (!b) return;
        CGFloat a = hidden ? 0 : 1;
        if (auto nav = b->navigationController()) nav->navigationBar()->setAlpha(a);
        if (b->toolbar_) b->toolbar_->setAlpha(a);
        for (auto& page : b->visiblePages_)
            if (auto c = page->captionView()) c->setAlpha(a);
    };
    if (animated) UIView::animateWithDuration(0.35, apply);
    else apply();
    // A permanent change leaves no timer running; otherwise the bars hide again after the delay.
    if (!permanent) hideControlsAfterDelay();
}

bool PBPhotoBrowser::areControlsHidden() {
    auto nav = navigationController();
    // Hidden is read from the navigation bar's alpha, so without a navigation controller the
    // controls always count as shown.
    return nav && nav->navigationBar()->alpha() == 0;
}

void PBPhotoBrowser::hideControls() { setControlsHidden(true, true, false); }
void PBPhotoBrowser::toggleControls() { setControlsHidden(!areControlsHidden(), true, false); }

void PBPhotoBrowser::cancelControlHiding() {
    if (controlVisibilityTimer_) controlVisibilityTimer_->invalidate();
    controlVisibilityTimer_.reset();
}

void PBPhotoBrowser::hideControlsAfterDelay() {
    // When the controls are already hidden no timer is set. Otherwise any pending timer is
    // replaced by a new five-second one.
    if (areControlsHidden()) return;
    cancelControlHiding();
    std::weak_ptr<PBPhotoBrowser> weak = self<PBPhotoBrowser>();
    controlVisibilityTimer_ = Timer::scheduled(5, false, [weak](Timer&) { if (auto b = weak.lock()) b->hideControls(); });
}

void PBPhotoBrowser::doneButtonPressed() {
    if (auto p = presentingViewController()) p->dismissModalViewControllerAnimated(true);
    else if (auto nav = navigationController()) nav->dismissModalViewControllerAnimated(true);
}

// --- appearing -----------------------------------------------------------------------------

void PBPhotoBrowser::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (systemBelow5()) viewWillLayoutSubviews();
    auto app = UIApplication::sharedApplication();
    // The status bar style is saved only on full-screen phone layouts, and viewWillDisappear
    // restores it under the same condition.
    if (!isPad() && wantsFullScreenLayout()) {
        previousStatusBarStyle_ = app->statusBarStyle();
        app->setStatusBarStyle(UIStatusBarStyle(1), animated);
    }
    auto nav = navigationController();
    if (nav) {
        auto bar = nav->navigationBar();
        // The bar's state is saved only on the first appearance of a pushed browser. Returning
        // from a controller it presented therefore does not overwrite the saved state with the
        // browser's own look.
        if (!viewIsActive_ && !isRootOfStack()) {
            previousNavBarTintColor_ = bar->tintColor();
            previousNavBarStyle_ = bar->barStyle();
            navigationBarBackgroundImageDefault_ = bar->backgroundImageForBarMetrics(UIBarMetricsDefault);
            navigationBarBackgroundImageLandscapePhone_ = bar->backgroundImageForBarMetrics(UIBarMetricsLandscapePhone);
            didSavePreviousStateOfNavBar_ = true;
        }
        bar->setTintColor(nullptr);
        bar->setBarStyle(UIBarStyleBlackTranslucent);
        bar->setBackgroundImage(nullptr, UIBarMetricsDefault);
        bar->setBackgroundImage(nullptr, UIBarMetricsLandscapePhone);
    }
    // The bars (the toolbar with them) show on appearing, then hide themselves after a while.
    setControlsHidden(false, false, true);
    hideControlsAfterDelay();
}

void PBPhotoBrowser::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // From here on, scrolling moves the current page and tilePages.
    viewIsActive_ = true;
}

void PBPhotoBrowser::viewWillDisappear(bool animated) {
    auto nav = navigationController();
    bool onStack = nav && std::find(nav->viewControllers().begin(), nav->viewControllers().end(), self<UIViewController>()) !=
                              nav->viewControllers().end();
    // The bar's state and the back button are restored only when the browser leaves the stack, not
    // when something is presented over it.
    if (!isRootOfStack() && !onStack) {
        viewIsActive_ = false;
        if (nav && didSavePreviousStateOfNavBar_) {
            auto bar = nav->navigationBar();
            bar->setTintColor(previousNavBarTintColor_);
            bar->setBarStyle(previousNavBarStyle_);
            bar->setBackgroundImage(navigationBarBackgroundImageDefault_, UIBarMetricsDefault);
            bar->setBackgroundImage(navigationBarBackgroundImageLandscapePhone_, UIBarMetricsLandscapePhone);
        }
        if (auto previous = previousViewController_.lock())
            previous->navigationItem()->setBackBarButtonItem(previousViewControllerBackButton_);
    }
    if (nav) nav->navigationBar()->layer()->removeAllAnimations();
    // Cancels run-loop performs queued for this browser.
    RunLoop::main().cancelPreviousPerforms(this);
    setControlsHidden(false, false, true);
    if (!isPad() && wantsFullScreenLayout())
        UIApplication::sharedApplication()->setStatusBarStyle(previousStatusBarStyle_, animated);
    UIViewController::viewWillDisappear(animated);
}

void PBPhotoBrowser::willRotateToInterfaceOrientation(UIInterfaceOrientation, double) {
    NSNotificationCenter::defaultCenter().postNotificationName("cell");
    // The page index is saved at the start of rotation, and rotating_ stops scrollViewDidScroll
    // from changing it while the bounds change.
    pageIndexBeforeRotation_ = currentPageIndex_;
    rotating_ = true;
}

void PBPhotoBrowser::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, double) {
    // The saved index is restored before layout, so the same photo stays on screen after rotating.
    currentPageIndex_ = pageIndexBeforeRotation_;
    viewWillLayoutSubviews();
    hideControlsAfterDelay();
}

void PBPhotoBrowser::didRotateFromInterfaceOrientation(UIInterfaceOrientation) { rotating_ = false; }

void PBPhotoBrowser::didReceiveMemoryWarning() {
    // Pictures are dropped but the photo objects stay cached, so visible pages can ask for them
    // again.
    releaseAllUnderlyingPhotos();
    recycledPages_.clear();
    UIViewController::didReceiveMemoryWarning();
}

void PBPhotoBrowser::viewDidUnload() {
    currentPageIndex_ = 0;
    pagingScrollView_.reset();
    visiblePages_.clear();
    recycledPages_.clear();
    toolbar_.reset();
    previousButton_.reset();
    nextButton_.reset();
    progressHUD_.reset();
}

// --- photo actions -------------------------------------------------------------------------

std::shared_ptr<PBPhotoProtocol> PBPhotoBrowser::currentPhotoWithPicture() {
    // With no photos there is no current photo to return.
    if (numberOfPhotos() == 0) return nullptr;
    auto photo = photoAtIndex(currentPageIndex_);
    return photo && photo->underlyingImage() ? photo : nullptr;
}

void PBPhotoBrowser::actionButtonPressed(const std::shared_ptr<UIBarButtonItem>& sender) {
    // A second tap while the sheet is up dismisses it as if Cancel had been pressed.
    if (actionsSheet_) {
        actionsSheet_->dismissWithClickedButtonIndex(actionsSheet_->cancelButtonIndex(), true);
        return;
    }
    if (!currentPhotoWithPicture()) return;
    // The bars stay shown while the sheet is up; dismissing the sheet restarts the hide timer.
    setControlsHidden(false, true, true);
    std::vector<std::string> others{NSLocalizedString("Save"), NSLocalizedString("Copy")};
    // Email is offered only when mail can be sent, so the index of each button below depends on
    // this order.
    if (MFMailComposeViewController::canSendMail()) others.push_back(NSLocalizedString("Email"));
    actionsSheet_ = std::make_shared<UIActionSheet>();
    actionsSheet_->initWithTitle(std::nullopt, self<PBPhotoBrowser>(), NSLocalizedString("Cancel"), std::nullopt, others);
    actionsSheet_->setActionSheetStyle(UIActionSheetStyleBlackTranslucent);
    if (isPad()) actionsSheet_->showFromBarButtonItem(sender, true);
    else actionsSheet_->showInView(view());
}

void PBPhotoBrowser::actionSheet_didDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& sheet, long index) {
    // Dismissals of any other sheet only restart the hide timer.
    bool own = sheet == actionsSheet_;
    if (own) actionsSheet_.reset();
    if (!own || index == sheet->cancelButtonIndex()) {
        hideControlsAfterDelay();
        return;
    }
    // Buttons count from the first other button: Save, Copy, then Email, matching the order of the
    // list passed to the sheet.
    long first = sheet->firstOtherButtonIndex();
    if (index == first) savePhoto();
    else if (index == first + 1) copyPhoto();
    else if (index == first + 2) emailPhoto();
    else hideControlsAfterDelay();
}

std::shared_ptr<PHProgressHUD> PBPhotoBrowser::progressHUD() {
    if (!progressHUD_) {
        progressHUD_ = std::make_shared<PHProgressHUD>();
        progressHUD_->initWithView(view());
        progressHUD_->setMinSize(CGSizeMake(120, 120));
        progressHUD_->setMinShowTime(1);
        auto check = std::make_shared<UIImageView>();
        check->initWithImage(UIImage::imageNamed("PBPhotoBrowser.bundle/images/Checkmark.png"));
        progressHUD_->setCustomView(check);
        view()->addSubview(progressHUD_);
    }
    return progressHUD_;
}

void PBPhotoBrowser::showProgressHUDWithMessage(const std::string& message) {
    auto hud = progressHUD();
    hud->setLabelText(message);
    hud->setMode(PHProgressHUDModeIndeterminate);
    hud->show(true);
    if (auto nav = navigationController()) nav->navigationBar()->setUserInteractionEnabled(false);
}

void PBPhotoBrowser::hideProgressHUD(bool animated) {
    progressHUD()->hide(animated);
    if (auto nav = navigationController()) nav->navigationBar()->setUserInteractionEnabled(true);
}

void PBPhotoBrowser::showProgressHUDCompleteMessage(std::optional<std::string> message) {
    auto hud = progressHUD();
    if (message) {
        // A HUD that is not showing is shown again first, so the completion message can be seen
        // before it hides after 1.5 seconds.
        if (hud->isHidden() || hud->alpha() == 0 || hud->isFinished()) hud->show(true);
        hud->setLabelText(message);
        hud->setMode(PHProgressHUDModeCustomView);
        hud->hide(true, 1.5);
    } else {
        // Without a message the HUD just hides.
        hud->hide(true);
    }
    if (auto nav = navigationController()) nav->navigationBar()->setUserInteractionEnabled(true);
}

void PBPhotoBrowser::savePhoto() {
    auto photo = currentPhotoWithPicture();
    if (!photo) return;
    showProgressHUDWithMessage(stringWithFormat("%@\u2026", NSLocalizedString("Saving")));
    // The HUD is shown first, and the save runs on a later pass of the main run loop.
    RunLoop::main().performAfterDelay(0, weakSelf<PBPhotoBrowser>(), [photo](PBPhotoBrowser& b) { b.actuallySavePhoto(photo); });
}

void PBPhotoBrowser::copyPhoto() {
    auto photo = currentPhotoWithPicture();
    if (!photo) return;
    showProgressHUDWithMessage(stringWithFormat("%@\u2026", NSLocalizedString("Copying")));
    RunLoop::main().performAfterDelay(0, weakSelf<PBPhotoBrowser>(), [photo](PBPhotoBrowser& b) { b.actuallyCopyPhoto(photo); });
}

void PBPhotoBrowser::emailPhoto() {
    auto photo = currentPhotoWithPicture();
    if (!photo) return;
    showProgressHUDWithMessage(stringWithFormat("%@\u2026", NSLocalizedString("Preparing")));
    RunLoop::main().performAfterDelay(0, weakSelf<PBPhotoBrowser>(), [photo](PBPhotoBrowser& b) { b.actuallyEmailPhoto(photo); });
}

void PBPhotoBrowser::actuallySavePhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    if (!photo || !photo->underlyingImage()) return;
    std::weak_ptr<PBPhotoBrowser> weak = self<PBPhotoBrowser>();
    UIImageWriteToSavedPhotosAlbum(photo->underlyingImage(), [weak](const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>& error) {
        auto b = weak.lock();
        if (!b) return;
        // The HUD reports Saved or Failed once the album write calls back.
        b->showProgressHUDCompleteMessage(NSLocalizedString(error ? "Failed" : "Saved"));
        b->hideControlsAfterDelay();
    });
}

void PBPhotoBrowser::actuallyCopyPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    if (!photo || !photo->underlyingImage()) return;
    // PNG data goes to the general pasteboard only when encoding gives data.
    if (auto png = UIImagePNGRepresentation(photo->underlyingImage()))
        UIPasteboard::generalPasteboard()->setData(*png, UIPasteboardTypePNG);
    showProgressHUDCompleteMessage(NSLocalizedString("Copied"));
    hideControlsAfterDelay();
}

void PBPhotoBrowser::actuallyEmailPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    if (!photo || !photo->underlyingImage()) return;
    auto composer = std::make_shared<MFMailComposeViewController>();
    composer->init();
    composer->setMailComposeDelegate(self<PBPhotoBrowser>());
    composer->setSubject(NSLocalizedString("Photo"));
    if (auto png = UIImagePNGRepresentation(photo->underlyingImage()))
        composer->addAttachmentData(*png, "image/png", "Photo.png");
    presentModalViewController(composer, true);
    // The HUD is hidden without animation once the composer has been presented.
    hideProgressHUD(false);
}

void PBPhotoBrowser::mailComposeController(const std::shared_ptr<MFMailComposeViewController>&, MFMailComposeResult result,
                                           const std::shared_ptr<NSError>&) {
    if (result == MFMailComposeResultFailed) {
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle(NSLocalizedString("Email"), NSLocalizedString("Email failed to send. Please try again."),
                             {}, NSLocalizedString("Dismiss"));
        alert->show();
    }
    // The composer is dismissed whatever the result; the alert appears only when sending failed.
    dismissModalViewControllerAnimated(true);
}
