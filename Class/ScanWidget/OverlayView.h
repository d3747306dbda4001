#pragma once
// The widget's viewfinder: the crop rectangle, an optional cancel button and licence button, and
// the code's points as the decoder finds them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

class CancelDelegate {
public:
    virtual ~CancelDelegate() = default;
    virtual void cancelled() = 0;
};

class OverlayView : public UIView, public UIAlertViewDelegate {
public:
    void initWithFrame(CGRect frame, bool cancelEnabled, bool oneDMode, bool showLicense);
    void initWithFrame(CGRect frame, bool cancelEnabled, bool oneDMode) { initWithFrame(frame, cancelEnabled, oneDMode, true); }
    using UIView::initWithFrame;

    // Keeps the points; a non-empty array tints the view white at 0.25.
    void setPoints(std::vector<CGPoint> points);
    // Adds one point, dropping the oldest when there are already more than three.
    void setPoint(CGPoint point);
    const std::vector<CGPoint>& points() const { return points_; }
    void cancel(const std::shared_ptr<UIButton>& sender);
    void showLicenseAlert(const std::shared_ptr<UIButton>& sender);
    void drawRect(CGRect rect) override;
    void drawRect(CGRect rect, const std::shared_ptr<class CGContext>& context);
    // A point of the decoded image in overlay coordinates: a quarter turn about the crop's centre.
    CGPoint map(CGPoint point) const;
    void layoutSubviews() override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;

    std::shared_ptr<CancelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CancelDelegate> d) { delegate_ = std::move(d); }
    CGRect cropRect() const { return cropRect_; }
    bool oneDMode() const { return oneDMode_; }
    bool cancelEnabled() const { return cancelEnabled_; }
    std::shared_ptr<UIButton> cancelButton() const { return cancelButton_; }
    std::shared_ptr<UIButton> licenseButton() const { return licenseButton_; }
    const std::string& cancelButtonTitle() const { return cancelButtonTitle_; }
    void setCancelButtonTitle(std::string t);
    const std::string& displayedMessage() const { return displayedMessage_; }
    void setDisplayedMessage(std::string m) { displayedMessage_ = std::move(m); }
    std::shared_ptr<UILabel> instructionsLabel() const { return instructionsLabel_; }

    static constexpr const char* kLicenseAddress = "http://www.apache.org/licenses/LICENSE-2.0";

private:
    std::weak_ptr<CancelDelegate> delegate_;
    std::vector<CGPoint> points_;
    CGRect cropRect_{};
    bool oneDMode_ = false, cancelEnabled_ = false;
    std::shared_ptr<UIButton> cancelButton_, licenseButton_;
    std::shared_ptr<UILabel> instructionsLabel_;
    std::string cancelButtonTitle_, displayedMessage_;
};
