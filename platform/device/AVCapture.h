#pragma once
// Camera capture: a session with one video device, its input, a video data output that hands
// BGRA sample buffers to a delegate on the main queue, and a preview layer.
//
// This machine has no camera. Frames come from picture files (PNG or JPEG) chosen through
// CameraFrameSource: each picture is decoded and letterboxed (scaled to fit, centred on black) to
// the session preset's size. While a session runs, one frame goes out every 1/15 s of the run
// loop's clock. With late frames discarded (the default), a frame that falls due while the
// previous delivery is still in its callback is dropped, not queued.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIView.h"

class UIImagePickerController;

inline const std::string& AVMediaTypeVideo = *new std::string("vide");
inline const std::string& AVCaptureSessionPresetiFrame960x540 = *new std::string("AVCaptureSessionPresetiFrame960x540");
inline const std::string& AVCaptureSessionPresetMedium = *new std::string("AVCaptureSessionPresetMedium");
inline const std::string& AVCaptureSessionPresetHigh = *new std::string("AVCaptureSessionPresetHigh");
inline const std::string& AVLayerVideoGravityResizeAspect = *new std::string("AVLayerVideoGravityResizeAspect");
inline const std::string& AVLayerVideoGravityResizeAspectFill = *new std::string("AVLayerVideoGravityResizeAspectFill");
inline const std::string& AVLayerVideoGravityResize = *new std::string("AVLayerVideoGravityResize");
inline const std::string& kCVPixelBufferPixelFormatTypeKey = *new std::string("PixelFormatType");
constexpr std::uint32_t kCVPixelFormatType_32BGRA = 0x42475241;   // 'BGRA'
constexpr int kCVReturnSuccess = 0;
constexpr int kCVReturnInvalidArgument = -6661;

// ---- pixel and sample buffers ----

// A frame's pixels: BGRA, 4 bytes a pixel, rows of bytesPerRow. The base address is there only
// while the buffer is locked.
class CVPixelBuffer {
public:
    CVPixelBuffer(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels);
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t dataSize() const { return pixels_.size(); }
    std::uint32_t pixelFormat() const { return kCVPixelFormatType_32BGRA; }
    int lockCount() const { return locks_; }
    // internal
    Bytes pixels_;
    int locks_ = 0;
private:
    std::size_t width_, height_, bytesPerRow_;
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVImageBufferRef = CVPixelBufferRef;

int CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, unsigned flags);
int CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, unsigned flags);  // unbalanced: an error
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);   // nullptr unless locked
std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer);

struct CMSampleBuffer {
    CVImageBufferRef imageBuffer;
    double presentationTime = 0;   // the clock when the frame was taken
};
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;
CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sample);

// ---- device ----

enum AVCaptureTorchMode { AVCaptureTorchModeOff = 0, AVCaptureTorchModeOn = 1, AVCaptureTorchModeAuto = 2 };

class AVCaptureDevice : public NSObject {
public:
    // The one camera; nil when the device has none.
    static std::shared_ptr<AVCaptureDevice> defaultDeviceWithMediaType(const std::string& mediaType);

    bool hasTorch() const;
    bool isTorchModeSupported(AVCaptureTorchMode mode) const { return hasTorch() || mode == AVCaptureTorchModeOff; }
    AVCaptureTorchMode torchMode() const { return torchMode_; }
    // Raises "NSGenericException" unless the caller holds the configuration lock, and
    // "NSInvalidArgumentException" for a mode the device does not support.
    void setTorchMode(AVCaptureTorchMode mode);
    bool lockForConfiguration(std::shared_ptr<NSError>* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const { return locked_; }
    bool supportsAVCaptureSessionPreset(const std::string& preset) const;
    std::string className() const override { return "AVCaptureDevice"; }

    // internal
    AVCaptureTorchMode torchMode_ = AVCaptureTorchModeOff;
    bool locked_ = false;
};

class AVCaptureInput : public NSObject {};

class AVCaptureDeviceInput : public AVCaptureInput {
public:
    // nil (and the error "AVFoundationErrorDomain" -11814) for a nil device.
    static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<AVCaptureDevice>& device,
                                                                       std::shared_ptr<NSError>* error = nullptr);
    std::shared_ptr<AVCaptureDevice> device() const { return device_; }
private:
    std::shared_ptr<AVCaptureDevice> device_;
};

class AVCaptureConnection : public NSObject {};
class AVCaptureOutput : public NSObject {};
class AVCaptureVideoDataOutput;

class AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutput_didOutputSampleBuffer_fromConnection(const std::shared_ptr<AVCaptureOutput>& output,
                                                                    const CMSampleBufferRef& sampleBuffer,
                                                                    const std::shared_ptr<AVCaptureConnection>& connection) = 0;
};

class AVCaptureVideoDataOutput : public AVCaptureOutput {
public:
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool d) { discardsLate_ = d; }
    // {"PixelFormatType": 'BGRA'}; other formats are not offered.
    const Value& videoSettings() const { return settings_; }
    void setVideoSettings(const Value& settings) { settings_ = settings; }
    // Frames are delivered on the main queue (the only queue offered for them).
    void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate, DispatchQueue&) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const { return delegate_.lock(); }
private:
    bool discardsLate_ = true;
    Value settings_;
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;
};

class AVCaptureVideoPreviewLayer;

class AVCaptureSession : public NSObject {
public:
    AVCaptureSession();
    ~AVCaptureSession() override;

    const std::string& sessionPreset() const { return preset_; }
    void setSessionPreset(const std::string& preset);   // an unsupported preset is ignored
    bool canSetSessionPreset(const std::string& preset) const;
    bool canAddInput(const std::shared_ptr<AVCaptureInput>& input) const;
    void addInput(const std::shared_ptr<AVCaptureInput>& input);   // nil or a second time: ignored
    void removeInput(const std::shared_ptr<AVCaptureInput>& input);
    bool canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<AVCaptureOutput>& output);
    void removeOutput(const std::shared_ptr<AVCaptureOutput>& output);
    const std::vector<std::shared_ptr<AVCaptureInput>>& inputs() const { return inputs_; }
    const std::vector<std::shared_ptr<AVCaptureOutput>>& outputs() const { return outputs_; }

    void startRunning();   // the first frame goes out 1/15 s later
    void stopRunning();
    bool isRunning() const { return running_; }

    // The preset's frame size in pixels: 960 x 540 for iFrame 960 x 540, 480 x 360 otherwise.
    CGSize frameSize() const;
    // Counted since the session was made: frames handed to delegates, and frames dropped because
    // they fell due while a delegate was still busy.
    int deliveredFrames() const { return delivered_; }
    int droppedFrames() const { return dropped_; }

    // internal
    void addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer);
private:
    void schedule(double due);
    void deliver(double due);
    std::string preset_ = AVCaptureSessionPresetHigh;
    std::vector<std::shared_ptr<AVCaptureInput>> inputs_;
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs_;
    std::vector<std::weak_ptr<AVCaptureVideoPreviewLayer>> previewLayers_;
    std::shared_ptr<AVCaptureConnection> connection_ = std::make_shared<AVCaptureConnection>();
    std::shared_ptr<Timer> timer_;
    bool running_ = false;
    int delivered_ = 0, dropped_ = 0;
};

// The live picture: its contents are the latest frame of its session, fitted to its bounds by the
// video gravity, so a screenshot shows what the camera sees.
class AVCaptureVideoPreviewLayer : public CALayer {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(const std::shared_ptr<AVCaptureSession>& session);
    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }
    const std::string& videoGravity() const { return gravity_; }
    void setVideoGravity(const std::string& g) { gravity_ = g; }
    // Shows a frame (the session calls it for every frame it takes).
    void showFrame(const CGImageRef& frame);
    std::string className() const override { return "AVCaptureVideoPreviewLayer"; }
private:
    std::weak_ptr<AVCaptureSession> session_;
    std::string gravity_ = AVLayerVideoGravityResizeAspect;
};

// ---- where frames come from (settings of this platform) ----

class CameraFrameSource {
public:
    // The device has a camera (default yes); this also answers the image picker's camera source
    // (the recording screen's camera).
    static bool cameraPresent();
    static void setCameraPresent(bool present);
    // The camera has a torch (default yes).
    static bool torchPresent();
    static void setTorchPresent(bool present);
    // Taking the configuration lock fails (default no), as when another application holds it.
    static void setLockFails(bool fails);
    static bool lockFails();

    // Frames show this picture until the source changes; false (and nothing changes) when the
    // file is not a readable PNG or JPEG.
    static bool showPicture(const std::string& path, std::string* error = nullptr);
    // Frames are blank (black).
    static void showNothing();
    // Frames step through the folder's PNG and JPEG files in name order, looping; false when it
    // holds none.
    static bool showFolder(const std::string& folder, std::string* error = nullptr);
    // The source when nothing was chosen: the folder named by LANYU_CAMERA_FRAMES, else blank.
    // Every setting back to its default.
    static void reset();

    // The next frame at the given size, letterboxed, in BGRA (ARGB32) pixels.
    static CGImageRef nextFrame(std::size_t width, std::size_t height);
    // A picture letterboxed to width x height (scaled to fit, centred on black).
    static CGImageRef letterbox(const CGImageRef& picture, std::size_t width, std::size_t height);
    // Seconds between two frames.
    static constexpr double kFrameInterval = 1.0 / 15;
};

// ---- the image picker's camera ----

// The camera picker shows the source's next frame (480 x 360) as it appears. Records with a
// camera picker whose media types allow movies: `seconds` (capped by the picker's
// videoMaximumDuration) of the source's frames, one every kFrameInterval of the clock, letterboxed
// to 480 x 360 and encoded into a temporary .mp4; then the picker's delegate hears "public.movie"
// and the file's URL. "" on success, else why not.
std::string recordWithPicker(const std::shared_ptr<UIImagePickerController>& picker, double seconds);
constexpr int kPickerMovieWidth = 480, kPickerMovieHeight = 360;
