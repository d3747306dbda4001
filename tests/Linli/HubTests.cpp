// The share hub's Linli send: sign-in on the first share, the outcome alerts.
#include "LinliFixture.h"

#include "Class/Linli/LinliShare.h"
#include "Class/Share/CommenShare.h"

using namespace linlitest;

// The share controller uses the shared Linli instance rather than linli_. Teardown logs that
// instance out so a session from one test does not skip the sign-in in the next.
class LinliHub : public LinliFixture {
protected:
    void TearDown() override {
        Linli::sharedLinli()->logout({});
        LinliFixture::TearDown();
    }
    void share(const std::shared_ptr<UIImage>& image, const std::string& text) {
        CommenShare::shareController()->sendLinLiWithImage(image, text);
    }
    // Alerts accumulate over a test, so the wait is for a count rather than for a particular
    // alert.
    bool waitForAlert(std::size_t count) {
        return serveUntil([&] { return UIAlertView::shownAlerts().size() >= count; });
    }
    void signInOnDialog(const std::string& password = "lanyu123") {
        auto web = dialogWebView();
        ASSERT_TRUE(waitForPage(web));
        web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", password}});
    }
};

TEST_F(LinliHub, TheFirstShareSignsInThenLaterSharesPostAtOnce) {
    share(nullptr, "岚屿新闻,http://news/1");
    signInOnDialog();
    ASSERT_TRUE(waitForAlert(1));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"邻里分享 / 分享成功"});
    EXPECT_NE(portal_->recordText("status.set").find("岚屿新闻,http://news/1"), std::string::npos);

    Clock::advance(1);   // the dialog's fade ends
    RunLoop::main().runUntilIdle();
    share(nullptr, "第二条");
    // The session from the first share is reused, so no dialog opens for later shares.
    EXPECT_EQ(dialogWebView(), nullptr);
    ASSERT_TRUE(waitForAlert(2));
    share(testImage(8, 8), "一张图");
    ASSERT_TRUE(waitForAlert(3));
    EXPECT_EQ(alertTexts().back(), "邻里分享 / 分享成功");
    // The portal confirms it recorded a photo upload with this caption.
    EXPECT_TRUE(portal_->control("expect photos.upload aid=0 caption=一张图").ok);
}

TEST_F(LinliHub, FailuresShowTheirAlerts) {
    // times=1 fails only the first exchange, so the second share signs in normally.
    control("fault /linli_api/session_key status 500 times=1");
    share(nullptr, "a");
    signInOnDialog();
    ASSERT_TRUE(waitForAlert(1));
    EXPECT_EQ(alertTexts().back(), "邻里分享 / 授权失败");
    EXPECT_FALSE(Linli::sharedLinli()->isSessionValid());

    // After a good sign-in, the status post itself fails once with an HTML 500.
    control("fault status.set html 500 times=1");
    share(nullptr, "b");
    signInOnDialog();
    ASSERT_TRUE(waitForAlert(2));
    EXPECT_EQ(alertTexts().back(), "邻里分享 / 分享失败");
}
