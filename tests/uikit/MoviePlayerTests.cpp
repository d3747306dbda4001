/*
 * Plays generated sample movies served by a local test HTTP server and checks the player's
 * notifications, load state, timing, shown frames, error handling, full-screen exit and how many
 * decoded frames stay alive. SetUp builds a 3-second sample movie and serves it at /m.mp4.
 * playerFor makes a player, adds its view to the window and shows it. Heard observes the player's
 * notifications for as long as it lives. Loading and playback move forward only as the tests call
 * UIHarness::settle and UIHarness::wait.
 */
#include "UIKitTestSupport.h"

#include "platform/media/MovieSamples.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

using testhttp::Response;

// The notifications a player posts, in order, with the finish reason and error where given.
struct Heard {
    std::vector<std::string> names;
    std::vector<int> reasons;
    std::vector<std::shared_ptr<NSError>> errors;
    // All six registrations share this address as their identity, and the destructor removes by
    // that same address.
    int token = 0;
    Heard() {
        for (const std::string& name :
             {MPMoviePlayerPlaybackDidFinishNotification, MPMoviePlayerLoadStateDidChangeNotification,
              MPMovieDurationAvailableNotification, MPMovieNaturalSizeAvailableNotification,
              MPMoviePlayerWillExitFullscreenNotification, MPMoviePlayerDidExitFullscreenNotification})
            NSNotificationCenter::defaultCenter().addObserver(&token, name, [this](const NSNotification& n) {
                names.push_back(n.name);
                // Only the finish notification carries a reason and an error.
                if (n.name != MPMoviePlayerPlaybackDidFinishNotification) return;
                reasons.push_back(n.userInfo[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].intValue());
                // asObject gives null when userInfo holds no error, which is what the normal end
                // expects.
                errors.push_back(n.userInfo[MPMoviePlayerPlaybackDidFinishErrorUserInfoKey].asObject<NSError>());
            });
    }
    ~Heard() { NSNotificationCenter::defaultCenter().removeObserver(&token); }
};

class MoviePlayerTest : public UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        std::string error;
        auto bytes = media::makeSampleMovie({.number = 3, .seconds = 3, .rgb = 0x2255aa}, error);
        // An empty result comes with the reason in error.
        ASSERT_TRUE(bytes) << error;
        // The bytes are kept as a string so other tests can serve or cut the same movie.
        movie_ = std::string(bytes->begin(), bytes->end());
        server_.route("/m.mp4", Response::text(200, movie_, "video/mp4"));
        ASSERT_TRUE(server_.start());
    }
    std::shared_ptr<MPMoviePlayerController> playerFor(const std::string& address) {
        auto player = std::make_shared<MPMoviePlayerController>();
        // An empty address gives a null URL, which the unplayable test counts as one of its cases.
        player->initWithContentURL(address.empty() ? nullptr : NSURL::URLWithString(address));
        window->addSubview(player->view());
        show();
        return player;
    }
    std::shared_ptr<UIImage> shown(const std::shared_ptr<MPMoviePlayerController>& player) {
        // The current frame is the last subview when that is an image view; otherwise there is no
        // image yet.
        auto iv = std::dynamic_pointer_cast<UIImageView>(player->view()->subviews().back());
        return iv ? iv->image() : nullptr;
    }
    std::string movie_;
    testhttp::TestHTTPServer server_;
};

TEST_F(MoviePlayerTest, PlaysTheFetchedMovieFrameByFrameAndEndsOnce) {
    Heard heard;
    auto player = playerFor(server_.url("/m.mp4"));
    player->play();
    // The state is Playing as soon as play returns, before any loading; settle then runs the
    // loading to its end.
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStatePlaying);
    ASSERT_TRUE(UIHarness::settle());
    ASSERT_TRUE(player->loadState() & MPMovieLoadStatePlayable);
    EXPECT_NEAR(player->duration(), 3.0, 0.05);
    EXPECT_EQ(player->naturalSize().width, 320);
    EXPECT_EQ(player->naturalSize().height, 180);
    double start = player->currentPlaybackTime();
    EXPECT_LT(start, 0.2);
    auto first = shown(player);
    ASSERT_TRUE(first);

    // Waiting 1.0 - start moves playback to exactly second 1.
    UIHarness::wait(1.0 - start);
    EXPECT_NEAR(player->currentPlaybackTime(), 1.0, 1e-6);
    auto atOne = shown(player);
    ASSERT_TRUE(atOne);
    EXPECT_NE(atOne, first);
    // The frame of second 1: the time bar along the bottom reaches a third of the width.
    auto bar = atOne->CGImage()->pixelAt(100, 180 - media::kSampleBarHeight / 2);
    auto past = atOne->CGImage()->pixelAt(115, 180 - media::kSampleBarHeight / 2);
    EXPECT_GT(bar.r, 220);
    EXPECT_LT(past.r, 80);
    EXPECT_GT(past.b, 140);

    // 2.5 more seconds takes playback past its 3-second end.
    UIHarness::wait(2.5);
    EXPECT_EQ(heard.reasons, (std::vector<int>{MPMovieFinishReasonPlaybackEnded}));
    EXPECT_EQ(heard.errors[0], nullptr);
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
    EXPECT_FALSE(MPMoviePlayerController::currentPlayer());
    // One more second shows that the end is not posted again.
    UIHarness::wait(1);
    EXPECT_EQ(heard.reasons.size(), 1u) << "finished only once";
    EXPECT_EQ(std::count(heard.names.begin(), heard.names.end(), MPMovieDurationAvailableNotification), 1);
}

TEST_F(MoviePlayerTest, AnythingUnplayableFinishesOnceWithTheErrorReason) {
    Response cut = Response::text(200, movie_, "video/mp4");
    // The server resets the connection after half of the body.
    cut.resetAfterBodyBytes = long(movie_.size() / 2);
    Response huge = Response::text(200, "", "video/mp4");
    // Announces one byte more than kMaxMovieBytes and then sends no body at all.
    huge.header("Content-Length", std::to_string(media::kMaxMovieBytes + 1));
    huge.resetAfterBodyBytes = 0;
    server_.route("/cut.mp4", cut);
    server_.route("/page.mp4", Response::text(200, "<html><body>moved</body></html>", "text/html"));
    server_.route("/gone.mp4", Response::text(404, "no"));
    server_.route("/huge.mp4", huge);
    for (std::string address : {std::string(""), std::string("ftp://127.0.0.1/m.mp4"), server_.url("/cut.mp4"),
                                server_.url("/page.mp4"), server_.url("/gone.mp4"), server_.url("/huge.mp4")}) {
        SCOPED_TRACE(address);
        Heard heard;
        auto player = playerFor(address);
        player->play();
        // The finish must not be posted inside play itself.
        EXPECT_TRUE(heard.reasons.empty()) << "not while play() runs";
        ASSERT_TRUE(UIHarness::settle());
        UIHarness::wait(1);
        ASSERT_EQ(heard.reasons, (std::vector<int>{MPMovieFinishReasonPlaybackError}));
        ASSERT_TRUE(heard.errors[0]);
        EXPECT_EQ(heard.errors[0]->domain(), MPMoviePlayerErrorDomain);
        EXPECT_FALSE(MPMoviePlayerController::currentPlayer());
        // Each case adds a new view to the window, so the old one is taken out first.
        player->view()->removeFromSuperview();
    }
}

TEST_F(MoviePlayerTest, LeavingFullScreenEndsAsTheViewersChoice) {
    Heard heard;
    auto player = playerFor(server_.url("/m.mp4"));
    player->setFullscreen(true, true);
    player->play();
    ASSERT_TRUE(UIHarness::settle());
    player->exitFullscreen();
    // The media notifications arrive during settle; exiting then posts the two exit notifications
    // followed by the finish.
    EXPECT_EQ(heard.names, (std::vector<std::string>{
                               MPMovieDurationAvailableNotification, MPMovieNaturalSizeAvailableNotification,
                               MPMoviePlayerLoadStateDidChangeNotification, MPMoviePlayerWillExitFullscreenNotification,
                               MPMoviePlayerDidExitFullscreenNotification, MPMoviePlayerPlaybackDidFinishNotification}));
    EXPECT_EQ(heard.reasons, (std::vector<int>{MPMovieFinishReasonUserExited}));
    EXPECT_FALSE(player->isFullscreen());
}

TEST_F(MoviePlayerTest, ALongMovieKeepsOnlyAFewFramesDecoded) {
    std::string error;
    auto bytes = media::makeSampleMovie({.number = 9, .seconds = 30}, error);
    ASSERT_TRUE(bytes) << error;
    server_.route("/long.mp4", Response::text(200, std::string(bytes->begin(), bytes->end()), "video/mp4"));
    Heard heard;
    auto player = playerFor(server_.url("/long.mp4"));
    player->play();
    ASSERT_TRUE(UIHarness::settle());
    media::MovieFrame::resetPeak();
    // Stops early once the finish is posted; 31 one-second steps cover the 30-second movie.
    for (int s = 0; s < 31 && heard.reasons.empty(); ++s) {
        UIHarness::wait(1);
        // peakAlive is the largest number of decoded frames alive at once since resetPeak.
        EXPECT_LE(media::MovieFrame::peakAlive(), 3) << "at " << s << " s";
    }
    EXPECT_EQ(heard.reasons, (std::vector<int>{MPMovieFinishReasonPlaybackEnded}));
    // Dropping the last reference to the player leaves no decoded frame alive.
    player.reset();
    EXPECT_EQ(media::MovieFrame::alive(), 0);
}

}  // namespace
