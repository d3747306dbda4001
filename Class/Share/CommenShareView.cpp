/*
 * Builds, shows and takes down the share sheet. registerNib supplies the factory that loadNibNamed
 * uses to build the sheet. showCommenShareViewOnViewController puts the sheet and a dimming view
 * on the screen's view, and both are found again later by their tags. A button tap goes through
 * btnAction to the delegate and then to the notification. dismissCommenShareViewWithBtnFromView
 * slides the sheet out, after which animationFinished removes both views.
 */
#include "Class/Share/CommenShareView.h"

#include "Class/Share/OverlayViews.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"

namespace {

// One share target: the text used for the button's accessibility label and the name under it, its
// icon image name, and the analytics event recorded when it is tapped.
struct Target {
    const char* title;
    const char* icon;
    const char* event;
};
// In the order of the button tags 0-3.
const Target kTargets[] = {
    {"澜汀坊", "share_lanting.png", "lanting_id"},
    {"星河微博", "share_xinghe.png", "xinghe_id"},
    {"啾啾", "share_jiujiu.png", "jiujiu_id"},
    {"邻里网", "share_linli.png", "linliwang_id"},
};
// Lies outside kTargets, so a cancel tap records only "SHARE_COUNT".
constexpr long kCancelTag = 4;


}  // namespace

void CommenShareView::registerNib() {
    // Registering only once keeps a later show from replacing the factory.
    if (UINib::hasNib("CommenShareView")) return;
    UINib::registerNib("CommenShareView", [](const std::shared_ptr<NSObject>&) {
        auto sheet = std::make_shared<CommenShareView>();
        sheet->initWithFrame(CGRectMake(0, 0, kWidth, kHeight));
        sheet->setBackgroundColor(UIColor::colorWithRed(0.96, 0.96, 0.96, 1));
        auto heading = std::make_shared<UILabel>();
        heading->initWithFrame(CGRectMake(0, 8, kWidth, 22));
        heading->setBackgroundColor(UIColor::clearColor());
        heading->setFont(UIFont::systemFontOfSize(14));
        heading->setTextColor(UIColor::colorWithRed(0.35, 0.35, 0.35, 1));
        heading->setTextAlignment(NSTextAlignmentCenter);
        heading->setText("分享到");
        sheet->addSubview(heading);
        // Buttons 64 wide start at x = 14 + tag * 76, giving 14, 90, 166 and 242, so the last one
        // ends at 306 inside the 320 width. Each name label is 76 wide and starts 6 points left of
        // its button, which centres it under the button.
        for (long tag = 0; tag < 4; ++tag) {
            const Target& t = kTargets[tag];
            CGFloat x = 14 + CGFloat(tag) * 76;
            auto button = std::make_shared<UIButton>();
            button->initWithFrame(CGRectMake(x, 36, 64, 64));
            button->setTag(tag);
            button->setImage(UIImage::imageNamed(t.icon), UIControlStateNormal);
            button->setAccessibilityLabel(t.title);
            button->addTarget(sheet, &CommenShareView::btnAction, UIControlEventTouchUpInside);
            sheet->addSubview(button);
            auto name = std::make_shared<UILabel>();
            name->initWithFrame(CGRectMake(x - 6, 102, 76, 20));
            name->setBackgroundColor(UIColor::clearColor());
            name->setFont(UIFont::systemFontOfSize(12));
            name->setTextAlignment(NSTextAlignmentCenter);
            name->setText(t.title);
            sheet->addSubview(name);
        }
        // The cancel button's tag 4 reaches btnAction and the notification just as the target tags
        // do.
        auto cancel = std::make_shared<UIButton>();
        cancel->initWithFrame(CGRectMake(20, 138, kWidth - 40, 40));
        cancel->setTag(kCancelTag);
        cancel->setTitle("取消", UIControlStateNormal);
        cancel->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        cancel->setBackgroundColor(UIColor::colorWithRed(0.55, 0.55, 0.55, 1));
        cancel->addTarget(sheet, &CommenShareView::btnAction, UIControlEventTouchUpInside);
        sheet->addSubview(cancel);
        return std::vector<std::shared_ptr<NSObject>>{sheet};
    });
}

void CommenShareView::showCommenShareViewOnViewController(const std::shared_ptr<UIViewController>& screen) {
    if (!screen || !screen->view()) return;
    auto host = screen->view();
    CGRect bounds = host->bounds();
    auto sheet = overlay_views::subviewWithTag(host, kSheetTag);
    // A sheet already on the view is reused without a second dimming view; only a first show adds
    // the dim view and loads the sheet.
    if (!sheet) {
        overlay_views::addDimView(host, kDimTag);
        registerNib();
        auto objects = UINib::loadNibNamed("CommenShareView", nullptr);
        sheet = objects.empty() ? nullptr : std::dynamic_pointer_cast<UIView>(objects.front());
        if (!sheet) return;
        sheet->setTag(kSheetTag);
        host->addSubview(sheet);
    }
    // The sheet first jumps below the bottom edge, then animates up to height - kShown. With a
    // 480-point view it moves from y 723 to 280, leaving 43 of its 243 points below the edge.
    CGFloat height = bounds.size.height;
    CGRect f = sheet->frame();
    f.origin.y = height + f.size.height;
    sheet->setFrame(f);
    UIView::beginAnimations("CommenShareViewAppear");
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDuration(0.25);
    sheet->setFrame(CGRectMake(0, height - kShown, kWidth, kHeight));
    UIView::commitAnimations();
}

void CommenShareView::dismissCommenShareViewWithBtnFromView(const std::shared_ptr<UIView>& view) {
    auto sheet = std::dynamic_pointer_cast<CommenShareView>(overlay_views::subviewWithTag(view, kSheetTag));
    if (!sheet) return;
    // The completion holds the sheet weakly, so it does not keep a sheet alive; if the sheet is
    // already freed, nothing is removed.
    std::weak_ptr<CommenShareView> weak = sheet;
    overlay_views::slideAway(view, sheet, "CommenShareViewDisAppear", 0.25,
                             [weak](const std::string& name, bool finished, const std::shared_ptr<UIView>& host) {
                                 if (auto o = weak.lock()) o->animationFinished(name, finished, host);
                             });
}

void CommenShareView::animationFinished(const std::string& animationID, bool, const std::shared_ptr<UIView>& context) {
    // Other animations that end on this view are ignored, and a host that is already gone leaves
    // nothing to remove.
    if (animationID != "CommenShareViewDisAppear" || !context) return;
    overlay_views::removeSubviews(context, {kSheetTag, kDimTag});
}

void CommenShareView::btnAction(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    long tag = sender->tag();
    // Every tap is counted, cancel included, before the delegate and the notification hear of it.
    // The notification's user info maps kCommentShareViewNotification to the tag as an int.
    ZazerAgent::event("SHARE_COUNT");
    if (tag >= 0 && tag < 4) ZazerAgent::event(kTargets[tag].event);
    if (auto d = delegete()) d->commenShareViewClickBtnWithTag(tag);
    ValueDictionary info;
    info.set(kCommentShareViewNotification, Value(int(tag)));
    NSNotificationCenter::defaultCenter().postNotificationName(kCommentShareViewNotification, nullptr, Value(std::move(info)));
}
