#include "platform/uikit/UIMediaFakes.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternal.h"

namespace {
struct MediaState {
    bool canSendMail = true;
    std::vector<std::weak_ptr<MFMailComposeViewController>> composers;
    std::vector<std::string> played;
    ALAuthorizationStatus album = ALAuthorizationStatusAuthorized;
    std::vector<std::shared_ptr<UIImage>> saved;
    std::shared_ptr<NSError> saveFailure;
    std::vector<std::string> videos;
    std::map<int, bool> sources;
    std::vector<std::weak_ptr<UIImagePickerController>> pickers;
    std::weak_ptr<MPMoviePlayerController> playing;
};
MediaState& media() {
    static MediaState m;
    return m;
}
}  // namespace

// --- mail

bool MFMailComposeViewController::canSendMail() { return media().canSendMail; }
void MFMailComposeViewController::setCanSendMail(bool can) { media().canSendMail = can; }
void MFMailComposeViewController::init() { UINavigationController::init(); }
void MFMailComposeViewController::finishWithResult(MFMailComposeResult result, std::shared_ptr<NSError> error) {
    if (auto d = mailComposeDelegate())
        d->mailComposeController(std::static_pointer_cast<MFMailComposeViewController>(shared_from_this()),
                                                     result, error);
}
void MFMailComposeViewController::viewDidAppear(bool animated) {
    UINavigationController::viewDidAppear(animated);
    auto me = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    for (auto& w : media().composers)
        if (w.lock() == me) return;
    media().composers.push_back(me);
}
std::vector<std::shared_ptr<MFMailComposeViewController>> MFMailComposeViewController::presentedComposers() {
    std::vector<std::shared_ptr<MFMailComposeViewController>> out;
    for (auto& w : media().composers)
        if (auto c = w.lock()) out.push_back(c);
    return out;
}
void MFMailComposeViewController::clearRecorded() { media().composers.clear(); }

// --- movies

void MPMoviePlayerController::initWithContentURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
std::shared_ptr<UIView> MPMoviePlayerController::view() {
    if (!view_) {
        view_ = std::make_shared<UIView>();
        view_->initWithFrame(CGRectMake(0, 0, 320, 240));
        view_->setBackgroundColor(UIColor::blackColor());
    }
    return view_;
}
std::shared_ptr<UIView> MPMoviePlayerController::backgroundView() {
    if (!background_) {
        background_ = std::make_shared<UIView>();
        background_->init();
        view()->insertSubview(background_, 0);
    }
    return background_;
}
void MPMoviePlayerController::setState(MPMoviePlaybackState s) {
    if (s == state_) return;
    state_ = s;
    NSNotificationCenter::defaultCenter().postNotificationName(MPMoviePlayerPlaybackStateDidChangeNotification, self<NSObject>());
}
namespace {
// A movie the fake can play: a file, or an http(s) address with a host.
bool playableURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    if (url->isFileURL()) return true;
    std::string scheme = url->scheme().value_or("");
    for (auto& ch : scheme) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return (scheme == "http" || scheme == "https") && url->host() && !url->host()->empty();
}
}  // namespace

void MPMoviePlayerController::play() {
    if (state_ != MPMoviePlaybackStatePlaying) media().played.push_back(url_ ? url_->absoluteString() : "");
    setState(MPMoviePlaybackStatePlaying);
    media().playing = self<MPMoviePlayerController>();
    // No URL, or one that cannot be played: playback fails on the next turn of the run loop.
    if (!playableURL(url_)) {
        std::weak_ptr<MPMoviePlayerController> weak = self<MPMoviePlayerController>();
        RunLoop::main().performAfterDelay(0, weak, [](MPMoviePlayerController& p) {
            if (p.playbackState() == MPMoviePlaybackStatePlaying) p.finishPlayback(MPMovieFinishReasonPlaybackError);
        });
    }
}
void MPMoviePlayerController::pause() { setState(MPMoviePlaybackStatePaused); }
void MPMoviePlayerController::stop() { setState(MPMoviePlaybackStateStopped); }
void MPMoviePlayerController::finishPlayback(MPMovieFinishReason reason) {
    setState(MPMoviePlaybackStateStopped);
    NSNotificationCenter::defaultCenter().postNotificationName(
        MPMoviePlayerPlaybackDidFinishNotification, self<NSObject>(),
        Value::dictionary({{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, Value(int(reason))}}));
}
void MPMoviePlayerController::exitFullscreen() {
    auto& nc = NSNotificationCenter::defaultCenter();
    nc.postNotificationName(MPMoviePlayerWillExitFullscreenNotification, self<NSObject>());
    fullscreen_ = false;
    nc.postNotificationName(MPMoviePlayerDidExitFullscreenNotification, self<NSObject>());
}
const std::vector<std::string>& MPMoviePlayerController::playedURLs() { return media().played; }
std::shared_ptr<MPMoviePlayerController> MPMoviePlayerController::currentPlayer() {
    auto player = media().playing.lock();
    return player && player->playbackState() != MPMoviePlaybackStateStopped ? player : nullptr;
}
void MPMoviePlayerController::clearRecorded() { media().played.clear(); }

void MPMoviePlayerViewController::initWithContentURL(std::shared_ptr<NSURL> url) {
    init();
    player_ = std::make_shared<MPMoviePlayerController>();
    player_->initWithContentURL(std::move(url));
}
void MPMoviePlayerViewController::loadView() {
    auto v = player_ ? player_->view() : std::make_shared<UIView>();
    v->setFrame(UIScreen::mainScreen()->bounds());
    setView(v);
}

void presentMoviePlayerViewControllerAnimated(const std::shared_ptr<UIViewController>& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& player) {
    if (!presenter || !player) return;
    presenter->presentViewController(player, true, nullptr);
    if (auto p = player->moviePlayer(); p && p->shouldAutoplay()) p->play();
}
void dismissMoviePlayerViewControllerAnimated(const std::shared_ptr<UIViewController>& presenter) {
    if (presenter) presenter->dismissViewControllerAnimated(true, nullptr);
}

// --- album

ALAuthorizationStatus ALAssetsLibrary::authorizationStatus() { return media().album; }
void ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatus s) { media().album = s; }

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>&)> completion) {
    std::shared_ptr<NSError> error = media().saveFailure;
    if (!error && !image)
        error = NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3304,
                                         Value::dictionary({{NSLocalizedDescriptionKey, Value("Failed to encode image for saved photos.")}}));
    if (!error) media().saved.push_back(image);
    if (completion) uikit_internal::scheduleCompletion(0, [completion, image, error] { completion(image, error); });
}
const std::vector<std::shared_ptr<UIImage>>& UISavedPhotosAlbum() { return media().saved; }
void UISavedPhotosAlbumClear() {
    media().saved.clear();
    media().videos.clear();
    media().sources.clear();
    media().pickers.clear();
}
void UISavedPhotosAlbumSetFailure(std::shared_ptr<NSError> error) { media().saveFailure = std::move(error); }

bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    auto ext = std::filesystem::path(path).extension().string();
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mov" || ext == ".mp4" || ext == ".m4v";
}

void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                         std::function<void(const std::string&, const std::shared_ptr<NSError>&)> completion) {
    std::shared_ptr<NSError> error = media().saveFailure;
    if (!error && !UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(path))
        error = NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3302,
                                         Value::dictionary({{NSLocalizedDescriptionKey, Value("Invalid data")}}));
    if (!error) media().videos.push_back(path);
    if (completion) uikit_internal::scheduleCompletion(0, [completion, path, error] { completion(path, error); });
}
const std::vector<std::string>& UISavedVideos() { return media().videos; }

// --- image picker

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    auto it = media().sources.find(int(type));
    return it == media().sources.end() ? true : it->second;
}
void UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceType type, bool available) {
    media().sources[int(type)] = available;
}
std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceType type) {
    if (!isSourceTypeAvailable(type)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}
void UIImagePickerController::finishPickingMediaWithInfo(const Value& info) {
    if (auto d = pickerDelegate())
        d->imagePickerController_didFinishPickingMediaWithInfo(std::static_pointer_cast<UIImagePickerController>(shared_from_this()), info);
}
void UIImagePickerController::cancel() {
    if (auto d = pickerDelegate()) d->imagePickerControllerDidCancel(std::static_pointer_cast<UIImagePickerController>(shared_from_this()));
}
void UIImagePickerController::viewDidAppear(bool animated) {
    UINavigationController::viewDidAppear(animated);
    auto me = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    for (auto& w : media().pickers)
        if (w.lock() == me) return;
    media().pickers.push_back(me);
}
std::vector<std::shared_ptr<UIImagePickerController>> UIImagePickerController::presentedPickers() {
    std::vector<std::shared_ptr<UIImagePickerController>> out;
    for (auto& w : media().pickers)
        if (auto p = w.lock()) out.push_back(p);
    return out;
}
