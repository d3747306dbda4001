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
    ALAuthorizationStatus album = ALAuthorizationStatusAuthorized;
    std::vector<std::shared_ptr<UIImage>> saved;
    std::shared_ptr<NSError> saveFailure;
    std::vector<std::string> videos;
    std::map<int, bool> sources;
    std::vector<std::weak_ptr<UIImagePickerController>> pickers;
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
