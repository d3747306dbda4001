#pragma once
// Outside effects the application asks the platform for, as recorded and answerable fakes:
// the mail composer, the movie player and the saved-photos album.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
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

// ---- movies ----
inline const std::string MPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
inline const std::string MPMoviePlayerPlaybackStateDidChangeNotification = "MPMoviePlayerPlaybackStateDidChangeNotification";
inline const std::string MPMoviePlayerWillExitFullscreenNotification = "MPMoviePlayerWillExitFullscreenNotification";
inline const std::string MPMoviePlayerDidExitFullscreenNotification = "MPMoviePlayerDidExitFullscreenNotification";
inline const std::string MPMoviePlayerWillEnterFullscreenNotification = "MPMoviePlayerWillEnterFullscreenNotification";
inline const std::string MPMoviePlayerLoadStateDidChangeNotification = "MPMoviePlayerLoadStateDidChangeNotification";
inline const std::string MPMoviePlayerPlaybackDidFinishReasonUserInfoKey = "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
enum MPMovieFinishReason { MPMovieFinishReasonPlaybackEnded = 0, MPMovieFinishReasonPlaybackError = 1, MPMovieFinishReasonUserExited = 2 };
enum MPMoviePlaybackState {
    MPMoviePlaybackStateStopped = 0, MPMoviePlaybackStatePlaying = 1, MPMoviePlaybackStatePaused = 2,
    MPMoviePlaybackStateInterrupted = 3,
};
enum MPMovieControlStyle { MPMovieControlStyleNone = 0, MPMovieControlStyleEmbedded = 1, MPMovieControlStyleFullscreen = 2, MPMovieControlStyleDefault = 1 };
enum MPMovieScalingMode { MPMovieScalingModeNone = 0, MPMovieScalingModeAspectFit = 1, MPMovieScalingModeAspectFill = 2, MPMovieScalingModeFill = 3 };
enum MPMovieSourceType { MPMovieSourceTypeUnknown = 0, MPMovieSourceTypeFile = 1, MPMovieSourceTypeStreaming = 2 };

class MPMoviePlayerController : public NSObject {
public:
    virtual void initWithContentURL(std::shared_ptr<NSURL> url);
    std::shared_ptr<NSURL> contentURL() const { return url_; }
    void setContentURL(std::shared_ptr<NSURL> u) { url_ = std::move(u); }
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> backgroundView();
    MPMovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MPMovieControlStyle s) { controlStyle_ = s; }
    MPMovieScalingMode scalingMode() const { return scalingMode_; }
    void setScalingMode(MPMovieScalingMode m) { scalingMode_ = m; }
    MPMovieSourceType movieSourceType() const { return sourceType_; }
    void setMovieSourceType(MPMovieSourceType t) { sourceType_ = t; }
    bool shouldAutoplay() const { return autoplay_; }
    void setShouldAutoplay(bool a) { autoplay_ = a; }
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool f) { fullscreen_ = f; }
    void setFullscreen(bool f, bool /*animated*/) { fullscreen_ = f; }
    MPMoviePlaybackState playbackState() const { return state_; }
    void prepareToPlay() {}
    void play();
    void pause();
    void stop();
    // The viewer's side, for tests and scripts: playback reaches its end / fails / the viewer
    // leaves (posts the platform's notifications).
    void finishPlayback(MPMovieFinishReason reason);
    void exitFullscreen();
    // Every URL played, in order.
    static const std::vector<std::string>& playedURLs();
    // The player that started last, while it plays or is paused; none once it has stopped.
    static std::shared_ptr<MPMoviePlayerController> currentPlayer();
    static void clearRecorded();
    // Orientation answers of the player's screen (subclasses override).
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) { return o == UIInterfaceOrientationPortrait; }
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() { return UIInterfaceOrientationPortrait; }
private:
    void setState(MPMoviePlaybackState s);
    std::shared_ptr<NSURL> url_;
    std::shared_ptr<UIView> view_, background_;
    MPMovieControlStyle controlStyle_ = MPMovieControlStyleEmbedded;
    MPMovieScalingMode scalingMode_ = MPMovieScalingModeAspectFit;
    MPMovieSourceType sourceType_ = MPMovieSourceTypeUnknown;
    bool autoplay_ = true, fullscreen_ = false;
    MPMoviePlaybackState state_ = MPMoviePlaybackStateStopped;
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
inline const std::string kUTTypeImage = "public.image";
inline const std::string kUTTypeMovie = "public.movie";
inline const std::string UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline const std::string UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline const std::string UIImagePickerControllerEditedImage = "UIImagePickerControllerEditedImage";
inline const std::string UIImagePickerControllerMediaURL = "UIImagePickerControllerMediaURL";   // URL text

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>&,
                                                                     const Value& /*info*/) {}
    virtual void imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>&) {}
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
};
// Saves into the album (recorded) and calls the completion on the next turn of the run loop
// with no error, or with the album's failure when one is set.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>&)> completion);
const std::vector<std::shared_ptr<UIImage>>& UISavedPhotosAlbum();
void UISavedPhotosAlbumClear();
void UISavedPhotosAlbumSetFailure(std::shared_ptr<NSError> error);   // null: saving succeeds
// Videos: a readable .mov, .mp4 or .m4v file is compatible; saving records its path.
bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path);
void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& path,
                                         std::function<void(const std::string&, const std::shared_ptr<NSError>&)> completion = nullptr);
const std::vector<std::string>& UISavedVideos();
