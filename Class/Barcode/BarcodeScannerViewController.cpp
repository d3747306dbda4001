/*
 * Scans QR codes from the live camera picture. After 0.5 s the screen starts a capture session
 * whose BGRA frames arrive on the main queue. Each frame is copied into an image and given to a
 * fresh decoder with one QR reader. The first text decoded per appearance is acted on: an openable
 * URL ending in ".mp4" pushes a landscape video player, any other text opens the web browser
 * screen, and the session stops. failedCode_ keeps a code whose video failed from reopening until
 * the camera sees something else.
 */
#include "Class/Barcode/BarcodeScannerViewController.h"

#include "Class/Barcode/LYWebBroswerViewController.h"
#include "Class/Components/ImageResize/UIImage_Resize.h"
#include "Class/Video/VedioDetailViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
// One delay shared by the first capture start and every restart on appearance.
constexpr double kStartDelay = 0.5;
}

// The nib is registered once per process; later calls find it and return.
void BarcodeScannerViewController::registerNib() {
    if (UINib::hasNib("BarcodeScannerViewController")) return;
    // The screen builds its own layout; the nib gives a dark ground for the camera picture.
    UINib::registerNib("BarcodeScannerViewController", [](const std::shared_ptr<NSObject>&) {
        auto root = std::make_shared<UIView>();
        root->initWithFrame(UIScreen::mainScreen()->bounds());
        root->setBackgroundColor(UIColor::blackColor());
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

BarcodeScannerViewController::~BarcodeScannerViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

// The nib must be registered before initWithNibName looks it up. The observer captures a weak
// pointer, and the destructor removes it.
void BarcodeScannerViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("BarcodeScannerViewController"), nullptr);
    std::weak_ptr<BarcodeScannerViewController> weak = self<BarcodeScannerViewController>();
    NSNotificationCenter::defaultCenter().addObserver(this, MPMoviePlayerPlaybackDidFinishNotification,
                                                      [weak](const NSNotification& n) {
                                                          if (auto s = weak.lock()) s->playerDidFinish(n);
                                                      });
}

// Reacts only to the player this screen pushed, matched by its movie controller, and forgets it so
// later notifications are ignored. Only a playback error records the URL in failedCode_ and shows
// the alert. Dismissing that alert restarts the session.
void BarcodeScannerViewController::playerDidFinish(const NSNotification& n) {
    auto player = playerShown_.lock();
    if (!player || !player->mpc() || n.object != std::static_pointer_cast<NSObject>(player->mpc())) return;
    playerShown_.reset();
    if (n.userInfo[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].intValue() != MPMovieFinishReasonPlaybackError) return;
    failedCode_ = player->urlPath();
    NSLog("二维码视频无法播放 %@", player->urlPath());
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::string(kVideoFailedTitle), std::nullopt, self<BarcodeScannerViewController>(), std::string("关闭"));
    alert->show();
}

void BarcodeScannerViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    auto self = this->self<BarcodeScannerViewController>();
    CGFloat width = view()->bounds().size.width;
    CGRect screen = UIScreen::mainScreen()->bounds();
    // A 480-point screen height selects the shorter overlay image and places the hint at y 95
    // instead of 140.
    bool shortScreen = screen.size.height == 480;
    // The screen's own title bar covers the base one, back button included.
    if (leftBt()) leftBt()->setHidden(true);

    auto bar = std::make_shared<UIImageView>();
    bar->initWithFrame(CGRectMake(0, 0, 320, 44));
    bar->setBackgroundColor(UIColor::clearColor());
    bar->setUserInteractionEnabled(true);
    bar->setImage(imageByScalingHighForSize(UIImage::imageNamed("岚屿网-登录_顶部导航"), CGSizeMake(320, 44)));
    view()->addSubview(bar);

    auto back = std::make_shared<UIButton>();
    back->initWithFrame(CGRectMake(0, 2, 50, 44));
    back->setImage(UIImage::imageNamed("岚屿网-登录_返回.png"), UIControlStateNormal);
    back->setImage(UIImage::imageNamed("岚屿网-登录_返回按下状态.png"), UIControlStateHighlighted);
    back->setAccessibilityLabel("返回");
    back->addTarget(self, &BarcodeScannerViewController::btnBackClicked, UIControlEventTouchUpInside);
    view()->addSubview(back);

    auto torch = std::make_shared<UIButton>();
    torch->initWithFrame(CGRectMake(width - 50, 0, 50, 44));
    torch->setImage(UIImage::imageNamed("Button_JieGuo.png"), UIControlStateNormal);
    torch->setAccessibilityLabel("闪光灯");
    torch->addTarget(self, &BarcodeScannerViewController::btnNaviRightClicked, UIControlEventTouchUpInside);
    view()->addSubview(torch);

    auto overlay = std::make_shared<UIImageView>();
    overlay->initWithImage(UIImage::imageWithContentsOfFile(
        NSBundle::mainBundle()->pathForResource(shortScreen ? "SaoSao_Bj4" : "SaoSao_Bj5", "png").value_or("")));
    overlay->setFrame(CGRectMake(0, 0, screen.size.width, screen.size.height - 20));
    // The overlay sits below the title bar; the preview layer is later inserted at index 0,
    // beneath every subview.
    view()->insertSubview_belowSubview(overlay, bar);

    auto hint = std::make_shared<UILabel>();
    hint->initWithFrame(CGRectMake(0, shortScreen ? 95 : 140, width, 25));
    hint->setText("将二维码图案放置在下面方形区域内");
    hint->setTextColor(UIColor::whiteColor());
    hint->setFont(UIFont::systemFontOfSize(14));
    hint->setTextAlignment(NSTextAlignmentCenter);
    hint->setBackgroundColor(UIColor::clearColor());
    view()->addSubview(hint);

    // Without a camera no session is ever created, so every later restart does nothing.
    if (UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) {
        RunLoop::main().performAfterDelay(kStartDelay, weakSelf<BarcodeScannerViewController>(),
                                          [](BarcodeScannerViewController& s) { s.initCapture(); });
    } else {
        NSLog("不支持照相机");
    }
}

// Clearing resultHandled_ lets each appearance act on one new code. On the first appearance the
// session may not exist yet when this fires; then nothing starts here and initCapture starts it.
void BarcodeScannerViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    resultHandled_ = false;
    RunLoop::main().performAfterDelay(kStartDelay, weakSelf<BarcodeScannerViewController>(),
                                      [](BarcodeScannerViewController& s) { s.afterStartCapture(); });
}

// Late frames are dropped and delivery runs on the main queue, so decoding and its results share
// the thread of the screen's other callbacks.
void BarcodeScannerViewController::initCapture() {
    auto session = std::make_shared<AVCaptureSession>();
    captureSession_ = session;
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(device));

    auto output = std::make_shared<AVCaptureVideoDataOutput>();
    output->setAlwaysDiscardsLateVideoFrames(true);
    output->setSampleBufferDelegate(self<BarcodeScannerViewController>(), DispatchQueue::main());
    output->setVideoSettings(Value::dictionary({{kCVPixelBufferPixelFormatTypeKey, Value(double(kCVPixelFormatType_32BGRA))}}));
    session->addOutput(output);

    // NSOrderedSet exists on every system this build runs on.
    if (UIScreen::mainScreen()->scale() > 1 && device &&
        device->supportsAVCaptureSessionPreset(AVCaptureSessionPresetiFrame960x540))
        session->setSessionPreset(AVCaptureSessionPresetiFrame960x540);
    else
        session->setSessionPreset(AVCaptureSessionPresetMedium);

    // The preview layer is made once and reused; it starts 44 points down, under the title bar,
    // and is 64 points shorter than the screen.
    if (!previewLayer_) previewLayer_ = AVCaptureVideoPreviewLayer::layerWithSession(session);
    previewLayer_->setFrame(CGRectMake(0, 44, view()->bounds().size.width, UIScreen::mainScreen()->bounds().size.height - 64));
    previewLayer_->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    view()->layer()->insertSublayerAtIndex(previewLayer_, 0);
    session->startRunning();
}

void BarcodeScannerViewController::afterStartCapture() { startSessionIfStopped(); }

void BarcodeScannerViewController::startSessionIfStopped() {
    if (captureSession_ && !captureSession_->isRunning()) captureSession_->startRunning();
}

void BarcodeScannerViewController::captureOutput_didOutputSampleBuffer_fromConnection(
    const std::shared_ptr<AVCaptureOutput>&, const CMSampleBufferRef& sampleBuffer,
    const std::shared_ptr<AVCaptureConnection>&) {
    decodeImage(imageFromSampleBuffer(sampleBuffer));
}

// A missing image buffer returns before locking. Every path after the lock unlocks it.
// Little-endian 32-bit order with the first byte skipped reads the BGRA bytes the output was set
// to deliver.
UIImagePtr BarcodeScannerViewController::imageFromSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    auto buffer = CMSampleBufferGetImageBuffer(sampleBuffer);
    if (!buffer) return nullptr;
    CVPixelBufferLockBaseAddress(buffer, 0);
    std::size_t bytesPerRow = CVPixelBufferGetBytesPerRow(buffer);
    std::size_t width = CVPixelBufferGetWidth(buffer), height = CVPixelBufferGetHeight(buffer);
    auto* base = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    auto space = CGColorSpaceCreateDeviceRGB();
    if (!space) {
        NSLog("CGColorSpaceCreateDeviceRGB failure");
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        return nullptr;
    }
    // The pixels are copied while the buffer is locked.
    auto image = CGImage::create(width, height, 8, 32, bytesPerRow, space,
                                 kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, base,
                                 CVPixelBufferGetDataSize(buffer));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

// Each frame gets a new reader and decoder; decoder_ holds the newest one, replacing the last.
void BarcodeScannerViewController::decodeImage(const UIImagePtr& image) {
    auto reader = std::make_shared<QRCodeReader>();
    reader->init();
    auto decoder = std::make_shared<Decoder>();
    decoder_ = decoder;
    decoder->setDelegate(self<BarcodeScannerViewController>());
    decoder->setReaders({reader});
    decoder->decodeImage(image);
}

// Results after the first, and the text of a video that just failed, are ignored. Any other result
// clears failedCode_ and is handled once.
void BarcodeScannerViewController::decoder_didDecodeImage_usingSubset_withResult(
    const std::shared_ptr<Decoder>&, const UIImagePtr&, const UIImagePtr&, const std::shared_ptr<TwoDDecoderResult>& result) {
    if (!result || resultHandled_) return;
    const std::string& text = result->text();
    if (failedCode_ == text) return;   // the video that could not play, still in view
    failedCode_.reset();
    resultHandled_ = true;
    NSLog("发现二维码 %@", text);
    auto app = UIApplication::sharedApplication();
    auto url = NSURL::URLWithString(text);
    // The text must end in ".mp4": "a.mp4" (length 5) matches from index 1, while "mp4" is too
    // short.
    bool video = text.size() >= 4 && text.compare(text.size() - 4, 4, ".mp4") == 0;
    // A video must also parse as a URL the application can open. Anything else, even text that is
    // not a URL, goes to the browser.
    if (url && app->canOpenURL(url) && video) {
        app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        app->setStatusBarHidden(true);
        auto player = std::make_shared<VedioDetailViewController>();
        player->init();
        player->setUrlPath(text);
        playerShown_ = player;
        if (auto nav = navigationController()) nav->pushViewController(player, true);
    } else {
        auto browser = std::make_shared<LYWebBroswerViewController>();
        browser->init();
        browser->setStrBarcodeUrl(text);
        if (auto host = delegate()) host->showContentView(browser);
    }
    // The session stays stopped until the screen appears again, an alert is dismissed or the
    // picker is cancelled.
    if (captureSession_) captureSession_->stopRunning();
}

// A frame without a code clears failedCode_, so the failed video's code can be acted on again next
// time.
void BarcodeScannerViewController::decoder_failedToDecodeImage_usingSubset_reason(const std::shared_ptr<Decoder>&,
                                                                                 const UIImagePtr&, const UIImagePtr&,
                                                                                 const std::string&) {
    failedCode_.reset();   // the camera has seen something else
}

void BarcodeScannerViewController::btnBackClicked() {
    if (captureSession_ && captureSession_->isRunning()) captureSession_->stopRunning();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Toggles the torch: off becomes on and any other mode becomes off. If the configuration lock
// fails nothing changes; a device without a torch gets an alert instead.
void BarcodeScannerViewController::btnNaviRightClicked() {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    if (device && device->hasTorch()) {
        if (device->lockForConfiguration()) {
            device->setTorchMode(device->torchMode() == AVCaptureTorchModeOff ? AVCaptureTorchModeOn
                                                                               : AVCaptureTorchModeOff);
            device->unlockForConfiguration();
        }
        return;
    }
    NSLog("二维码扫描,没有闪光灯");
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::string("您的设备没有闪光灯"), std::nullopt, self<BarcodeScannerViewController>(),
                         std::string("关闭"));
    alert->show();
}

// Every alert of this screen, video failure or missing torch, restarts the session as it closes.
void BarcodeScannerViewController::alertView_willDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long) {
    startSessionIfStopped();
}

// The edited image is decoded only after the picker has closed, and only if the screen still
// exists.
void BarcodeScannerViewController::imagePickerController_didFinishPickingMediaWithInfo(
    const std::shared_ptr<UIImagePickerController>& picker, const Value& info) {
    auto image = std::dynamic_pointer_cast<UIImage>(info[UIImagePickerControllerEditedImage].asObject());
    std::weak_ptr<BarcodeScannerViewController> weak = self<BarcodeScannerViewController>();
    if (picker)
        picker->dismissViewControllerAnimated(true, [weak, image] {
            if (auto s = weak.lock()) s->decodeImage(image);
        });
}

// Cancelling restarts the camera session once the picker has closed.
void BarcodeScannerViewController::imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>& picker) {
    std::weak_ptr<BarcodeScannerViewController> weak = self<BarcodeScannerViewController>();
    if (picker)
        picker->dismissViewControllerAnimated(true, [weak] {
            if (auto s = weak.lock()) s->startSessionIfStopped();
        });
}

// Opens the browser screen on kTestAddress as if that code had been scanned.
void BarcodeScannerViewController::testSelector() {
    auto browser = std::make_shared<LYWebBroswerViewController>();
    browser->init();
    browser->setStrBarcodeUrl(kTestAddress);
    if (auto host = delegate()) host->showContentView(browser);
}
