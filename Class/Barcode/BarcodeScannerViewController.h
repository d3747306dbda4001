#pragma once
// The QR scanner (nib "BarcodeScannerViewController"): the live camera picture under a printed
// viewfinder. Every frame is decoded for a QR code; the first text found opens the video screen
// when it is a video address ending in ".mp4", and the in-app browser otherwise. A title-bar
// button switches the torch. A video that cannot play is tried once: the reader is told, and its
// code is not acted on again until the camera has seen something else.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/ScanWidget/Decoder.h"
#include "Class/Video/VedioDetailViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/device/AVCapture.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIMediaFakes.h"

class BarcodeScannerViewController : public NaViewController,
                                     public ShowContentClient,
                                     public AVCaptureVideoDataOutputSampleBufferDelegate,
                                     public DecoderDelegate,
                                     public UIAlertViewDelegate,
                                     public UIImagePickerControllerDelegate {
public:
    ~BarcodeScannerViewController() override;
    static void registerNib();
    void init() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void btnBackClicked();
    void btnNaviRightClicked();
    void initCapture();
    void afterStartCapture();
    UIImagePtr imageFromSampleBuffer(const CMSampleBufferRef& sampleBuffer);
    void decodeImage(const UIImagePtr& image);
    // Opens a browser on a fixed test address (nothing calls it).
    void testSelector();

    void captureOutput_didOutputSampleBuffer_fromConnection(const std::shared_ptr<AVCaptureOutput>& output,
                                                            const CMSampleBufferRef& sampleBuffer,
                                                            const std::shared_ptr<AVCaptureConnection>& connection) override;
    void decoder_didDecodeImage_usingSubset_withResult(const std::shared_ptr<Decoder>& decoder, const UIImagePtr& image,
                                                       const UIImagePtr& subset,
                                                       const std::shared_ptr<TwoDDecoderResult>& result) override;
    void decoder_failedToDecodeImage_usingSubset_reason(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                        const UIImagePtr&, const std::string&) override;
    void alertView_willDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;
    void imagePickerController_didFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker,
                                                             const Value& info) override;
    void imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker) override;

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return UIInterfaceOrientationPortrait;
    }

    std::shared_ptr<AVCaptureSession> captureSession() const { return captureSession_; }
    std::shared_ptr<AVCaptureVideoPreviewLayer> captureVideoPreviewLayer() const { return previewLayer_; }
    std::shared_ptr<Decoder> decoder() const { return decoder_; }

    // The address of the public search site that testSelector opens.
    static constexpr const char* kTestAddress = "http://www.example.com/";
    // The alert after a scanned video could not play.
    static constexpr const char* kVideoFailedTitle = "视频无法播放";

private:
    void startSessionIfStopped();
    std::shared_ptr<AVCaptureSession> captureSession_;
    std::shared_ptr<AVCaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<Decoder> decoder_;
    // A result has been handled: later results (frames decoded before the session stopped) are
    // ignored until the screen appears again.
    bool resultHandled_ = false;
    // The video screen opened for the last result, until its player ends.
    std::weak_ptr<VedioDetailViewController> playerShown_;
    // The code of a video that could not play: its results are ignored until a frame without it.
    std::optional<std::string> failedCode_;
    void playerDidFinish(const NSNotification& n);
};
