/*
 * Builds the feedback, about and recommend-to-friends screens, each from a nib whose view tree is
 * made in code. registerNib stores a factory under the nib name once, and init registers it and
 * then loads it through initWithNibName. The factory fills the owner's outlets and wires button
 * targets when the owner is of the right class. The feedback and recommendation screens post text
 * through a RequestData client made on first use, with replies arriving in requestSuccess or
 * requestFailed. The other recommendation targets go to the shared CommenShare controller, and the
 * about screen hands a guide screen to its delegate.
 */
#include "Class/More/UserScreens.h"

#include <cstdio>

#include "Class/App/AppSettings.h"
#include "Class/Encoding/NSData_Base64Extensions.h"
#include "Class/Guide/FirstGuideViewController.h"
#include "Class/More/MyLoginViewController.h"
#include "Class/More/SettingsForm.h"
#include "Class/Request/PushParameters.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Share/CommenShare.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {

// Full-screen root shared by all three nib factories, sized to the main screen's bounds at the
// moment the factory runs.
std::shared_ptr<UIView> nibRoot() {
    auto root = std::make_shared<UIView>();
    root->initWithFrame(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(settings::backgroundGrey());
    return root;
}

// Editable text area in the 15-point system font, used for both the feedback text and the share
// text.
std::shared_ptr<UITextView> nibTextView(CGRect frame) {
    auto text = std::make_shared<UITextView>();
    text->initWithFrame(frame);
    text->setFont(UIFont::systemFontOfSize(15));
    return text;
}

}  // namespace

// ------------------------------------------------------------------ feedback

void FeedBackViewController::registerNib() {
    // Registering only once keeps repeated init calls from replacing the stored factory.
    if (UINib::hasNib("FeedBackViewController")) return;
    UINib::registerNib("FeedBackViewController", [](const std::shared_ptr<NSObject>& owner) {
        // Null when the loading owner isn't a FeedBackViewController; the views are still built,
        // but no outlet or target is wired.
        auto screen = std::dynamic_pointer_cast<FeedBackViewController>(owner);
        CGFloat w = UIScreen::mainScreen()->bounds().size.width;
        auto root = nibRoot();
        root->addSubview(settings::layoutLabel(CGRectMake(20, 54, w - 40, 20), "您的意见和建议:", 14));
        auto text = nibTextView(CGRectMake(20, 80, w - 40, 150));
        root->addSubview(text);
        // Centred horizontally: on a 320-point screen the 120-point button starts at x = (320 -
        // 120) / 2 = 100.
        auto send = settings::layoutButton(CGRectMake((w - 120) / 2, 246, 120, 36), "提交", settings::portalRed());
        root->addSubview(send);
        if (screen) {
            screen->feedTextView = text;
            screen->actionButton = send;
            send->addTarget(screen, &FeedBackViewController::feedBack, UIControlEventTouchUpInside);
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

// Clears the client's delegates so the client no longer refers to this screen once it is
// destroyed.
FeedBackViewController::~FeedBackViewController() {
    if (feedBackRequestData_) feedBackRequestData_->setDelegates({});
}

void FeedBackViewController::init() {
    // The nib must be registered before initWithNibName looks it up by name.
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("FeedBackViewController"), nullptr);
}

void FeedBackViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("反馈");
    // Without the outlet from the nib factory there is nothing to style.
    if (!feedTextView) return;
    feedTextView->layer()->setBorderColor(UIColor::colorWithWhite(216.0 / 255.0, 1));
    feedTextView->layer()->setBorderWidth(1);
    feedTextView->setBackgroundColor(UIColor::colorWithWhite(231.0 / 255.0, 1));
    feedTextView->setDelegate(weakSelf<FeedBackViewController>());
    feedTextView->setScrollEnabled(true);
    feedTextView->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    feedTextView->setText(std::string());
}

void FeedBackViewController::feedBack(const std::shared_ptr<UIButton>&) {
    if (feedTextView) feedTextView->resignFirstResponder();
    std::string text = feedTextView ? feedTextView->text() : std::string();
    // An empty text shows an alert and sends nothing.
    if (text.empty()) {
        MyMethod::showAlertViewWithTitle(std::string("请填写反馈信息!"), std::string(), weakSelf<FeedBackViewController>());
        return;
    }
    // A reader who isn't logged in gets no message; the call simply returns.
    if (!MyMethod::isLoginSuccess()) return;
    // The client is made on the first send and reused afterwards, with this screen as its
    // delegate.
    if (!feedBackRequestData_) feedBackRequestData_ = RequestData::clientFor(weakSelf<FeedBackViewController>());
    auto defaults = NSUserDefaults::standardUserDefaults();
    ValueDictionary parameters = pushAppParameters();
    parameters.set("content", Value(text));
    // Missing user defaults become empty strings rather than stopping the send.
    parameters.set("username", Value(defaults->stringForKey("Kusername").value_or("")));
    parameters.set("nickname", Value(defaults->stringForKey("Knickname").value_or("")));
    feedBackRequestData_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kPushService, "addUserFeedBack",
                                             Value::array({Value(std::move(parameters))}), "1");
}

void FeedBackViewController::touchesBegan(const UITouchSet&, UIEvent*) {
    if (feedTextView) feedTextView->resignFirstResponder();
}

void FeedBackViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    // checkPostingReply judges the reply, and only its success flag picks the message.
    settings::showAlert(checkPostingReply(reply).success ? "反馈成功" : "反馈失败");
}

void FeedBackViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    settings::showAlert("反馈失败");
}

// ------------------------------------------------------------------ about

void MyAboutViewController::registerNib() {
    if (UINib::hasNib("MyAboutViewController")) return;
    UINib::registerNib("MyAboutViewController", [](const std::shared_ptr<NSObject>& owner) {
        auto screen = std::dynamic_pointer_cast<MyAboutViewController>(owner);
        CGFloat w = UIScreen::mainScreen()->bounds().size.width;
        auto root = nibRoot();
        auto name = settings::layoutLabel(CGRectMake(0, 80, w, 30), "岚屿网", 24);
        name->setTextAlignment(NSTextAlignmentCenter);
        name->setTextColor(settings::portalRed());
        root->addSubview(name);
        auto about = settings::layoutLabel(CGRectMake(30, 124, w - 60, 100),
                              "岚屿网新闻客户端: 上海本地新闻、评论、图片和视频, 随时随地了解身边事。", 14);
        about->setNumberOfLines(0);
        about->setTextColor(UIColor::darkGrayColor());
        root->addSubview(about);
        auto guide = settings::layoutButton(CGRectMake((w - 140) / 2, 240, 140, 36), "查看新手引导", UIColor::grayColor());
        root->addSubview(guide);
        // Without a MyAboutViewController owner the button is shown but does nothing.
        if (screen) guide->addTarget(screen, &MyAboutViewController::aboutAction, UIControlEventTouchUpInside);
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void MyAboutViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("MyAboutViewController"), nullptr);
}

void MyAboutViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("关于岚屿网");
}

void MyAboutViewController::aboutAction(const std::shared_ptr<UIButton>&) {
    auto guide = std::make_shared<FirstGuideViewController>();
    guide->init();
    // Nothing is shown when the screen has no delegate.
    if (auto host = delegate()) host->showContentView(guide);
}

// ------------------------------------------------------------------ recommendation

void RecommendToFriendsViewController::registerNib() {
    if (UINib::hasNib("RecommendToFriendsViewController")) return;
    UINib::registerNib("RecommendToFriendsViewController", [](const std::shared_ptr<NSObject>& owner) {
        auto screen = std::dynamic_pointer_cast<RecommendToFriendsViewController>(owner);
        CGFloat w = UIScreen::mainScreen()->bounds().size.width;
        auto root = nibRoot();
        auto text = nibTextView(CGRectMake(20, 54, w - 40, 120));
        root->addSubview(text);
        auto count = settings::layoutLabel(CGRectMake(w - 80, 178, 60, 20), "", 13);
        count->setTextAlignment(NSTextAlignmentRight);
        root->addSubview(count);
        const char* const names[4] = {"澜汀坊", "星河", "啾啾", "邻里"};
        // The four buttons share the width left after two 20-point margins and three 10-point
        // gaps. On a 320-point screen bw = (320 - 70) / 4 = 62.5, so they start at x = 20, 92.5,
        // 165 and 237.5, and the last ends at 300.
        CGFloat bw = (w - 40 - 30) / 4;
        std::vector<std::shared_ptr<UIButton>> buttons;
        for (int i = 0; i < 4; ++i) {
            // The index i goes to layoutButton with the title; btnSNSPlatformClicked picks a
            // platform from the button's tag, 0 to 3.
            auto button = settings::layoutButton(CGRectMake(20 + i * (bw + 10), 210, bw, 36), names[i], settings::portalRed(), i);
            root->addSubview(button);
            buttons.push_back(button);
        }
        if (screen) {
            screen->textViewShareContent = text;
            screen->labelNum = count;
            for (auto& b : buttons)
                b->addTarget(screen, &RecommendToFriendsViewController::btnSNSPlatformClicked, UIControlEventTouchUpInside);
        }
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

// Clears the client's delegates so the client no longer refers to this screen once it is
// destroyed.
RecommendToFriendsViewController::~RecommendToFriendsViewController() {
    if (lantingWeiBo_) lantingWeiBo_->setDelegates({});
}

void RecommendToFriendsViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("RecommendToFriendsViewController"), nullptr);
}

void RecommendToFriendsViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("推荐给好友");
    if (textViewShareContent) {
        textViewShareContent->setDelegate(weakSelf<RecommendToFriendsViewController>());
        // Runs the counter once so it shows the starting count before any typing.
        textViewDidChange(textViewShareContent);
    }
}

void RecommendToFriendsViewController::viewDidUnload() {
    NaViewController::viewDidUnload();
    // Drops the outlets together with the view, so the screen keeps no views from an unloaded view
    // tree.
    textViewShareContent.reset();
    labelNum.reset();
}

void RecommendToFriendsViewController::textViewDidChange(const std::shared_ptr<UITextView>& textView) {
    if (!labelNum || !textView) return;
    // Within the limit the label shows the count in black. Above it, the label shows in red how
    // many characters to remove: 150 gives "-10", while 140 gives "140".
    std::size_t n = settings::characterCount(textView->text());
    // 32 bytes hold any size_t in decimal with a leading minus sign.
    char text[32];
    if (n <= kMaxLength) {
        labelNum->setTextColor(UIColor::blackColor());
        std::snprintf(text, sizeof text, "%zu", n);
    } else {
        labelNum->setTextColor(UIColor::redColor());
        std::snprintf(text, sizeof text, "-%zu", n - kMaxLength);
    }
    labelNum->setText(std::string(text));
}

void RecommendToFriendsViewController::btnSNSPlatformClicked(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    std::string text = textViewShareContent ? textViewShareContent->text() : std::string();
    auto image = UIImage::imageNamed("icon.png");
    // The length limit applies to every platform and is checked before any of them is tried.
    if (settings::characterCount(text) > kMaxLength) {
        settings::showAlert("字数不能超过140字");
        return;
    }
    auto hub = CommenShare::shareController();
    switch (sender->tag()) {
    case 0: {
        // Only the tag-0 post checks the network and the login here; the other platforms are left
        // to CommenShare.
        if (!internetReachable()) {
            settings::showAlert("请检查您的网络");
            return;
        }
        auto defaults = NSUserDefaults::standardUserDefaults();
        if (!defaults->boolForKey("kLoginSuccess")) {
            auto alert = std::make_shared<UIAlertView>();
            alert->initWithTitle(std::string("请先登录岚屿网"), std::nullopt, weakSelf<RecommendToFriendsViewController>(),
                                 std::string("确定"));
            // The tag lets alertView_clickedButtonAtIndex tell this alert apart from other alerts
            // that name this screen as their delegate.
            alert->setTag(kLoginAlertTag);
            alert->show();
            return;
        }
        if (!lantingWeiBo_) lantingWeiBo_ = RequestData::clientFor(weakSelf<RecommendToFriendsViewController>());
        // The app icon is sent as base64 PNG text; when the image or its encoding is missing, an
        // empty string is sent.
        auto png = image ? UIImagePNGRepresentation(image) : std::nullopt;
        std::string picture = png ? asBase64EncodedString(*png, 0).value_or("") : std::string();
        lantingWeiBo_->requestAsynWithUrl(
            PortalHosts::blogHost() + "/api/Service_for_Cms.php", "postBlog",
            Value::array({Value::dictionary({{"content", Value(text)},
                                             {"uid", Value(defaults->stringForKey("Kuid").value_or(""))},
                                             {"nickname", Value(defaults->stringForKey("Knickname").value_or(""))},
                                             {"platform", Value(15)},
                                             {"picture", Value(picture)}})}),
            "1");
        break;
    }
    case 1:
        hub->sendXingheWeiBoWithImage(image, text);
        break;
    case 2:
        // The third argument is the MakerWebHost setting with "/mobileapp/" appended, or just that
        // suffix when the setting is missing.
        hub->sendJJWithImage(image, text, AppSettings::stringForKey("MakerWebHost").value_or("") + "/mobileapp/");
        break;
    case 3:
        hub->sendLinLiWithImage(image, text);
        break;
    default:
        break;
    }
}

void RecommendToFriendsViewController::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long) {
    // Any button of the login alert opens the login screen; every other alert is ignored.
    if (!alert || alert->tag() != kLoginAlertTag) return;
    auto login = std::make_shared<MyLoginViewController>();
    login->init();
    // Without a navigation controller the login screen is created but not shown.
    if (auto nav = navigationController()) nav->pushViewController(login, true);
}

void RecommendToFriendsViewController::touchesBegan(const UITouchSet&, UIEvent*) {
    if (textViewShareContent) textViewShareContent->resignFirstResponder();
}

void RecommendToFriendsViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    ReplyOutcome outcome = checkPostingReply(reply);
    // The refusal text that checkPostingReply finds, when there is one, becomes the alert message;
    // otherwise the message is empty.
    MyMethod::showAlertViewWithTitle(outcome.success ? std::string("澜汀坊微博分享成功") : std::string("澜汀坊微博分享失败"),
                                     outcome.refusal ? outcome.refusal : std::optional<std::string>(std::string()),
                                     weakSelf<RecommendToFriendsViewController>());
}

void RecommendToFriendsViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    // Any failed request gives the same failure alert with no message.
    MyMethod::showAlertViewWithTitle(std::string("澜汀坊微博分享失败"), std::string(),
                                     weakSelf<RecommendToFriendsViewController>());
}
