/*
 * Builds and drives the compose panel. showCommentTextViewOnViewController adds a dimming view and
 * the panel below the screen, then gives the text view focus. The keyboard's show notification,
 * handed to viewController, slides the panel up to the keyboard. The hide notification, handed to
 * view, slides it away, after which animationFinished removes the panel and the dimming view.
 * dismissCommentTextViewFromView only drops focus, so the panel leaves only when the screen
 * forwards the keyboard's hide notification.
 */
#include "Class/Share/CommentTextView.h"

#include "Class/Share/OverlayViews.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitDefines.h"
#include "platform/uikit/UINib.h"

namespace {

// Makes a blue button with a white title whose taps go to the panel's btnClick; its tag is the
// value btnClick posts.
std::shared_ptr<UIButton> panelButton(const std::shared_ptr<CommentTextView>& panel, CGRect frame, long tag,
                                      const std::string& title) {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(frame);
    button->setTag(tag);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(UIColor::colorWithRed(0.05, 0.36, 0.70, 1));
    button->addTarget(panel, &CommentTextView::btnClick, UIControlEventTouchUpInside);
    return button;
}

}  // namespace

void CommentTextView::registerNib() {
    if (UINib::hasNib("CommentTextView")) return;
    UINib::registerNib("CommentTextView", [](const std::shared_ptr<NSObject>&) {
        // The panel's width follows the main screen's width at the moment the factory runs, while
        // its height stays kHeight.
        CGFloat width = UIScreen::mainScreen()->bounds().size.width;
        auto panel = std::make_shared<CommentTextView>();
        panel->initWithFrame(CGRectMake(0, 0, width, kHeight));
        panel->setBackgroundColor(UIColor::colorWithRed(0.93, 0.93, 0.93, 1));
        panel->addSubview(panelButton(panel, CGRectMake(8, 8, 56, 30), 0, "取消"));
        panel->addSubview(panelButton(panel, CGRectMake(width - 64, 8, 56, 30), 1, "发送"));
        auto title = std::make_shared<UILabel>();
        title->initWithFrame(CGRectMake(70, 8, width - 140, 30));
        title->setBackgroundColor(UIColor::clearColor());
        title->setFont(UIFont::boldSystemFontOfSize(16));
        title->setTextAlignment(NSTextAlignmentCenter);
        panel->addSubview(title);
        // The setters keep the title, text view and counter for show, textViewDidChange and
        // btnClick; a panel without them still loads but skips those steps.
        panel->setTitleLabel(title);
        auto text = std::make_shared<UITextView>();
        text->initWithFrame(CGRectMake(8, 46, width - 16, 124));
        text->setBackgroundColor(UIColor::whiteColor());
        text->setFont(UIFont::systemFontOfSize(15));
        panel->addSubview(text);
        panel->setTextView(text);
        auto count = std::make_shared<UILabel>();
        count->initWithFrame(CGRectMake(width - 88, 174, 80, 20));
        count->setBackgroundColor(UIColor::clearColor());
        count->setFont(UIFont::systemFontOfSize(13));
        count->setTextAlignment(NSTextAlignmentRight);
        panel->addSubview(count);
        panel->setNumLabel(count);
        return std::vector<std::shared_ptr<NSObject>>{panel};
    });
}

void CommentTextView::showCommentTextViewOnViewController(const std::shared_ptr<UIViewController>& screen,
                                                          const std::optional<std::string>& text,
                                                          const std::optional<std::string>& title) {
    if (!screen || !screen->view()) return;
    auto host = screen->view();
    // Unlike the share sheet, a second show while the panel is up does nothing, so the text
    // already typed is kept.
    if (overlay_views::subviewWithTag(host, kPanelTag)) return;
    overlay_views::addDimView(host, kDimTag);
    registerNib();
    auto objects = UINib::loadNibNamed("CommentTextView", nullptr);
    auto panel = objects.empty() ? nullptr : std::dynamic_pointer_cast<CommentTextView>(objects.front());
    if (!panel) return;
    panel->setTag(kPanelTag);
    // Below the screen until the keyboard's notification places it.
    CGRect f = panel->frame();
    f.origin.y = host->bounds().size.height + f.size.height;
    panel->setFrame(f);
    host->addSubview(panel);
    // Taking focus raises the keyboard, whose notification then places the panel; the delegate
    // routes the text view's edits to textViewDidChange.
    if (panel->textView_) {
        panel->textView_->becomeFirstResponder();
        panel->textView_->setText(text);
        panel->textView_->setDelegate(panel->weakSelf<CommentTextView>());
    }
    if (panel->titleLabel_) panel->titleLabel_->setText(title);
    // Sets the counter for the initial text right away.
    panel->textViewDidChange(panel->textView_);
}

void CommentTextView::dismissCommentTextViewFromView(const std::shared_ptr<UIView>& view) {
    auto panel = std::dynamic_pointer_cast<CommentTextView>(overlay_views::subviewWithTag(view, kPanelTag));
    if (panel && panel->textView_) panel->textView_->resignFirstResponder();
}

void CommentTextView::viewController(const std::shared_ptr<UIViewController>& screen, const std::optional<std::string>&,
                                     const NSNotification& keyboardWillShow) {
    if (!screen || !screen->view()) return;
    auto host = screen->view();
    auto panel = overlay_views::subviewWithTag(host, kPanelTag);
    if (!panel) return;
    CGRect bounds = host->bounds();
    CGRect f = panel->frame();
    // The panel is put back below the screen before each animation, so every keyboard show slides
    // it up from the bottom.
    f.origin.y = bounds.size.height + f.size.height;
    panel->setFrame(f);
    CGRect keyboard = UIKeyboard::frame();
    // The keyboard's end frame comes from the notification when present, and otherwise from
    // UIKeyboard::frame().
    if (auto v = keyboardWillShow.userInfo[UIKeyboardFrameEndUserInfoKey].asObject<NSValue>()) keyboard = v->CGRectValue();
    double duration = keyboardWillShow.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    UIView::beginAnimations("CommentTextViewAppear");
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDuration(duration);
    // The panel's top sits kAboveKeyboard above the keyboard's top, so its last 10 points lie
    // under the keyboard. For example, a keyboard top of 264 puts the panel at 74 to 274.
    panel->setFrame(CGRectMake(0, keyboard.origin.y - kAboveKeyboard, bounds.size.width, kHeight));
    UIView::commitAnimations();
}

void CommentTextView::view(const std::shared_ptr<UIView>& view, const NSNotification& keyboardWillHide) {
    auto panel = std::dynamic_pointer_cast<CommentTextView>(overlay_views::subviewWithTag(view, kPanelTag));
    if (!panel) return;
    std::weak_ptr<CommentTextView> weak = panel;
    // Slides out over the keyboard's own hide duration, so the panel and the keyboard leave
    // together.
    overlay_views::slideAway(view, panel, "CommentTextViewDisAppear", keyboardWillHide.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue(),
                             [weak](const std::string& name, bool finished, const std::shared_ptr<UIView>& host) {
                                 if (auto o = weak.lock()) o->animationFinished(name, finished, host);
                             });
}

void CommentTextView::animationFinished(const std::string& animationID, bool, const std::shared_ptr<UIView>& context) {
    if (animationID != "CommentTextViewDisAppear" || !context) return;
    overlay_views::removeSubviews(context, {kPanelTag, kDimTag});
}

void CommentTextView::textViewDidChange(const std::shared_ptr<UITextView>& textView) {
    if (!numLabel_) return;
    std::size_t n = textView ? length(textView->text()) : 0;
    // Within kLimit the counter shows the length in black; past it, it shows the excess with a
    // minus sign in red, so 150 shows "-10". A missing text view counts as 0.
    if (n <= kLimit) {
        numLabel_->setText(std::to_string(n));
        numLabel_->setTextColor(UIColor::blackColor());
    } else {
        numLabel_->setText("-" + std::to_string(n - kLimit));
        numLabel_->setTextColor(UIColor::redColor());
    }
}

void CommentTextView::btnClick(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    ValueDictionary info;
    // The user info carries the tag under the notification's name, plus the text at the moment of
    // the tap, which is an empty string when there is no text view.
    info.set(kCommentTextViewNotification, Value(int(sender->tag())));
    info.set(kCommentTextViewStringKey, Value(textView_ ? textView_->text() : std::string()));
    NSNotificationCenter::defaultCenter().postNotificationName(kCommentTextViewNotification, nullptr, Value(std::move(info)));
}
