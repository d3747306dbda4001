/*
 * Full-screen viewer that pages sideways through one picture set and saves or shares the picture
 * on screen. The grid gets one full-size page per picture; each scroll recomputes the index,
 * refreshes title, "i/N" counter and caption, and weakly keeps that page's image view for saving
 * and sharing. Sharing runs through notifications: the share sheet's choice reaches
 * CommentShareViewAction, which sends at once or opens the comment view. The comment view's result
 * reaches CommentTextViewAction, which sends on the channel held in shareType_. Observers are
 * added in viewDidLoad and removed in the destructor.
 */
#include "Class/Picture/PictureDetailViewController.h"

#include <cmath>

#include "Class/Components/ImageResize/UIImage_Resize.h"
#include "Class/More/MyLoginViewController.h"
#include "Class/Picture/ZSZoomScrollView.h"
#include "Class/Request/MicroblogPost.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Share/CommenShare.h"
#include "Class/Share/CommenShareView.h"
#include "Class/Share/CommentTextView.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/UINib.h"

namespace {
// All three tags lie between 1 and 10, the range oneTap and scrollEnabled toggle. The grid's tag
// 20 lies outside that range, so the pictures themselves never hide.
constexpr long kTitleBarTag = 4, kPanelTag = 3, kButtonStripTag = 5;
// These are the comment-view titles, indexed by share tags 0 to 3.
const char* const kPanelTitles[] = {"澜汀坊微博分享", "星河微博分享", "朋友圈分享", "邻里网分享"};
}  // namespace

void PictureDetailViewController::registerNib() {
    if (UINib::hasNib("PictureDetailViewController")) return;
    UINib::registerNib("PictureDetailViewController", [](const std::shared_ptr<NSObject>& owner) {
        // When the owner is not this controller, the views are still built, but no outlets are set
        // and the buttons get no target.
        auto screen = std::dynamic_pointer_cast<PictureDetailViewController>(owner);
        CGRect bounds = UIScreen::mainScreen()->bounds();
        CGFloat W = bounds.size.width, H = bounds.size.height;
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(UIColor::blackColor());
        // The caption panel: title and counter on one line, the caption below.
        auto panel = std::make_shared<UIView>();
        // The panel spans H - 150 to H - 40, ending where the button strip begins. Flexible top
        // margins keep both pinned to the bottom.
        panel->initWithFrame(CGRectMake(0, H - 150, W, 110));
        panel->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.55));
        panel->setTag(kPanelTag);
        panel->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
        root->addSubview(panel);
        auto title = std::make_shared<UILabel>();
        title->initWithFrame(CGRectMake(10, 6, W - 80, 22));
        title->setFont(UIFont::boldSystemFontOfSize(16));
        title->setTextColor(UIColor::whiteColor());
        title->setBackgroundColor(UIColor::clearColor());
        panel->addSubview(title);
        auto num = std::make_shared<UILabel>();
        num->initWithFrame(CGRectMake(W - 70, 6, 60, 22));
        num->setFont(UIFont::systemFontOfSize(15));
        num->setTextColor(UIColor::whiteColor());
        num->setTextAlignment(NSTextAlignmentRight);
        num->setBackgroundColor(UIColor::clearColor());
        panel->addSubview(num);
        auto caption = std::make_shared<UITextView>();
        caption->initWithFrame(CGRectMake(6, 30, W - 12, 76));
        caption->setFont(UIFont::systemFontOfSize(13));
        caption->setTextColor(UIColor::colorWithRed(0.9, 0.9, 0.9, 1));
        caption->setBackgroundColor(UIColor::clearColor());
        caption->setEditable(false);
        panel->addSubview(caption);
        auto strip = std::make_shared<UIView>();
        strip->initWithFrame(CGRectMake(0, H - 40, W, 40));
        strip->setBackgroundColor(UIColor::colorWithRed(0.08, 0.08, 0.08, 0.9));
        strip->setTag(kButtonStripTag);
        strip->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
        root->addSubview(strip);
        // Buttons are added to the root rather than the strip, so tap and scroll toggling reach
        // them only if their own tags lie in 1 to 10.
        auto button = [&](const char* label, long tag, CGFloat x) {
            auto b = UIButton::buttonWithType(UIButtonTypeCustom);
            b->setFrame(CGRectMake(x, H - 36, 56, 32));
            b->setTag(tag);
            b->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
            b->setTitle(label, UIControlStateNormal);
            b->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
            b->titleLabel()->setFont(UIFont::systemFontOfSize(15));
            b->layer()->setCornerRadius(4);
            b->layer()->setBorderWidth(1);
            b->layer()->setBorderColor(UIColor::colorWithRed(0.6, 0.6, 0.6, 1));
            if (screen) b->addTarget(screen, &PictureDetailViewController::btnAction, UIControlEventTouchUpInside);
            root->addSubview(b);
        };
        // Each button is 56 wide with 6 points between them: on a 320-point screen, save spans 192
        // to 248 and share spans 254 to 310.
        button("保存", kSaveTag, W - 128);
        button("分享", kShareTag, W - 66);
        if (screen) {
            screen->labelTitle = title;
            screen->labelNum = num;
            screen->textViewDes = caption;
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

PictureDetailViewController::~PictureDetailViewController() {
    // Stops notifications and clears the grid's and the client's delegates, so no callback reaches
    // this object once it is gone.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (grid_) grid_->setDelegate({});
    if (lantingWeiBo_) lantingWeiBo_->setDelegates({});
}

void PictureDetailViewController::init() {
    // The layout is registered before the base initialiser runs.
    registerNib();
    NaViewController::init();
}

void PictureDetailViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleBar()) titleBar()->setTag(kTitleBarTag);
    auto self = this->self<PictureDetailViewController>();
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(self, UIKeyboardWillShowNotification, &PictureDetailViewController::keyboardWillShow);
    center.addObserver(self, UIKeyboardWillHideNotification, &PictureDetailViewController::keyboardWillHide);
    center.addObserver(self, kCommentShareViewNotification, &PictureDetailViewController::CommentShareViewAction);
    center.addObserver(self, kCommentTextViewNotification, &PictureDetailViewController::CommentTextViewAction);
    center.addObserver(self, "ScrollEnabledNotification", &PictureDetailViewController::scrollEnabled);

    CGRect bounds = UIScreen::mainScreen()->bounds();
    CGFloat W = bounds.size.width, H = bounds.size.height;
    grid_ = std::make_shared<GVGridView>();
    // From system version 7 on, the grid starts 20 points above the view's top.
    grid_->initWithFrame(UISystemVersionNumber() >= 7 ? CGRectMake(0, -20, W, H) : CGRectMake(0, 0, W, H));
    grid_->setStyle(1);
    grid_->setBackgroundColor(UIColor::blackColor());
    grid_->setMinEdgeInsets(UIEdgeInsetsMake(0, 0, 0, 0));
    grid_->setCenterGrid(true);
    grid_->setEditing(false);
    grid_->setEnableEditOnLongPress(false);
    grid_->setPagingEnabled(true);
    grid_->setLayoutStrategy(GVGridViewLayoutStrategyFactory::strategyFromType(GVGridViewLayoutHorizontalPagedLTR));
    grid_->setBouncesZoom(false);
    grid_->setBounces(false);
    grid_->setDirectionalLockEnabled(true);
    grid_->setTag(20);
    grid_->setAccessibilityLabel("图片浏览");
    view()->addSubview(grid_);
    // Sending the grid to the back keeps the title bar, caption panel, strip and buttons above the
    // pictures.
    view()->sendSubviewToBack(grid_);
    // The delegate and data source are weak, so the grid does not keep this controller alive.
    grid_->setDelegate(weakSelf<UIScrollViewDelegate>());
    grid_->setMainSuperView(view());
    grid_->setCanCancelContentTouches(true);
    grid_->setDataSource(weakSelf<GVGridViewDataSource>());
    // This one call fills the labels for the first page before any scroll; it does nothing while
    // no record is set.
    scrollViewDidScroll(grid_);

    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->initWithTarget(self, &PictureDetailViewController::oneTap);
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    view()->addGestureRecognizer(tap);
}

void PictureDetailViewController::back() {
    // The delegate is cleared before popping, so the grid sends no scroll callbacks during the
    // pop.
    if (grid_) grid_->setDelegate({});
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PictureDetailViewController::oneTap(const std::shared_ptr<UIGestureRecognizer>&) {
    // Each direct subview tagged 1 to 10 flips between shown and hidden on a single tap.
    for (const auto& v : view()->subviews())
        if (v->tag() >= 1 && v->tag() <= 10) v->setHidden(!v->isHidden());
}

// ---- the pager

int32_t PictureDetailViewController::numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>&) {
    // One page per picture, and no pages while no record is set.
    return record_ ? int32_t(record_->images.size()) : 0;
}

CGSize PictureDetailViewController::GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>& grid,
                                                                                  UIInterfaceOrientation) {
    // Each page is the grid's full size, so exactly one picture shows per page.
    return grid ? grid->bounds().size : CGSizeZero;
}

std::shared_ptr<GVGridViewCell> PictureDetailViewController::GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid,
                                                                                          int32_t index) {
    CGSize size = GVGridView_sizeForItemsInInterfaceOrientation(grid, UIInterfaceOrientationPortrait);
    // A new cell is built on every call; cells are not reused.
    auto cell = std::make_shared<GVGridViewCell>();
    cell->initWithFrame(CGRectMake(0, 0, size.width, size.height));
    auto content = std::make_shared<UIView>();
    content->initWithFrame(CGRectMake(0, 0, size.width, size.height));
    content->setClipsToBounds(false);
    cell->setContentView(content);
    auto page = std::make_shared<ZSZoomScrollView>();
    page->initWithFrame(CGRectMake(0, 0, size.width, size.height));
    page->setTag(kPageTag);
    page->setBackgroundColor(UIColor::orangeColor());
    content->addSubview(page);
    // An out-of-range index or a null picture leaves the page without a URL; otherwise the URL is
    // set before initImageView runs.
    if (record_ && index >= 0 && std::size_t(index) < record_->images.size() && record_->images[std::size_t(index)])
        page->setImgUrl(record_->images[std::size_t(index)]->url);
    page->initImageView();
    return cell;
}

void PictureDetailViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    // Only the grid's own scrolling counts; other scroll views, and scrolling while no record is
    // set, are ignored.
    if (!sv || sv != grid_ || !record_) return;
    // The page index counts 320-point pages, whatever the screen's width.
    int i = int(std::floor(sv->contentOffset().x / 320));
    // The index is stored before the range check, so it can fall outside the set;
    // CommentTextViewAction checks the range before using it.
    currentIndex_ = i;
    int count = int(record_->images.size());
    if (i < 0 || i >= count) return;
    if (labelTitle) labelTitle->setText(record_->title);
    // Example: an offset of 640 gives i = 2, and the counter shows "3/N".
    if (labelNum) labelNum->setText(std::to_string(i + 1) + "/" + std::to_string(count));
    if (textViewDes) textViewDes->setText(record_->images[std::size_t(i)] ? record_->images[std::size_t(i)]->title : std::nullopt);
    auto cell = grid_->cellForItemAtIndex(i);
    auto page = cell ? std::dynamic_pointer_cast<ZSZoomScrollView>(cell->contentView()->viewWithTag(kPageTag)) : nullptr;
    // When the grid has no built cell at i, the pointer becomes empty, and saving or sharing then
    // treats the picture as not loaded.
    currentNewsImgView_ = page ? page->imageView() : nullptr;
}

// ---- saving

std::shared_ptr<UIImage> PictureDetailViewController::loadedPicture() {
    // A view that is gone or a picture still loading both lead to an alert and a null result.
    auto imageView = currentNewsImgView_.lock();
    auto picture = imageView ? imageView->image() : nullptr;
    if (!picture) showAlertViewWithTitle("图片尚未加载完成", std::string());
    return picture;
}

void PictureDetailViewController::btnAction(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    if (sender->tag() == kSaveTag) {
        saveAction();
        return;
    }
    // Any button but save opens the share sheet. Paging stays off while the sheet is up and is
    // turned back on by CommentShareViewAction or CommentTextViewAction.
    if (grid_) grid_->setUserInteractionEnabled(false);
    CommenShareView::showCommenShareViewOnViewController(self<PictureDetailViewController>());
}

void PictureDetailViewController::saveAction() {
    // Below system version 6, the picture is saved without a permission check.
    if (UISystemVersionNumber() < 6) {
        savePicture();
        return;
    }
    switch (ALAssetsLibrary::authorizationStatus()) {
    case ALAuthorizationStatusAuthorized:
        savePicture();
        break;
    case ALAuthorizationStatusNotDetermined: {
        // Ask first; the picture is saved once the reader allows it.
        std::weak_ptr<PictureDetailViewController> weak = self<PictureDetailViewController>();
        ALAssetsLibrary::requestAuthorization([weak](bool granted) {
            if (auto screen = weak.lock(); screen && granted) screen->savePicture();
        });
        break;
    }
    // When access is denied or restricted, an alert points the reader to the settings and nothing
    // is saved.
    default:
        showAlertViewWithTitle("请到\"设置\"->\"隐私\"->\"图片\"中开启图片访问权限", std::string());
    }
}

void PictureDetailViewController::savePicture() {
    auto picture = loadedPicture();
    if (!picture) return;
    // The completion captures a weak pointer, so it does nothing if the screen is already gone
    // when it runs.
    std::weak_ptr<PictureDetailViewController> weak = self<PictureDetailViewController>();
    UIImageWriteToSavedPhotosAlbum(picture, [weak](const std::shared_ptr<UIImage>& image, const std::shared_ptr<NSError>& error) {
        if (auto screen = weak.lock()) screen->image_didFinishSavingWithError(image, error);
    });
}

void PictureDetailViewController::image_didFinishSavingWithError(const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>& error) {
    // The message is the error's text when saving failed, and the success text otherwise.
    showAlertViewWithTitle("保存图片", error ? error->localizedDescription() : std::string("保存成功"));
}

void PictureDetailViewController::showAlertViewWithTitle(const std::string& title, const std::optional<std::string>& message) {
    auto alert = std::make_shared<UIAlertView>();
    // This alert has one button and no tag, unlike the discard and login alerts.
    alert->initWithTitle(title, message, weakSelf<UIAlertViewDelegate>(), std::nullopt, {"确定"});
    alert->show();
}

void PictureDetailViewController::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) {
    if (!alert) return;
    if (alert->tag() == kDiscardAlertTag) {
        // Any button but cancel confirms the discard and closes the comment view along with its
        // text.
        if (index != alert->cancelButtonIndex()) CommentTextView::dismissCommentTextViewFromView(view());
    } else if (alert->tag() == kLoginAlertTag) {
        // The login screen, from its layout.
        auto screen = std::make_shared<MyLoginViewController>();
        screen->init();
        // The login alert has only its cancel button, so any tap on it leads here.
        if (auto nav = navigationController()) nav->pushViewController(screen, true);
    }
}

// ---- sharing

void PictureDetailViewController::keyboardWillShow(const NSNotification& n) {
    CommentTextView::viewController(self<PictureDetailViewController>(), std::nullopt, n);
}

void PictureDetailViewController::keyboardWillHide(const NSNotification& n) { CommentTextView::view(view(), n); }

void PictureDetailViewController::scrollEnabled(const NSNotification& n) {
    // While scrolling is off, the overlays fade out over 1.25 seconds; turning scrolling back on
    // fades them in.
    bool enabled = n.userInfo["ScrollEnabledKey"].boolValue();
    if (grid_) grid_->setScrollEnabled(enabled);
    UIView::beginAnimations("ScrollEnabledKeyAnimation");
    UIView::setAnimationDuration(1.25);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    UIView::setAnimationDelegate(self<PictureDetailViewController>());
    for (const auto& v : view()->subviews())
        if (v->tag() >= 1 && v->tag() <= 10) v->setAlpha(enabled ? 1 : 0);
    UIView::commitAnimations();
}

void PictureDetailViewController::CommentShareViewAction(const NSNotification& n) {
    long tag = n.userInfo[kCommentShareViewNotification].intValue();
    std::string title = record_ ? record_->title.value_or("") : "";
    std::string link = record_ ? record_->link.value_or("") : "";
    auto imageView = currentNewsImgView_.lock();
    auto picture = imageView ? imageView->image() : nullptr;
    // Tag 2 sends at once, with a 160 by 90 copy of the picture or the app icon when none is
    // loaded, and never opens the comment view.
    if (tag == 2) {
        CommenShare::shareController()->sendJJWithImage(
            picture ? scaleToSize(picture, CGSizeMake(160, 90)) : UIImage::imageNamed("icon_retina.png"), title, link);
        if (grid_) grid_->setUserInteractionEnabled(true);
    } else if (tag == 4) {
        // Tag 4 only closes the sheet and turns paging back on.
        if (grid_) grid_->setUserInteractionEnabled(true);
    } else if (tag >= 0 && tag <= 3) {
        // Only tags 0, 1 and 3 reach this branch, since tag 2 is handled above. The tag becomes
        // shareType_ and picks the comment view's title.
        if (!picture) {
            // Nothing to send yet: say so rather than post an empty picture.
            loadedPicture();
            if (grid_) grid_->setUserInteractionEnabled(true);
        } else {
            shareType_ = int(tag);
            CommentTextView::showCommentTextViewOnViewController(self<PictureDetailViewController>(), title,
                                                                 std::string(kPanelTitles[tag]));
        }
    }
    // The share sheet closes whatever was chosen.
    CommenShareView::dismissCommenShareViewWithBtnFromView(view());
}

void PictureDetailViewController::CommentTextViewAction(const NSNotification& n) {
    long tag = n.userInfo[kCommentTextViewNotification].intValue();
    std::string typed = n.userInfo[kCommentTextViewStringKey].stringValue();
    // Paging comes back on whatever the comment view reports.
    if (grid_) grid_->setUserInteractionEnabled(true);
    std::shared_ptr<GroupPictureImages> shown;
    // currentIndex_ may lie outside the set, so the shown picture is taken only when the index is
    // in range.
    if (record_ && currentIndex_ >= 0 && std::size_t(currentIndex_) < record_->images.size())
        shown = record_->images[std::size_t(currentIndex_)];
    // Tag 0 means leaving the comment view: with nothing typed it closes at once; otherwise the
    // reader must first confirm the discard.
    if (tag == 0) {
        if (typed.empty()) {
            CommentTextView::dismissCommentTextViewFromView(view());
            return;
        }
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle(std::string("是否放弃编辑内容并清空"), std::nullopt, weakSelf<UIAlertViewDelegate>(),
                             std::string("取消"), {"确定"});
        alert->setTag(kDiscardAlertTag);
        alert->show();
        return;
    }
    // Text over the limit shows an alert and leaves the comment view open for editing.
    if (length(typed) > CommentTextView::kLimit) {
        showAlertViewWithTitle("字数不能超过140字", std::string());
        return;
    }
    std::string link = record_ ? record_->link.value_or("") : "";
    // Example: typed text "nice" with link "L" gives "nice,L".
    std::string content = typed + "," + link;
    auto picture = loadedPicture();
    // Without a loaded picture, nothing is sent and the comment view stays open.
    if (!picture) return;
    auto small = scaleToSize(picture, CGSizeMake(160, 90));
    auto hub = CommenShare::shareController();
    switch (shareType_) {
    case 1: hub->sendXingheWeiBoWithImage(small, content); break;
    case 2: hub->sendJJWithImage(small, content, shown ? shown->url.value_or("") : ""); break;
    case 3: hub->sendLinLiWithImage(small, content); break;
    // Posting to the own microblog needs a network connection and a stored login. If either is
    // missing, the comment view stays open, and the login alert leads to the login screen.
    case 0:
        if (!Reachability::reachabilityForInternetConnection()->isReachable()) {
            showAlertViewWithTitle("请检查您的网络", std::nullopt);
            return;
        }
        if (!NSUserDefaults::standardUserDefaults()->boolForKey("kLoginSuccess")) {
            auto alert = std::make_shared<UIAlertView>();
            alert->initWithTitle(std::string("请先登录岚屿网"), std::nullopt, weakSelf<UIAlertViewDelegate>(), std::string("确定"));
            alert->setTag(kLoginAlertTag);
            alert->show();
            return;
        }
        // The own microblog gets the picture's title and the link; what was typed stays here.
        sendOwnMicroblog((shown ? shown->title.value_or("") : "") + "," + link);
        break;
    default: break;
    }
    CommentTextView::dismissCommentTextViewFromView(view());
}

void PictureDetailViewController::sendOwnMicroblog(const std::string& content) {
    // The client is made once and kept, so requestSuccess and requestFailed can match replies
    // against it.
    if (!lantingWeiBo_) lantingWeiBo_ = RequestData::clientFor(weakSelf<RequestDelegates>());
    auto imageView = currentNewsImgView_.lock();
    lantingWeiBo_->requestAsynWithUrl(PortalHosts::blogHost() + PortalHosts::kBlogService, "postBlog",
                                      Value::array({microblogPostParameters(content, imageView ? imageView->image() : nullptr)}),
                                      "1");
}

void PictureDetailViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    // Replies from any other client are ignored.
    if (!client || client != lantingWeiBo_) return;
    auto outcome = checkPostingReply(reply);
    // A refused post shows the refusal text from checkPostingReply, or an empty message when there
    // is none.
    if (outcome.success) showAlertViewWithTitle("澜汀坊微博分享成功", std::nullopt);
    else showAlertViewWithTitle("澜汀坊微博分享失败", outcome.refusal.value_or(""));
}

void PictureDetailViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>& client) {
    if (client && client == lantingWeiBo_) showAlertViewWithTitle("澜汀坊微博分享失败", std::nullopt);
}
