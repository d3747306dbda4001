/*
 * Exercises the simulated camera: a capture session with a video data output hands frames from
 * CameraFrameSource to a delegate on the main queue, and the test clock times them as the main run
 * loop is advanced. The fixture installs the test clock, resets the frame source to show nothing,
 * makes a temporary folder for this process, and wires one default-camera input and one output
 * into a session. TearDown stops the session, resets the source and deletes the folder. The tests
 * cover frame rate, dropping of late frames, letterboxing of pictures and folders, the preview
 * layer, and the rules for the torch lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "platform/device/AVCapture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/uikit/UIMediaFakes.h"

namespace {

namespace fs = std::filesystem;

// Counts frames; can spend clock time inside its next callback, as a slow decoder would.
class FrameCounter : public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    // frames counts callbacks, times holds the test-clock time of each one, and last keeps the
    // newest sample for pixel checks.
    int frames = 0;
    double busyFor = 0;
    std::vector<double> times;
    CMSampleBufferRef last;
    void captureOutput_didOutputSampleBuffer_fromConnection(const std::shared_ptr<AVCaptureOutput>&,
                                                            const CMSampleBufferRef& sample,
                                                            const std::shared_ptr<AVCaptureConnection>&) override {
        ++frames;
        times.push_back(Clock::now());
        last = sample;
        // std::exchange clears busyFor, so only the first callback after it is set moves the test
        // clock forward, and by exactly that amount.
        if (busyFor > 0) Clock::advance(std::exchange(busyFor, 0.0));
    }
};

// A picture file of one colour.
std::string writePicture(const fs::path& path, std::size_t w, std::size_t h, double r, double g, double b) {
    // A bytes-per-row of 0 leaves the stride to the context; pixels are 8-bit RGBA with
    // premultiplied alpha last.
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    ctx->setRGBFillColor(r, g, b, 1);
    ctx->fillRect(CGRectMake(0, 0, double(w), double(h)));
    ctx->writePNG(path.string());
    return path.string();
}

// The sample's bytes come four per pixel in B, G, R, A order, so they are reordered into RGBA. The
// base address is only usable between lock and unlock.
CGImage::RGBA pixelOf(const CMSampleBufferRef& sample, std::size_t x, std::size_t y) {
    auto buffer = CMSampleBufferGetImageBuffer(sample);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* p = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer)) + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
    CGImage::RGBA px{p[2], p[1], p[0], p[3]};
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return px;
}

class CameraCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useTestClock(1'700'000'000.0);
        CameraFrameSource::reset();
        CameraFrameSource::showNothing();
        // The process id in the folder name keeps parallel test processes from sharing the folder.
        folder = fs::temp_directory_path() / ("lanyu-camera-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        delegate = std::make_shared<FrameCounter>();
        session = std::make_shared<AVCaptureSession>();
        session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo)));
        output = std::make_shared<AVCaptureVideoDataOutput>();
        // Callbacks go to the main dispatch queue, so they only run when the test advances the
        // main run loop.
        output->setSampleBufferDelegate(delegate, DispatchQueue::main());
        session->addOutput(output);
    }
    void TearDown() override {
        session->stopRunning();
        CameraFrameSource::reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::shared_ptr<FrameCounter> delegate;
    std::shared_ptr<AVCaptureSession> session;
    std::shared_ptr<AVCaptureVideoDataOutput> output;
};

TEST_F(CameraCaptureTest, RunningSessionDeliversFifteenFramesASecondUntilStopped) {
    session->setSessionPreset(AVCaptureSessionPresetMedium);
    session->startRunning();
    // At 15 frames a second, one second gives 15 callbacks; the extra 1e-6 makes sure the frame
    // due exactly at 1.0 s is counted.
    RunLoop::main().advanceAndRun(1.0 + 1e-6);
    EXPECT_EQ(delegate->frames, 15);
    ASSERT_TRUE(delegate->last);
    auto buffer = CMSampleBufferGetImageBuffer(delegate->last);
    // The medium preset gives 480 x 360 buffers.
    EXPECT_EQ(CVPixelBufferGetWidth(buffer), 480u);
    EXPECT_EQ(CVPixelBufferGetHeight(buffer), 360u);
    EXPECT_EQ(CVPixelBufferGetBaseAddress(buffer), nullptr) << "the bytes are there only while locked";
    session->stopRunning();
    // Another second passes after stopping, and no new callback may arrive.
    RunLoop::main().advanceAndRun(1.0);
    EXPECT_EQ(delegate->frames, 15);
    EXPECT_FALSE(session->isRunning());
}

// Traced: the first frame, at 1/15 s, stays busy until about 0.277 s. With discarding, the three
// frames due meanwhile (2/15 to 4/15) are dropped and the next arrives at 5/15, a gap of 4/15,
// giving 8 frames by 0.79 s. Without discarding, one late frame is handed over as soon as the
// callback returns, a gap of 0.21, and together with the later frames 9 arrive with none dropped.
TEST_F(CameraCaptureTest, FramesDueDuringASlowCallbackAreDroppedUnlessQueued) {
    struct Case { bool discard; int frames; int dropped; };
    // One slow frame at 1/15 s, busy a little over three frame periods.
    for (Case c : {Case{true, 8, 3}, Case{false, 9, 0}}) {
        SCOPED_TRACE(c.discard);
        auto d = std::make_shared<FrameCounter>();
        // Each case gets a fresh session, output and counter so the cases do not share counts; no
        // input is added, yet frames still arrive.
        auto s = std::make_shared<AVCaptureSession>();
        auto out = std::make_shared<AVCaptureVideoDataOutput>();
        out->setAlwaysDiscardsLateVideoFrames(c.discard);
        out->setSampleBufferDelegate(d, DispatchQueue::main());
        s->addOutput(out);
        d->busyFor = 0.21;
        s->startRunning();
        RunLoop::main().advanceAndRun(0.79);
        s->stopRunning();
        EXPECT_EQ(d->frames, c.frames);
        EXPECT_EQ(s->droppedFrames(), c.dropped);
        ASSERT_GE(d->times.size(), 2u);
        // The gap between the first two callbacks shows that no frame started while the busy one
        // was still being handled.
        EXPECT_NEAR(d->times[1] - d->times[0], c.discard ? 4.0 / 15 : 0.21, 1e-6)
            << "no frame starts while the previous one is handled";
    }
}

TEST_F(CameraCaptureTest, PicturesAreLetterboxedToThePresetAndFoldersLoopInNameOrder) {
    // A wide red picture on the 960 x 540 preset, a square green one on 480 x 360.
    writePicture(folder / "b-green.png", 100, 100, 0, 1, 0);
    // The pictures are written in the opposite order to their names, so the loop's name order
    // (a-red before b-green) differs from the writing order.
    writePicture(folder / "a-red.png", 400, 100, 1, 0, 0);
    // This is a directory whose name ends in .png; the folder loop must skip it, and showFolder on
    // it alone must fail.
    fs::create_directories(folder / "not-a-picture.png.d");
    std::string error;
    ASSERT_TRUE(CameraFrameSource::showFolder(folder.string(), &error)) << error;
    session->setSessionPreset(AVCaptureSessionPresetiFrame960x540);
    session->startRunning();
    // One frame interval plus 1e-6 delivers exactly one frame.
    RunLoop::main().advanceAndRun(CameraFrameSource::kFrameInterval + 1e-6);
    ASSERT_EQ(delegate->frames, 1);
    EXPECT_EQ(CVPixelBufferGetWidth(CMSampleBufferGetImageBuffer(delegate->last)), 960u);
    // 400 x 100 fits 960 x 240, centred: black above and below.
    EXPECT_EQ(pixelOf(delegate->last, 480, 270).r, 255);
    EXPECT_EQ(pixelOf(delegate->last, 480, 100).r, 0);
    RunLoop::main().advanceAndRun(CameraFrameSource::kFrameInterval);
    // 100 x 100 fits 540 x 540: black at the sides.
    EXPECT_EQ(pixelOf(delegate->last, 480, 270).g, 255);
    // 100 x 100 scaled to a height of 540 becomes 540 x 540, centred on columns 210 to 749, so
    // column 100 is black.
    EXPECT_EQ(pixelOf(delegate->last, 100, 270).g, 0);
    RunLoop::main().advanceAndRun(CameraFrameSource::kFrameInterval);
    // The third frame wraps back to the first picture in name order.
    EXPECT_EQ(pixelOf(delegate->last, 480, 270).r, 255) << "the folder starts again";

    // Both failed show calls must leave the folder loop unchanged until showNothing switches the
    // frames to black.
    EXPECT_FALSE(CameraFrameSource::showPicture((folder / "missing.png").string(), &error));
    EXPECT_FALSE(CameraFrameSource::showFolder((folder / "not-a-picture.png.d").string(), &error));
    CameraFrameSource::showNothing();
    RunLoop::main().advanceAndRun(CameraFrameSource::kFrameInterval);
    EXPECT_EQ(pixelOf(delegate->last, 480, 270).r, 0);
}

TEST_F(CameraCaptureTest, PreviewLayerShowsTheLatestFrameFilledToItsShape) {
    CameraFrameSource::showPicture(writePicture(folder / "blue.png", 16, 9, 0, 0, 1));
    auto layer = AVCaptureVideoPreviewLayer::layerWithSession(session);
    // The frame is a 320 x 504 portrait. A 16:9 picture fills a 960 x 540 frame with no bars, and
    // aspect fill crops the sides, so the contents keep the full 540 height and are about 343
    // wide.
    layer->setFrame(CGRectMake(0, 44, 320, 504));
    layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    // The layer has no contents before the first frame arrives.
    EXPECT_FALSE(layer->contents());
    session->setSessionPreset(AVCaptureSessionPresetiFrame960x540);
    session->startRunning();
    RunLoop::main().advanceAndRun(CameraFrameSource::kFrameInterval + 1e-6);
    ASSERT_TRUE(layer->contents());
    auto image = layer->contents()->CGImage();
    // The middle of the frame, in the layer's portrait shape: all blue, no letterbox bars.
    EXPECT_NEAR(double(image->width()) / double(image->height()), 320.0 / 504.0, 0.01);
    EXPECT_EQ(image->height(), 540u);
    EXPECT_EQ(image->pixelAt(0, 0).b, 255);
}

TEST_F(CameraCaptureTest, TorchChangesOnlyUnderTheConfigurationLock) {
    auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->hasTorch());
    // Setting the torch mode without holding the configuration lock throws NSException.
    EXPECT_THROW(device->setTorchMode(AVCaptureTorchModeOn), NSException);
    ASSERT_TRUE(device->lockForConfiguration());
    device->setTorchMode(AVCaptureTorchModeOn);
    device->unlockForConfiguration();
    EXPECT_EQ(device->torchMode(), AVCaptureTorchModeOn);

    // setLockFails makes lockForConfiguration fail and fill in an error, and the torch then keeps
    // its On mode.
    CameraFrameSource::setLockFails(true);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(device->lockForConfiguration(&error));
    ASSERT_TRUE(error);
    EXPECT_THROW(device->setTorchMode(AVCaptureTorchModeOff), NSException);
    EXPECT_EQ(device->torchMode(), AVCaptureTorchModeOn);

    CameraFrameSource::setLockFails(false);
    // Without a torch, setting the mode throws even while the lock is held.
    CameraFrameSource::setTorchPresent(false);
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_THROW(device->setTorchMode(AVCaptureTorchModeOn), NSException) << "no torch, no torch mode";
    device->unlockForConfiguration();

    // Without a camera there is no default device, the picker reports no camera source, and a null
    // device gives no input.
    CameraFrameSource::setCameraPresent(false);
    EXPECT_FALSE(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo));
    EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(nullptr, &error));
}

}  // namespace
