/*
 * Simulates mail composing, photo-album access and saving, and image picking inside the process,
 * keeping every piece of state in one never-freed MediaState. Album writes go through
 * withAlbumAccess, which asks through an alert only while access is undetermined and turns denial
 * into an error. Results are then recorded in memory, and completions run through the animation
 * completion queue. Composers and pickers record themselves weakly when their view appears, and
 * static getters return the ones still alive. Setters let a caller choose mail availability, album
 * status, save failures, source availability and the camera preview image.
 */
#include "platform/uikit/UIMediaFakes.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MovieReader.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternal.h"

namespace {
// Defaults: mail can be sent, the album is authorised, and a source with no entry in sources
// counts as available. Composer and picker records hold weak pointers, so recording keeps no
// controller alive.
struct MediaState {
    bool canSendMail = true;
    std::vector<std::weak_ptr<MFMailComposeViewController>> composers;
    ALAuthorizationStatus album = ALAuthorizationStatusAuthorized;
    std::vector<std::shared_ptr<UIImage>> saved;
    std::shared_ptr<NSError> saveFailure;
    std::vector<std::string> videos;
    std::map<int, bool> sources;
    std::vector<std::weak_ptr<UIImagePickerController>> pickers;
};
MediaState& mediaState() {
    // Allocated on first use and never freed, so it stays usable during static destruction.
    static MediaState& m = *new MediaState;
    return m;
}
}  // namespace

// --- mail

bool MFMailComposeViewController::canSendMail() { return mediaState().canSendMail; }
void MFMailComposeViewController::setCanSendMail(bool can) { mediaState().canSendMail = can; }
void MFMailComposeViewController::init() { UINavigationController::init(); }
// Only informs the delegate, if one is set; dismissing the composer is left to the delegate.
void MFMailComposeViewController::finishWithResult(MFMailComposeResult result, std::shared_ptr<NSError> error) {
    if (auto d = mailComposeDelegate())
        d->mailComposeController(std::static_pointer_cast<MFMailComposeViewController>(shared_from_this()),
                                                     result, error);
}
// Records the composer once, on its first appearance; the lock comparison skips duplicates.
// Entries whose composer is gone stay in the list as expired pointers.
void MFMailComposeViewController::viewDidAppear(bool animated) {
    UINavigationController::viewDidAppear(animated);
    auto me = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    for (auto& w : mediaState().composers)
        if (w.lock() == me) return;
    mediaState().composers.push_back(me);
}
// Returns the recorded composers that are still alive, in order of first appearance.
std::vector<std::shared_ptr<MFMailComposeViewController>> MFMailComposeViewController::presentedComposers() {
    std::vector<std::shared_ptr<MFMailComposeViewController>> out;
    for (auto& w : mediaState().composers)
        if (auto c = w.lock()) out.push_back(c);
    return out;
}
// Clears only the composer record; UISavedPhotosAlbumClear leaves that record alone.
void MFMailComposeViewController::clearRecorded() { mediaState().composers.clear(); }

// --- album

ALAuthorizationStatus ALAssetsLibrary::authorizationStatus() { return mediaState().album; }
void ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatus s) { mediaState().album = s; }

// Uses the bundle's display name when it is a string, and otherwise a fixed fallback name.
std::string ALAssetsLibrary::promptTitle() {
    Value name = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName");
    return "“" + (name.isString() ? name.stringValue() : std::string("此应用")) + "”想访问您的照片";
}

namespace {
// The system's question about photo access: its answer sets the status, then the caller goes on.
class AlbumQuestion : public UIAlertViewDelegate {
public:
    std::function<void(bool)> answered;
    std::shared_ptr<AlbumQuestion> keep;   // alive until answered
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long index) override {
        // Index 1 grants access, and every other index, the cancel button's included, denies it.
        // The status is written before the callback runs, so the callback already sees it.
        bool granted = index == 1;
        mediaState().album = granted ? ALAuthorizationStatusAuthorized : ALAuthorizationStatusDenied;
        // The callback is moved to a local before keep.reset(), which may destroy this object. A
        // second click finds answered empty and calls nothing, although it still rewrites the
        // status.
        auto done = std::move(answered);
        keep.reset();
        if (done) done(granted);
    }
};

std::shared_ptr<NSError> albumDeniedError() {
    return NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3311,
                                    Value::dictionary({{NSLocalizedDescriptionKey, Value("User denied access")}}));
}
}  // namespace

void ALAssetsLibrary::requestAuthorization(std::function<void(bool granted)> answered) {
    // Once access is decided, the answer comes at once and is true only for Authorized. Only the
    // undetermined state shows the alert, and the answer then comes from the alert's button.
    if (mediaState().album != ALAuthorizationStatusNotDetermined) {
        if (answered) answered(mediaState().album == ALAuthorizationStatusAuthorized);
        return;
    }
    auto question = std::make_shared<AlbumQuestion>();
    question->answered = std::move(answered);
    // The self-reference keeps the question alive while the alert is up, whatever hold the alert
    // has on its delegate.
    question->keep = question;
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(promptTitle(), std::string("岚屿网需要访问您的照片以保存图片和视频"), question, std::string("不允许"), {"好"});
    alert->show();
}

namespace {
// Runs `write` once access is settled (asking first while undetermined): with no error when the
// album may be written, else with the denial.
void withAlbumAccess(std::function<void(const std::shared_ptr<NSError>&)> write) {
    // Every album write passes through here, so a refusal becomes an error handed to write rather
    // than a skipped write.
    ALAssetsLibrary::requestAuthorization([write = std::move(write)](bool granted) {
        write(granted ? nullptr : albumDeniedError());
    });
}
}  // namespace

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>&)> completion) {
    withAlbumAccess([image, completion](const std::shared_ptr<NSError>& denied) {
        // Precedence: denial first, then a failure set with UISavedPhotosAlbumSetFailure, then a
        // null image; the first that applies is the error reported.
        std::shared_ptr<NSError> error = denied ? denied : mediaState().saveFailure;
        if (!error && !image)
            error = NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3304,
                                             Value::dictionary({{NSLocalizedDescriptionKey, Value("Failed to encode image for saved photos.")}}));
        if (!error) mediaState().saved.push_back(image);
        // On success the completion waits kSavedPhotosAlbumWriteDuration on the completion queue,
        // while a failure is queued with zero delay. The image appears in UISavedPhotosAlbum() as
        // soon as access is answered, before its completion runs.
        double duration = error ? 0 : kSavedPhotosAlbumWriteDuration;
        if (completion) uikit_internal::scheduleCompletion(duration, [completion, image, error] { completion(image, error); });
    });
}
const std::vector<std::shared_ptr<UIImage>>& UISavedPhotosAlbum() { return mediaState().saved; }
// Clears saved images, saved videos, source-availability overrides and the picker record.
// Composers, the configured save failure, the album status and the camera preview are kept.
void UISavedPhotosAlbumClear() {
    mediaState().saved.clear();
    mediaState().videos.clear();
    mediaState().sources.clear();
    mediaState().pickers.clear();
}
// Applies to every later save, images and videos alike, until it is set back to null.
void UISavedPhotosAlbumSetFailure(std::shared_ptr<NSError> error) { mediaState().saveFailure = std::move(error); }

bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) {
    std::error_code ec;
    // A missing path, or an error while checking it, counts as incompatible instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    auto ext = std::filesystem::path(path).extension().string();
    // Lower-cased first, so clip.MOV passes the extension test.
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".mov" && ext != ".mp4" && ext != ".m4v") return false;
    // The album takes what the platform can play.
    std::string error;
    // Opening the file is the last test, and the reader's error text is discarded.
    return media::MovieReader::openFile(path, error) != nullptr;
}

void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                         std::function<void(const std::string&, const std::shared_ptr<NSError>&)> completion) {
    withAlbumAccess([path, completion](const std::shared_ptr<NSError>& denied) {
        std::shared_ptr<NSError> error = denied ? denied : mediaState().saveFailure;
        // Same precedence as for images, with incompatibility checked last. The video completion
        // is queued with no delay whether or not it failed.
        if (!error && !UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(path))
            error = NSError::errorWithDomain("ALAssetsLibraryErrorDomain", -3302,
                                             Value::dictionary({{NSLocalizedDescriptionKey, Value("Invalid data")}}));
        if (!error) mediaState().videos.push_back(path);
        if (completion) uikit_internal::scheduleCompletion(0, [completion, path, error] { completion(path, error); });
    });
}

const std::vector<std::string>& UISavedVideos() { return mediaState().videos; }

// --- image picker

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    auto it = mediaState().sources.find(int(type));
    // Sources never configured count as available.
    return it == mediaState().sources.end() ? true : it->second;
}
void UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceType type, bool available) {
    mediaState().sources[int(type)] = available;
}
std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceType type) {
    if (!isSourceTypeAvailable(type)) return {};
    // Any available source offers both the image and the movie type.
    return {kUTTypeImage, kUTTypeMovie};
}
void UIImagePickerController::finishPickingMediaWithInfo(const Value& info) {
    if (auto d = pickerDelegate())
        d->imagePickerController_didFinishPickingMediaWithInfo(std::static_pointer_cast<UIImagePickerController>(shared_from_this()), info);
}
void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker) {
    // The default cancel behaviour dismisses the picker with animation; a null picker does
    // nothing.
    if (picker) picker->dismissViewControllerAnimated(true, nullptr);
}

void UIImagePickerController::cancel() {
    if (auto d = pickerDelegate()) d->imagePickerControllerDidCancel(std::static_pointer_cast<UIImagePickerController>(shared_from_this()));
}
namespace {
std::function<std::shared_ptr<UIImage>()>& cameraPreview() {
    // Process-wide provider of the camera image, empty until setCameraPreview is called and never
    // freed, like the media state.
    static std::function<std::shared_ptr<UIImage>()>& preview = *new std::function<std::shared_ptr<UIImage>()>;
    return preview;
}
// Marks the preview view so that later appearances find it and add no second one.
constexpr long kCameraPreviewTag = 0x63616d;
}  // namespace

void UIImagePickerController::setCameraPreview(std::function<std::shared_ptr<UIImage>()> preview) {
    cameraPreview() = std::move(preview);
}

void UIImagePickerController::viewDidAppear(bool animated) {
    UINavigationController::viewDidAppear(animated);
    // The camera picker shows what the lens sees, with the round record button under it.
    if (source_ == UIImagePickerControllerSourceTypeCamera && !view()->viewWithTag(kCameraPreviewTag)) {
        auto lens = std::make_shared<UIImageView>();
        lens->initWithFrame(view()->bounds());
        lens->setTag(kCameraPreviewTag);
        lens->setBackgroundColor(UIColor::blackColor());
        lens->setContentMode(UIViewContentModeScaleAspectFit);
        // Without a provider, or with the camera marked unavailable, the preview stays plain
        // black.
        if (cameraPreview() && isSourceTypeAvailable(source_)) lens->setImage(cameraPreview()());
        auto record = std::make_shared<UIView>();
        // A 64×64 button centred horizontally with its top 90 points above the bottom: in a
        // 320×480 view it sits at (128, 390). A corner radius of half the width makes it round.
        record->initWithFrame(CGRectMake(view()->bounds().size.width / 2 - 32, view()->bounds().size.height - 90, 64, 64));
        record->setBackgroundColor(UIColor::redColor());
        record->layer()->setCornerRadius(32);
        record->layer()->setBorderWidth(5);
        record->layer()->setBorderColor(UIColor::whiteColor());
        record->setAccessibilityLabel("录像");
        lens->addSubview(record);
        view()->addSubview(lens);
    }
    // Each picker is recorded once, weakly, in the same way as composers.
    auto me = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    for (auto& w : mediaState().pickers)
        if (w.lock() == me) return;
    mediaState().pickers.push_back(me);
}
std::vector<std::shared_ptr<UIImagePickerController>> UIImagePickerController::presentedPickers() {
    std::vector<std::shared_ptr<UIImagePickerController>> out;
    for (auto& w : mediaState().pickers)
        if (auto p = w.lock()) out.push_back(p);
    return out;
}
