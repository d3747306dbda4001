#pragma once
// The movie player. It loads a movie from a file or over http(s) through the platform's URL
// loading, decodes it off the main thread and shows, in its view, the frame due at the playback
// time (aspect fit by default), holding only a few decoded frames. Time is the run loop's clock,
// so a test that advances the clock sees the same frame every run. It posts the platform's
// notifications: load and playback state changes, duration and natural size, full-screen exit,
// and "finished" with a reason (and, for an error, the error under "error").
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIViewController.h"

inline const std::string& MPMoviePlayerPlaybackDidFinishNotification = *new std::string("MPMoviePlayerPlaybackDidFinishNotification");
inline const std::string& MPMoviePlayerPlaybackStateDidChangeNotification = *new std::string("MPMoviePlayerPlaybackStateDidChangeNotification");
inline const std::string& MPMoviePlayerLoadStateDidChangeNotification = *new std::string("MPMoviePlayerLoadStateDidChangeNotification");
inline const std::string& MPMoviePlayerWillEnterFullscreenNotification = *new std::string("MPMoviePlayerWillEnterFullscreenNotification");
inline const std::string& MPMoviePlayerWillExitFullscreenNotification = *new std::string("MPMoviePlayerWillExitFullscreenNotification");
inline const std::string& MPMoviePlayerDidExitFullscreenNotification = *new std::string("MPMoviePlayerDidExitFullscreenNotification");
inline const std::string& MPMovieDurationAvailableNotification = *new std::string("MPMovieDurationAvailableNotification");
inline const std::string& MPMovieNaturalSizeAvailableNotification = *new std::string("MPMovieNaturalSizeAvailableNotification");
inline const std::string& MPMoviePlayerPlaybackDidFinishReasonUserInfoKey = *new std::string("MPMoviePlayerPlaybackDidFinishReasonUserInfoKey");
inline const std::string& MPMoviePlayerPlaybackDidFinishErrorUserInfoKey = *new std::string("error");
inline const std::string& MPMoviePlayerErrorDomain = *new std::string("MPMoviePlayerErrorDomain");

enum MPMovieFinishReason { MPMovieFinishReasonPlaybackEnded = 0, MPMovieFinishReasonPlaybackError = 1, MPMovieFinishReasonUserExited = 2 };
enum MPMoviePlaybackState {
    MPMoviePlaybackStateStopped = 0, MPMoviePlaybackStatePlaying = 1, MPMoviePlaybackStatePaused = 2,
    MPMoviePlaybackStateInterrupted = 3,
};
enum MPMovieLoadState {
    MPMovieLoadStateUnknown = 0, MPMovieLoadStatePlayable = 1 << 0, MPMovieLoadStatePlaythroughOK = 1 << 1,
    MPMovieLoadStateStalled = 1 << 2,
};
enum MPMovieControlStyle { MPMovieControlStyleNone = 0, MPMovieControlStyleEmbedded = 1, MPMovieControlStyleFullscreen = 2, MPMovieControlStyleDefault = 1 };
enum MPMovieScalingMode { MPMovieScalingModeNone = 0, MPMovieScalingModeAspectFit = 1, MPMovieScalingModeAspectFill = 2, MPMovieScalingModeFill = 3 };
enum MPMovieSourceType { MPMovieSourceTypeUnknown = 0, MPMovieSourceTypeFile = 1, MPMovieSourceTypeStreaming = 2 };

class MPMoviePlayerController : public NSObject {
public:
    ~MPMoviePlayerController() override;
    virtual void initWithContentURL(std::shared_ptr<NSURL> url);
    std::shared_ptr<NSURL> contentURL() const { return url_; }
    void setContentURL(std::shared_ptr<NSURL> u);
    // A black view; the movie's frame shows in it, scaled by the scaling mode.
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> backgroundView();
    MPMovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MPMovieControlStyle s) { controlStyle_ = s; }
    MPMovieScalingMode scalingMode() const { return scalingMode_; }
    void setScalingMode(MPMovieScalingMode m);
    MPMovieSourceType movieSourceType() const { return sourceType_; }
    void setMovieSourceType(MPMovieSourceType t) { sourceType_ = t; }
    bool shouldAutoplay() const { return autoplay_; }
    void setShouldAutoplay(bool a) { autoplay_ = a; }
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool f) { setFullscreen(f, false); }
    void setFullscreen(bool f, bool animated);

    MPMoviePlaybackState playbackState() const { return state_; }
    unsigned loadState() const { return loadState_; }
    double duration() const { return duration_; }           // 0 until known
    CGSize naturalSize() const { return naturalSize_; }     // zero until known
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double t);

    // Starts loading (play does too).
    void prepareToPlay();
    void play();
    void pause();
    // Stops and goes back to the start; posts no "finished".
    void stop();
    // The viewer's side, for tests and scripts: playback ends now with the reason (no error).
    void finishPlayback(MPMovieFinishReason reason);
    // The viewer leaves full screen: will-exit, did-exit, then "finished" (user exited).
    void exitFullscreen();

    // One line for printed view trees: address, state, time/duration, natural size.
    std::string describe() const;
    // Every URL played, in order.
    static const std::vector<std::string>& playedURLs();
    // The player that started last, while it plays or is paused; none once it has stopped.
    static std::shared_ptr<MPMoviePlayerController> currentPlayer();
    static void clearRecorded();
    // Movies being opened in the whole process, and opened so far (for settling; the fetch is a
    // URL connection of its own); frames being decoded (a step waits for them before it looks).
    static int workInFlight();
    static unsigned long long workBegun();
    static int framesInFlight();
    // Before the process exits: every player lets go of its fetch and ends its decoding thread.
    static void endDecodingThreads();

    // Orientation answers of the player's screen (subclasses override).
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) { return o == UIInterfaceOrientationPortrait; }
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() { return UIInterfaceOrientationPortrait; }

    struct Playback;

private:
    void setState(MPMoviePlaybackState s);
    void setLoadState(unsigned s);
    void startLoading();
    void loaded(double duration, CGSize size, double fps);
    void fail(const std::string& description, std::shared_ptr<NSError> underlying = nullptr);
    void postFinished(MPMovieFinishReason reason, std::shared_ptr<NSError> error);
    void tick();
    void requestFrame();
    void showFrame(const std::shared_ptr<UIImage>& image, double time);
    void teardown();
    std::shared_ptr<NSURL> url_;
    std::shared_ptr<UIView> view_, background_;
    std::shared_ptr<class UIImageView> frameView_;
    MPMovieControlStyle controlStyle_ = MPMovieControlStyleEmbedded;
    MPMovieScalingMode scalingMode_ = MPMovieScalingModeAspectFit;
    MPMovieSourceType sourceType_ = MPMovieSourceTypeUnknown;
    bool autoplay_ = true, fullscreen_ = false;
    MPMoviePlaybackState state_ = MPMoviePlaybackStateStopped;
    unsigned loadState_ = MPMovieLoadStateUnknown;
    double duration_ = 0, fps_ = 25;
    CGSize naturalSize_{0, 0};
    double startedAt_ = 0, pausedAt_ = 0;   // clock date when time 0 was; time while not running
    bool running_ = false, finished_ = false;
    std::optional<double> shownTime_;
    std::shared_ptr<Playback> playback_;
};

class MPMoviePlayerViewController : public UIViewController {
public:
    void initWithContentURL(std::shared_ptr<NSURL> url);
    std::shared_ptr<MPMoviePlayerController> moviePlayer() const { return player_; }
    void loadView() override;
private:
    std::shared_ptr<MPMoviePlayerController> player_;
};
// presentMoviePlayerViewControllerAnimated: / dismissMoviePlayerViewControllerAnimated
void presentMoviePlayerViewControllerAnimated(const std::shared_ptr<UIViewController>& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& player);
void dismissMoviePlayerViewControllerAnimated(const std::shared_ptr<UIViewController>& presenter);
