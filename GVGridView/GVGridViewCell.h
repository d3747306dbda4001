#pragma once
// The item view of the grid: a content view, a delete button shown in edit mode, and an optional
// full-size view shown while the item stands at full size. Plus the additions on every view
// (shaking, a walk over subviews) and on gesture recognisers (cancelling, asking whether one is
// under way), written as free functions taking the receiver first.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

class GVGridViewCell : public UIView {
public:
    using DeleteBlock = std::function<void(const std::shared_ptr<GVGridViewCell>&)>;

    void initWithFrame(CGRect frame) override;

    std::shared_ptr<UIView> contentView() const { return contentView_; }
    void setContentView(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIView> fullSizeView() const { return fullSizeView_; }
    void setFullSizeView(const std::shared_ptr<UIView>& view);
    CGSize fullSize() const { return fullSize_; }
    void setFullSize(CGSize s) { fullSize_ = s; setNeedsLayout(); }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool animated);
    bool isInShakingMode() const { return inShakingMode_; }
    bool isInFullSizeMode() const { return inFullSizeMode_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    std::shared_ptr<UIButton> deleteButton() const { return deleteButton_.lock(); }
    void setDeleteButton(const std::shared_ptr<UIButton>& b) { deleteButton_ = b; }
    std::shared_ptr<UIImage> deleteButtonIcon() const;
    void setDeleteButtonIcon(const std::shared_ptr<UIImage>& icon);
    CGPoint deleteButtonOffset() const;
    void setDeleteButtonOffset(CGPoint offset);
    const DeleteBlock& deleteBlock() const { return deleteBlock_; }
    void setDeleteBlock(DeleteBlock block) { deleteBlock_ = std::move(block); }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::optional<std::string> id) { reuseIdentifier_ = std::move(id); }
    unsigned defaultFullsizeViewResizingMask() const { return defaultFullsizeViewResizingMask_; }
    void setDefaultFullsizeViewResizingMask(unsigned m) { defaultFullsizeViewResizingMask_ = m; }

    void shake(bool on);
    void switchToFullSizeMode(bool on);
    void stepToFullsizeWithAlpha(float) {}
    void prepareForReuse();
    void actionDelete();
    void layoutSubviews() override;

    // A touch highlights the cell until it ends; touches go no further.
    void touchesBegan(const UITouchSet&, UIEvent*) override { setHighlighted(true); }
    void touchesMoved(const UITouchSet&, UIEvent*) override {}
    void touchesEnded(const UITouchSet&, UIEvent*) override { setHighlighted(false); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { setHighlighted(false); }

private:
    bool editing_ = false, inShakingMode_ = false, inFullSizeMode_ = false, highlighted_ = false;
    std::shared_ptr<UIView> contentView_, fullSizeView_;
    unsigned defaultFullsizeViewResizingMask_ = 0;
    std::weak_ptr<UIButton> deleteButton_;   // held by the cell as a subview
    DeleteBlock deleteBlock_;
    std::optional<std::string> reuseIdentifier_;
    CGSize fullSize_{};
};

// --- view additions
// On: the layer gets a "transform" animation under "shakeAnimation" that rocks it by ±0.03
// radians, 0.13 s each way, for ever. Off: that animation is removed.
void shakeStatus(const std::shared_ptr<UIView>& view, bool on);
// Every subview in order, depth first; setting `stop` ends the walk at that level.
void recursiveEnumerateSubviewsUsingBlock(const std::shared_ptr<UIView>& view,
                                          const std::function<void(const std::shared_ptr<UIView>&, bool& stop)>& block);

// --- gesture recognizer additions
// Cancels a gesture in progress by disabling the recogniser and restoring its enabled state.
void end(const std::shared_ptr<UIGestureRecognizer>& recognizer);
// Whether the recogniser is in the began or changed state.
bool hasRecognizedValidGesture(const std::shared_ptr<UIGestureRecognizer>& recognizer);
