// The settings hub and the account, favourites, feedback, recommendation and push screens,
// against the demo portal on a free port.
#include <filesystem>
#include <tuple>
#include <fstream>

#include "Class/Share/CommenShare.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Linli/LinliShare.h"
#include "Class/More/ChangePasswordViewController.h"
#include "Class/More/MyFavouriteViewController.h"
#include "Class/More/MyLoginViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/More/RegisteViewController.h"
#include "Class/More/UnopenedSettingsScreens.h"
#include "Class/More/UserScreens.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/ReplyCheck.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ShellFixture.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tests/support/FullDisk.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

// Shows screens on a navigation stack, as the root tab screen does.
class StackHost : public ShowContentDelegate {
public:
    // Pushes without animation and loads the view at once, so a screen's table and fields exist as
    // soon as it is shown. Presenting and dismissing do nothing here.
    explicit StackHost(std::shared_ptr<UINavigationController> nav) : nav_(std::move(nav)) {}
    void showContentView(const std::shared_ptr<UIViewController>& screen) override {
        nav_->pushViewController(screen, false);
        screen->view();
    }
    void presentContentView(const std::shared_ptr<UIViewController>&) override {}
    void dismissContentView() override {}

private:
    std::shared_ptr<UINavigationController> nav_;
};

class SettingsTest : public ShellFixture {
protected:
    // Starts the demo portal and points every portal host name at it. The synchronous probe waits
    // for one answer before any screen sends a request. The stack's root is a plain controller, so
    // `popToRootViewControllerAnimated` always returns to an empty bottom screen.
    void SetUp() override {
        ShellFixture::SetUp();
        portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
        std::string error;
        ASSERT_TRUE(portal->start(&error)) << error;
        for (const auto& [name, url] : portal->hosts()) PortalHosts::setHost(name, url);
        auto probe = HXHTTPRequest::requestWithURL(NSURL::URLWithString(portal->baseURL() + "/"));
        probe->startSynchronous();
        createTSDatabaseTables();
        nav = std::make_shared<UINavigationController>();
        auto bottom = std::make_shared<UIViewController>();
        bottom->init();
        nav->initWithRootViewController(bottom);
        host = std::make_shared<StackHost>(nav);
    }
    // Clearing the sink comes first because several tests install lambdas that capture local
    // strings. `settle()` runs before the portal stops, so that requests still in flight end
    // against a live server.
    void TearDown() override {
        setLogSink(nullptr);
        nav.reset();
        host.reset();
        settle();
        portal->stop();
        PortalHosts::clearSetHosts();
        ShellFixture::TearDown();
    }
    // Waits, with a limit of 10, until the activity stops changing: the requests in flight on both
    // the client and the portal, plus the count of requests started. Callers assert on its result.
    bool settle() {
        return UIHarness::settle(10, [this] {
            return UIHarness::Activity{HXHTTPRequest::inFlightCount() + portal->inFlight(), HXHTTPRequest::startedCount()};
        });
    }
    // The portal command reads "fault", then the method, then the kind and its arguments, for
    // example `fault("addDeviceToken status 500 {...}")`.
    void fault(const std::string& command) { ASSERT_TRUE(portal->control("fault " + command).ok) << command; }
    template <class T>
    std::shared_ptr<T> push(std::shared_ptr<T> screen) {
        screen->init();
        nav->pushViewController(screen, false);
        screen->view();
        RunLoop::main().runUntilIdle();
        return screen;
    }
    // Makes `host` the hub's delegate so that choosing a row pushes onto `nav`. The layout pass
    // builds the cells that `switchAt` reads.
    std::shared_ptr<MyMoreViewController> openHub() {
        auto hub = std::make_shared<MyMoreViewController>();
        hub->setDelegate(host);
        push(hub);
        hub->listTableView()->layoutSubviews();
        return hub;
    }
    // Returns null if that row's cell has not been built, or if the cell holds no round switch
    // under tag 34590.
    static std::shared_ptr<RSRoundSwitch> switchAt(const std::shared_ptr<UITableView>& table, int row, int section) {
        auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
        return cell ? std::dynamic_pointer_cast<RSRoundSwitch>(cell->contentView()->viewWithTag(34590)) : nullptr;
    }
    // Writes the defaults a signed-in reader has, without any call to the portal.
    static void logIn() {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setBool(true, "kLoginSuccess");
        defaults->setObject(Value("1001"), "Kuid");
        defaults->setObject(Value("13800138000"), "Kusername");
        defaults->setObject(Value("岚屿读者"), "Knickname");
    }
    // Returns the alert that was recorded last, which may already be closed, not the one on top.
    // It returns null if no alert has been recorded since the last clear.
    static std::shared_ptr<UIAlertView> lastAlert() {
        const auto& shown = UIAlertView::shownAlerts();
        return shown.empty() ? nullptr : shown.back();
    }
    // The recommendation's platform buttons by their tags 0 to 3.
    static std::shared_ptr<UIButton> platformButton(const std::shared_ptr<RecommendToFriendsViewController>& screen, long tag) {
        // The titles are indexed by tag, so the check confirms that button i carries tag i. A tag
        // above 3 would read past the table.
        static const char* const titles[4] = {"澜汀坊", "星河", "啾啾", "邻里"};
        auto button = std::dynamic_pointer_cast<UIButton>(UIHarness::findByText(titles[tag], screen->view()));
        EXPECT_TRUE(button && button->tag() == tag);
        return button;
    }
    // Each call the portal records takes one line, so counting newline characters gives the number
    // of calls.
    std::size_t calls(const std::string& method) const {
        std::string record = portal->recordText(method);
        return std::count(record.begin(), record.end(), '\n');
    }

    std::unique_ptr<demoportal::DemoPortal> portal;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<StackHost> host;
};

// A text result is a refusal for account calls but a success for posts. A JSON-RPC error counts as
// a failure even beside a result, and a string error wins over the result "ok". An error without a
// message gives no refusal text. A reply that is not a dictionary fails. An account result needs
// all four keys, so the three-key case fails.
TEST(ReplyCheck, APostSucceedsWithAnyResultAndAnAccountCallsTextIsARefusal) {
    struct Case { Value reply; bool success; std::optional<std::string> refusal; bool account; };
    ValueDictionary four;
    for (const char* k : {"uid", "username", "nickname", "mobile"}) four.set(k, Value("x"));
    ValueDictionary three;
    for (const char* k : {"uid", "username", "nickname"}) three.set(k, Value("x"));
    const Case cases[] = {
        {Value::dictionary({{"result", Value(true)}}), true, std::nullopt, false},
        {Value::dictionary({{"result", Value::dictionary({{"id", Value("7")}})}, {"error", Value()}}), true, std::nullopt, false},
        {Value::dictionary({{"result", Value("success")}}), true, std::nullopt, false},
        {Value::dictionary({{"result", Value("感谢您的反馈…")}}), true, std::nullopt, false},
        {Value::dictionary({{"result", Value("用户名或密码错误")}}), false, "用户名或密码错误", true},
        {Value::dictionary({{"error", Value::dictionary({{"message", Value("服务器内部错误")}})}}), false, "服务器内部错误", false},
        {Value::dictionary({{"error", Value("服务维护中")}, {"result", Value("ok")}}), false, "服务维护中", false},
        {Value::dictionary({{"result", Value(false)}}), false, std::nullopt, false},
        {Value::dictionary({{"result", Value()}}), false, std::nullopt, false},
        {Value::dictionary({}), false, std::nullopt, false},
        {Value::dictionary({{"result", Value(true)}, {"error", Value::dictionary({{"code", Value(1)}})}}), false, std::nullopt, false},
        {Value("ok"), false, std::nullopt, false},
        {Value::dictionary({{"result", Value(four)}}), true, std::nullopt, true},
        {Value::dictionary({{"result", Value(three)}}), false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // `account` chooses which checker the case goes through.
        ReplyOutcome got = c.account ? checkAccountReply(c.reply) : checkPostingReply(c.reply);
        EXPECT_EQ(got.success, c.success) << c.reply.description();
        EXPECT_EQ(got.refusal, c.refusal) << c.reply.description();
    }
}

// Each case expects only the first problem found. Lengths 5 and 17 fail while 6 and 16 pass. Six
// Chinese characters pass, so the count is of characters: in UTF-8 the same text takes 18 bytes.
// With an empty code and "abc"/"abd", registration reports the code, while the password change
// reports the mismatch rather than the length.
TEST(SettingsForms, PasswordAndRegistrationChecksStopAtTheFirstFailure) {
    struct Case { const char* number; const char* code; const char* old; const char* fresh; const char* confirm;
                  std::optional<std::string> registration, change; };
    const Case cases[] = {
        {"13700137000", "123456", "old123", "abcde", "abcde", "密码应在6-16位之间!", "密码应在6-16位之间!"},
        {"13700137000", "123456", "old123", "abcdef", "abcdef", std::nullopt, std::nullopt},
        {"13700137000", "123456", "old123", "abcdefghijklmnop", "abcdefghijklmnop", std::nullopt, std::nullopt},
        {"13700137000", "123456", "old123", "abcdefghijklmnopq", "abcdefghijklmnopq", "密码应在6-16位之间!", "密码应在6-16位之间!"},
        {"13700137000", "123456", "old123", "密码密码密码", "密码密码密码", std::nullopt, std::nullopt},
        {"13700137000", "123456", "old123", "abcdef", "abcdeg", "两次密码不一致！", "两次密码不一致！"},
        {"13700137000", "123456", "", "abcdef", "abcdef", std::nullopt, "请填写原密码!"},
        {"13700137000", "123456", "old123", "", "abcdef", "请填写密码!", "请填写新密码!"},
        {"13700137000", "123456", "old123", "abcdef", "", "请填写确认密码!", "请填写确认密码!"},
        {"13700137000", "", "old123", "abc", "abd", "请填写手机收到的验证码!", "两次密码不一致！"},
        {"1370013700", "123456", "old123", "abcdef", "abcdef", "请填写11位手机号!", std::nullopt},
        {"", "", "old123", "abcdef", "abcdef", "请填写手机号!", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.fresh + "/" + c.confirm);
        EXPECT_EQ(RegisteViewController::formProblem(c.number, c.code, c.fresh, c.confirm), c.registration);
        EXPECT_EQ(ChangePasswordViewController::formProblem(c.old, c.fresh, c.confirm), c.change);
    }
}

// Every posting call against each kind of reply: success, a text result, a JSON-RPC error, HTTP
// 500, a body that is not JSON, and a cut connection. A text result is an account call's refusal
// but a post's success.
TEST_F(SettingsTest, EveryPostingCallTellsSuccessFromEachKindOfFailure) {
    // The three strings are the alert texts expected on success, on a service failure and on a cut
    // connection.
    struct Call {
        const char* method;
        std::function<void()> send;
        std::string success, failure, transport;
        bool refusalAsTitle;   // an account call's text result is the title; a post's is a success
    };
    // Holds the screen that sent the last call so that it outlives the pop back to the root.
    std::shared_ptr<NSObject> keep;
    auto fillLogin = [&](const char* name, const char* password) {
        auto login = push(std::make_shared<MyLoginViewController>());
        login->nameTextField->setText(std::string(name));
        login->codeTextField->setText(std::string(password));
        keep = login;
        login->butionAction(login->loginButton);
    };
    const std::string network = "网络不通，请检查您的网络!";
    // Each `send` builds a fresh screen and triggers one call. The `reg` case first settles its
    // code request, and its ASSERT returns only from the lambda.
    std::vector<Call> calls = {
        {"login", [&] { fillLogin("13900139000", "wang654321"); }, "登录成功", "登录失败", network, true},
        {"sendPhoneCode",
         [&] {
             auto reg = push(std::make_shared<RegisteViewController>());
             reg->listTableView->layoutSubviews();
             reg->teleNumField->setText(std::string("13600136000"));
             keep = reg;
             reg->buttonAction(std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(544614, reg->view())));
         },
         "验证码已发送", "验证码发送失败", network, true},
        {"reg",
         [&] {
             auto reg = push(std::make_shared<RegisteViewController>());
             reg->listTableView->layoutSubviews();
             reg->teleNumField->setText(std::string("13700137000"));
             auto codeButton = std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(544614, reg->view()));
             reg->buttonAction(codeButton);
             ASSERT_TRUE(settle());
             reg->verificationField->setText(std::string("123456"));
             reg->code1Field->setText(std::string("secret99"));
             reg->code2Field->setText(std::string("secret99"));
             keep = reg;
             reg->buttonAction(std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(375373, reg->view())));
         },
         "注册成功", "注册失败", network, true},
        {"updatePassword",
         [&] {
             logIn();
             auto change = push(std::make_shared<ChangePasswordViewController>());
             change->tableView->layoutSubviews();
             change->fieldOldPwd->setText(std::string("demo123456"));
             change->fieldNewPwd->setText(std::string("newpass1"));
             change->fieldConfirmPwd->setText(std::string("newpass1"));
             keep = change;
             change->btnConfirmClicked(nullptr);
         },
         "温馨提示", "密码修改失败", "密码修改失败", true},
        {"postBlog",
         [&] {
             logIn();
             auto recommend = push(std::make_shared<RecommendToFriendsViewController>());
             keep = recommend;
             recommend->btnSNSPlatformClicked(platformButton(recommend, 0));
         },
         "澜汀坊微博分享成功", "澜汀坊微博分享失败", "澜汀坊微博分享失败", false},
        {"addUserFeedBack",
         [&] {
             logIn();
             auto feedback = push(std::make_shared<FeedBackViewController>());
             feedback->feedTextView->setText(std::string("字体可以再大一点"));
             keep = feedback;
             feedback->feedBack(nullptr);
         },
         "反馈成功", "反馈失败", "反馈失败", false},
        {"addDeviceToken",
         [&] {
             auto hub = openHub();
             keep = hub;
             // Sending the opposite of the stored state means every round asks the portal for a
             // change.
             hub->sendState(!NSUserDefaults::standardUserDefaults()->boolForKey("kPushTimeState"));
         },
         "成功修改推送设置", "推送设置修改失败", "推送设置修改失败", false},
    };
    // A cut reply is cut after the service has acted on the call, so it follows the success.
    const char* const faults[] = {"refuse 已拒绝", "error", "status 500 {\"error\":\"boom\"}", "notjson", nullptr, "cut 0"};
    for (const auto& call : calls) {
        for (const char* f : faults) {
            SCOPED_TRACE(std::string(call.method) + " " + (f ? f : "success"));
            portal->control("clear");
            if (f) fault(std::string(call.method) + " " + f);
            UIAlertView::clearRecordedAlerts();
            call.send();
            ASSERT_TRUE(settle());
            nav->popToRootViewControllerAnimated(false);
            auto alert = lastAlert();
            ASSERT_TRUE(alert);
            // The fault's kind is its first word, for example "status" in "status 500 ...".
            std::string kind = f ? std::string(f).substr(0, std::string(f).find(' ')) : "";
            if (!f) {
                EXPECT_EQ(alert->title(), call.success);
                continue;
            }
            // An account call shows the refused text as its title, while a post treats a text
            // result as having gone through.
            if (kind == "refuse" && call.refusalAsTitle) {
                EXPECT_EQ(alert->title(), "已拒绝");
            } else if (kind == "refuse") {
                EXPECT_EQ(alert->title(), call.success);
            } else if (kind == "cut") {
                // The transport text may appear in the title or in the message, so the two are
                // joined before comparing.
                EXPECT_EQ(alert->title().value_or("") + alert->message().value_or(""), call.transport);
            } else {
                EXPECT_EQ(alert->title(), call.failure);
                // On a JSON-RPC error the recommendation post also passes on the service's own
                // message.
                if (kind == "error" && std::string(call.method) == "postBlog") {
                    EXPECT_EQ(alert->message(), "服务器内部错误");
                }
            }
        }
    }
    // The post carried a PNG picture.
    EXPECT_NE(portal->recordText("postBlog").find("picture "), std::string::npos);
}

// There are 200 cache rows of 4000 characters each, 800,000 in all, which is what puts the cache
// above 800000. Article 42 is stored twice under different nodes, and both rows must survive the
// clearing.
TEST_F(SettingsTest, ClearingKeepsTheFavouritesListedOnceAndEmptiesThePictures) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    ASSERT_TRUE(db->open());
    std::string filler(4000, 'x');
    // Article 42 is a favourite kept by two lists; the rest is cache.
    for (const char* node : {"shanghai", "shouye"})
        db->executeUpdate("INSERT INTO News (newsID, title, date, collection, nodeId) VALUES ('42', '外滩灯光秀', '2026-03-01', 1, ?)", node);
    for (int i = 0; i < 200; ++i)
        db->executeUpdate("INSERT INTO News (newsID, title, content, date, collection) VALUES (?, 't', ?, '2026-03-01', 0)",
                          std::to_string(1000 + i), filler);
    db->executeUpdate("INSERT INTO MorePictures (newsID, urlString) VALUES ('42', 'a.jpg')");
    db->executeUpdate("INSERT INTO MorePictures (newsID, urlString) VALUES ('1000', 'b.jpg')");
    db->executeUpdate("INSERT INTO Comments (CommentID, content) VALUES ('1', ?)", filler);
    db->close();
    auto images = WIImageCache::sharedImageCache();
    std::filesystem::create_directories(images->diskCachePath());
    std::ofstream(images->diskCachePath() + "/picture") << filler;
    // Gives the picture cell cache one entry, so that both the cancel and the clear can be seen in
    // its count.
    MyPictureCell::sharedPictureCache()->setObject(std::make_shared<NSObject>(), "cell");

    auto favourites = std::make_shared<MyFavouriteViewController>();
    favourites->setDelegate(host);
    push(favourites);
    // The two favourite rows of article 42 appear in the list as one entry.
    ASSERT_EQ(favourites->favouritesArr.size(), 1u);

    auto hub = openHub();
    EXPECT_GT(MyMoreViewController::cacheSize(), 800000);
    // Row 1 of section 3 is the clearing row, which asks first.
    hub->listTableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 3));
    auto question = UIAlertView::topAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), "确定清除吗?");
    UIHarness::answerAlert(0);   // cancelling changes nothing
    // The picture cache still holding its one entry shows the cancel kept it.
    EXPECT_EQ(MyPictureCell::sharedPictureCache()->count(), 1u);
    hub->listTableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 3));
    UIHarness::answerAlert(1);

    ASSERT_TRUE(db->open());
    auto count = [&](const char* sql) {
        auto rs = db->executeQuery(sql);
        return rs && rs->next() ? rs->intForColumnIndex(0) : -1;
    };
    // Both favourite rows are kept, only the favourite's picture row survives, and no comments
    // remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM News"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM News WHERE newsID='42' AND collection=1"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MorePictures"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Comments"), 0);
    db->close();
    EXPECT_TRUE(std::filesystem::is_empty(images->diskCachePath()));
    EXPECT_EQ(MyPictureCell::sharedPictureCache()->count(), 0u);
    // With the filler rows and the image file gone, the size drops below 1000.
    EXPECT_LT(MyMoreViewController::cacheSize(), 1000);
    // The favourites screen read its list again on "kClearCache".
    ASSERT_EQ(favourites->favouritesArr.size(), 1u);
    EXPECT_EQ(favourites->favouritesArr[0]->newsID(), "42");

    // Choosing it opens the article screen on that record.
    favourites->datesourceTabelView->layoutSubviews();
    favourites->datesourceTabelView->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    auto shown = NewsPictureContentViewController::shareController()->oneNew();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->newsID(), "42");

    // Deleting the only favourite leaves an empty list and an unmarked row.
    favourites->datesourceTabelView->layoutSubviews();
    favourites->datesourceTabelView->userDeleteRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    EXPECT_TRUE(favourites->favouritesArr.empty());
    ASSERT_TRUE(db->open());
    EXPECT_EQ(count("SELECT COUNT(*) FROM News WHERE collection=1"), 0);
    db->close();
}

// Units step by 1000: 1000 stays "1000B", 1001 becomes "1KB", 1000000 stays "1000KB", and 2500000
// shows as "2M".
TEST(SettingsSizes, TheClearingQuestionUsesDecimalUnits) {
    const std::pair<double, const char*> cases[] = {
        {0, "缓存容量为0B,"}, {1000, "缓存容量为1000B,"}, {1001, "缓存容量为1KB,"},
        {1000000, "缓存容量为1000KB,"}, {2500000, "缓存容量为2M,"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(MyMoreViewController::cacheSizeText(bytes), text) << bytes;
}

// Row 0 of section 3 is the 3G switch and row 0 of section 4 is the push switch. Three toggles
// 0.05 s apart, followed by 0.6 s, result in one call carrying the last state, which is on
// (status=1).
TEST_F(SettingsTest, QuickPushTogglesSendOnceAndAFailurePutsTheSwitchBack) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value("ab12"), "deviceToken");
    auto hub = openHub();
    auto push3g = switchAt(hub->listTableView(), 0, 3);
    auto pushSwitch = switchAt(hub->listTableView(), 0, 4);
    ASSERT_TRUE(push3g && pushSwitch);

    // The 3G switch stores at once and sends nothing.
    // A switch reports its change once its slide has ended.
    push3g->setOn(true, false, false);
    RunLoop::main().advanceAndRun(0.3);
    EXPECT_TRUE(defaults->boolForKey("kWifiState"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls("addDeviceToken"), 0u);
    for (bool on : {true, false, true}) {
        pushSwitch->setOn(on, false, false);
        RunLoop::main().advanceAndRun(0.05);
    }
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls("addDeviceToken"), 1u);
    EXPECT_TRUE(portal->control("expect addDeviceToken status=1 deviceToken=ab12").ok);
    EXPECT_EQ(lastAlert()->title(), "成功修改推送设置");
    EXPECT_TRUE(defaults->boolForKey("kPushTimeState"));
    EXPECT_TRUE(defaults->boolForKey("kWifiState"));

    // The portal answers HTTP 500 from here on, so the next toggle fails. The switch goes back to
    // on and the stored state stays true.
    fault("addDeviceToken status 500 {\"error\":\"boom\"}");
    pushSwitch->setOn(false, false, false);
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "推送设置修改失败");
    EXPECT_TRUE(pushSwitch->isOn());
    EXPECT_TRUE(defaults->boolForKey("kPushTimeState"));
    // Putting the switch back sent nothing more.
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    // One successful call plus the failed one make two. Putting the switch back did not add a
    // third.
    EXPECT_EQ(calls("addDeviceToken"), 2u);
}

// The services may thank in words: a post whose result is a text went through.
TEST_F(SettingsTest, PostsAnsweredWithATextSucceed) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value("ab12"), "deviceToken");
    defaults->setBool(false, "kPushTimeState");
    auto hub = openHub();
    auto pushSwitch = switchAt(hub->listTableView(), 0, 4);
    ASSERT_TRUE(pushSwitch);
    fault(R"(addDeviceToken status 200 {"result":"success","id":"1"})");
    pushSwitch->setOn(true, false, false);
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "成功修改推送设置");
    EXPECT_TRUE(pushSwitch->isOn());
    EXPECT_TRUE(defaults->boolForKey("kPushTimeState"));
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    // A second call would be sent only if the switch had been put back.
    EXPECT_EQ(calls("addDeviceToken"), 1u);   // the switch stayed: nothing more was sent
    nav->popToRootViewControllerAnimated(false);

    logIn();
    fault(R"(addUserFeedBack status 200 {"result":"感谢您的反馈，我们会尽快处理","id":"1"})");
    auto feedback = push(std::make_shared<FeedBackViewController>());
    feedback->feedTextView->setText(std::string("字体可以再大一点"));
    feedback->feedBack(nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "反馈成功");
    nav->popToRootViewControllerAnimated(false);

    fault(R"(postBlog status 200 {"result":"发布成功","id":"1"})");
    auto recommend = push(std::make_shared<RecommendToFriendsViewController>());
    recommend->btnSNSPlatformClicked(platformButton(recommend, 0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "澜汀坊微博分享成功");
}

// A choice or a sign-in that the disk could not take is not announced as kept.
TEST_F(SettingsTest, AChoiceOrASignInTheDiskCouldNotTakeSaysSo) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto hub = openHub();
    auto push3g = switchAt(hub->listTableView(), 0, 3);
    ASSERT_TRUE(push3g);
    {
        FullDisk full;
        push3g->setOn(true, false, false);
        RunLoop::main().advanceAndRun(0.3);
    }
    EXPECT_FALSE(push3g->isOn());
    EXPECT_FALSE(defaults->boolForKey("kWifiState"));
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->title(), "设置失败");
    EXPECT_EQ(lastAlert()->message(), kNotStoredMessage);

    auto login = push(std::make_shared<MyLoginViewController>());
    login->nameTextField->setText(std::string("13900139000"));
    login->codeTextField->setText(std::string("wang654321"));
    {
        FullDisk full;
        login->butionAction(login->loginButton);
        ASSERT_TRUE(settle());
    }
    // Signed in for this run, and told that the next one will not remember it.
    EXPECT_EQ(lastAlert()->title(), "登录成功");
    EXPECT_EQ(lastAlert()->message(), std::string("账号") + kNotStoredMessage);
    EXPECT_TRUE(defaults->boolForKey("kLoginSuccess"));
    defaults->reloadFromDisk();
    EXPECT_FALSE(defaults->boolForKey("kLoginSuccess"));
    EXPECT_FALSE(defaults->boolForKey("kWifiState"));
}

// A push choice the disk could not take is put back and said so, and the portal does not hear
// of it: after a restart the device and the portal still agree on the reader's last kept choice.
TEST_F(SettingsTest, APushChoiceTheDiskCouldNotTakeIsPutBackAndNotSent) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value("ab12"), "deviceToken");
    defaults->setBool(true, "kPushTimeState");
    ASSERT_TRUE(defaults->synchronize());
    auto hub = openHub();
    auto pushSwitch = switchAt(hub->listTableView(), 0, 4);
    ASSERT_TRUE(pushSwitch && pushSwitch->isOn());
    {
        FullDisk full;
        pushSwitch->setOn(false, false, false);
        RunLoop::main().advanceAndRun(0.6);
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(calls("addDeviceToken"), 0u);
    EXPECT_TRUE(pushSwitch->isOn());
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->title(), "设置失败");
    EXPECT_EQ(lastAlert()->message(), kNotStoredMessage);
    EXPECT_TRUE(defaults->boolForKey("kPushTimeState"));
    defaults->reloadFromDisk();
    EXPECT_TRUE(defaults->boolForKey("kPushTimeState"));
    // Putting the switch back sent nothing either.
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls("addDeviceToken"), 0u);

    // With room on the disk the same choice is kept, sent and confirmed.
    pushSwitch->setOn(false, false, false);
    RunLoop::main().advanceAndRun(0.6);
    ASSERT_TRUE(settle());
    // status=2 is what the portal receives when push is switched off.
    EXPECT_TRUE(portal->control("expect addDeviceToken status=2 deviceToken=ab12").ok);
    EXPECT_EQ(lastAlert()->title(), "成功修改推送设置");
    defaults->reloadFromDisk();
    EXPECT_FALSE(defaults->boolForKey("kPushTimeState"));
}

// The push screen's toggle is in row 1 of section 0. It starts from the stored state and sends the
// same call the hub does.
TEST_F(SettingsTest, ThePushScreenTakesTheFirstToggleAndSendsLikeTheHub) {
    NSUserDefaults::standardUserDefaults()->setBool(true, "kPushTimeState");
    auto screen = push(std::make_shared<PushTimeViewController>());
    screen->listTableView->layoutSubviews();
    auto toggle = switchAt(screen->listTableView, 1, 0);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    toggle->setOn(false, false, false);
    RunLoop::main().advanceAndRun(0.3);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(portal->control("expect addDeviceToken status=2").ok);
    EXPECT_EQ(lastAlert()->title(), "成功修改推送设置");
}

// After registering and signing in, the preferences hold neither the password nor the mobile
// number. The log shows the password only as asterisks and never shows the code.
TEST_F(SettingsTest, NoPasswordReachesThePreferencesOrTheLog) {
    std::string log;
    setLogSink([&log](const std::string& line) { log += line + "\n"; });
    auto reg = push(std::make_shared<RegisteViewController>());
    reg->listTableView->layoutSubviews();
    reg->teleNumField->setText(std::string("13600136000"));
    reg->buttonAction(std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(544614, reg->view())));
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "验证码已发送");
    reg->verificationField->setText(std::string("123456"));
    reg->code1Field->setText(std::string("secret99"));
    reg->code2Field->setText(std::string("secret99"));
    reg->buttonAction(std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(375373, reg->view())));
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "注册成功");

    auto login = push(std::make_shared<MyLoginViewController>());
    login->nameTextField->setText(std::string("13600136000"));
    login->codeTextField->setText(std::string("secret99"));
    login->butionAction(login->loginButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "登录成功");
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->boolForKey("kLoginSuccess"));
    EXPECT_EQ(defaults->stringForKey("Kusername"), "13600136000");
    EXPECT_TRUE(defaults->objectForKey("Kpassword").isNull());
    EXPECT_TRUE(defaults->objectForKey("Kmobile").isNull());
    EXPECT_NE(log.find("\"password\":\"******\""), std::string::npos) << log;
    EXPECT_EQ(log.find("secret99"), std::string::npos) << log;
    EXPECT_EQ(log.find("123456"), std::string::npos) << log;

    // Logout empties every account key; the mobile number and password only where an older
    // install stored them.
    for (bool olderInstall : {false, true}) {
        if (olderInstall) {
            defaults->setObject(Value("13600136000"), "Kmobile");
            defaults->setObject(Value("secret99"), "Kpassword");
        }
        auto logout = push(std::make_shared<logOutViewController>());
        logout->butionAction(nullptr);
        EXPECT_FALSE(defaults->boolForKey("kLoginSuccess"));
        for (const char* key : {"Kuid", "Kusername", "Knickname"}) EXPECT_EQ(defaults->objectForKey(key), Value("")) << key;
        for (const char* key : {"Kmobile", "Kpassword"})
            EXPECT_EQ(defaults->objectForKey(key), olderInstall ? Value("") : Value()) << key;
    }
}

// The link button opens registration with no host configured. With no network, login alerts, sends
// nothing and enables its button again.
TEST_F(SettingsTest, LoginWithoutAHostOpensRegistrationAndWithoutANetworkSendsNothing) {
    auto login = push(std::make_shared<MyLoginViewController>());
    login->butionAction(login->linkButton);
    EXPECT_TRUE(std::dynamic_pointer_cast<RegisteViewController>(nav->topViewController()));
    EXPECT_TRUE(login->loginButton->isUserInteractionEnabled());

    nav->popToRootViewControllerAnimated(false);
    setNetwork(Network::None);
    login = push(std::make_shared<MyLoginViewController>());
    login->nameTextField->setText(std::string("13800138000"));
    login->codeTextField->setText(std::string("demo123456"));
    login->butionAction(login->loginButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastAlert()->title(), "网络不通，请检查您的网络!");
    EXPECT_EQ(calls("login"), 0u);
    EXPECT_TRUE(login->loginButton->isUserInteractionEnabled());
}

TEST_F(SettingsTest, RecommendationCountsTo140AndAsksForALogin) {
    auto recommend = push(std::make_shared<RecommendToFriendsViewController>());
    auto text = recommend->textViewShareContent;
    // The typed text repeats one character n times, so the counter is measured in characters.
    const std::pair<std::size_t, const char*> counts[] = {{140, "140"}, {141, "-1"}};
    for (const auto& [n, shown] : counts) {
        std::string typed;
        for (std::size_t i = 0; i < n; ++i) typed += "字";
        text->setText(typed);
        recommend->textViewDidChange(text);
        EXPECT_EQ(recommend->labelNum->text(), shown);
    }
    // With 141 characters in the box, the first platform refuses to post.
    recommend->btnSNSPlatformClicked(platformButton(recommend, 0));
    EXPECT_EQ(lastAlert()->title(), "字数不能超过140字");
    text->setText(std::string("推荐"));
    // Xinghe without a login asks for one and keeps the share; Chirp is not installed.
    recommend->btnSNSPlatformClicked(platformButton(recommend, 1));
    ASSERT_TRUE(CommenShare::shareController()->pendingXinghe());
    EXPECT_EQ(CommenShare::shareController()->pendingXinghe()->content, "推荐");
    // Chirp is not installed, so choosing it only shows an alert.
    recommend->btnSNSPlatformClicked(platformButton(recommend, 2));
    EXPECT_EQ(lastAlert()->title(), "啾啾分享");
    EXPECT_EQ(lastAlert()->message(), "您还没安装啾啾！");
    // Linli shows no interim alert: it starts its sign-in with the hub's scopes.
    std::size_t alerts = UIAlertView::shownAlerts().size();
    recommend->btnSNSPlatformClicked(platformButton(recommend, 3));
    EXPECT_EQ(UIAlertView::shownAlerts().size(), alerts);
    EXPECT_EQ(Linli::sharedLinli()->permissions, LinliShare::permissions());
    // With short text and no login, the first platform asks for a login, and answer 0 pushes the
    // login screen.
    recommend->btnSNSPlatformClicked(platformButton(recommend, 0));
    EXPECT_EQ(lastAlert()->title(), "请先登录岚屿网");
    UIHarness::answerAlert(0);
    auto login = std::dynamic_pointer_cast<MyLoginViewController>(nav->topViewController());
    ASSERT_TRUE(login);
    // Without a host the login screen's registration still opens.
    login->view();
    login->butionAction(login->linkButton);
    EXPECT_TRUE(std::dynamic_pointer_cast<RegisteViewController>(nav->topViewController()));
    ASSERT_TRUE(settle());
    // Across the whole test no recommendation post reached the portal.
    EXPECT_EQ(calls("postBlog"), 0u);
}

// Each case maps a hub row, given as section and row, to the screen it pushes. The check matches
// part of the class name, and the stack then pops back to the hub.
TEST_F(SettingsTest, TheHubOpensEachScreenAndTheUnopenedScreensBuild) {
    auto hub = openHub();
    struct Case { int section, row; const char* screen; };
    const Case cases[] = {
        {0, 0, "BarcodeScannerViewController"}, {1, 0, "MyLoginViewController"}, {2, 0, "RecommendToFriendsViewController"},
        {4, 1, "MyFavouriteViewController"},    {5, 2, "MyAboutViewController"}, {5, 3, "FeedBackViewController"},
    };
    for (const auto& c : cases) {
        hub->listTableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(c.row, c.section));
        auto top = nav->topViewController();
        ASSERT_TRUE(top);
        EXPECT_NE(top->className().find(c.screen), std::string::npos) << c.screen << " / " << top->className();
        nav->popToViewController(hub, false);
    }
    // When signed in, the account row opens the logout screen instead of the login screen.
    NSUserDefaults::standardUserDefaults()->setBool(true, "kLoginSuccess");
    hub->listTableView()->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
    EXPECT_TRUE(std::dynamic_pointer_cast<logOutViewController>(nav->topViewController()));

    auto accounts = push(std::make_shared<SNSAccountManagerViewController>());
    accounts->tableView->layoutSubviews();
    EXPECT_TRUE(UIHarness::findByText("邻里网", accounts->view()));
    std::string log;
    setLogSink([&log](const std::string& line) { log += line; });
    // The bind button is tag 3 in row 2's cell, and choosing it only logs the row number.
    auto bind = std::dynamic_pointer_cast<UIButton>(
        accounts->tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0))->contentView()->viewWithTag(3));
    accounts->btnBindClicked(bind);
    EXPECT_EQ(log, "btnBindClicked 点击 2");
    // The network settings screen is only built and shown, with nothing checked.
    push(std::make_shared<NetworkSetViewController>());
}

}  // namespace
