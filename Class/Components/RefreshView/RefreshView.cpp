/*
 * Builds the pull-to-refresh header in code under the nib name "RefreshView" and drives it from
 * the owner's scroll callbacks. scrollViewWillBeginDragging starts tracking only outside a load.
 * scrollViewDidScroll then either swaps the status text and arrow around the 60-point line, or
 * trims the owner's top inset while a load runs. scrollViewDidEndDragging asks the delegate to
 * reload, but starting the load is left to the caller: startLoading and stopLoading animate the
 * owner's inset to 60 and back to 0 and swap the arrow for the spinner. isLoading_ and isDragging_
 * are the state that all of these share.
 */
#include "Class/Components/RefreshView/RefreshView.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UINib.h"

namespace {

// Both header labels share this style; they differ only in frame and font size (14 for the status,
// 11 for the time).
std::shared_ptr<UILabel> headerLabel(CGRect frame, CGFloat size) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::colorWithRed(0.34, 0.42, 0.52, 1));
    label->setFont(UIFont::systemFontOfSize(size));
    return label;
}

}  // namespace

void RefreshView::registerNib() {
    // Registration happens once; later calls return early, which lets loadFromNib call this on
    // every load.
    if (UINib::hasNib("RefreshView")) return;
    // The builder ignores its argument and makes a fresh header on each load, filling the four
    // private outlets directly.
    UINib::registerNib("RefreshView", [](const std::shared_ptr<NSObject>&) {
        auto header = std::make_shared<RefreshView>();
        // The height is kThreshold, so the header exactly fills the 60-point gap kept open while
        // loading.
        header->initWithFrame(CGRectMake(0, 0, 320, kThreshold));
        header->setBackgroundColor(UIColor::colorWithRed(0.89, 0.91, 0.94, 1));

        auto arrow = std::make_shared<UIImageView>();
        arrow->initWithFrame(CGRectMake(36, 10, 20, 40));
        arrow->setImage(UIImage::imageNamed("refresh_arrow.png"));
        header->addSubview(arrow);
        header->refreshArrowImageView_ = arrow;

        auto spinner = std::make_shared<UIActivityIndicatorView>();
        spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
        spinner->setFrame(CGRectMake(36, 20, 20, 20));
        header->addSubview(spinner);
        header->refreshIndicator_ = spinner;

        auto status = headerLabel(CGRectMake(60, 12, 200, 20), 14);
        status->setText(kPullText);
        header->addSubview(status);
        header->refreshStatusLabel_ = status;

        auto updated = headerLabel(CGRectMake(60, 32, 200, 16), 11);
        header->addSubview(updated);
        header->refreshLastUpdatedTimeLabel_ = updated;
        return std::vector<std::shared_ptr<NSObject>>{header};
    });
}

std::shared_ptr<RefreshView> RefreshView::loadFromNib() {
    registerNib();
    auto objects = UINib::loadNibNamed("RefreshView", nullptr);
    // An empty load gives null, and so does a first object that is not a RefreshView, because
    // dynamic_pointer_cast returns null then.
    return objects.empty() ? nullptr : std::dynamic_pointer_cast<RefreshView>(objects.front());
}

void RefreshView::setupWithOwner(const std::shared_ptr<UIScrollView>& owner,
                                 std::weak_ptr<RefreshViewDelegate> delegate) {
    owner_ = owner;
    delegate_ = std::move(delegate);
    if (owner) {
        auto self = this->self<UIView>();
        owner->insertSubview(self, 0);
        // At y = -60 the header sits just above the content top, so it is seen only when the list
        // is pulled down.
        setFrame(CGRectMake(0, -kThreshold, 320, kThreshold));
    }
    if (refreshIndicator_) refreshIndicator_->stopAnimating();
}

void RefreshView::setStatus(const char* text) {
    if (refreshStatusLabel_) refreshStatusLabel_->setText(std::string(text));
}

void RefreshView::turnArrow(bool down) {
    // A rotation of 3.14 radians is about a half turn, so down flips the arrow; false restores the
    // identity transform.
    if (refreshArrowImageView_)
        refreshArrowImageView_->setTransform(down ? CGAffineTransformMakeRotation(3.14) : CGAffineTransformIdentity);
}

void RefreshView::startLoading() {
    isLoading_ = true;
    auto owner = this->owner();
    // The owner is locked once, before the animation; if it is null the block does nothing. The
    // offset of -60 and a top inset of 60 keep the header in view while the load runs.
    UIView::animateWithDuration(0.3, [owner] {
        if (!owner) return;
        owner->setContentOffset(CGPointMake(0, -kThreshold));
        owner->setContentInset(UIEdgeInsetsMake(kThreshold, 0, 0, 0));
    });
    setStatus(kLoadingText);
    if (refreshArrowImageView_) refreshArrowImageView_->setHidden(true);
    if (refreshIndicator_) refreshIndicator_->startAnimating();
}

void RefreshView::stopLoading() {
    isLoading_ = false;
    auto owner = this->owner();
    auto self = this->self<RefreshView>();
    // Capturing self keeps the header alive until the block has turned the arrow back.
    UIView::animateWithDuration(0.3, [owner, self] {
        if (owner) {
            owner->setContentInset(UIEdgeInsetsMake(0, 0, 0, 0));
            // The gap closes: a list left above its top (and not held) goes back up to it.
            if (!owner->isDragging() && owner->contentOffset().y < 0) owner->setContentOffset(CGPointMake(0, 0));
        }
        self->turnArrow(false);
    });
    if (refreshLastUpdatedTimeLabel_) {
        // The label shows the prefix followed by the current month-day and hours:minutes:seconds.
        std::string time = NSDateFormatter::format(Clock::now(), "MM'-'dd HH':'mm':'ss");
        refreshLastUpdatedTimeLabel_->setText(std::string(kLastUpdatedPrefix) + time);
    }
    setStatus(kPullText);
    if (refreshArrowImageView_) refreshArrowImageView_->setHidden(false);
    if (refreshIndicator_) refreshIndicator_->stopAnimating();
}

void RefreshView::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) {
    // A drag that begins during a load is not tracked, so that drag never changes the status or
    // the arrow.
    if (!isLoading_) isDragging_ = true;
}

void RefreshView::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& scrollView) {
    if (!scrollView) return;
    CGFloat y = scrollView->contentOffset().y;
    if (isLoading_) {
        // While loading, the top inset follows the pull. At y = -30 it becomes 30; below -60 the
        // last value set is kept; and any offset below the content top clears it to 0.
        if (y > 0) scrollView->setContentInset(UIEdgeInsetsMake(0, 0, 0, 0));
        else if (y >= -kThreshold) scrollView->setContentInset(UIEdgeInsetsMake(-y, 0, 0, 0));
        return;
    }
    // Only a tracked pull above the content top updates the header; y = 0 or more returns here.
    if (!isDragging_ || !(y < 0)) return;
    UIView::beginAnimations("");
    // The test is strict: y = -61 shows the release text and a turned arrow, while y = -40 shows
    // the pull text with the arrow upright.
    if (y < -kThreshold) {
        setStatus(kReleaseText);
        turnArrow(true);
    } else {
        setStatus(kPullText);
        turnArrow(false);
    }
    UIView::commitAnimations();
}

void RefreshView::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& scrollView, bool) {
    if (isLoading_) return;
    isDragging_ = false;
    // A release at y = -60 or further calls the delegate if it still exists; this method does not
    // call startLoading itself.
    if (scrollView && scrollView->contentOffset().y <= -kThreshold) {
        if (auto d = delegate()) d->refreshViewDidCallBack();
    }
}
