#pragma once
// Scroll views. The content offset is the bounds origin; every change of it, by code or by a
// simulated drag, calls the delegate's scrollViewDidScroll. Drags and deceleration are simulated
// for tests and scripts: they run at once, with the delegate's callbacks in the platform's order.
#include <memory>
#include <optional>

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

class UIScrollView;

// The scroll view's own pan recogniser: the touch dispatcher scrolls its view when it wins.
class UIScrollViewPanGestureRecognizer : public UIPanGestureRecognizer {};

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(const std::shared_ptr<UIScrollView>&) {}
    virtual void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) {}
    virtual void scrollViewWillEndDragging(const std::shared_ptr<UIScrollView>&, CGPoint /*velocity*/, CGPoint* /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>&, bool /*decelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(const std::shared_ptr<UIScrollView>&) {}
    virtual void scrollViewDidEndDecelerating(const std::shared_ptr<UIScrollView>&) {}
    virtual void scrollViewDidEndScrollingAnimation(const std::shared_ptr<UIScrollView>&) {}
    // Null: the scroll view does not zoom.
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(const std::shared_ptr<UIScrollView>&, const std::shared_ptr<UIView>&) {}
    virtual void scrollViewDidZoom(const std::shared_ptr<UIScrollView>&) {}
    virtual void scrollViewDidEndZooming(const std::shared_ptr<UIScrollView>&, const std::shared_ptr<UIView>&, CGFloat /*scale*/) {}
    virtual std::optional<bool> scrollViewShouldScrollToTop(const std::shared_ptr<UIScrollView>&) { return std::nullopt; }
    virtual void scrollViewDidScrollToTop(const std::shared_ptr<UIScrollView>&) {}
};

inline constexpr CGFloat UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr CGFloat UIScrollViewDecelerationRateFast = 0.99;
enum UIScrollViewIndicatorStyle { UIScrollViewIndicatorStyleDefault = 0, UIScrollViewIndicatorStyleBlack = 1, UIScrollViewIndicatorStyleWhite = 2 };

class UIScrollView : public UIView {
public:
    UIScrollView();
    void initWithFrame(CGRect frame) override;   // adds the scroll view's own pan recogniser
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer() const { return pan_; }

    CGSize contentSize() const { return contentSize_; }
    // A content that shrinks brings the offset back inside it, as a change of zoom scale does.
    virtual void setContentSize(CGSize s);
    CGPoint contentOffset() const { return bounds_.origin; }
    virtual void setContentOffset(CGPoint p);
    // Animated: the offset is set at once, then the delegate hears of the end of the scrolling
    // animation on the next turn of the run loop.
    void setContentOffset(CGPoint p, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    virtual void setContentInset(UIEdgeInsets i);
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets i) { indicatorInsets_ = i; }
    void scrollRectToVisible(CGRect rect, bool animated);
    void setBounds(CGRect b) override;

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; if (pan_) pan_->setEnabled(e); }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceV_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceV_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceH_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceH_ = b; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
    UIScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(UIScrollViewIndicatorStyle s) { indicatorStyle_ = s; }
    CGFloat decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(CGFloat r) { decelerationRate_ = r; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool c) { canCancelContentTouches_ = c; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    void flashScrollIndicators() {}

    // --- zooming (through the delegate's view for zooming)
    CGFloat minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(CGFloat s) { minZoom_ = s; }
    CGFloat maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(CGFloat s) { maxZoom_ = s; }
    CGFloat zoomScale() const { return zoomScale_; }
    void setZoomScale(CGFloat s);
    void setZoomScale(CGFloat s, bool animated);
    void zoomToRect(CGRect rect, bool animated);
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool b) { bouncesZoom_ = b; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }

    // --- state of a (simulated) drag
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> d) { delegate_ = std::move(d); }

    // --- simulation for tests and scripts. A finger moving by `translation` moves the content
    // the other way. Beyond the edges the content follows the finger only when it bounces.
    void beginDrag();
    void dragBy(CGPoint translation);
    // Lets go: with paging the view settles on the page in the drag's direction, otherwise it
    // coasts by velocity (points per second) and settles inside the content; back inside the
    // edges after a pull beyond them.
    void endDrag(CGPoint velocity = CGPointZero);
    void simulateDrag(CGPoint translation, CGPoint velocity = CGPointZero, int steps = 4);
    // A pinch on the zooming view: will-begin, zoom changes, did-end.
    void simulateZoom(CGFloat scale);

    // The offsets the content can rest at (insets included).
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

protected:
    void notifyDidScroll();
    // Runs when the content offset changed, before the delegate hears of it.
    virtual void didChangeContentOffset() {}
    // Brings the content offset back inside the content after its size changed (not mid-drag).
    void clampContentOffset();
    CGSize contentSize_{};
    UIEdgeInsets contentInset_{}, indicatorInsets_{};
    bool paging_ = false, scrollEnabled_ = true, bounces_ = true, alwaysBounceV_ = false, alwaysBounceH_ = false;
    bool directionalLock_ = false, showsH_ = true, showsV_ = true, delaysContentTouches_ = true;
    bool canCancelContentTouches_ = true, scrollsToTop_ = true, bouncesZoom_ = true;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, zooming_ = false;
    UIScrollViewIndicatorStyle indicatorStyle_ = UIScrollViewIndicatorStyleDefault;
    CGFloat decelerationRate_ = UIScrollViewDecelerationRateNormal;
    CGFloat minZoom_ = 1, maxZoom_ = 1, zoomScale_ = 1;
    CGPoint dragStartOffset_{};
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIScrollViewPanGestureRecognizer> pan_;
};
