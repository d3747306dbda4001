#pragma once
// Outside effects the application asks the platform for, as recorded and answerable fakes:
// the mail composer, the image picker and the saved-photos album (the movie player is real:
// MPMoviePlayerController.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/MPMoviePlayerController.h"
#include "platform/uikit/UIViewController.h"

// ---- mail ----
class MFMailComposeViewController;
enum MFMailComposeResult {
    MFMailComposeResultCancelled = 0, MFMailComposeResultSaved = 1, MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};
class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeController(const std::shared_ptr<MFMailComposeViewController>&,
                                                           MFMailComposeResult, const std::shared_ptr<NSError>&) {}
};
struct MFMailAttachment { Bytes data; std::string mimeType; std::string fileName; };

class MFMailComposeViewController : public UINavigationController {
public:
    static bool canSendMail();
    static void setCanSendMail(bool can);    // setting (true by default)
    void init() override;
    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return mailDelegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> d) { mailDelegate_ = std::move(d); }
    void setSubject(const std::string& s) { subject_ = s; }
    void setToRecipients(std::vector<std::string> r) { to_ = std::move(r); }
    void setCcRecipients(std::vector<std::string> r) { cc_ = std::move(r); }
    void setBccRecipients(std::vector<std::string> r) { bcc_ = std::move(r); }
    void setMessageBody(const std::string& body, bool isHTML) { body_ = body; html_ = isHTML; }
    void addAttachmentData(const Bytes& data, const std::string& mimeType, const std::string& fileName) {
        attachments_.push_back({data, mimeType, fileName});
    }
    const std::string& subject() const { return subject_; }
    const std::vector<std::string>& toRecipients() const { return to_; }
    const std::vector<std::string>& ccRecipients() const { return cc_; }
    const std::vector<std::string>& bccRecipients() const { return bcc_; }
    const std::string& messageBody() const { return body_; }
    bool isHTML() const { return html_; }
    const std::vector<MFMailAttachment>& attachments() const { return attachments_; }
    // The user's answer: the delegate hears the result (the composer does not dismiss itself).
    void finishWithResult(MFMailComposeResult result, std::shared_ptr<NSError> error = nullptr);
    // Every composer presented, in order (recorded when its view appears).
    static std::vector<std::shared_ptr<MFMailComposeViewController>> presentedComposers();
    static void clearRecorded();
    void viewDidAppear(bool animated) override;
private:
    std::weak_ptr<MFMailComposeViewControllerDelegate> mailDelegate_;
    std::string subject_, body_;
    bool html_ = false;
    std::vector<std::string> to_, cc_, bcc_;
    std::vector<MFMailAttachment> attachments_;
};

// ---- movies: platform/uikit/MPMoviePlayerController.h ----

// ---- image picker (camera and library) ----
class UIImagePickerController;
enum UIImagePickerControllerSourceType {
    UIImagePickerControllerSourceTypePhotoLibrary = 0, UIImagePickerControllerSourceTypeCamera = 1,
    UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};
enum UIImagePickerControllerQualityType {
    UIImagePickerControllerQualityTypeHigh = 0, UIImagePickerControllerQualityTypeMedium = 1,
    UIImagePickerControllerQualityTypeLow = 2,
};
inline const std::string& kUTTypeImage = *new std::string("public.image");
inline const std::string& kUTTypeMovie = *new std::string("public.movie");
inline const std::string& UIImagePickerControllerMediaType = *new std::string("UIImagePickerControllerMediaType");
inline const std::string& UIImagePickerControllerOriginalImage = *new std::string("UIImagePickerControllerOriginalImage");
inline const std::string& UIImagePickerControllerEditedImage = *new std::string("UIImagePickerControllerEditedImage");
inline const std::string& UIImagePickerControllerMediaURL = *new std::string("UIImagePickerControllerMediaURL");   // URL text

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>&,
                                                                     const Value& /*info*/) {}
    // A delegate that does not answer leaves the picker to dismiss itself.
    virtual void imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker);
};

class UIImagePickerController : public UINavigationController {
public:
    // Settings: which sources the device has (all by default).
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
    static void setSourceTypeAvailable(UIImagePickerControllerSourceType type, bool available);
    static std::vector<std::string> availableMediaTypesForSourceType(UIImagePickerControllerSourceType type);
    UIImagePickerControllerSourceType sourceType() const { return source_; }
    void setSourceType(UIImagePickerControllerSourceType t) { source_ = t; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> t) { mediaTypes_ = std::move(t); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool a) { allowsEditing_ = a; }
    UIImagePickerControllerQualityType videoQuality() const { return quality_; }
    void setVideoQuality(UIImagePickerControllerQualityType q) { quality_ = q; }
    double videoMaximumDuration() const { return maxDuration_; }
    void setVideoMaximumDuration(double d) { maxDuration_ = d; }
    std::shared_ptr<UIImagePickerControllerDelegate> pickerDelegate() const { return pickerDelegate_.lock(); }
    // The platform's delegate property of the picker.
    void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> d) { pickerDelegate_ = std::move(d); }
    // The user's answer (the picker does not dismiss itself).
    void finishPickingMediaWithInfo(const Value& info);
    void cancel();
    static std::vector<std::shared_ptr<UIImagePickerController>> presentedPickers();
    void viewDidAppear(bool animated) override;
    // What the camera sees, for the camera picker's view (set by the device's camera; none: black).
    static void setCameraPreview(std::function<std::shared_ptr<UIImage>()> preview);
private:
    UIImagePickerControllerSourceType source_ = UIImagePickerControllerSourceTypePhotoLibrary;
    std::vector<std::string> mediaTypes_{kUTTypeImage};
    bool allowsEditing_ = false;
    UIImagePickerControllerQualityType quality_ = UIImagePickerControllerQualityTypeMedium;
    double maxDuration_ = 600;
    std::weak_ptr<UIImagePickerControllerDelegate> pickerDelegate_;
};

// ---- the saved-photos album ----
enum ALAuthorizationStatus {
    ALAuthorizationStatusNotDetermined = 0, ALAuthorizationStatusRestricted = 1, ALAuthorizationStatusDenied = 2,
    ALAuthorizationStatusAuthorized = 3,
};
class ALAssetsLibrary {
public:
    static ALAuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(ALAuthorizationStatus s);   // setting (authorized by default)
    // The system's question, as the platform asks it on the first write while the status is not
    // determined: an alert titled "“<display name>”想访问您的照片" with "不允许" (index 0) and "好".
    // The answer sets the status; `answered` hears whether access was granted. Asked at once
    // without a question when the status is already determined.
    static void requestAuthorization(std::function<void(bool granted)> answered);
    static std::string promptTitle();
};
// Saves into the album (recorded) and calls the completion once the picture is written, 0.1 s
// of the run loop's clock later (as on a device, a "Saving..." shows meanwhile), with no error,
// or with the album's failure when one is set. While the status is not determined
// the system's question comes first; refused or restricted access fails with the album's
// "User denied access" error.
inline constexpr double kSavedPhotosAlbumWriteDuration = 0.1;
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>&)> completion);
const std::vector<std::shared_ptr<UIImage>>& UISavedPhotosAlbum();
void UISavedPhotosAlbumClear();
void UISavedPhotosAlbumSetFailure(std::shared_ptr<NSError> error);   // null: saving succeeds
// Videos: a .mov, .mp4 or .m4v file the movie reader can open is compatible; saving records its
// path (after the question, as for pictures).
bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path);
void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                         std::function<void(const std::string&, const std::shared_ptr<NSError>&)> completion = nullptr);
const std::vector<std::string>& UISavedVideos();
