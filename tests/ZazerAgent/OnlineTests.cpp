// Online configuration and the update check.
#include <chrono>

#include "ZazerFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/Patience.h"

namespace {

using testhttp::Response;

class ZazerOnlineTest : public ZazerFixture {
protected:
    // Runs the configuration request and the main thread's notification; answers whether it
    // was posted.
    bool configure() {
        // The observer captures this local by reference, so it is removed before the function
        // returns.
        bool posted = false;
        NSNotificationCenter::defaultCenter().addObserver(this, OnlineConfigDidFinishedNotification,
                                                          [&](const NSNotification&) { posted = true; });
        ZazerAgent::updateOnlineConfig();
        ZazerAgent::waitUntilIdle();
        // The notification is posted on the main thread, so its run loop is run after the agent's
        // queues are idle.
        RunLoop::main().runUntilIdle();
        NSNotificationCenter::defaultCenter().removeObserver(this);
        return posted;
    }
    void checkUpdate() {
        ZazerAgent::checkUpdate();
        ZazerAgent::waitUntilIdle();
        RunLoop::main().runUntilIdle();
    }
};

TEST_F(ZazerOnlineTest, TheConfigurationReplySetsPolicyIntervalAndParameters) {
    struct Case {
        const char* reply;
        int sendMode;
        long interval;
        // Case 2 shows that a reported interval of 5 is stored as 10.
        const char* params;   // the stored "online_params" as its "k" value
    };
    const Case cases[] = {
        {R"({"report_policy":7,"report_interval":30,"config_update":"Yes","last_config_time":"t1","online_params":{"k":"one"}})", 2, 30, "one"},
        {R"({"report_policy":6,"report_interval":5,"config_update":"Yes","last_config_time":"t2","online_params":{"k":"two"}})", 6, 10, "two"},
        {R"({"report_policy":4,"report_interval":90000,"config_update":"No","last_config_time":"t3","online_params":{"k":"three"}})", 3, 10, "two"},
        {"not json", 3, 10, "two"},
    };
    FakeAnalyticsService service;
    start("1.0", 7, service.base());
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        service.answerConfig(Response::text(200, c.reply));
        EXPECT_TRUE(configure()) << c.reply;
        // The reply's policy maps to a send mode: 7 gives 2, 6 gives 6 and 4 gives 3.
        EXPECT_EQ(ZazerAgent::reportPolicy(), c.sendMode) << c.reply;
        EXPECT_EQ(defaults->integerForKey("zazer_report_interval"), c.interval) << c.reply;
        EXPECT_EQ(long(ZazerAgent::logSendInterval()), c.interval) << c.reply;
        EXPECT_EQ(ZazerAgent::getConfigParams("k").value_or(""), c.params) << c.reply;
    }
    // The time from the "No" reply, t3, is not stored.
    EXPECT_EQ(defaults->stringForKey("last_config_time").value_or(""), "t2");
    // The stored policy wins at the next start; the request names it.
    relaunch("1.0", 7, service.base());
    // The relaunch asks for policy 7, but the policy stored from the last reply gives mode 3.
    EXPECT_EQ(ZazerAgent::reportPolicy(), 3);
    configure();
    Value last = service.formDocuments("/check_config_update").back();
    EXPECT_EQ(last["type"].stringValue(), "online_config");
    // The request carries the stored raw policy 4, not the send mode.
    EXPECT_EQ(last["report_policy"].intValue(), 4);
    EXPECT_EQ(last["last_config_time"].stringValue(), "t2");
}

TEST_F(ZazerOnlineTest, TheNotificationIsPostedWhenBothHostsFail) {
    FakeAnalyticsService primary, fallback;
    primary.server.stop();
    fallback.server.stop();
    start("1.0", 7, primary.base(), fallback.base());
    EXPECT_TRUE(configure());
    // With no reply from either host, the notification still posts and no policy is stored.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("report_policy").isNull());
}

TEST_F(ZazerOnlineTest, SlowOnlineRequestsDoNotHoldUpTheLaunchRecord) {
    FakeAnalyticsService service;
    Response slow = Response::text(200, "{}");
    slow.headerDelay = testsupport::waitLimit(0.2);   // far longer than a launch takes, however busy the machine
    service.answerConfig(slow);
    service.answerUpdate(slow);
    start("1.0", 7, service.base());
    ZazerAgent::updateOnlineConfig();
    ZazerAgent::checkUpdate();
    // Waits until at least one online request is in flight before the session starts.
    ASSERT_TRUE(service.server.waitForRequests(1, 5));
    ZazerAgent::startSession();
    EXPECT_EQ(ZazerAgent::launches().size(), 1u);
    // The launch record was made while the online requests still waited for their replies.
    EXPECT_GT(ZazerAgent::sharedInternal()->onlineQueue()->operationCount(), 0u);
}

TEST_F(ZazerOnlineTest, AnUpdateIsOfferedOnlyForAnHttpsAddressOnTheStoreHost) {
    FakeAnalyticsService service;
    start("1.0", 7, service.base());
    auto hosts = ZazerAgent::serviceHosts();
    // A store host given without a scheme is matched as https.
    hosts.store = "store.lanyu.test:8443";   // no scheme: https
    ZazerAgent::setServiceHosts(hosts);
    struct Case {
        const char* path;
        bool alert;
    };
    // Only an https address with the store host and its exact port shows an alert. Plain http,
    // another host and a missing port are refused.
    const Case cases[] = {
        {"https://store.lanyu.test:8443/app/lanyu", true},
        {"http://store.lanyu.test:8443/app/lanyu", false},
        {"https://elsewhere.test:8443/app/lanyu", false},
        {"https://store.lanyu.test/app/lanyu", false},
    };
    for (const auto& c : cases) {
        UIAlertView::clearRecordedAlerts();
        service.answerUpdate(Response::text(
            200, std::string(R"({"update":"YES","version":"1.1","update_log":"修复若干问题","path":")") + c.path + "\"}"));
        checkUpdate();
        EXPECT_EQ(UIAlertView::shownAlerts().size(), c.alert ? 1u : 0u) << c.path;
    }
    service.answerUpdate(Response::text(200, R"({"update":"NO"})"));
    UIAlertView::clearRecordedAlerts();
    checkUpdate();
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());

    service.answerUpdate(Response::text(
        200, R"({"update":"YES","version":"1.1","update_log":"修复若干问题","path":"https://store.lanyu.test:8443/app/lanyu"})"));
    checkUpdate();
    auto alert = UIAlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title().value_or(""), "有可用的新版本1.1");
    EXPECT_EQ(alert->message().value_or(""), "修复若干问题");
    EXPECT_EQ(alert->buttonTitleAtIndex(0).value_or(""), "忽略此版本");
    EXPECT_EQ(alert->buttonTitleAtIndex(1).value_or(""), "访问 Store");
    // Answering the second button opens the path from the reply.
    ASSERT_TRUE(UIAlertView::answerTopAlert(1));
    auto opened = UIApplication::sharedApplication()->openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "https://store.lanyu.test:8443/app/lanyu");
    Value document = service.formDocuments("/api/check_app_update").back();
    EXPECT_EQ(document["type"].stringValue(), "update");
    // The update request names its type and the version set at start.
    EXPECT_EQ(document["current_version"].stringValue(), "1.0");
}

}  // namespace
