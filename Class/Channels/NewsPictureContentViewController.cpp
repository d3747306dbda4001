/*
 * Shows one news record (oneNew_) as a table of NewsContentCell rows, with a bottom bar for
 * writing a comment, opening the comment list, sharing and marking a favourite. Three request
 * clients are kept apart: the comment count, the comment upload and a post to the reader's own
 * microblog. Replies are told apart by comparing the client that answers. The share sheet and the
 * compose panel report back through notifications that viewWillAppear registers and
 * viewDidDisappear removes. isShareOrComment_ decides whether the compose panel's text becomes a
 * comment or a share. Leaving the screen detaches every request client, so replies that arrive
 * later are not handled here.
 */
#include "Class/Channels/NewsPictureContentViewController.h"

#include "Class/Cells/NewsContentCell.h"
#include "Class/Channels/NewsCommentsViewController.h"
#include "Class/Components/ImageResize/UIImage_Resize.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Database/NewsStore.h"
#include "Class/Encoding/NSData_Base64Extensions.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Picture/SinglePictureViewController.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Share/CommenShare.h"
#include "Class/Share/CommenShareView.h"
#include "Class/Share/CommentTextView.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "Class/Video/VedioDetailViewController.h"
#include "HXHTTPRequest/Reachability.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

const char* kTextContentCellIdentifier = "NewsTextContentCellIdentifier";
// The same name opens the page log in viewWillAppear and closes it in viewDidDisappear.
const char* kPageName = "NewsPictureContentViewController";


bool hasLoggedIn() { return NSUserDefaults::standardUserDefaults()->boolForKey("kLoginSuccess"); }

// Returns the stored value only when the reader is logged in and the value is non-empty. Otherwise
// it returns kCommentDefaultUsername, for the nickname as well as the user name; for example, a
// logged-out reader with a stored name still posts as the default.
std::string loggedInValue(const char* key) {
    auto value = NSUserDefaults::standardUserDefaults()->stringForKey(key);
    return hasLoggedIn() && value && !value->empty() ? *value : kCommentDefaultUsername;
}

// The tag is what buttonAction switches on, so every bar button needs a distinct one.
std::shared_ptr<UIButton> barButton(CGRect frame, long tag) {
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(frame);
    button->setTag(tag);
    return button;
}

}  // namespace

// Removes the notification observers and detaches the request clients, as viewDidDisappear does.
NewsPictureContentViewController::~NewsPictureContentViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    detachRequests();
}

void NewsPictureContentViewController::detachRequests() {
    // Pointers to the members themselves, so reset() clears the fields; getCommentNum,
    // CommentTextViewAction and sendOwnMicroblog create new clients when next needed.
    for (auto* r : {&uploadComment_, &getCommentNum_, &lantingWeiBo_}) {
        if (*r) (*r)->setDelegates({});
        r->reset();
    }
}

void NewsPictureContentViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("正文");
    righttBt()->setHidden(true);
    CGRect bounds = UIScreen::mainScreen()->bounds();
    CGFloat w = bounds.size.width, h = bounds.size.height;
    // A shared pointer to this controller, used as the target of every bar button.
    auto self = this->self<NewsPictureContentViewController>();

    newTableView_ = std::make_shared<UITableView>();
    // The rows run from y 40 to h − 60, which is exactly where the 40-point bottom bar begins.
    newTableView_->initWithFrame(CGRectMake(0, 40, w, h - 100), UITableViewStylePlain);
    newTableView_->setBackgroundColor(UIColor::whiteColor());
    newTableView_->setContentMode(UIViewContentModeCenter);
    newTableView_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    newTableView_->setDataSource(weakSelf<UITableViewDataSource>());
    newTableView_->setDelegate(weakSelf<UITableViewDelegate>());
    view()->addSubview(newTableView_);
    // The title bar stays above the rows.
    if (titleBar()) view()->bringSubviewToFront(titleBar());

    bottomView_ = std::make_shared<UIImageView>();
    bottomView_->initWithFrame(CGRectMake(0, h - 60, w, 40));
    bottomView_->setBackgroundColor(UIColor::colorWithRed(230 / 255.0, 230 / 255.0, 230 / 255.0, 1));
    // An image view ignores touches unless this is set, and the bar's buttons sit inside it.
    bottomView_->setUserInteractionEnabled(true);
    view()->addSubview(bottomView_);

    auto inputBack = std::make_shared<UIImageView>();
    inputBack->initWithFrame(CGRectMake(20, 5, 147, 28));
    inputBack->setImage(UIImage::imageNamed("岚屿网-源文件_文字输入框back.png"));
    inputBack->setUserInteractionEnabled(true);
    bottomView_->addSubview(inputBack);

    sendMessageTextView_ = std::make_shared<UITextView>();
    // As tall as the input box behind it: the text sits 8 points down, and a 24-point view cut
    // the lower edge of its 14-point line off.
    sendMessageTextView_->initWithFrame(CGRectMake(50, 5, 120, 28));
    sendMessageTextView_->setBackgroundColor(UIColor::clearColor());
    sendMessageTextView_->setContentInset(UIEdgeInsetsMake(-2, 0, 0, 0));
    // Not editable: the transparent prompt button on top of it takes the tap and opens the compose
    // panel instead.
    sendMessageTextView_->setEditable(false);
    sendMessageTextView_->setText(std::string("我也来说两句"));
    sendMessageTextView_->setFont(UIFont::fontWithName("Helvetica", 14));
    bottomView_->addSubview(sendMessageTextView_);
    // Covers the text view so a tap anywhere on the prompt reaches buttonAction.
    auto prompt = barButton(CGRectMake(50, 5, 120, 24), kPromptTag);
    prompt->setAccessibilityLabel("我也来说两句");
    prompt->addTarget(self, &NewsPictureContentViewController::buttonAction, UIControlEventTouchUpInside);
    bottomView_->addSubview(prompt);

    // Its title is set to the comment count by requestSuccess; tapping it opens the comment list.
    collectionNumButton_ = barButton(CGRectMake(160, -0.5, 70, 41), kCountTag);
    collectionNumButton_->setTitleColor(UIColor::darkGrayColor(), UIControlStateNormal);
    collectionNumButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    collectionNumButton_->setBackgroundImage(UIImage::imageNamed("评论按钮.png"), UIControlStateNormal);
    collectionNumButton_->setBackgroundImage(UIImage::imageNamed("评论按钮按下1.png"), UIControlStateHighlighted);
    collectionNumButton_->setAccessibilityLabel("评论");
    collectionNumButton_->addTarget(self, &NewsPictureContentViewController::buttonAction, UIControlEventTouchUpInside);
    bottomView_->addSubview(collectionNumButton_);

    shareButton_ = barButton(CGRectMake(220, 1, 57, 38), kShareTag);
    shareButton_->setImage(UIImage::imageNamed("分享按钮1.png"), UIControlStateNormal);
    shareButton_->setImage(UIImage::imageNamed("分享按钮按下1.png"), UIControlStateHighlighted);
    shareButton_->setAccessibilityLabel("分享");
    shareButton_->addTarget(self, &NewsPictureContentViewController::buttonAction, UIControlEventTouchUpInside);
    bottomView_->addSubview(shareButton_);

    // Its image shows whether the record is stored as a favourite; viewWillAppear and buttonAction
    // keep it in step with the store.
    collectionButton_ = barButton(CGRectMake(270, -1.5, 43, 43), kFavouriteTag);
    collectionButton_->setImage(UIImage::imageNamed("收藏按钮按1.png"), UIControlStateNormal);
    collectionButton_->setAccessibilityLabel("收藏");
    collectionButton_->addTarget(self, &NewsPictureContentViewController::buttonAction, UIControlEventTouchUpInside);
    bottomView_->addSubview(collectionButton_);
}

void NewsPictureContentViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    ZazerAgent::beginLogPageView(kPageName);
    ZazerAgent::event("NEWS_DETAIL_TIME_CLICK");
    if (oneNew_)
        ZazerAgent::event("点击”新闻：" + oneNew_->title().value_or("") + "，id：" + oneNew_->newsID().value_or(""));
    // Each appearance starts at the top of the article with the prompt text reset.
    if (newTableView_) newTableView_->setContentOffset(CGPointMake(0, 0));
    if (sendMessageTextView_) sendMessageTextView_->setText(std::string("我也来说两句"));
    if (collectionButton_ && oneNew_)
        collectionButton_->setImage(UIImage::imageNamed(isCollectioned(oneNew_->newsID()) ? "收藏按钮按下1.png" : "收藏按钮按1.png"),
                                    UIControlStateNormal);
    // The count is asked for again on each appearance, so the button picks up comments added from
    // the list screen.
    getCommentNum();
    if (newTableView_) newTableView_->reloadData();
    // Comment mode is the default; only the share button switches to share mode.
    isShareOrComment_ = kCommentMode;

    auto self = this->self<NewsPictureContentViewController>();
    auto& center = NSNotificationCenter::defaultCenter();
    // Removing first keeps one registration per notification, even when the screen appears again
    // without a viewDidDisappear in between.
    center.removeObserver(this);
    center.addObserver(self, UIKeyboardWillShowNotification, &NewsPictureContentViewController::keyboardWillShow);
    center.addObserver(self, UIKeyboardWillHideNotification, &NewsPictureContentViewController::keyboardWillHide);
    center.addObserver(self, kCommentShareViewNotification, &NewsPictureContentViewController::CommentShareViewAction);
    center.addObserver(self, kCommentTextViewNotification, &NewsPictureContentViewController::CommentTextViewAction);
}

void NewsPictureContentViewController::viewDidDisappear(bool animated) {
    NaViewController::viewDidDisappear(animated);
    ZazerAgent::endLogPageView(kPageName);
    detachRequests();
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // The comment-count and share taps disable the table; it is enabled again here.
    if (newTableView_) newTableView_->setUserInteractionEnabled(true);
    CommenShareView::dismissCommenShareViewWithBtnFromView(view());
    CommentTextView::dismissCommentTextViewFromView(view());
}

// ---- rows

std::shared_ptr<UITableViewCell> NewsPictureContentViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // All rows share one identifier; setModel with the row index tells the reused cell what to
    // draw.
    auto cell = std::dynamic_pointer_cast<NewsContentCell>(tv->dequeueReusableCellWithIdentifier(kTextContentCellIdentifier));
    if (!cell) {
        cell = std::make_shared<NewsContentCell>();
        cell->initWithStyle(UITableViewCellStyleSubtitle, std::string(kTextContentCellIdentifier));
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    // Delegate, record and model are set on every call, because a reused cell may carry another
    // row's values.
    cell->setDelegate(weakSelf<NewsContentCellDelegate>());
    cell->setOneNew(oneNew_);
    cell->setModel(int(ip.row));
    cell->reloadCellProperty();
    // Kept as a weak reference: sharing reads the picture if its view is still alive, and
    // otherwise falls back to the app icon.
    if (ip.row == NewsContentCell::kPicture) currentNewsImgView_ = cell->pictureView();
    return cell;
}

std::optional<CGFloat> NewsPictureContentViewController::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                         const NSIndexPath& ip) {
    return NewsContentCell::newsContentCellHeightWith(oneNew_, int(ip.row));
}

void NewsPictureContentViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                         const NSIndexPath& ip) {
    // Only row 2 reacts. A record with a video, or one without an image, opens nothing.
    if (ip.row != 2 || !oneNew_) return;
    if (!oneNew_->videoMp4().value_or("").empty() || oneNew_->image().value_or("").empty()) return;
    auto picture = std::make_shared<SinglePictureViewController>();
    picture->init();
    picture->setPictureUrl(oneNew_->image());
    if (UISystemVersionNumber() >= 7) {
        if (auto nav = navigationController()) nav->pushViewController(picture, true);
        return;
    }
    // Older systems present it on a black bar whose "返回" asks the host to dismiss it.
    auto back = std::make_shared<UIBarButtonItem>();
    // disPresent asks the host to dismiss the wrapper this button sits in.
    back->initWithTitle(std::string("返回"), UIBarButtonItemStylePlain, self<NewsPictureContentViewController>(),
                        &NewsPictureContentViewController::disPresent);
    picture->navigationItem()->setLeftBarButtonItem(back);
    auto wrapper = std::make_shared<MyNavigationViewController>();
    wrapper->initWithRootViewController(picture);
    wrapper->navigationBar()->setBarStyle(UIBarStyleBlack);
    wrapper->navigationBar()->setBackgroundColor(UIColor::blackColor());
    if (auto d = delegate()) d->presentContentView(wrapper);
}

bool NewsPictureContentViewController::NewsContentCellwithObject(const std::shared_ptr<NewsBean>& record) {
    // Returns true on every path; offline, it only shows the network alert.
    if (!internetReachable()) {
        MyMethod::showAlertViewWithTitle("请检查您的网络", "", weakSelf<UIAlertViewDelegate>());
        return true;
    }
    // Needs a video on the shown record and a record from the cell; the URL played is taken from
    // the cell's record.
    if (oneNew_ && !oneNew_->videoMp4().value_or("").empty() && record) {
        auto app = UIApplication::sharedApplication();
        // The status bar is turned landscape and hidden before the video screen is shown.
        app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        app->setStatusBarHidden(true);
        auto video = std::make_shared<VedioDetailViewController>();
        video->init();
        video->setUrlPath(record->videoMp4());
        if (auto d = delegate()) d->showContentView(video);
    } else {
        NSLog("视频不存在!");
    }
    return true;
}

// ---- the bottom bar

void NewsPictureContentViewController::buttonAction(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    auto self = this->self<NewsPictureContentViewController>();
    switch (sender->tag()) {
        case kPromptTag:
            // Opens the panel without changing isShareOrComment_, which viewWillAppear and
            // keyboardWillHide leave in comment mode.
            CommentTextView::showCommentTextViewOnViewController(self, std::nullopt, std::string("评论"));
            break;
        case kCountTag: {
            if (!internetReachable()) {
                showAlertViewWithTitle("请检查您的网络", std::nullopt);
                break;
            }
            // Stays disabled until viewDidDisappear, which runs when the list screen covers this
            // one.
            if (newTableView_) newTableView_->setUserInteractionEnabled(false);
            auto list = std::make_shared<NewsCommentsViewController>();
            list->init();
            // The list screen loads in its viewDidLoad, so the id must be set before it is shown.
            list->setContentIndexId(oneNew_ ? oneNew_->newsID() : std::nullopt);
            if (auto d = delegate()) d->showContentView(list);
            break;
        }
        case kShareTag:
            if (newTableView_) newTableView_->setUserInteractionEnabled(false);
            CommenShareView::showCommenShareViewOnViewController(self);
            // Share mode makes CommentShareViewAction prefill the title and makes
            // CommentTextViewAction treat the panel's text as a share.
            isShareOrComment_ = kShareMode;
            break;
        case kFavouriteTag: {
            if (!oneNew_) break;
            // Read before the toggle, so the failure title says which way the change went.
            bool collected = isCollectioned(oneNew_->newsID());
            // The star and the notice show what was stored: a mark not stored leaves the star as it was.
            if (!setCollectionNewsWithState(!collected)) {
                showAlertViewWithTitle(std::string(collected ? "取消收藏失败" : "收藏失败"), std::string(kNotStoredMessage));
                break;
            }
            if (collected) {
                collectionButton_->setImage(UIImage::imageNamed("收藏按钮按1.png"), UIControlStateNormal);
                break;
            }
            collectionButton_->setImage(UIImage::imageNamed("收藏按钮按下1.png"), UIControlStateNormal);
            // The "收藏成功!" notice only shows when a mark is added, never when one is removed.
            initCollectionView();
            break;
        }
        case kCloseNoticeTag:
            hiddenCollectionView();
            break;
        default:
            break;
    }
}

// Builds the notice panel and the dimming view on first use and keeps them. Each call then slides
// the panel up from below the screen to h − 150 over 0.2 seconds. The close button's tag sends its
// tap back through buttonAction to hiddenCollectionView.
void NewsPictureContentViewController::initCollectionView() {
    CGRect bounds = UIScreen::mainScreen()->bounds();
    CGFloat w = bounds.size.width, h = bounds.size.height;
    if (!collectionView_) {
        collectionView_ = std::make_shared<UIView>();
        collectionView_->initWithFrame(CGRectMake(0, h, w, 300));
        collectionView_->setBackgroundColor(UIColor::whiteColor());
        auto label = std::make_shared<UILabel>();
        label->initWithFrame(CGRectMake(0, 20, w, 50));
        label->setFont(UIFont::systemFontOfSize(20));
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setText("收藏成功!");
        collectionView_->addSubview(label);
        auto close = barButton(CGRectMake(20, 70, w - 40, 40), kCloseNoticeTag);
        close->setTitle("关闭", UIControlStateNormal);
        close->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
        close->setBackgroundImage(UIImage::imageNamed("岚屿网-源文件_04分享.png"), UIControlStateNormal);
        close->setBackgroundImage(UIImage::imageNamed("岚屿网-源文件_04分享按下.png"), UIControlStateHighlighted | UIControlStateSelected);
        close->addTarget(self<NewsPictureContentViewController>(), &NewsPictureContentViewController::buttonAction,
                         UIControlEventTouchUpInside);
        collectionView_->addSubview(close);
        view()->addSubview(collectionView_);
    }
    if (!blackView_) {
        blackView_ = std::make_shared<UIView>();
        blackView_->initWithFrame(CGRectMake(0, 0, w, h));
        blackView_->setBackgroundColor(UIColor::blackColor());
        blackView_->setAlpha(0.5);
        blackView_->setUserInteractionEnabled(true);
        view()->insertSubview(blackView_, 3);
    }
    // Frames are reset on every call because hiddenCollectionView moves both views below the
    // screen instead of removing them.
    blackView_->setFrame(CGRectMake(0, 0, w, h));
    collectionView_->setFrame(CGRectMake(0, h, w, 300));
    view()->bringSubviewToFront(collectionView_);
    UIView::beginAnimations("collectionViewAppear");
    UIView::setAnimationDuration(0.2);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    collectionView_->setFrame(CGRectMake(0, h - 150, w, 200));
    UIView::commitAnimations();
}

// Snaps the panel to h − 300, animates it to below the screen, then moves the dimming view off
// screen too. Nothing is removed, so initCollectionView only has to reposition the views next
// time.
void NewsPictureContentViewController::hiddenCollectionView() {
    CGRect bounds = UIScreen::mainScreen()->bounds();
    CGFloat w = bounds.size.width, h = bounds.size.height;
    if (!collectionView_) return;
    collectionView_->setFrame(CGRectMake(0, h - 300, w, 300));
    UIView::beginAnimations("collectionViewDisAppear");
    UIView::setAnimationDuration(0.2);
    UIView::setAnimationCurve(UIViewAnimationCurveEaseInOut);
    collectionView_->setFrame(CGRectMake(0, h, w, 300));
    UIView::commitAnimations();
    if (blackView_) blackView_->setFrame(CGRectMake(0, h, w, h));
}

bool NewsPictureContentViewController::isCollectioned(const std::optional<std::string>& contentId) {
    return isNewsRecordCollected(contentId);
}

// Returns false without a record. Otherwise it returns what the store reports for writing the mark
// with kFavouriteStyle; buttonAction only changes the star when this is true.
bool NewsPictureContentViewController::setCollectionNewsWithState(bool state) {
    if (!oneNew_) return false;
    NSLog("收藏:%@", oneNew_->newsID().value_or("").c_str());
    return setNewsRecordCollected(*oneNew_, state, kFavouriteStyle);
}

// ---- the comment count

std::shared_ptr<RequestData> NewsPictureContentViewController::makeRequest() {
    auto request = RequestData::clientFor(weakSelf<RequestDelegates>());
    return request;
}

void NewsPictureContentViewController::getCommentNum() {
    // The client is created even offline, but a request is sent only with a network and a record.
    if (!getCommentNum_) getCommentNum_ = makeRequest();
    if (!internetReachable() || !oneNew_) return;
    getCommentNum_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kCommentService, "getCommentCount",
                                       Value::array({Value::dictionary({{"contentIndexId", Value(oneNew_->newsID().value_or(""))}})}),
                                       "1");
}

void NewsPictureContentViewController::showAlertViewWithTitle(const std::optional<std::string>& title,
                                                              const std::optional<std::string>& message) {
    auto alert = std::make_shared<UIAlertView>();
    // A single "确定" button; taps go to alertView_clickedButtonAtIndex, which only acts on the
    // discard and login tags.
    alert->initWithTitle(title, message, weakSelf<UIAlertViewDelegate>(), std::string("确定"));
    alert->show();
}

void NewsPictureContentViewController::disPresent() {
    if (auto d = delegate()) d->dismissContentView();
}

// ---- keyboard, share sheet and compose panel

void NewsPictureContentViewController::keyboardWillShow(const NSNotification& n) {
    // Hands the keyboard notification, with this controller, to CommentTextView.
    CommentTextView::viewController(self<NewsPictureContentViewController>(), std::nullopt, n);
}

void NewsPictureContentViewController::keyboardWillHide(const NSNotification& n) {
    CommentTextView::view(view(), n);
    // Back to comment mode, so a panel opened later from the prompt posts a comment even after a
    // share.
    isShareOrComment_ = kCommentMode;
}

// Uses the picture row's image while that view is alive and loaded, and otherwise the app icon,
// scaled to size. Returns null only when neither image exists.
std::shared_ptr<UIImage> NewsPictureContentViewController::sharePicture(CGSize size) const {
    auto pictureView = currentNewsImgView_.lock();
    auto image = pictureView ? pictureView->image() : nullptr;
    if (!image) image = UIImage::imageNamed("icon_retina.png");
    return image ? scaleToSize(image, size) : nullptr;
}

void NewsPictureContentViewController::CommentShareViewAction(const NSNotification& n) {
    // The sheet's choice arrives as a number in userInfo. 2 sends at once, 4 only re-enables the
    // table, and 0, 1 and 3 open the compose panel. The sheet is dismissed in every case.
    long tag = n.userInfo[kCommentShareViewNotification].intValue();
    auto self = this->self<NewsPictureContentViewController>();
    std::string title = oneNew_ ? oneNew_->title().value_or("") : "";
    std::string link = oneNew_ ? oneNew_->link().value_or("") : "";
    if (tag == 2) {
        CommenShare::shareController()->sendJJWithImage(sharePicture(CGSizeMake(160, 90)), title, link);
        if (newTableView_) newTableView_->setUserInteractionEnabled(true);
    } else if (tag == 4) {
        isShareOrComment_ = kCommentMode;
        if (newTableView_) newTableView_->setUserInteractionEnabled(true);
    } else if (tag == 0 || tag == 1 || tag == 3) {
        // Remembered so CommentTextViewAction knows where the text goes: 0 posts through
        // sendOwnMicroblog, 1 and 3 go to CommenShare.
        shareType_ = int(tag);
        const char* panelTitle = tag == 0 ? "澜汀坊微博分享" : tag == 1 ? "星河微博分享" : "邻里网分享";
        CommentTextView::showCommentTextViewOnViewController(
            self, isShareOrComment_ == kCommentMode ? std::string() : title, std::string(panelTitle));
        isShareOrComment_ = kShareMode;
    }
    CommenShareView::dismissCommenShareViewWithBtnFromView(view());
}

// The body of the "comment" call; a reader who is not logged in posts under the default name from
// loggedInValue.
Value NewsPictureContentViewController::commentParameters(const std::string& typed) const {
    return Value::dictionary({
        {"contentIndexId", Value(oneNew_ ? oneNew_->newsID().value_or("") : "")},
        {"sourceUrl", Value(oneNew_ ? oneNew_->link().value_or("") : "")},
        {"username", Value(loggedInValue("Kusername"))},
        {"nickname", Value(loggedInValue("Knickname"))},
        {"content", Value(typed)},
        {"from", Value("iphone")},
    });
}

void NewsPictureContentViewController::CommentTextViewAction(const NSNotification& n) {
    long tag = n.userInfo[kCommentTextViewNotification].intValue();
    // Tag 0 from the panel closes it: empty text closes at once, typed text first asks whether to
    // discard it.
    std::string typed = n.userInfo[kCommentTextViewStringKey].stringValue();
    if (newTableView_) newTableView_->setUserInteractionEnabled(true);
    auto askToDiscard = [this] {
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle(std::string("是否放弃编辑内容并清空"), std::nullopt, weakSelf<UIAlertViewDelegate>(),
                             std::string("取消"), {"确定"});
        alert->setTag(kDiscardAlertTag);
        alert->show();
    };
    if (isShareOrComment_ == kCommentMode) {
        if (tag == 0) {
            if (typed.empty()) CommentTextView::dismissCommentTextViewFromView(view());
            else askToDiscard();
            return;
        }
        // The same limit as the "140" alert text, checked on the typed text alone in comment mode.
        if (length(typed) > CommentTextView::kLimit) {
            showAlertViewWithTitle("字数不能超过140字", "");
            return;
        }
        // Text made only of spaces is refused. So is empty text sent with a tag other than 0,
        // since find_first_not_of also gives npos for an empty string.
        if (typed.find_first_not_of(' ') == std::string::npos) {
            showAlertViewWithTitle("评论不能为空！", "");
            return;
        }
        if (!uploadComment_) uploadComment_ = makeRequest();
        // Offline the panel stays open with what was typed.
        if (!internetReachable()) {
            showAlertViewWithTitle("请检查您的网络", std::nullopt);
            return;
        }
        uploadComment_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kCommentService, "comment",
                                           Value::array({commentParameters(typed)}), "1");
        // The panel closes as soon as the upload is sent; success or refusal is reported later by
        // requestSuccess.
        CommentTextView::dismissCommentTextViewFromView(view());
        return;
    }
    // Share mode.
    if (tag == 0) {
        if (typed.empty()) {
            if (sendMessageTextView_) sendMessageTextView_->setText(std::string());
            CommentTextView::dismissCommentTextViewFromView(view());
        } else {
            askToDiscard();
        }
        return;
    }
    // The link is counted against the limit too. With a 40-character link, the typed text may be
    // at most kLimit − 41 characters.
    std::string post = typed + "," + (oneNew_ ? oneNew_->link().value_or("") : "");
    if (length(post) > CommentTextView::kLimit) {
        showAlertViewWithTitle("字数不能超过140字", "");
        return;
    }
    if (shareType_ == 0) {
        if (!internetReachable()) {
            showAlertViewWithTitle("请检查您的网络", std::nullopt);
            return;
        }
        // Posting to the reader's own microblog needs a login; the alert's tag makes
        // alertView_clickedButtonAtIndex open the login screen.
        if (!hasLoggedIn()) {
            auto alert = std::make_shared<UIAlertView>();
            alert->initWithTitle(std::string("请先登录岚屿网"), std::nullopt, weakSelf<UIAlertViewDelegate>(), std::string("确定"));
            alert->setTag(kLoginAlertTag);
            alert->show();
            return;
        }
        // The panel closes after this post is sent; its outcome is reported in requestSuccess.
        sendOwnMicroblog();
    } else if (shareType_ == 1) {
        CommenShare::shareController()->sendXingheWeiBoWithImage(sharePicture(CGSizeMake(160, 90)), post);
    } else if (shareType_ == 3) {
        CommenShare::shareController()->sendLinLiWithImage(sharePicture(CGSizeMake(160, 90)), post);
    }
    CommentTextView::dismissCommentTextViewFromView(view());
}

// Posts the record's title and link, not the typed text, with the picture row's image scaled to
// 320×180 and sent as base64 PNG. The image falls back to the app icon. The picture is sent empty
// if no image or encoding is available, and uid and nickname are sent empty when not stored.
void NewsPictureContentViewController::sendOwnMicroblog() {
    if (!lantingWeiBo_) lantingWeiBo_ = makeRequest();
    auto pictureView = currentNewsImgView_.lock();
    auto image = pictureView ? pictureView->image() : nullptr;
    if (!image) image = UIImage::imageNamed("icon_retina.png");
    std::string picture;
    if (image)
        if (auto png = UIImagePNGRepresentation(scaleToSize(image, CGSizeMake(320, 180))))
            picture = asBase64EncodedString(*png, 0).value_or("");
    auto defaults = NSUserDefaults::standardUserDefaults();
    std::string content = (oneNew_ ? oneNew_->title().value_or("") : "") + "," + (oneNew_ ? oneNew_->link().value_or("") : "");
    lantingWeiBo_->requestAsynWithUrl(PortalHosts::blogHost() + PortalHosts::kBlogService, "postBlog",
                                      Value::array({Value::dictionary({
                                          {"content", Value(content)},
                                          {"uid", Value(defaults->stringForKey("Kuid").value_or(""))},
                                          {"nickname", Value(defaults->stringForKey("Knickname").value_or(""))},
                                          {"platform", Value(15)},
                                          {"picture", Value(picture)},
                                      })}),
                                      "1");
}

void NewsPictureContentViewController::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) {
    if (!alert) return;
    if (alert->tag() == kDiscardAlertTag) {
        // Button 0 is "取消" and keeps the panel with its text; "确定" closes the panel and drops what
        // was typed.
        if (index != 0) CommentTextView::dismissCommentTextViewFromView(view());
    } else if (alert->tag() == kLoginAlertTag) {
        // The login screen is created by class name through the registry. Nothing happens if the
        // class is not found, cannot be created or there is no navigation controller.
        const ClassInfo* login = ClassRegistry::find("MyLoginViewController");
        auto screen = login && login->create ? std::dynamic_pointer_cast<UIViewController>(login->create()) : nullptr;
        if (screen)
            if (auto nav = navigationController()) nav->pushViewController(screen, true);
    }
}

// ---- replies

void NewsPictureContentViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    if (!client) return;
    // Replies are matched by client identity; a reply from a client that detachRequests has
    // dropped matches none and is ignored.
    if (client == getCommentNum_) {
        const Value& result = reply["result"];
        // A string result is shown as is and a number is shown as its integer text (12 shows
        // "12"). Any other result leaves the previous title.
        if (collectionNumButton_ && (result.isString() || result.isNumber()))
            collectionNumButton_->setTitle(result.isString() ? result.stringValue() : std::to_string(result.longLongValue()),
                                           UIControlStateNormal);
    } else if (client == lantingWeiBo_) {
        // checkPostingReply decides success; a refusal message from the server, if any, becomes
        // the alert text.
        auto outcome = checkPostingReply(reply);
        if (outcome.success) showAlertViewWithTitle("澜汀坊微博分享成功", std::nullopt);
        else showAlertViewWithTitle("澜汀坊微博分享失败", outcome.refusal.value_or(""));
    } else if (client == uploadComment_) {
        auto outcome = checkPostingReply(reply);
        if (outcome.success) {
            showAlertViewWithTitle("评论成功", std::nullopt);
            // After a successful comment the count is requested again, so the button shows the new
            // total.
            getCommentNum();
        } else {
            showAlertViewWithTitle("提交评论失败", outcome.refusal.value_or(""));
        }
    }
}

void NewsPictureContentViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>& client) {
    if (!client) return;
    // Each failed client gets its own alert; replies from any other client are ignored.
    if (client == getCommentNum_) showAlertViewWithTitle("获取评论数目失败", std::nullopt);
    else if (client == lantingWeiBo_) showAlertViewWithTitle("澜汀坊微博分享失败", std::nullopt);
    else if (client == uploadComment_) showAlertViewWithTitle("提交评论失败", std::nullopt);
}
