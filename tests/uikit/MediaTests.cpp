/*
 * Exercises the recording fakes for mail composing, movie playing and the saved-photos album, plus
 * the picker wheels and the image picker, and checks both what each fake records and how it
 * answers its delegate or callback. Each flow presents from a root controller that was set on the
 * window and shown first. A test-only call then finishes it: finishWithResult, finishPlayback,
 * finishPickingMediaWithInfo or answerTopAlert. The records, the album contents and the album
 * failure are kept class-wide, so the first test clears them at its end. Album writes answer only
 * as the harness clock turns, through runOnce and advance.
 */
#include "UIKitTestSupport.h"

namespace {
// Records each compose result as a plain integer and dismisses the composer, so the test can check
// that the root is left presenting nothing.
class MailLog : public MFMailComposeViewControllerDelegate {
public:
    std::vector<int> results;
    void mailComposeController(const std::shared_ptr<MFMailComposeViewController>& c, MFMailComposeResult r,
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
    // presentedComposers is a class-wide record, so it holds exactly this composer only because
    // the recorded composers are cleared at the end of this test.
    ASSERT_EQ(MFMailComposeViewController::presentedComposers().size(), 1u);
    EXPECT_EQ(MFMailComposeViewController::presentedComposers()[0]->attachments()[0].fileName, "crash.txt");
    // The delegate runs inside finishWithResult, so its log entry and its dismissal are both in
    // place before the next check.
    mail->finishWithResult(MFMailComposeResultFailed);
    // The failed result reads back as the integer 3.
    EXPECT_EQ(log->results, (std::vector<int>{3}));
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto player = std::make_shared<MPMoviePlayerController>();
    player->initWithContentURL(NSURL::URLWithString("http://127.0.0.1/v.mp4"));
    // -1 means "never notified", so a missing notification cannot pass the check against 2 by
    // chance.
    int finished = -1;
    // Only the address of token is used, as the observer's identity for adding and removing; its
    // value is never read.
    int token;
    // The block captures finished by reference, which is why the observer is removed before the
    // test goes on.
    NSNotificationCenter::defaultCenter().addObserver(&token, MPMoviePlayerPlaybackDidFinishNotification, [&](const NSNotification& n) {
        finished = n.userInfo[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].intValue();
    });
    player->play();
    EXPECT_EQ(MPMoviePlayerController::playedURLs().back(), "http://127.0.0.1/v.mp4");
    // The finish notification is posted inside finishPlayback with the reason in its userInfo; the
    // user-exited reason reads back as 2.
    player->finishPlayback(MPMovieFinishReasonUserExited);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
    NSNotificationCenter::defaultCenter().removeObserver(&token);

    std::vector<std::string> saves;
    auto image = UIImage::imageWithCGImage(CGImage::createBlank(2, 2));
    auto record = [&](const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>& e) {
        saves.push_back(e ? e->localizedDescription() : "ok");
    };
    // This write starts before any failure is set, so it is taken and answers only after
    // kSavedPhotosAlbumWriteDuration.
    UIImageWriteToSavedPhotosAlbum(image, record);
    UISavedPhotosAlbumSetFailure(NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3310,
                                                          Value::dictionary({{NSLocalizedDescriptionKey, Value("denied")}})));
    UIImageWriteToSavedPhotosAlbum(image, record);
    EXPECT_TRUE(saves.empty());   // a failure is answered on the next turn, a written picture once it is written
    // One turn of the loop delivers only the failed second write, with the error's localized
    // description; the first write is still in progress.
    runOnce();
    EXPECT_EQ(saves, (std::vector<std::string>{"denied"}));
    // Once the write time has passed, the first write answers "ok"; the album holds one picture
    // because the failed write added nothing.
    advance(kSavedPhotosAlbumWriteDuration);
    EXPECT_EQ(saves, (std::vector<std::string>{"denied", "ok"}));
    EXPECT_EQ(UISavedPhotosAlbum().size(), 1u);
    // Restores the class-wide album failure, contents and records, so later tests start empty.
    UISavedPhotosAlbumSetFailure(nullptr);
    UISavedPhotosAlbumClear();
    MPMoviePlayerController::clearRecorded();
    MFMailComposeViewController::clearRecorded();
}

namespace {
// Two wheels: component 0 gives years 2000+row over 30 rows, and any other component gives the
// month number row+1 with a suffix over 12 rows; each selection the delegate hears is logged as
// "component:row".
class Months : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    std::vector<std::string> picked;
    long numberOfComponentsInPickerView(const std::shared_ptr<UIPickerView>&) override { return 2; }
    long pickerView_numberOfRowsInComponent(const std::shared_ptr<UIPickerView>&, long c) override { return c == 0 ? 30 : 12; }
    std::optional<std::string> pickerView_titleForRow(const std::shared_ptr<UIPickerView>&, long row, long c) override {
        return c == 0 ? std::to_string(2000 + row) : std::to_string(row + 1) + "月";
    }
    void pickerView_didSelectRow(const std::shared_ptr<UIPickerView>&, long row, long c) override {
        picked.push_back(std::to_string(c) + ":" + std::to_string(row));
    }
};
// Keeps the media URL string from the info dictionary and dismisses the picker.
class Recorder : public UIImagePickerControllerDelegate {
public:
    std::string got;
    void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& p, const Value& info) override {
        got = info[UIImagePickerControllerMediaURL].stringValue();
        p->dismissViewControllerAnimated(true, nullptr);
    }
};
}  // namespace

TEST_F(MediaTest, PickerWheelsAndTheImagePicker) {
    auto months = std::make_shared<Months>();
    auto picker = makeView<UIPickerView>(CGRectMake(0, 0, 320, 100));
    // 100 was asked for, but the check expects the picker's height to be 216.
    EXPECT_EQ(picker->frame().size.height, 216);
    picker->setDataSource(months);
    picker->setDelegate(months);
    // The row count comes from the data source: component 1 answers 12.
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 12);
    picker->selectRow(13, 0, false);
    picker->selectRow(40, 1, false);   // out of range: ignored
    EXPECT_EQ(picker->selectedRowInComponent(0), 13);
    // The ignored selection leaves component 1 at its starting row 0.
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    EXPECT_TRUE(months->picked.empty());   // selecting by code tells nobody
    // userSelectRow stands for a user's turn, and it is the only call here that reaches the
    // delegate, which logs "1:5".
    picker->userSelectRow(5, 1);
    EXPECT_EQ(months->picked, (std::vector<std::string>{"1:5"}));
    // The row view is a label built from the title: row 5 of component 1 gives 5+1 = 6 followed by
    // the suffix.
    auto shown = std::dynamic_pointer_cast<UILabel>(picker->viewForRow(5, 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "6月");
    // The selected row 5 is centred at 108, half of the 216-point height.
    EXPECT_EQ(CGRectGetMidY(shown->frame()), 108);

    auto root = std::make_shared<UIViewController>();
    root->init();
    window->setRootViewController(root);
    show();
    auto camera = std::make_shared<UIImagePickerController>();
    camera->init();
    camera->setSourceType(UIImagePickerControllerSourceTypeCamera);
    auto rec = std::make_shared<Recorder>();
    camera->setDelegate(rec);
    root->presentViewController(camera, true, nullptr);
    ASSERT_EQ(UIImagePickerController::presentedPickers().size(), 1u);
    // The delegate gets the dictionary inside this call, records the URL and dismisses the picker
    // before the checks.
    camera->finishPickingMediaWithInfo(Value::dictionary({{UIImagePickerControllerMediaURL, Value("file:///tmp/clip.mov")}}));
    EXPECT_EQ(rec->got, "file:///tmp/clip.mov");
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum("/nonexistent/clip.mov"));
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera, false);
    // Once the camera is marked unavailable, it reports no media types.
    EXPECT_TRUE(UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceTypeCamera).empty());
}

// The system's question comes with the first write while access is undetermined; the answer is
// kept, and access already settled asks nothing.
TEST_F(MediaTest, TheAlbumAsksForAccessOnceAndKeepsTheAnswer) {
    auto image = UIImage::imageWithCGImage(CGImage::createBlank(2, 2));
    // preset is the status before the write; answer is the alert button the case taps, empty when
    // no question should appear; after and saved are the expected status and album result.
    struct Case { ALAuthorizationStatus preset; std::optional<long> answer; ALAuthorizationStatus after; bool saved; };
    for (const Case& c : {Case{ALAuthorizationStatusNotDetermined, 1, ALAuthorizationStatusAuthorized, true},
                          Case{ALAuthorizationStatusNotDetermined, 0, ALAuthorizationStatusDenied, false},
                          Case{ALAuthorizationStatusDenied, std::nullopt, ALAuthorizationStatusDenied, false},
                          Case{ALAuthorizationStatusRestricted, std::nullopt, ALAuthorizationStatusRestricted, false},
                          Case{ALAuthorizationStatusAuthorized, std::nullopt, ALAuthorizationStatusAuthorized, true}}) {
        // Labels each failure with the preset status as an integer.
        SCOPED_TRACE(int(c.preset));
        // Each case starts with an empty album, no recorded alerts and its own preset status.
        UISavedPhotosAlbumClear();
        UIAlertView::clearRecordedAlerts();
        ALAssetsLibrary::setAuthorizationStatus(c.preset);
        std::optional<std::string> outcome;
        UIImageWriteToSavedPhotosAlbum(image, [&](const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>& e) {
            outcome = e ? e->localizedDescription() : "ok";
        });
        auto question = UIAlertView::topAlert();
        // A question appears exactly when the case has an answer to give, that is, only for the
        // undetermined presets.
        ASSERT_EQ(bool(question), bool(c.answer));
        if (question) {
            EXPECT_EQ(question->title(), std::optional<std::string>(ALAssetsLibrary::promptTitle()));
            // Button 1 is the one the granting case taps; the denying case taps button 0.
            EXPECT_EQ(question->buttonTitleAtIndex(1), std::optional<std::string>("好"));
            EXPECT_EQ(outcome, std::nullopt) << "nothing written before the answer";
            ASSERT_TRUE(UIAlertView::answerTopAlert(*c.answer));
        }
        // Going past the write time lets both a finished write and a refusal deliver their
        // callback.
        advance(kSavedPhotosAlbumWriteDuration);
        EXPECT_EQ(outcome, std::optional<std::string>(c.saved ? "ok" : "User denied access"));
        EXPECT_EQ(ALAssetsLibrary::authorizationStatus(), c.after);
        EXPECT_EQ(UISavedPhotosAlbum().size(), c.saved ? 1u : 0u);
    }
}
