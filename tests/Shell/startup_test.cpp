/*
 * Launches the app through UIApplication with delegate subclasses and checks what start-up leaves
 * behind. It covers seeded preferences, the one-time guide screen, the hand-off of the
 * uncaught-exception slot to analytics, the TS.db tables, push registration and token re-sends,
 * the window frame per system version, lifecycle handling and the routing of incoming URLs.
 * `launch()` drains the main run loop so that work scheduled during start-up has run before any
 * check. `restart()` drops singletons, the application and the in-memory defaults but keeps the
 * fixture's home, so the next launch reads the files that earlier runs wrote. Two raw sqlite3
 * helpers read TS.db directly, without going through the app's database code.
 */
#include <sqlite3.h>

#include "Class/App/AppDelegate.h"
#include "Class/Crash/CRUncaughtExceptionHandler.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Video/VedioViewController.h"
#include "Class/Guide/FirstGuideViewController.h"
#include "Class/Main/MainViewController.h"
#include "Class/Share/CommenShare.h"
#include "JJApi/AppCommunicate.h"
#include "JJApi/JJApi.h"
#include "ShellFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/FileWrites.h"

namespace {

// Counts the token sends that start-up schedules.
class CountingDelegate : public AppDelegate {
public:
    // Records each token instead of sending it; an entry of std::nullopt is a send made when no
    // token was stored.
    void sendTockenTread(const std::optional<std::string>& token) override { sent.push_back(token); }
    std::vector<std::optional<std::string>> sent;
};

// Returns the table names in sqlite_master rowid order, which is their creation order. The result
// is empty if the file cannot be opened read-only. The handle is closed even when the open fails,
// because sqlite3_open_v2 can allocate one on failure.
std::vector<std::string> tableNames(const std::string& path) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return names;
}

// Returns sqlite3_exec's result code for any statement. For SQL that begins with "SELECT" (a
// case-sensitive prefix) it instead returns the integer in the first column of the first row, or 0
// if there is no row. For example, "SELECT count(*) FROM News" after one insert returns 1.
int execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    int count = 0;
    // With a start position of 0, rfind can only match at the beginning, so this is a prefix test.
    if (sql.rfind("SELECT", 0) == 0) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        rc = count;
    }
    sqlite3_close(db);
    return rc;
}

class StartupTest : public ShellFixture {
protected:
    std::shared_ptr<CountingDelegate> launch() {
        auto delegate = std::make_shared<CountingDelegate>();
        UIApplication::sharedApplication()->launchWithDelegate(delegate);
        // Draining the loop lets the guide push and any scheduled token sends happen before the
        // caller inspects the delegate.
        RunLoop::main().runUntilIdle();
        return delegate;
    }
    // A new process on the same home.
    void restart() {
        releaseSingletons();
        UIApplication::resetForTesting();
        NSUserDefaults::resetStandardUserDefaults();
    }
};

TEST_F(StartupTest, FirstRunSeedsPreferencesShowsTheGuideOnceAndKeepsTheTables) {
    auto first = launch();
    auto defaults = NSUserDefaults::standardUserDefaults();
    // kWifiState must be stored and false. The null check tells a stored false apart from a
    // missing key, for which boolForKey would also return false.
    EXPECT_TRUE(defaults->boolForKey("appNotFirstAdd"));
    EXPECT_TRUE(defaults->boolForKey("kPushTimeState"));
    EXPECT_FALSE(defaults->objectForKey("kWifiState").isNull());
    EXPECT_FALSE(defaults->boolForKey("kWifiState"));
    // On a first run the guide sits on top of the main screen, so the stack holds exactly two
    // controllers.
    ASSERT_EQ(first->navi()->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MainViewController>(first->navi()->viewControllers()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<FirstGuideViewController>(first->navi()->topViewController()));
    EXPECT_TRUE(first->window()->isKeyWindow());
    EXPECT_EQ(CRUncaughtExceptionHandler::getHandler(), &CRUncaughtExceptionHandler::uncaughtExceptionCallback);
    // 0.01 s after analytics starts, its own handler takes the slot.
    Clock::advance(0.02);
    RunLoop::main().runUntilIdle();
    // The slot now holds a handler that is not null and is not the app's own.
    EXPECT_NE(NSGetUncaughtExceptionHandler(), &CRUncaughtExceptionHandler::uncaughtExceptionCallback);
    EXPECT_TRUE(NSGetUncaughtExceptionHandler());
    // The built-in identifiers come from the bundle's settings.
    EXPECT_EQ(JJApi::registeredAppId(), "jj5e0a7c13b9f2d846");
    EXPECT_EQ(ZazerAgent::appKey(), "4cfe951e09342393a727de66");
    EXPECT_EQ(ZazerAgent::appVersion(), "1.0");
    EXPECT_EQ(ZazerAgent::reportPolicy(), 2);

    const std::vector<std::string> tables = {"News",     "NewsPic", "NewsFirst",    "Comments",
                                             "Opinions", "Polls",   "MorePictures", "GroupPictureRecord"};
    EXPECT_EQ(tableNames(TSDatabasePath()), tables);
    // This row is the marker that shows the second launch keeps existing data instead of
    // recreating the tables.
    ASSERT_EQ(execute(TSDatabasePath(), "INSERT INTO News(newsID,title,newStyle) VALUES('7','t','home')"), SQLITE_OK);

    restart();
    auto second = launch();
    // appNotFirstAdd was stored on the first run, so no guide is pushed this time.
    ASSERT_EQ(second->navi()->viewControllers().size(), 1u);   // no guide
    EXPECT_TRUE(std::dynamic_pointer_cast<MainViewController>(second->navi()->topViewController()));
    EXPECT_EQ(tableNames(TSDatabasePath()), tables);
    EXPECT_EQ(execute(TSDatabasePath(), "SELECT count(*) FROM News"), 1);
}

TEST_F(StartupTest, TheFirstScreensAppearUnderTheStartedAnalyticsSession) {
    launch();
    restart();
    // Clears the events from the first launch so that only the second launch's screens are
    // counted.
    ZazerAgent::reset();
    launch();   // no guide: the root screen and the news home show
    auto events = ZazerAgent::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["tag"].stringValue(), "MainViewController");
    EXPECT_EQ(events[1]["tag"].stringValue(), "HotThemeViewController");
    // Every screen event must carry the current session's id, meaning the session was started
    // before the first screen appeared.
    for (auto& e : events) EXPECT_EQ(e["session_id"].stringValue(), ZazerAgent::sessionID());
}

TEST_F(StartupTest, AStoredTokenIsSentAgainAndEveryLaunchRegisters) {
    auto app = UIApplication::sharedApplication();
    auto fresh = launch();
    // A fresh launch registers once, with types 7, and sends nothing because no token has been
    // stored yet.
    EXPECT_EQ(app->remoteRegistrationCount(), 1);
    EXPECT_EQ(app->enabledRemoteNotificationTypes(), 7u);
    EXPECT_TRUE(fresh->sent.empty());

    NSUserDefaults::standardUserDefaults()->setObject(Value("a1b2c3"), "deviceToken");
    // Syncing writes the token to the preferences file; restart() throws away the in-memory
    // defaults, so only the file carries it over.
    NSUserDefaults::standardUserDefaults()->synchronize();
    restart();
    // The platform will hand over these bytes as its token; they are reported in lowercase hex,
    // two digits per byte, as "01a2".
    UIApplication::setRemoteNotificationDeviceToken(Bytes{0x01, 0xa2});
    auto stored = launch();
    // Moves the clock past the delayed sends so that both have fired.
    RunLoop::main().advanceAndRun(0.2);
    // A changed token would be reported when it arrives, so the launch registers again.
    EXPECT_EQ(UIApplication::sharedApplication()->remoteRegistrationCount(), 1);
    ASSERT_GE(stored->sent.size(), 1u);
    EXPECT_EQ(stored->sent[0], "a1b2c3");
    // The platform's token differs from the stored one: it is reported too.
    ASSERT_EQ(stored->sent.size(), 2u);
    EXPECT_EQ(stored->sent[1], "01a2");
    EXPECT_EQ(UIApplication::sharedApplication()->applicationIconBadgeNumber(), 0);
}

// A start and an end over preferences that do not change write nothing to the preferences file:
// the stored token that each sends again, the first-run keys and the analytics client's own keys
// are no change once earlier starts stored them.
TEST_F(StartupTest, AStartAndAnEndOverUnchangedPreferencesWriteThemNever) {
    // Counts each send and then calls the base class, so the real send runs and can touch the
    // preferences.
    class SendingDelegate : public AppDelegate {
    public:
        void sendTockenTread(const std::optional<std::string>& token) override {
            ++sends;
            AppDelegate::sendTockenTread(token);
        }
        int sends = 0;
    };
    // Runs a whole launch and termination. After each phase it waits for the analytics client to
    // finish its background work, so its preference writes are complete before the next step.
    auto run = [](const std::shared_ptr<SendingDelegate>& delegate) {
        auto app = UIApplication::sharedApplication();
        app->launchWithDelegate(delegate);
        RunLoop::main().runUntilIdle();
        ZazerAgent::waitUntilIdle();
        app->sendLifecycleEvent(UIApplicationEvent::WillTerminate);
        RunLoop::main().runUntilIdle();
        ZazerAgent::waitUntilIdle();
    };
    run(std::make_shared<SendingDelegate>());   // the first run
    NSUserDefaults::standardUserDefaults()->setObject(Value("a1b2c3"), "deviceToken");
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    restart();
    run(std::make_shared<SendingDelegate>());
    restart();

    // Watching starts only on the third run: the first two have already stored every key that
    // start-up and termination write.
    FileWrites writes(NSUserDefaults::standardUserDefaults()->path());
    ASSERT_TRUE(writes.watching());
    auto third = std::make_shared<SendingDelegate>();
    run(third);
    // Two sends of the stored token, made across the launch and the termination.
    EXPECT_EQ(third->sends, 2);
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(StartupTest, WindowFrameFollowsTheSystemVersion) {
    UIScreen::setMainScreenHeight(568);
    UIDevice::setSystemVersion("6.1");
    auto old = launch();
    // Before 7.0 the window covers the whole 320 x 568 screen.
    EXPECT_EQ(NSStringFromCGRect(old->window()->frame()), "{{0, 0}, {320, 568}}");
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleDefault);

    restart();
    UIScreen::setMainScreenHeight(568);
    UIDevice::setSystemVersion("7.0");
    auto current = launch();
    // From 7.0 on the window starts below the 20-point status bar: 568 − 20 = 548.
    EXPECT_EQ(NSStringFromCGRect(current->window()->frame()), "{{0, 20}, {320, 548}}");
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleLightContent);
}

TEST_F(StartupTest, ForegroundAndTerminationKeepTheBadgeClearAndReleaseTheScreens) {
    auto delegate = launch();
    auto app = UIApplication::sharedApplication();
    app->setApplicationIconBadgeNumber(4);
    app->sendLifecycleEvent(UIApplicationEvent::DidEnterBackground);
    // Entering the background clears the badge.
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    int posted = 0;
    // The observer is keyed by &posted so that it can be removed before the captured local goes
    // out of scope.
    NSNotificationCenter::defaultCenter().addObserver(&posted, "kEnterForeground",
                                                      [&posted](const NSNotification&) { ++posted; });
    app->sendLifecycleEvent(UIApplicationEvent::WillEnterForeground);
    NSNotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);

    // Launch created this screen. The calls below create the other shared screens so that their
    // release at termination can be seen.
    EXPECT_TRUE(HotThemeViewController::existingController());
    NewsPictureContentViewController::shareController();
    ShanghaiViewController::shareController();
    MyPictureViewController::shareController();
    NetEvaluationViewController::shareController();
    FollowPostView::shareController();
    VedioViewController::shareController();
    OpinionViewController::shareController();
    MyPictureCell::sharedPictureCache();
    app->setApplicationIconBadgeNumber(2);
    app->sendLifecycleEvent(UIApplicationEvent::WillTerminate);
    EXPECT_FALSE(HotThemeViewController::existingController());
    EXPECT_FALSE(NewsPictureContentViewController::existingController());
    EXPECT_FALSE(ShanghaiViewController::existingController());
    EXPECT_FALSE(MyPictureViewController::existingController());
    EXPECT_FALSE(NetEvaluationViewController::existingController());
    EXPECT_FALSE(FollowPostView::existingController());
    EXPECT_FALSE(VedioViewController::existingController());
    EXPECT_TRUE(OpinionViewController::existingController());   // not released at termination
    EXPECT_FALSE(MyPictureCell::hasPictureCache());
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    // The token is sent once more on the next turn, stored or not.
    EXPECT_TRUE(delegate->sent.empty());
    RunLoop::main().runUntilIdle();
    // No token is stored in this test, so the single send carries std::nullopt.
    EXPECT_EQ(delegate->sent, std::vector<std::optional<std::string>>{std::nullopt});
}

// A Xinghe client that notes the URLs it is handed.
class SpyXinghe : public XingheWeibo {
public:
    // Notes the URL and then defers to the real client, so its return value stays the one that is
    // checked.
    bool handleOpenURL(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& source) override {
        handed.push_back(url->absoluteString());
        return XingheWeibo::handleOpenURL(url, source);
    }
    std::vector<std::string> handed;
};

TEST_F(StartupTest, IncomingURLsGoToChirpFirstThenToXinghe) {
    auto delegate = launch();
    auto app = UIApplication::sharedApplication();
    // The Chirp URL uses the registered app id as its scheme.
    const std::string chirpURL = std::string(*JJApi::registeredAppId()) + "://platformId=chirp";
    EXPECT_EQ(*JJApi::registeredAppId(), "jj5e0a7c13b9f2d846");   // from the bundle's settings

    // No Xinghe client yet: a URL Chirp does not take is refused.
    EXPECT_FALSE(app->deliverOpenURL(NSURL::URLWithString("xingheweibosso.3915047268://x"), "com.xinghe"));

    auto spy = std::make_shared<SpyXinghe>();
    spy->initWithAppKey("3915047268", "secret", "http://127.0.0.1/info/aboutus.html", {});
    // Installs the spy as the shared Xinghe client that unclaimed URLs fall through to.
    CommenShare::shareController()->setXingheweibo(spy);

    // Leaves a record for the app id; Chirp takes the next matching URL and uses up the record.
    AppCommunicate::setPropertyListForiOS7Plus(ValueDictionary{{"command", "2040"}}, *JJApi::registeredAppId());
    EXPECT_TRUE(app->deliverOpenURL(NSURL::URLWithString(chirpURL), "com.jiujiu.chirp"));
    EXPECT_TRUE(spy->handed.empty());   // Chirp took it

    EXPECT_TRUE(app->deliverOpenURL(NSURL::URLWithString("xingheweibosso.3915047268://sso"), "com.xinghe"));
    EXPECT_TRUE(delegate->handOffURL(NSURL::URLWithString(chirpURL), "com.jiujiu.chirp"));   // no record left: on to Xinghe
    // One URL from the direct Xinghe delivery and one from the hand-off made after the record was
    // used up.
    EXPECT_EQ(spy->handed.size(), 2u);
}

}  // namespace
