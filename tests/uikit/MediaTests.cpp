#include "UIKitTestSupport.h"

namespace {
class MailLog : public MFMailComposeViewControllerDelegate {
public:
    std::vector<int> results;
    void mailComposeController_didFinishWithResult(const std::shared_ptr<MFMailComposeViewController>& c, MFMailComposeResult r,
                                                   const std::shared_ptr<NSError>&) override {
        results.push_back(int(r));
        c->dismissViewControllerAnimated(true, nullptr);
    }
};
}  // namespace

using MediaTest = UIKitTest;

TEST_F(MediaTest, MailMovieAndAlbumAreRecordedAndAnswerable) {
    auto root = std::make_shared<UIViewController>();
    root->init();
    window->setRootViewController(root);
    show();

    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->init();
    auto log = std::make_shared<MailLog>();
    mail->setMailComposeDelegate(log);
    mail->setToRecipients({"crash@example.org"});
    mail->addAttachmentData({1, 2, 3}, "text/plain", "crash.txt");
    root->presentViewController(mail, true, nullptr);
    ASSERT_EQ(MFMailComposeViewController::presentedComposers().size(), 1u);
    EXPECT_EQ(MFMailComposeViewController::presentedComposers()[0]->attachments()[0].fileName, "crash.txt");
    mail->finishWithResult(MFMailComposeResultFailed);
    EXPECT_EQ(log->results, (std::vector<int>{3}));
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto player = std::make_shared<MPMoviePlayerController>();
    player->initWithContentURL(NSURL::URLWithString("http://127.0.0.1/v.mp4"));
    int finished = -1;
    int token;
    NSNotificationCenter::defaultCenter().addObserver(&token, MPMoviePlayerPlaybackDidFinishNotification, [&](const NSNotification& n) {
        finished = n.userInfo[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].intValue();
    });
    player->play();
    EXPECT_EQ(MPMoviePlayerController::playedURLs().back(), "http://127.0.0.1/v.mp4");
    player->finishPlayback(MPMovieFinishReasonUserExited);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
    NSNotificationCenter::defaultCenter().removeObserver(&token);

    std::vector<std::string> saves;
    auto image = UIImage::imageWithCGImage(CGImage::createBlank(2, 2));
    auto record = [&](const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>& e) {
        saves.push_back(e ? e->localizedDescription() : "ok");
    };
    UIImageWriteToSavedPhotosAlbum(image, record);
    UISavedPhotosAlbumSetFailure(NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3310,
                                                          Value::dictionary({{NSLocalizedDescriptionKey, Value("denied")}})));
    UIImageWriteToSavedPhotosAlbum(image, record);
    EXPECT_TRUE(saves.empty());   // answered on the next turn
    runOnce();
    EXPECT_EQ(saves, (std::vector<std::string>{"ok", "denied"}));
    EXPECT_EQ(UISavedPhotosAlbum().size(), 1u);
    UISavedPhotosAlbumSetFailure(nullptr);
    UISavedPhotosAlbumClear();
    MPMoviePlayerController::clearRecorded();
    MFMailComposeViewController::clearRecorded();
}
