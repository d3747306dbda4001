/*
 * Tag-based helpers shared by the share sheet and the compose panel: finding an overlay, dimming
 * the screen behind it, sliding it out, and removing it once the slide ends.
 */
#include "Class/Share/OverlayViews.h"

#include "platform/graphics/UIColor.h"

namespace overlay_views {

std::shared_ptr<UIView> subviewWithTag(const std::shared_ptr<UIView>& host, long tag) {
    if (!host) return nullptr;
    // Returns the first subview with the tag; a null host or no match gives null.
    for (auto& v : host->subviews())
        if (v->tag() == tag) return v;
    return nullptr;
}

void addDimView(const std::shared_ptr<UIView>& host, long tag) {
    auto dim = std::make_shared<UIView>();
    dim->initWithFrame(host->bounds());
    dim->setBackgroundColor(UIColor::blackColor());
    // Touches pass through the 70% black layer rather than stopping on it.
    dim->setUserInteractionEnabled(false);
    dim->setTag(tag);
    dim->setAlpha(0.7);
    host->addSubview(dim);
}

void slideAway(const std::shared_ptr<UIView>& host, const std::shared_ptr<UIView>& overlay, const std::string& name,
               double duration, DidStop didStop) {
    // The host is held weakly; if it is freed before the slide ends, didStop receives null.
    std::weak_ptr<UIView> context = host;
    UIView::beginAnimations(name);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDuration(duration);
    UIView::setAnimationDelegate(overlay);
    UIView::setAnimationDidStopSelector([didStop, context](const std::string& id, bool finished, void*) {
        didStop(id, finished, context.lock());
    });
    CGRect f = overlay->frame();
    f.origin.y = host->bounds().size.height + f.size.height;
    overlay->setFrame(f);
    UIView::commitAnimations();
}

void removeSubviews(const std::shared_ptr<UIView>& host, std::initializer_list<long> tags) {
    if (!host) return;
    for (long tag : tags)
        if (auto v = subviewWithTag(host, tag)) v->removeFromSuperview();
}

}  // namespace overlay_views
