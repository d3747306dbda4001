/*
 * The controller is its own capture-frame, decoder and cancel delegate, and it tells a weakly held
 * ScanWidgetDelegate about a scan or a cancel. initWithDelegate must run first; readers and the
 * beep file should be set before the screen appears, since each frame uses the readers and
 * viewWillAppear loads the sound.
 */
#pragma once
// The widget's own scanner screen: camera frames cut to the overlay's crop (or a thin strip in
// one-dimensional mode), decoded with the screen's readers until the first hit, which is parsed,
// beeped, drawn on the overlay and reported to the delegate.
#include <memory>
#include <optional>
#include <string>

#include "Class/ScanWidget/Decoder.h"
#include "Class/ScanWidget/OverlayView.h"
#include "Class/ScanWidget/ResultParser.h"
#include "platform/device/AVCapture.h"
#include "platform/device/SystemSounds.h"
#include "platform/uikit/UIViewController.h"

class ScanWidgetController;

// Receives the outcome of a scanner screen: either one scanned text or a cancel.
class ScanWidgetDelegate {
public:
    virtual ~ScanWidgetDelegate() = default;
    // Called on a later main run loop turn after the decoder's hit, with the raw decoded text; the
    // parsed form is in result().
    virtual void scanController_didScanResult(const std::shared_ptr<ScanWidgetController>& controller, const std::string& text) = 0;
    // Called after capture has already stopped.
    virtual void scanControllerDidCancel(const std::shared_ptr<ScanWidgetController>& controller) = 0;
};

class ScanWidgetController : public UIViewController,
                             public AVCaptureVideoDataOutputSampleBufferDelegate,
                             public DecoderDelegate,
                             public CancelDelegate {
public:
    ~ScanWidgetController() override;
    void initWithDelegate(std::weak_ptr<ScanWidgetDelegate> delegate, bool showCancel, bool oneDMode, bool showLicense);
    // The three-flag form shows the license.
    void initWithDelegate(std::weak_ptr<ScanWidgetDelegate> delegate, bool showCancel, bool oneDMode) {
        initWithDelegate(std::move(delegate), showCancel, oneDMode, true);
    }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void cancelled() override;

    void initCapture();
    void stopCapture();
    void setTorch(bool on);
    bool torchIsOn() const;
    static std::string getPlatform();
    // True only for the two machine names the implementation lists.
    static bool fixedFocus();
    static CGImageRef CGImageRotated90(const CGImageRef& image);
    static CGImageRef CGImageRotated180(const CGImageRef& image);
    // The part of a frame that is decoded: the crop's size cut from the middle of the frame (in
    // one-dimensional mode a 10-pixel strip, turned).
    UIImagePtr imageToDecode(const CGImageRef& frame) const;

    void captureOutput_didOutputSampleBuffer_fromConnection(const std::shared_ptr<AVCaptureOutput>& output,
                                                            const CMSampleBufferRef& sampleBuffer,
                                                            const std::shared_ptr<AVCaptureConnection>& connection) override;
    void decoder_didDecodeImage_usingSubset_withResult(const std::shared_ptr<Decoder>& decoder, const UIImagePtr& image,
                                                       const UIImagePtr& subset,
                                                       const std::shared_ptr<TwoDDecoderResult>& result) override;
    void decoder_failedToDecodeImage_usingSubset_reason(const std::shared_ptr<Decoder>& decoder, const UIImagePtr& image,
                                                        const UIImagePtr& subset, const std::string& reason) override;
    void decoder_foundPossibleResultPoint(const std::shared_ptr<Decoder>& decoder, CGPoint point) override;
    void notifyDelegate(const std::string& text);

    std::shared_ptr<ScanWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScanWidgetDelegate> d) { delegate_ = std::move(d); }
    const FormatReaderSet& readers() const { return readers_; }
    // Passed to every per-frame decoder, so a change takes effect on the next frame.
    void setReaders(FormatReaderSet r) { readers_ = std::move(r); }
    ParsedResultPtr result() const { return result_; }
    std::shared_ptr<OverlayView> overlayView() const { return overlayView_; }
    const std::optional<std::string>& soundToPlay() const { return soundToPlay_; }
    // Read only in viewWillAppear; a change shows up on the next appearance.
    void setSoundToPlay(std::optional<std::string> fileURL) { soundToPlay_ = std::move(fileURL); }
    bool oneDMode() const { return oneDMode_; }
    bool showCancel() const { return showCancel_; }
    bool showLicense() const { return showLicense_; }
    bool isStatusBarHidden() const { return isStatusBarHidden_; }
    // True only from viewDidAppear until stopCapture or a true return from decodeImage.
    bool decoding() const { return decoding_; }
    bool wasCancelled() const { return wasCancelled_; }
    std::shared_ptr<AVCaptureSession> captureSession() const { return captureSession_; }
    std::shared_ptr<AVCaptureVideoPreviewLayer> prevLayer() const { return prevLayer_; }

private:
    std::weak_ptr<ScanWidgetDelegate> delegate_;
    FormatReaderSet readers_;
    // The last hit's parsed result; it is kept after the screen disappears.
    ParsedResultPtr result_;
    std::shared_ptr<OverlayView> overlayView_;
    std::optional<std::string> soundToPlay_;
    bool oneDMode_ = false, showCancel_ = false, showLicense_ = true, isStatusBarHidden_ = false;
    // A system sound id, or -1 when none is loaded.
    long beepSound_ = -1;
    bool decoding_ = false, wasCancelled_ = false;
    std::shared_ptr<AVCaptureSession> captureSession_;
    // Both are none except between initCapture and stopCapture.
    std::shared_ptr<AVCaptureVideoPreviewLayer> prevLayer_;
};
