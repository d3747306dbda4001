#pragma once
// A progress bar drawn as a colour gradient, with a grey cover laid over the part beyond the
// value, optionally inside a one-point border, filling left to right or bottom to top.
#include <memory>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIView.h"

// The gradient under the cover: with one colour a plain background, with more a linear blend
// from the first colour (left, or bottom) to the last (right, or top).
class GPProgressViewGradient : public UIView {
public:
    void initWithFrame(CGRect frame) override;   // one colour (red), horizontal
    void initWithFrame(CGRect frame, std::vector<UIColorPtr> colors, bool vertical);
    void drawRect(CGRect rect) override;

    const std::vector<UIColorPtr>& gradientColors() const { return gradientColors_; }
    void setGradientColors(std::vector<UIColorPtr> colors) { gradientColors_ = std::move(colors); setNeedsDisplay(); }
    bool vertical() const { return vertical_; }
    void setVertical(bool v) { vertical_ = v; setNeedsDisplay(); }

private:
    std::vector<UIColorPtr> gradientColors_;
    bool vertical_ = false;
};

class GPProgressView : public UIView {
public:
    void initWithFrame(CGRect frame) override;   // default colours, no border, horizontal
    // Empty colours: red, amber, green.
    void initWithFrame(CGRect frame, const std::vector<UIColorPtr>& gradientColors, bool outsideBorder, bool vertical);

    float minimumValue() const { return minimumValue_; }
    void setMinimumValue(float v) { minimumValue_ = v; }
    float maximumValue() const { return maximumValue_; }
    void setMaximumValue(float v) { maximumValue_ = v; }
    float progress() const { return progress_; }
    // Keeps the value between the bounds (a value that is no number becomes the minimum) and
    // moves the cover.
    void setProgress(float value);
    float emptyPartAlpha() const { return emptyPartAlpha_; }
    void setEmptyPartAlpha(float alpha);
    float progressAnimationDuration() const { return progressAnimationDuration_; }
    void setProgressAnimationDuration(float d) { progressAnimationDuration_ = d; }
    UIColorPtr outsideBorderColor() const { return outsideBorderColor_; }
    void setOutsideBorderColor(UIColorPtr color);
    const std::vector<UIColorPtr>& gradientColors() const { return gradientColors_; }
    bool outsideBorder() const { return outsideBorder_; }
    bool vertical() const { return vertical_; }
    std::shared_ptr<UIView> borderView() const { return borderView_.lock(); }
    std::shared_ptr<UIView> whiteView() const { return whiteView_.lock(); }
    std::shared_ptr<GPProgressViewGradient> gradientView() const { return gradientView_.lock(); }
    bool firstTimeProgressValueIsSet() const { return firstTimeProgressValueIsSet_; }
    void setFirstTimeProgressValueIsSet(bool f) { firstTimeProgressValueIsSet_ = f; }

    // Places the cover over the part beyond the value: at once the first time, animated after.
    void changeWhiteView();
    // The reached share of the range, 0 when the range is empty.
    float fraction() const;

private:
    float minimumValue_ = 0, maximumValue_ = 1, progress_ = 0;
    float emptyPartAlpha_ = 0.75f, progressAnimationDuration_ = 0.2f;
    UIColorPtr outsideBorderColor_;
    std::vector<UIColorPtr> gradientColors_;
    bool outsideBorder_ = false, vertical_ = false, firstTimeProgressValueIsSet_ = true;
    std::weak_ptr<UIView> borderView_, whiteView_;
    std::weak_ptr<GPProgressViewGradient> gradientView_;
};
