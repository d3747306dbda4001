#pragma once
// The share sheet: one button per target (0 澜汀坊微博, 1 Xinghe Weibo, 2 Chirp, 3 Linli) and a
// cancel button (4), sliding up from the bottom edge over a dimmed screen. It reports the
// reader's choice with the notification "CommentShareView"; the screen takes it down.
#include <memory>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

inline const std::string kCommentShareViewNotification = "CommentShareView";

class CommenShareViewDelegete {
public:
    virtual ~CommenShareViewDelegete() = default;
    virtual void commenShareViewClickBtnWithTag(long /*tag*/) {}
};

class CommenShareView : public UIView {
public:
    static constexpr long kSheetTag = 80801;
    static constexpr long kDimTag = 80803;
    static constexpr CGFloat kWidth = 320, kHeight = 243, kShown = 200;

    // Registers the interface file "CommenShareView" (the sheet, first).
    static void registerNib();
    static void showCommenShareViewOnViewController(const std::shared_ptr<UIViewController>& screen);
    static void dismissCommenShareViewWithBtnFromView(const std::shared_ptr<UIView>& view);

    // Records "SHARE_COUNT" and the target's event, tells the delegate and posts the tag.
    void btnAction(const std::shared_ptr<UIButton>& sender);
    // End of the slide-out: removes the sheet and its dimming view from the context view.
    void animationFinished(const std::string& animationID, bool finished, const std::shared_ptr<UIView>& context);

    std::shared_ptr<CommenShareViewDelegete> delegete() const { return delegete_.lock(); }
    void setDelegete(std::weak_ptr<CommenShareViewDelegete> d) { delegete_ = std::move(d); }

private:
    std::weak_ptr<CommenShareViewDelegete> delegete_;
};
