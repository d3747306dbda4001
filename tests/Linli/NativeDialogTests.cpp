// The drawn dialog frame, the downloading image view and the publish-photo dialog.
#include "LinliFixture.h"

#include "Class/Linli/LOPublishPhoto.h"
#include "Class/Linli/LOUtility.h"

using namespace linlitest;

// Finds the newest drawn dialog frame placed directly on the window. The settle helper moves the
// test clock so that animations complete.
class LinliNativeDialog : public LinliFixture {
protected:
    std::shared_ptr<LODialogView> topFrame() const {
        for (auto it = window_->subviews().rbegin(); it != window_->subviews().rend(); ++it)
            if (auto f = std::dynamic_pointer_cast<LODialogView>(*it)) return f;
        return nullptr;
    }
    void settle(double seconds = 1) {
        Clock::advance(seconds);
        RunLoop::main().runUntilIdle();
    }
};

TEST_F(LinliNativeDialog, TheFramesLayout) {
    // A model bound to linli_, later given the titled frame to show loading tips on.
    auto plain = LODialogModel::modelWithLinli(linli_);
    auto content = std::make_shared<UIView>();
    content->initWithFrame(CGRectZero);
    auto frame = std::make_shared<LODialogView>();
    // Without a title bar the content sits 10 points in, at 280 by 420, inside a 300 by 440 frame.
    frame->initWithInternalView(content, false, std::nullopt);
    frame->dialogModel = plain;
    frame->show(false);
    EXPECT_EQ(frame->logoBarView, nullptr);
    EXPECT_EQ(content->frame(), CGRectMake(10, 10, 280, 420));

    auto titled = std::make_shared<LODialogView>();
    // The same content view moves into a titled frame. The 25-point bar pushes it down to y 35
    // with height 420 − 25 = 395. The bar is 270 wide, leaving room for the 30-wide close button
    // at x 260.
    titled->initWithInternalView(content, true, std::string("标题"));
    titled->show(true);
    settle();
    EXPECT_EQ(titled->logoBarView->frame(), CGRectMake(10, 10, 270, 25));
    EXPECT_EQ(titled->closeButton()->frame(), CGRectMake(260, 10, 30, 25));
    EXPECT_EQ(content->frame(), CGRectMake(10, 35, 280, 395));

    // Empty tips show no box; a notice fades and tells the model.
    plain->dialogView = titled;
    // With no tips set, the model shows no loading view.
    plain->dialogShowLoadingView();
    EXPECT_EQ(titled->loadingView, nullptr);
    plain->tips = "上传中...";
    plain->isLoading = true;
    // With tips and isLoading set, a loading view appears and the content stays hidden until the
    // loading view is hidden again.
    plain->dialogShowLoadingView();
    ASSERT_TRUE(titled->loadingView);
    EXPECT_TRUE(content->isHidden());
    plain->dialogHideLoadingView();
    EXPECT_FALSE(content->isHidden());
}

// In a window below the status bar the drawn frame is still centred under the status bar, over a
// shade that covers the whole window.
TEST_F(LinliNativeDialog, TheFrameStandsOnTheScreenInAWindowBelowTheStatusBar) {
    CGRect app = UIScreen::mainScreen()->applicationFrame();
    window_->setFrame(app);
    auto content = std::make_shared<UIView>();
    content->initWithFrame(CGRectZero);
    auto frame = std::make_shared<LODialogView>();
    frame->initWithInternalView(content, false, std::nullopt);
    frame->show(false);
    // In screen coordinates the 300 by 440 frame lands at x 10, y 30: 20 points of status bar plus
    // the same 10-point margin.
    EXPECT_EQ(window_->convertRect_toWindow(frame->frame(), nullptr), CGRectMake(10, 30, 300, 440));
    // The shade is taken to be the window subview just beneath the frame.
    auto shade = window_->subviews()[window_->subviews().size() - 2];
    EXPECT_EQ(shade->frame(), window_->bounds());
}

// One request plus three retries. Each step moves the clock, then waits for the request count.
// After 0, 1, 2 and 4 more seconds the counts are 1, 2, 3 and 4, so the gaps double; 30 more
// seconds bring no fifth request.
TEST_F(LinliNativeDialog, AFailingPictureIsTriedThreeMoreTimesWithBackOff) {
    control("fault /head.png status 500");
    auto view = std::make_shared<LOImageView>();
    view->initWithFrame(CGRectMake(0, 0, 50, 50));
    view->setImageUrl(LinliHosts::rest() + "/head.png");
    // The portal's record holds one line per request to the path.
    auto requests = [&] {
        std::string r = portal_->recordText("/head.png");
        return std::count(r.begin(), r.end(), '\n');
    };
    for (auto step : {std::pair{0.0, 1}, {1.0, 2}, {2.0, 3}, {4.0, 4}, {30.0, 4}}) {
        double advance = step.first;
        long expected = step.second;
        settle(advance);
        // Also waits for no connection in flight, so an answer still under way is not missed.
        ASSERT_TRUE(serveUntil([&] { return requests() == expected && !NSURLConnection::inFlightCount(); })) << advance;
        // A short pause, so a request that comes early shows up as a wrong count in the next step.
        settleFor(0.05);
    }
    EXPECT_FALSE(view->activityIndcator()->isAnimating());
    EXPECT_EQ(view->image(), nullptr);

    // Once the injected error is cleared, setting the URL again loads the picture and stops the
    // indicator.
    control("clear");
    view->setImageUrl(LinliHosts::rest() + "/head.png");
    ASSERT_TRUE(serveUntil([&] { return view->image() != nullptr; }));
    EXPECT_FALSE(view->activityIndcator()->isAnimating());
}

TEST_F(LinliNativeDialog, ASignInClosedWithItsCloseButtonLetsTheWaitingFrameGo) {
    // Publishing without a session opens the sign-in first, with the publish frame waiting behind
    // it.
    linli_->publishPhotoSimplyWithImage(testImage(20, 20), "外滩");
    // Held weakly so the test itself does not keep the frame alive.
    std::weak_ptr<LODialogView> frame = std::dynamic_pointer_cast<LOPublishPhotoDialogModel>(linli_->linliDelegate.lock())->dialogView;
    ASSERT_TRUE(frame.lock());
    EXPECT_TRUE(frame.lock()->isWaitingForAuthorize());
    auto web = dialogWebView();
    ASSERT_TRUE(waitForPage(web));
    auto close = std::dynamic_pointer_cast<UIButton>(web->superview()->subviews().back());
    close->sendActionsForControlEvents(UIControlEventTouchUpInside);
    settle();
    // Closing the sign-in released the waiting frame, and no frame is left on the window.
    EXPECT_TRUE(frame.expired());
    EXPECT_EQ(topFrame(), nullptr);
}

TEST_F(LinliNativeDialog, PublishAPhotoAfterSigningIn) {
    // A caption of 140 characters is exactly the limit, so the counter reads 140/140.
    linli_->publishPhotoSimplyWithImage(testImage(20, 20), std::string(140, 'a'));
    auto model = std::dynamic_pointer_cast<LOPublishPhotoDialogModel>(linli_->linliDelegate.lock());
    ASSERT_TRUE(model);
    EXPECT_EQ(topFrame(), nullptr);   // shown only once signed in
    auto web = dialogWebView();
    ASSERT_TRUE(waitForPage(web));
    web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", "lanyu123"}});
    ASSERT_TRUE(serveUntil([&] { return topFrame() != nullptr; }));
    auto frame = topFrame();
    auto content = model->internal();
    // The user name is fetched after sign-in, so the test waits for it.
    ASSERT_TRUE(serveUntil([&] { return content->userNameLabel->text() == std::optional<std::string>("邻里小岚"); }));
    EXPECT_EQ(content->captionLimitLabel->text(), std::optional<std::string>("140/140"));
    EXPECT_EQ(content->uploadButton->frame(), CGRectMake(140, 355, 60, 30));

    // 141 characters are refused, and the count turns red.
    content->captionTextView->setText(std::string(141, 'a'));
    // Recomputes the counter after setting the text directly.
    content->setCaptionLimitTips();
    EXPECT_EQ(content->captionLimitLabel->textColor(), UIColor::redColor());
    content->uploadButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(alertTexts().back(), "提示 / 照片描述不能超过140字符");
    // The refused upload sent nothing to the portal.
    EXPECT_EQ(portal_->recordText("photos.upload"), "");

    content->captionTextView->setText(std::string(140, 'b'));
    content->uploadButton->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The tips report success. The two clock steps that follow let the notice fade and the frame
    // leave the window.
    ASSERT_TRUE(serveUntil([&] { return model->tips == std::optional<std::string>("上传成功"); }));
    settle();
    settle();
    EXPECT_EQ(frame->superview(), nullptr);
    EXPECT_TRUE(portal_->control("expect photos.upload caption=" + std::string(140, 'b')).ok);
}

TEST_F(LinliNativeDialog, UploadErrorTexts) {
    auto model = LODialogModel::modelWithLinli<LOPublishPhotoDialogModel>(linli_);
    // Every code is given the same error_msg, so the texts for 20100, 20103 and 20105 cannot come
    // from it.
    for (auto [code, text] : {std::pair<long, std::string>{20100, "您所选择的相册已删除，请重新选择相册"},
                              {20103, "暂不支持此格式照片，请重新选择（20103）"},
                              {20104, "相册已满"},
                              {20105, "请输入相册密码"}}) {
        model->dealWithError(std::make_shared<LOError>(kLinliOpenPlatformErrorDomain, code, Value::dictionary({{"error_msg", "相册已满"}})));
        // These alerts have an empty title.
        EXPECT_EQ(alertTexts().back(), " / " + text);
    }
}
