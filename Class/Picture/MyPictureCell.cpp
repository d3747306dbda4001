/*
 * Builds the picture-news row and keeps the class-wide picture cache, whose image views go to any
 * pager that shows a picture. A row's pager, arrows and scroll callback all lead to
 * withCacheAction. That method drops views more than one page away, places the current picture's
 * cached view, and sets the arrows. There is one cached view per picture address and a view has
 * one superview, so showing a picture in one pager takes it out of any other. The static helpers
 * are also used by the landscape pager.
 */
#include "Class/Picture/MyPictureCell.h"

#include <cmath>

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// This function-local slot is null until MyPictureCache first runs, and again after
// AttemptDeallocMyPictureCache. hasPictureCache reads it without creating a cache.
std::shared_ptr<NSCache>& cacheSlot() {
    static std::shared_ptr<NSCache> cache;
    return cache;
}
}  // namespace

std::shared_ptr<NSCache> MyPictureCell::MyPictureCache() {
    auto& slot = cacheSlot();
    if (!slot) {
        slot = std::make_shared<NSCache>();
        // Each view is stored with cost 1, so both limits come to 10 views.
        slot->setTotalCostLimit(10);
        slot->setCountLimit(10);
        slot->setEvictsObjectsWithDiscardedContent(true);
    }
    return slot;
}

bool MyPictureCell::hasPictureCache() { return cacheSlot() != nullptr; }

void MyPictureCell::AttemptDeallocMyPictureCache() { cacheSlot().reset(); }

void MyPictureCell::cache_willEvictObject(NSCache&, const std::shared_ptr<NSObject>& object) {
    NSLog("%@", object ? object->description() : std::string("(null)"));
}

void MyPictureCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    CGFloat W = screenWidth();
    auto self = this->self<MyPictureCell>();
    sv = std::make_shared<UIScrollView>();
    sv->initWithFrame(CGRectMake(0, 0, W, 225));
    sv->setBackgroundColor(UIColor::whiteColor());
    sv->setPagingEnabled(true);
    sv->setShowsHorizontalScrollIndicator(false);
    // The cell is its own pager's delegate, held weakly.
    sv->setDelegate(weakSelf<UIScrollViewDelegate>());
    contentView()->addSubview(sv);
    auto row = std::make_shared<UIButton>();
    // The clear row button spans pager and bar (270 tall) and lies over the pager, so a tap on the
    // row reports the cell to its delegate.
    row->initWithFrame(CGRectMake(0, 0, W, 270));
    row->setBackgroundColor(UIColor::clearColor());
    row->setTag(kRowTag);
    row->addTarget(self, &MyPictureCell::clickOnBtn, UIControlEventTouchUpInside);
    contentView()->addSubview(row);
    // The arrows are added after the row button, so they lie above it.
    auto arrow = [&](CGFloat x, long tag, const char* image) {
        auto b = std::make_shared<UIButton>();
        b->initWithFrame(CGRectMake(x, 0, 50, 225));
        b->setTag(tag);
        b->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        b->setImage(UIImage::imageNamed(image), UIControlStateSelected);
        b->addTarget(self, &MyPictureCell::clickOnBtn, UIControlEventTouchUpInside);
        contentView()->addSubview(b);
        return b;
    };
    lb = arrow(10, kPreviousTag, "岚屿网-源文件_上一张.png");
    // Previous starts hidden, since a new row is on page 0.
    lb->setHidden(true);
    rb = arrow(W - 60, kNextTag, "岚屿网-源文件_下一张.png");
    auto bar = std::make_shared<UIImageView>();
    bar->initWithFrame(CGRectMake(8, 225, W - 16, 36));
    bar->setImage(UIImage::imageNamed("岚屿网-源文件-恢复的_底部条 (1).png"));
    contentView()->addSubview(bar);
    titleLabel = std::make_shared<UILabel>();
    titleLabel->initWithFrame(CGRectMake(85, 225, 220, 36));
    titleLabel->setBackgroundColor(UIColor::clearColor());
    titleLabel->setFont(UIFont::systemFontOfSize(15));
    titleLabel->setTextColor(UIColor::whiteColor());
    contentView()->addSubview(titleLabel);
    auto badge = std::make_shared<UIImageView>();
    badge->initWithFrame(CGRectMake(13, 229, 63, 30));
    badge->setImage(UIImage::imageNamed("岚屿网-源文件-恢复的_时间显示.png"));
    contentView()->addSubview(badge);
    dateLabel = std::make_shared<UILabel>();
    dateLabel->initWithFrame(CGRectMake(13, 227, 63, 30));
    dateLabel->setBackgroundColor(UIColor::clearColor());
    dateLabel->setFont(UIFont::boldSystemFontOfSize(17));
    dateLabel->setTextColor(UIColor::grayColor());
    dateLabel->setTextAlignment(NSTextAlignmentCenter);
    contentView()->addSubview(dateLabel);
}

void MyPictureCell::updateButtons() {
    contentView()->bringSubviewToFront(rb);
    contentView()->bringSubviewToFront(lb);
    // This only hides arrows: fewer than two pictures hides both, and page 0 hides previous.
    // Hiding next on the last page is left to the callers.
    if (pictureMutArray.size() < 2) {
        lb->setHidden(true);
        rb->setHidden(true);
    }
    if (currentPage == 0) lb->setHidden(true);
}

void MyPictureCell::reloadPictureCell() {
    // The content width counts 320 points per picture.
    sv->setContentSize(CGSizeMake(CGFloat(pictureMutArray.size()) * 320, sv->frame().size.height));
    auto shown = sv->subviews();   // a copy: views leave as we go
    for (const auto& v : shown)
        if (v->tag() == kPictureTag) v->removeFromSuperview();
    // Every picture view was just removed, so withCacheAction places the current page's view
    // afresh.
    withCacheAction();
    updateButtons();
    if (!pictureMutArray.empty() && pictureMutArray[0]) {
        // The title and date come from the first picture, whatever the current page, and the title
        // shows its detail text.
        titleLabel->setText(pictureMutArray[0]->detail);
        double seconds = pictureMutArray[0]->date ? std::atof(pictureMutArray[0]->date->c_str()) : 0;
        dateLabel->setText(MyMethod::stringFromeFromeTimeIntervalForPicture(seconds));
    }
}

std::shared_ptr<UIImageView> MyPictureCell::cachedPictureView(const MyPicture& picture) {
    auto cache = MyPictureCache();
    // Pictures without an address all map to the same key, so they share one view.
    std::string key = picture.urlString.value_or("");
    auto view = std::dynamic_pointer_cast<UIImageView>(cache->objectForKey(key));
    if (!view) {
        view = std::make_shared<UIImageView>();
        view->initWithFrame(CGRectZero);
        view->setBackgroundColor(UIColor::colorWithRed(0.145, 0.149, 0.0745, 1));
        view->setTag(kPictureTag);
        // Storing at cost 1 is what makes the total-cost limit of 10 count views.
        cache->setObject(view, key, 1);
    }
    return view;
}

void MyPictureCell::removeDistantPictureViews(UIScrollView& pager, CGFloat pageWidth) {
    // A non-positive width returns at once, so the divisions below stay defined.
    if (pageWidth <= 0) return;
    // Example with 320-point pages: offset 640 is page 2. A view at x = 328 (page 1) stays, and a
    // view at x = 8 (page 0) is removed.
    long current = long(std::floor(pager.contentOffset().x / pageWidth));
    auto shown = pager.subviews();   // a copy: views leave as we go
    for (const auto& v : shown)
        if (v->tag() == kPictureTag && std::labs(long(std::floor(v->frame().origin.x / pageWidth)) - current) > 1)
            v->removeFromSuperview();
}

void MyPictureCell::showPicture(UIScrollView& pager, const MyPicture& picture, CGRect frame) {
    auto view = cachedPictureView(picture);
    // Frame and mode are set on every show, because the cached view may arrive from another pager
    // with a different frame.
    view->setContentMode(UIViewContentModeScaleAspectFit);
    view->setFrame(frame);
    view->setUserInteractionEnabled(true);
    setImageWithURL(view, picture.urlString, UIImage::imageNamed("xinwen_defaltIMG1.png"));
    pager.addSubview(view);   // a view taken from another pager leaves it
}

void MyPictureCell::withCacheAction() {
    CGFloat W = screenWidth();
    // Only the pages next to the one shown keep their views. The row's pages are the screen's
    // width apart.
    removeDistantPictureViews(*sv, W);
    // The shared cache has one delegate, so the cell that ran this last receives the eviction
    // logs.
    MyPictureCache()->setDelegate(weakSelf<NSCacheDelegate>());
    // Far views leave even when the current page is out of range or its picture is null.
    if (currentPage < 0 || currentPage >= int(pictureMutArray.size()) || !pictureMutArray[std::size_t(currentPage)]) return;
    // With W = 320, page 1 goes at x = 328: 8 points inside its page, and 225 tall.
    showPicture(*sv, *pictureMutArray[std::size_t(currentPage)], CGRectMake(W * currentPage + 8, 8, W - 16, 225));
    updateButtons();
    // updateButtons never hides next, so it is hidden here on the last page.
    if (currentPage == int(pictureMutArray.size()) - 1) rb->setHidden(true);
}

// With 3 pictures (last = 2), next from page 1 hides next and moves to 2, and previous from page 1
// hides previous and moves to 0. At an end, a press only hides that arrow. Both arrows are shown
// first, for row taps too.
void MyPictureCell::clickOnBtn(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    lb->setHidden(false);
    rb->setHidden(false);
    int last = int(pictureMutArray.size()) - 1;
    if (sender->tag() == kRowTag) {
        if (auto d = delegate_.lock()) d->myPictureCellClicted(self<MyPictureCell>());
        return;
    }
    if (sender->tag() == kNextTag) {
        if (currentPage + 1 >= last) rb->setHidden(true);
        if (currentPage >= last) return;
        ++currentPage;
    } else if (sender->tag() == kPreviousTag) {
        if (currentPage - 1 <= 0) lb->setHidden(true);
        if (currentPage <= 0) return;
        --currentPage;
    }
    // Other tags reach here with no page change, yet still reload and scroll.
    withCacheAction();
    auto pager = sv;
    // Pages are 320 points apart here, matching the division in scrollViewDidScroll.
    CGPoint to = CGPointMake(320.0 * currentPage, 0);
    UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionCurveEaseInOut, [pager, to] { pager->setContentOffset(to); }, nullptr);
}

void MyPictureCell::showBtn() {
    lb->setHidden(false);
    rb->setHidden(false);
    // After showing both, updateButtons hides what the page and count require, and next then hides
    // on the last page.
    updateButtons();
    if (currentPage == int(pictureMutArray.size()) - 1) rb->setHidden(true);
}

void MyPictureCell::hiddenBtn() {
    lb->setHidden(true);
    rb->setHidden(true);
}

void MyPictureCell::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& scrolled) {
    if (scrolled != sv) return;
    // floor changes the page only once the offset reaches the next multiple of 320: offset 500 is
    // still page 1.
    currentPage = int(std::floor(sv->contentOffset().x / 320));
    withCacheAction();
}
