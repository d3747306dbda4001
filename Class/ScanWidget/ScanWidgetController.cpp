/*
 * Runs the scanner screen: viewDidAppear starts a capture session whose frames arrive on the main
 * queue, each frame is cut by imageToDecode and handed to a fresh Decoder with the screen's
 * readers, and the decoder's callbacks update the overlay and, on a hit, parse the text, beep and
 * tell the delegate. The decoding_ flag gates that path: it opens on appearance and closes on
 * stopCapture or once decodeImage returns true. The overlay, the capture session with its preview
 * layer, and the beep sound id are all owned here and released on disappearance, cancel or
 * destruction.
 */
#include "Class/ScanWidget/ScanWidgetController.h"

#include <cmath>

#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/uikit/UIApplication.h"

ScanWidgetController::~ScanWidgetController() {
    // -1 marks "no sound loaded", so only an id that viewWillAppear actually created is disposed.
    if (beepSound_ != -1) AudioServicesDisposeSystemSoundID(SystemSoundID(beepSound_));
    if (captureSession_) captureSession_->stopRunning();
}

void ScanWidgetController::initWithDelegate(std::weak_ptr<ScanWidgetDelegate> delegate, bool showCancel, bool oneDMode,
                                            bool showLicense) {
    // The base init runs first so the view controller exists before the overlay and flags are set
    // on it.
    UIViewController::init();
    delegate_ = std::move(delegate);
    showCancel_ = showCancel;
    oneDMode_ = oneDMode;
    showLicense_ = showLicense;
    beepSound_ = -1;
    decoding_ = false;
    overlayView_ = std::make_shared<OverlayView>();
    // The overlay is sized to the application frame and gets the same cancel, one-dimensional and
    // license options; it reports cancel back here through setDelegate.
    overlayView_->initWithFrame(UIScreen::mainScreen()->applicationFrame(), showCancel, oneDMode, showLicense);
    overlayView_->setDelegate(self<ScanWidgetController>());
}

void ScanWidgetController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Nothing to load without a beep file.
    if (!soundToPlay_) return;
    SystemSoundID id = 0;
    // A new id is created on every appearance and replaces beepSound_ only on success; on failure
    // beepSound_ keeps its previous value, which is -1 before the first success.
    if (AudioServicesCreateSystemSoundID(*soundToPlay_, &id) == kAudioServicesNoError) beepSound_ = long(id);
    else NSLog("Problem loading nearSound.caf");
}

void ScanWidgetController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Set before initCapture so the first frames the session delivers are already decoded.
    decoding_ = true;
    // The overlay stands over the camera picture while the screen shows.
    view()->addSubview(overlayView_);
    initCapture();
    // Clears points left over from an earlier scan, and wasCancelled_ is reset for the new
    // showing.
    overlayView_->setPoints({});
    wasCancelled_ = false;
}

void ScanWidgetController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    overlayView_->removeFromSuperview();
    stopCapture();
}

void ScanWidgetController::cancelled() {
    // Capture stops before the delegate hears of the cancel, so no frame is decoded after it;
    // wasCancelled_ stays true until the next viewDidAppear.
    stopCapture();
    wasCancelled_ = true;
    if (auto d = delegate()) d->scanControllerDidCancel(self<ScanWidgetController>());
}

std::string ScanWidgetController::getPlatform() {
    // The machine name is read once per process and then reused.
    static const std::string machine = DeviceFacts::machine();
    return machine;
}

bool ScanWidgetController::fixedFocus() {
    std::string platform = getPlatform();
    // True only for the two listed machine names.
    return platform == "iPhone1,1" || platform == "iPhone1,2";
}

void ScanWidgetController::initCapture() {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    auto input = AVCaptureDeviceInput::deviceInputWithDevice(device);
    auto output = std::make_shared<AVCaptureVideoDataOutput>();
    output->setAlwaysDiscardsLateVideoFrames(true);
    // Frames go to this controller on the main queue, and late frames are dropped rather than
    // queued.
    output->setSampleBufferDelegate(self<ScanWidgetController>(), DispatchQueue::main());
    // 32-bit BGRA frames, which is the layout captureOutput_didOutputSampleBuffer_fromConnection
    // assumes when it wraps the pixel buffer.
    output->setVideoSettings(Value::dictionary({{kCVPixelBufferPixelFormatTypeKey, Value(double(kCVPixelFormatType_32BGRA))}}));
    captureSession_ = std::make_shared<AVCaptureSession>();
    bool iPad = getPlatform().rfind("iPad", 0) == 0;
    // The 960x540 preset is chosen only when the screen scale is above 1, the machine name starts
    // with "iPad", a device exists and supports it; every other case uses the medium preset.
    if (UIScreen::mainScreen()->scale() > 1 && iPad && device &&
        device->supportsAVCaptureSessionPreset(AVCaptureSessionPresetiFrame960x540))
        captureSession_->setSessionPreset(AVCaptureSessionPresetiFrame960x540);
    else
        captureSession_->setSessionPreset(AVCaptureSessionPresetMedium);
    captureSession_->addInput(input);
    captureSession_->addOutput(output);
    // An existing layer is reused; stopCapture resets it, so after a stop a new layer is made for
    // the new session.
    if (!prevLayer_) prevLayer_ = AVCaptureVideoPreviewLayer::layerWithSession(captureSession_);
    prevLayer_->setFrame(view()->bounds());
    prevLayer_->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    view()->layer()->addSublayer(prevLayer_);
    captureSession_->startRunning();
}

void ScanWidgetController::stopCapture() {
    decoding_ = false;
    if (!captureSession_) return;
    captureSession_->stopRunning();
    // Only the first input and output are removed, matching the single input and output that
    // initCapture adds.
    if (!captureSession_->inputs().empty()) captureSession_->removeInput(captureSession_->inputs().front());
    if (!captureSession_->outputs().empty()) captureSession_->removeOutput(captureSession_->outputs().front());
    if (prevLayer_) prevLayer_->removeFromSuperlayer();
    prevLayer_.reset();
    captureSession_.reset();
}

void ScanWidgetController::setTorch(bool on) {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    // Without a device or the configuration lock nothing changes; the lock is released whether or
    // not the device has a torch.
    if (!device || !device->lockForConfiguration()) return;
    if (device->hasTorch()) device->setTorchMode(on ? AVCaptureTorchModeOn : AVCaptureTorchModeOff);
    device->unlockForConfiguration();
}

bool ScanWidgetController::torchIsOn() const {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    return device && device->hasTorch() && device->torchMode() == AVCaptureTorchModeOn;
}

namespace {
// The image redrawn turned by `angle` into an RGB bitmap with premultiplied alpha last.
CGImageRef rotated(const CGImageRef& image, double angle, bool swapSides) {
    if (!image) return nullptr;
    double w = double(image->width()), h = double(image->height());
    // A quarter turn swaps width and height: a 10x200 strip gives a 200x10 bitmap.
    double outW = swapSides ? h : w, outH = swapSides ? w : h;
    auto ctx = CGBitmapContextCreate(nullptr, std::size_t(outW), std::size_t(outH), 8, 0, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast);
    if (!ctx) return nullptr;
    ctx->setShouldAntialias(false);
    ctx->setInterpolationQuality(CGInterpolationQuality::None);
    // Drawing about the centre keeps the turned picture inside the bitmap; with antialiasing and
    // interpolation off, pixels are moved without blending.
    ctx->translateCTM(outW / 2, outH / 2);
    ctx->rotateCTM(angle);
    ctx->drawImage(CGRectMake(-w / 2, -h / 2, w, h), image);
    return ctx->createImage();
}
}  // namespace

CGImageRef ScanWidgetController::CGImageRotated90(const CGImageRef& image) { return rotated(image, -M_PI / 2, true); }
CGImageRef ScanWidgetController::CGImageRotated180(const CGImageRef& image) { return rotated(image, M_PI, false); }

UIImagePtr ScanWidgetController::imageToDecode(const CGImageRef& frame) const {
    if (!frame) return nullptr;
    CGRect crop = overlayView_->cropRect();
    CGImageRef source = frame;
    CGSize size = crop.size;
    // In one-dimensional mode a 10-pixel-wide column starting 11 pixels left of the crop's centre
    // and as tall as the crop is taken, e.g. crop x 40, width 240 gives columns 149 to 158. It is
    // turned by -90 then 180 degrees, and size becomes the whole turned strip.
    if (oneDMode_) {
        auto strip = CGImageCreateWithImageInRect(
            frame, CGRectMake(crop.origin.x + crop.size.width / 2 - 11, crop.origin.y, 10, crop.size.height));
        source = CGImageRotated180(CGImageRotated90(strip));
        if (!source) return nullptr;
        size = CGSizeMake(double(source->width()), double(source->height()));
    }
    // The cut is centred in the source, not placed at the crop's origin: a 480x360 frame with a
    // 300x300 crop is cut from (90, 30).
    auto cut = CGImageCreateWithImageInRect(
        source, CGRectMake((double(source->width()) - size.width) / 2, (double(source->height()) - size.height) / 2,
                           size.width, size.height));
    return cut ? UIImage::imageWithCGImage(cut) : nullptr;
}

void ScanWidgetController::captureOutput_didOutputSampleBuffer_fromConnection(
    const std::shared_ptr<AVCaptureOutput>&, const CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureConnection>&) {
    if (!decoding_) return;
    auto buffer = CMSampleBufferGetImageBuffer(sampleBuffer);
    if (!buffer) return;
    // The base address stays locked only while the CGImage is built from the buffer's bytes.
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto frame = CGImage::create(CVPixelBufferGetWidth(buffer), CVPixelBufferGetHeight(buffer), 8, 32,
                                 CVPixelBufferGetBytesPerRow(buffer), CGColorSpaceCreateDeviceRGB(),
                                 kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst,
                                 static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer)),
                                 CVPixelBufferGetDataSize(buffer));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    auto image = imageToDecode(frame);
    if (!image) return;
    // A new decoder is made for every frame with the current readers_, and this controller
    // receives its callbacks.
    auto decoder = std::make_shared<Decoder>();
    decoder->setReaders(readers_);
    decoder->setDelegate(self<ScanWidgetController>());
    CGSize size = image->size();
    // A true return from decodeImage ends decoding, so later frames are skipped until
    // viewDidAppear sets the flag again.
    decoding_ = !decoder->decodeImage(image, CGRectMake(0, 0, size.width, size.height));
}

void ScanWidgetController::decoder_didDecodeImage_usingSubset_withResult(const std::shared_ptr<Decoder>& decoder,
                                                                        const UIImagePtr&, const UIImagePtr&,
                                                                        const std::shared_ptr<TwoDDecoderResult>& result) {
    if (!result) return;
    // The header's ResultParser never answers none, so result_ always holds a parsed result after
    // a hit, plain text at the least.
    result_ = ResultParser::parsedResultForString(result->text());
    if (beepSound_ != -1) AudioServicesPlaySystemSound(SystemSoundID(beepSound_));
    overlayView_->setPoints(result->points());
    std::string text = result->text();
    // The delegate is told on a later main run loop turn with a copy of the text; if the
    // controller is gone by then, nothing is sent.
    RunLoop::main().performAfterDelay(0, weakSelf<ScanWidgetController>(),
                                      [text](ScanWidgetController& s) { s.notifyDelegate(text); });
    // Detaching the decoder keeps it from sending further callbacks to this controller.
    if (decoder) decoder->setDelegate({});
}

void ScanWidgetController::decoder_failedToDecodeImage_usingSubset_reason(const std::shared_ptr<Decoder>& decoder,
                                                                         const UIImagePtr&, const UIImagePtr&,
                                                                         const std::string&) {
    // Detaches the decoder and clears the overlay's points.
    if (decoder) decoder->setDelegate({});
    overlayView_->setPoints({});
}

void ScanWidgetController::decoder_foundPossibleResultPoint(const std::shared_ptr<Decoder>&, CGPoint point) {
    // A single candidate point is shown while the decoder is still searching.
    overlayView_->setPoint(point);
}

void ScanWidgetController::notifyDelegate(const std::string& text) {
    // The delegate is held weakly; if it is gone, the result is dropped.
    if (auto d = delegate()) d->scanController_didScanResult(self<ScanWidgetController>(), text);
}
