/*
 * Implements a headless movie player. MPMoviePlayerController keeps the playback state and a
 * clock, while a nested Playback object loads the movie and decodes its frames on a thread of its
 * own. A file URL is read from its path; an http or https URL is fetched into a capped buffer.
 * Control flows from play or prepareToPlay through startLoading and askOpen to the thread, back to
 * loaded() on the main run loop, then through tick() every frame interval, askFrame, the thread's
 * decode and finally showFrame. Failures and the movie's end go through postFinished, which tears
 * down the Playback and posts the finish notification once. A process-wide registry tracks played
 * URLs, the current player and live players, so tests can count pending work or end the threads.
 */
#include "platform/uikit/MPMoviePlayerController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MovieReader.h"
#include "platform/uikit/NSURLConnection.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"

namespace {
// played holds URL strings in the order playback started. current is the last player play() was
// called on. alive holds players that began loading and is pruned of expired entries on each
// startLoading. begun counts open requests over the life of the process.
struct PlayerRegistry {
    std::vector<std::string> played;
    std::weak_ptr<MPMoviePlayerController> current;
    std::vector<std::weak_ptr<MPMoviePlayerController>> alive;
    unsigned long long begun = 0;
};
PlayerRegistry& playerRegistry() {
    static PlayerRegistry& r = *new PlayerRegistry;
    return r;
}
// Tolerance for frame time comparisons, so a frame stamped a hair after t still counts as due at
// t.
constexpr double kEpsilon = 1e-6;
// 32-bit pixels, little-endian, with premultiplied alpha first, which lays the bytes out in memory
// as blue, green, red, alpha.
constexpr CGBitmapInfo kBGRA = CGBitmapInfo(kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);

// Builds an error in the player's domain with code 1, the given description and, when present, the
// underlying error.
std::shared_ptr<NSError> playerError(const std::string& description, const std::shared_ptr<NSError>& underlying) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, Value(description));
    if (underlying) info.set(NSUnderlyingErrorKey, Value(underlying));
    return NSError::errorWithDomain(MPMoviePlayerErrorDomain, 1, Value(std::move(info)));
}

}  // namespace

// The movie's loading and decoding: the fetch (on the main run loop) and a thread of its own that
// owns the reader. The main thread asks for "the frame due at t"; the thread decodes forward to it,
// keeping the frame due now and the one after it, and hands back a finished image.
struct MPMoviePlayerController::Playback : public NSURLConnectionDelegate,
                                           public std::enable_shared_from_this<MPMoviePlayerController::Playback> {
    // Held weakly because the player owns this object through playback_.
    std::weak_ptr<MPMoviePlayerController> owner;
    // Main thread.
    std::shared_ptr<NSURLConnection> connection;
    Bytes received;
    // Count requests handed to the thread whose main-thread reply has not yet run. framePending
    // also acts as a gate, so at most one frame request is outstanding at a time.
    int openPending = 0, framePending = 0;
    // Only the latest such time is kept; each new ask overwrites the previous one.
    std::optional<double> wanted;       // the frame asked for while one is being decoded
    // Shared with the thread.
    std::mutex lock;
    std::condition_variable wake;
    // An empty filePath means the movie is opened from bytes.
    std::shared_ptr<const Bytes> bytes;
    std::string filePath;
    bool openAsked = false, quit = false;
    // When an open and a frame request are both waiting, run serves the open first and leaves this
    // for its next turn.
    std::optional<double> frameAsked;
    std::thread thread;
    // The thread's own.
    std::unique_ptr<media::MovieReader> reader;
    std::shared_ptr<media::MovieFrame> due, next;
    // The time of the last decode. It is reset to -1 on open so the first request counts as going
    // forward.
    double decodedTo = -1;

    // The thread captures this, so it must be joined before the members it uses are destroyed.
    ~Playback() { stop(); }

    // The fetch cancelled, the thread ended.
    void stop() {
        // quit is set under the lock so the thread's wait predicate sees it. join then blocks
        // until any decode in progress returns.
        if (connection) connection->cancel();
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    void startThread() {
        // The thread is started on the first open; later opens reuse it.
        if (thread.joinable()) return;
        thread = std::thread([this] { run(); });
    }

    void askOpen(std::shared_ptr<const Bytes> data, std::string path) {
        {
            std::lock_guard<std::mutex> g(lock);
            bytes = std::move(data);
            filePath = std::move(path);
            openAsked = true;
        }
        // Counted both per Playback and in the registry's lifetime total.
        ++openPending;
        ++playerRegistry().begun;
        startThread();
        wake.notify_all();
    }

    // If a decode for 1.00 is running and requests for 1.04 and then 1.08 arrive, only 1.08 is
    // kept in wanted. It is sent when the reply for 1.00 comes back.
    void askFrame(double t) {
        if (framePending) {
            wanted = t;
            return;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            frameAsked = t;
        }
        ++framePending;
        wake.notify_all();
    }

    // Back on the main run loop, with the owner if it is still there.
    template <class F>
    void toMain(F f) {
        // If the Playback is gone the reply is dropped. If only the owner is gone, f still runs
        // with a null player, so the pending counters are still decremented.
        std::weak_ptr<Playback> weak = weak_from_this();
        RunLoop::main().perform([weak, f]() mutable {
            auto self = weak.lock();
            if (!self) return;
            auto player = self->owner.lock();
            f(*self, player);
        });
    }

    // Serves one request per wake-up: an open first, otherwise the single pending frame time.
    void run() {
        for (;;) {
            std::shared_ptr<const Bytes> data;
            std::string path;
            bool open = false;
            std::optional<double> t;
            {
                std::unique_lock<std::mutex> g(lock);
                wake.wait(g, [&] { return quit || openAsked || frameAsked; });
                if (quit) return;
                if (openAsked) {
                    open = true;
                    openAsked = false;
                    data = bytes;
                    path = filePath;
                } else {
                    t = frameAsked;
                    frameAsked.reset();
                }
            }
            if (open) {
                std::string error;
                // The previous reader and its kept frames are replaced. When the open fails, error
                // is set and reader is null, so duration, rate and size below become 0.
                reader = path.empty() ? media::MovieReader::open(data, error) : media::MovieReader::openFile(path, error);
                due.reset();
                next.reset();
                decodedTo = -1;
                double duration = reader ? reader->duration() : 0, fps = reader ? reader->frameRate() : 0;
                CGSize size = reader ? CGSizeMake(reader->width(), reader->height()) : CGSizeZero;
                toMain([duration, fps, size, error](Playback& p, const std::shared_ptr<MPMoviePlayerController>& player) {
                    --p.openPending;
                    if (!player) return;
                    if (error.empty()) player->loaded(duration, size, fps);
                    else player->fail(error);
                });
                continue;
            }
            std::string error;
            // t is set here because the wait only returns without an open when frameAsked holds a
            // value.
            auto image = decodeTo(*t, error);
            // The time of the frame now due, or 0 when none has been decoded.
            double shown = due ? due->time() : 0;
            toMain([image, shown, error](Playback& p, const std::shared_ptr<MPMoviePlayerController>& player) {
                --p.framePending;
                if (!player) return;
                if (!error.empty()) {
                    player->fail(error);
                    return;
                }
                // A null image means the due frame did not change, so the view keeps its current
                // picture.
                if (image) player->showFrame(image, shown);
                // framePending has just dropped to 0, so the queued time goes straight to the
                // thread.
                if (p.wanted) {
                    double again = *p.wanted;
                    p.wanted.reset();
                    p.askFrame(again);
                }
            });
        }
    }

    // The frame due at t: the last one that starts at or before t. Only the frame due and the one
    // after it are kept; going back in time reads the movie again from its start.
    std::shared_ptr<UIImage> decodeTo(double t, std::string& error) {
        // Without a reader, from a failed open, there is nothing to decode.
        if (!reader) return nullptr;
        // Seeking backwards reopens the movie from its stored bytes or path. For example, with
        // decodedTo at 5.0 a request for 2.0 reopens and reads forward from the start.
        if (t + kEpsilon < decodedTo) {
            std::shared_ptr<const Bytes> data;
            std::string path;
            {
                std::lock_guard<std::mutex> g(lock);
                data = bytes;
                path = filePath;
            }
            due.reset();
            next.reset();
            reader = path.empty() ? media::MovieReader::open(data, error) : media::MovieReader::openFile(path, error);
            if (!reader) return nullptr;
        }
        decodedTo = t;
        auto before = due;
        // With frames at 0, 0.04 and 0.08 and t = 0.05, the loop reads 0 and makes it due, reads
        // 0.04 and makes it due, then reads 0.08 into next and stops. A later t = 0.1 promotes
        // 0.08 to due and reads 0.12 as the new next.
        for (;;) {
            if (next && next->time() <= t + kEpsilon) due = std::move(next);
            if (next) break;
            auto frame = reader->nextFrame(error);
            if (!frame) {
                // No frame with an error set is a failure; no frame without an error is the end of
                // the movie.
                if (!error.empty()) return nullptr;
                break;   // the end: the last frame stays
            }
            if (frame->time() <= t + kEpsilon) due = std::move(frame);
            else next = std::move(frame);
        }
        // No image is built when no frame is due yet or the due frame is the one held before this
        // call.
        if (!due || due == before) return nullptr;
        // Wraps the due frame's pixels as an 8-bit-per-channel, 32-bit image, using the frame's
        // own row stride.
        auto cg = CGImage::create(std::size_t(due->width()), std::size_t(due->height()), 8, 32, due->bytesPerRow(),
                                  CGColorSpaceCreateDeviceRGB(), kBGRA, due->pixels(), due->bytesPerRow() * std::size_t(due->height()));
        return cg ? UIImage::imageWithCGImage(cg) : nullptr;
    }

    // --- the fetch
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>& r) override {
        // The buffer is emptied on each response, so a second response restarts the body.
        received.clear();
        auto player = owner.lock();
        if (!player) return;
        // Any HTTP status other than 200 fails the player. Responses that are not HTTP skip this
        // check.
        if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r); http && http->statusCode() != 200) {
            player->fail("the server answered " + std::to_string(http->statusCode()));
            return;
        }
        // The declared length is checked up front. The bytes actually received are checked in
        // didReceiveData, since the header may be missing or wrong.
        if (r && r->expectedContentLength() > 0 && std::size_t(r->expectedContentLength()) > media::kMaxMovieBytes)
            player->fail("the movie is larger than 64 MB");
    }
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& data) override {
        // A chunk that would pass the cap is not appended, and the player fails.
        if (received.size() + data.size() > media::kMaxMovieBytes) {
            if (auto player = owner.lock()) player->fail("the movie is larger than 64 MB");
            return;
        }
        received.insert(received.end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        connection.reset();
        // The body moves into a shared, read-only buffer the thread can read. The empty path
        // selects the open-from-bytes branch, and received is reassigned because its moved-from
        // contents are unspecified.
        askOpen(std::make_shared<const Bytes>(std::move(received)), "");
        received = Bytes{};
    }
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>& error) override {
        connection.reset();
        // Without an error object a generic description is used.
        if (auto player = owner.lock()) player->fail(error ? error->localizedDescription() : "the movie cannot be loaded", error);
    }
};

// Destroying playback_ drops the player's reference to its Playback.
MPMoviePlayerController::~MPMoviePlayerController() = default;

// Only stores the address; loading starts in prepareToPlay or play.
void MPMoviePlayerController::initWithContentURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }

// Teardown comes first, so replies from the old fetch or thread cannot reach the new address.
// finished_ is cleared so startLoading runs again.
void MPMoviePlayerController::setContentURL(std::shared_ptr<NSURL> u) {
    teardown();
    url_ = std::move(u);
    loadState_ = MPMovieLoadStateUnknown;
    duration_ = 0;
    naturalSize_ = CGSizeZero;
    finished_ = false;
}

// Built on first use as a black 320×240 view holding an image view that fills it and resizes with
// it. setScalingMode is called again so the stored mode reaches the image view now that it exists.
std::shared_ptr<UIView> MPMoviePlayerController::view() {
    if (!view_) {
        view_ = std::make_shared<UIView>();
        view_->initWithFrame(CGRectMake(0, 0, 320, 240));
        view_->setBackgroundColor(UIColor::blackColor());
        view_->setClipsToBounds(true);
        frameView_ = std::make_shared<UIImageView>();
        frameView_->initWithFrame(view_->bounds());
        frameView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        frameView_->setBackgroundColor(UIColor::clearColor());
        setScalingMode(scalingMode_);
        view_->addSubview(frameView_);
    }
    return view_;
}

// Inserted at index 0 so it sits behind the frame image view.
std::shared_ptr<UIView> MPMoviePlayerController::backgroundView() {
    if (!background_) {
        background_ = std::make_shared<UIView>();
        background_->initWithFrame(view()->bounds());
        background_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view()->insertSubview(background_, 0);
    }
    return background_;
}

// Before the view exists the mode is only stored; view() applies it later.
void MPMoviePlayerController::setScalingMode(MPMovieScalingMode m) {
    scalingMode_ = m;
    if (!frameView_) return;
    switch (m) {
        case MPMovieScalingModeNone: frameView_->setContentMode(UIViewContentModeCenter); break;
        case MPMovieScalingModeAspectFit: frameView_->setContentMode(UIViewContentModeScaleAspectFit); break;
        case MPMovieScalingModeAspectFill: frameView_->setContentMode(UIViewContentModeScaleAspectFill); break;
        case MPMovieScalingModeFill: frameView_->setContentMode(UIViewContentModeScaleToFill); break;
    }
}

// Posts only on the change from not fullscreen to fullscreen. Leaving fullscreen here posts
// nothing, and the animated flag is ignored.
void MPMoviePlayerController::setFullscreen(bool f, bool /*animated*/) {
    if (f && !fullscreen_)
        NSNotificationCenter::defaultCenter().postNotificationName(MPMoviePlayerWillEnterFullscreenNotification, self<NSObject>());
    fullscreen_ = f;
}

// Notifies only on an actual change; setLoadState below follows the same rule.
void MPMoviePlayerController::setState(MPMoviePlaybackState s) {
    if (s == state_) return;
    state_ = s;
    NSNotificationCenter::defaultCenter().postNotificationName(MPMoviePlayerPlaybackStateDidChangeNotification, self<NSObject>());
}

void MPMoviePlayerController::setLoadState(unsigned s) {
    if (s == loadState_) return;
    loadState_ = s;
    NSNotificationCenter::defaultCenter().postNotificationName(MPMoviePlayerLoadStateDidChangeNotification, self<NSObject>());
}

// While running, the time is now minus startedAt_, clamped to the movie's length. For example,
// startedAt_ 100, now 103.5 and duration 3 give 3.0. While not running, it is the saved pausedAt_.
double MPMoviePlayerController::currentPlaybackTime() const {
    if (!running_) return pausedAt_;
    return std::clamp(Clock::now() - startedAt_, 0.0, duration_);
}

// Seeking moves startedAt_ so the running clock reads t. For example, t = 2 at now 50 sets
// startedAt_ to 48. A frame is requested only once the movie is playable.
void MPMoviePlayerController::setCurrentPlaybackTime(double t) {
    t = std::clamp(t, 0.0, duration_);
    if (running_) startedAt_ = Clock::now() - t;
    else pausedAt_ = t;
    if (loadState_ & MPMovieLoadStatePlayable) requestFrame();
}

void MPMoviePlayerController::startLoading() {
    // Loading starts once per address: not while a Playback exists, and not after playback has
    // finished.
    if (playback_ || finished_) return;
    playback_ = std::make_shared<Playback>();
    playback_->owner = self<MPMoviePlayerController>();
    auto& reg = playerRegistry();
    reg.alive.erase(std::remove_if(reg.alive.begin(), reg.alive.end(), [](auto& w) { return w.expired(); }), reg.alive.end());
    reg.alive.push_back(self<MPMoviePlayerController>());
    // The scheme is compared in lowercase. A file URL is opened from its path, and http or https
    // also needs a non-empty host.
    std::string scheme = url_ ? lowercaseASCII(url_->scheme().value_or("")) : "";
    if (url_ && url_->isFileURL()) {
        playback_->askOpen(nullptr, url_->path());
    } else if ((scheme == "http" || scheme == "https") && url_->host() && !url_->host()->empty()) {
        auto connection = std::make_shared<NSURLConnection>();
        playback_->connection = connection;
        // A movie may be larger than other loads: its own cap replaces the body limit.
        auto request = NSMutableURLRequest::requestWithURL(url_);
        request->setMaxBodySize(media::kMaxMovieBytes);
        connection->initWithRequest(request, playback_);
    } else {
        // No address, or one the player cannot load: playback fails on the next turn.
        std::weak_ptr<MPMoviePlayerController> weak = self<MPMoviePlayerController>();
        bool none = !url_;
        // The failure is deferred to the next run-loop turn, so the caller of play or
        // prepareToPlay gets it asynchronously, as with a failed load.
        RunLoop::main().performAfterDelay(0, weak, [none](MPMoviePlayerController& p) {
            p.fail(none ? "no movie address" : "the movie's address cannot be loaded");
        });
    }
}

void MPMoviePlayerController::prepareToPlay() { startLoading(); }

void MPMoviePlayerController::play() {
    if (finished_) return;
    // The URL is logged only when play starts from a state other than playing, so repeated play
    // calls add one entry.
    if (state_ != MPMoviePlaybackStatePlaying) playerRegistry().played.push_back(url_ ? url_->absoluteString() : "");
    playerRegistry().current = self<MPMoviePlayerController>();
    setState(MPMoviePlaybackStatePlaying);
    startLoading();
    // The clock starts here only if the movie is already playable; otherwise loaded() starts it.
    if ((loadState_ & MPMovieLoadStatePlayable) && !running_) {
        running_ = true;
        startedAt_ = Clock::now() - pausedAt_;
        tick();
    }
}

void MPMoviePlayerController::pause() {
    // Saves the position only if the clock was running. A stopped player stays stopped rather than
    // becoming paused.
    if (running_) pausedAt_ = currentPlaybackTime();
    running_ = false;
    if (state_ != MPMoviePlaybackStateStopped) setState(MPMoviePlaybackStatePaused);
}

// Rewinds to 0 but keeps the loaded movie, so play can start it again.
void MPMoviePlayerController::stop() {
    running_ = false;
    pausedAt_ = 0;
    setState(MPMoviePlaybackStateStopped);
}

void MPMoviePlayerController::loaded(double duration, CGSize size, double fps) {
    duration_ = duration;
    naturalSize_ = size;
    // A non-positive frame rate keeps the previous fps_.
    if (fps > 0) fps_ = fps;
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName(MPMovieDurationAvailableNotification, self<NSObject>());
    center.postNotificationName(MPMovieNaturalSizeAvailableNotification, self<NSObject>());
    setLoadState(MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK);
    // A player that finished, for example by failing while loading, does not tick.
    if (finished_) return;
    if (state_ == MPMoviePlaybackStatePlaying) {
        running_ = true;
        startedAt_ = Clock::now() - pausedAt_;
    }
    // tick runs even when paused, so the frame at the current position is shown.
    tick();
}

// Every frame interval while playing: the frame due now, or the end.
void MPMoviePlayerController::tick() {
    // Ends when the running clock is within kEpsilon of the duration; for a 10 s movie, an elapsed
    // 9.9999995 s counts as the end. A paused player does not end here.
    if (finished_ || !(loadState_ & MPMovieLoadStatePlayable)) return;
    if (running_ && Clock::now() - startedAt_ >= duration_ - kEpsilon) {
        pausedAt_ = duration_;
        running_ = false;
        postFinished(MPMovieFinishReasonPlaybackEnded, nullptr);
        return;
    }
    requestFrame();
    if (!running_) return;
    std::weak_ptr<MPMoviePlayerController> weak = self<MPMoviePlayerController>();
    // One tick per frame interval, for example 0.04 s at 25 frames per second. It is held weakly,
    // so no tick runs for a destroyed player.
    RunLoop::main().performAfterDelay(1.0 / fps_, weak, [](MPMoviePlayerController& p) { p.tick(); });
}

void MPMoviePlayerController::requestFrame() {
    if (playback_) playback_->askFrame(currentPlaybackTime());
}

void MPMoviePlayerController::showFrame(const std::shared_ptr<UIImage>& image, double time) {
    // view() makes sure the views exist before the image is set. The image view is resized to the
    // current bounds each time.
    view();
    frameView_->setFrame(view_->bounds());
    frameView_->setImage(image);
    shownTime_ = time;
}

void MPMoviePlayerController::fail(const std::string& description, std::shared_ptr<NSError> underlying) {
    if (finished_) return;
    running_ = false;
    postFinished(MPMovieFinishReasonPlaybackError, playerError(description, underlying));
}

// Runs once. Teardown happens before the notifications, and the playback state change is posted
// before the finish notification carrying the reason and any error.
void MPMoviePlayerController::postFinished(MPMovieFinishReason reason, std::shared_ptr<NSError> error) {
    if (finished_) return;
    finished_ = true;
    teardown();
    setState(MPMoviePlaybackStateStopped);
    ValueDictionary info;
    info.set(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, Value(int(reason)));
    if (error) info.set(MPMoviePlayerPlaybackDidFinishErrorUserInfoKey, Value(error));
    NSNotificationCenter::defaultCenter().postNotificationName(MPMoviePlayerPlaybackDidFinishNotification, self<NSObject>(),
                                                               Value(std::move(info)));
}

// Lets go of the fetch, the decoding thread and every frame it kept (the shown one stays).
void MPMoviePlayerController::teardown() {
    // Cancels run-loop performs registered for this player, such as the next tick, before the
    // Playback is released.
    RunLoop::main().cancelPreviousPerforms(this);
    running_ = false;
    playback_.reset();
}

void MPMoviePlayerController::finishPlayback(MPMovieFinishReason reason) {
    // A normal end with a known length leaves the position at the end; otherwise the current
    // position is kept.
    if (reason == MPMovieFinishReasonPlaybackEnded && duration_ > 0) pausedAt_ = duration_;
    else pausedAt_ = currentPlaybackTime();
    running_ = false;
    postFinished(reason, nullptr);
}

void MPMoviePlayerController::exitFullscreen() {
    auto& nc = NSNotificationCenter::defaultCenter();
    auto me = self<NSObject>();
    // Observers get the will-exit and did-exit notifications before the finish with the
    // user-exited reason.
    nc.postNotificationName(MPMoviePlayerWillExitFullscreenNotification, me);
    fullscreen_ = false;
    nc.postNotificationName(MPMoviePlayerDidExitFullscreenNotification, me);
    finishPlayback(MPMovieFinishReasonUserExited);
}

std::string MPMoviePlayerController::describe() const {
    static const char* states[] = {"stopped", "playing", "paused", "interrupted"};
    char line[160];
    // The state index is masked to the four names. The suffix is empty once playable, "(not
    // loaded)" if playback finished first, and "(loading)" otherwise.
    std::snprintf(line, sizeof line, " %s %.2f/%.2f s %gx%g%s", states[int(state_) & 3], currentPlaybackTime(), duration_,
                  naturalSize_.width, naturalSize_.height,
                  (loadState_ & MPMovieLoadStatePlayable) ? "" : (finished_ ? " (not loaded)" : " (loading)"));
    return "movie " + (url_ ? url_->absoluteString() : std::string("(none)")) + line;
}

const std::vector<std::string>& MPMoviePlayerController::playedURLs() { return playerRegistry().played; }

std::shared_ptr<MPMoviePlayerController> MPMoviePlayerController::currentPlayer() {
    auto player = playerRegistry().current.lock();
    // Returns null when the last played player is gone or stopped.
    return player && player->playbackState() != MPMoviePlaybackStateStopped ? player : nullptr;
}

void MPMoviePlayerController::clearRecorded() { playerRegistry().played.clear(); }

// Counts open requests still waiting for their main-thread reply, across live players.
int MPMoviePlayerController::workInFlight() {
    int n = 0;
    for (auto& w : playerRegistry().alive)
        if (auto p = w.lock(); p && p->playback_) n += p->playback_->openPending;
    return n;
}

void MPMoviePlayerController::endDecodingThreads() {
    for (auto& w : playerRegistry().alive)
        if (auto p = w.lock(); p && p->playback_) {
            // stop joins the thread before teardown releases the Playback.
            p->playback_->stop();
            p->teardown();
        }
}

int MPMoviePlayerController::framesInFlight() {
    int n = 0;
    for (auto& w : playerRegistry().alive)
        if (auto p = w.lock(); p && p->playback_) n += p->playback_->framePending;
    return n;
}

// A lifetime total; clearRecorded does not reset it.
unsigned long long MPMoviePlayerController::workBegun() { return playerRegistry().begun; }

// --- the player's own screen

void MPMoviePlayerViewController::initWithContentURL(std::shared_ptr<NSURL> url) {
    init();
    player_ = std::make_shared<MPMoviePlayerController>();
    player_->initWithContentURL(std::move(url));
}

void MPMoviePlayerViewController::loadView() {
    // Uses the player's view when there is a player, otherwise a plain view, sized to the main
    // screen's bounds.
    auto v = player_ ? player_->view() : std::make_shared<UIView>();
    v->setFrame(UIScreen::mainScreen()->bounds());
    setView(v);
}

void presentMoviePlayerViewControllerAnimated(const std::shared_ptr<UIViewController>& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& player) {
    if (!presenter || !player) return;
    presenter->presentViewController(player, true, nullptr);
    // Autoplay starts only after the controller has been presented.
    if (auto p = player->moviePlayer(); p && p->shouldAutoplay()) p->play();
}

void dismissMoviePlayerViewControllerAnimated(const std::shared_ptr<UIViewController>& presenter) {
    if (presenter) presenter->dismissViewControllerAnimated(true, nullptr);
}
