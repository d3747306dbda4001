#pragma once
// The pull-to-refresh header of the list screens. It sits above the first row of its owner (a
// scroll view); the owner's screen forwards three scroll calls to it. A pull past 60 points that
// is let go asks the delegate to reload; while a reload runs a 60-point gap is kept.
#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"

class RefreshViewDelegate {
public:
    virtual ~RefreshViewDelegate() = default;
    // Optional; the default (a delegate that does not answer) does nothing.
    virtual void refreshViewDidCallBack() {}
};

class RefreshView : public UIView {
public:
    static constexpr CGFloat kThreshold = 60;
    static constexpr const char* kPullText = "下拉可以刷新...";
    static constexpr const char* kReleaseText = "松开即刷新...";
    static constexpr const char* kLoadingText = "加载中...";
    static constexpr const char* kLastUpdatedPrefix = "最后更新: ";

    // Registers the interface file "RefreshView": the header with its four subviews, first.
    static void registerNib();
    // The first top-level object of "RefreshView".
    static std::shared_ptr<RefreshView> loadFromNib();

    // Keeps the owner (weakly: it holds the header as a subview) and the delegate, and puts the
    // header at (0, -60, 320, 60) as the owner's lowest subview.
    void setupWithOwner(const std::shared_ptr<UIScrollView>& owner, std::weak_ptr<RefreshViewDelegate> delegate);
    void startLoading();
    void stopLoading();

    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& scrollView);
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& scrollView);
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& scrollView, bool decelerate);

    std::shared_ptr<UIImageView> refreshArrowImageView() const { return refreshArrowImageView_; }
    void setRefreshArrowImageView(std::shared_ptr<UIImageView> v) { refreshArrowImageView_ = std::move(v); }
    std::shared_ptr<UIActivityIndicatorView> refreshIndicator() const { return refreshIndicator_; }
    void setRefreshIndicator(std::shared_ptr<UIActivityIndicatorView> v) { refreshIndicator_ = std::move(v); }
    std::shared_ptr<UILabel> refreshStatusLabel() const { return refreshStatusLabel_; }
    void setRefreshStatusLabel(std::shared_ptr<UILabel> v) { refreshStatusLabel_ = std::move(v); }
    std::shared_ptr<UILabel> refreshLastUpdatedTimeLabel() const { return refreshLastUpdatedTimeLabel_; }
    void setRefreshLastUpdatedTimeLabel(std::shared_ptr<UILabel> v) { refreshLastUpdatedTimeLabel_ = std::move(v); }
    std::shared_ptr<UIScrollView> owner() const { return owner_.lock(); }
    void setOwner(const std::shared_ptr<UIScrollView>& o) { owner_ = o; }
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool l) { isLoading_ = l; }
    bool isDragging() const { return isDragging_; }
    void setIsDragging(bool d) { isDragging_ = d; }
    std::shared_ptr<RefreshViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<RefreshViewDelegate> d) { delegate_ = std::move(d); }

private:
    void setStatus(const char* text);
    void turnArrow(bool down);
    std::shared_ptr<UIImageView> refreshArrowImageView_;
    std::shared_ptr<UIActivityIndicatorView> refreshIndicator_;
    std::shared_ptr<UILabel> refreshStatusLabel_, refreshLastUpdatedTimeLabel_;
    std::weak_ptr<UIScrollView> owner_;
    std::weak_ptr<RefreshViewDelegate> delegate_;
    bool isLoading_ = false, isDragging_ = false;
};
