/*
 * Backs the camera classes with picture files. One process-wide SourceState, guarded by one mutex,
 * records whether frames are blank, one picture or a folder cycle, and caches decoded pictures and
 * letterboxed frames. nextFrame is the only producer of frames. A running session's timer calls
 * deliver, which takes a frame at the preset's size, shows it on the live preview layers, copies
 * it into a fresh pixel buffer for each video output's delegate, then schedules the next frame,
 * dropping or hurrying late ones. The picker preview and recordWithPicker draw from the same
 * source at 480 x 360, so they also advance a folder's cycle.
 */
#include "platform/device/AVCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/CGContext.h"
#include "platform/media/MovieReader.h"
#include "platform/uikit/UIMediaFakes.h"

// ---------------------------------------------------------------------------------------------
// Pixel and sample buffers

CVPixelBuffer::CVPixelBuffer(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels)
    : pixels_(std::move(pixels)), width_(width), height_(height), bytesPerRow_(bytesPerRow) {}

// Locks nest: each lock adds one to the count, and the base address stays available until every
// lock has a matching unlock.
int CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, unsigned) {
    if (!buffer) return kCVReturnInvalidArgument;
    ++buffer->locks_;
    return kCVReturnSuccess;
}
// An unlock with no lock outstanding is refused, so the count never goes below zero.
int CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, unsigned) {
    if (!buffer || buffer->locks_ == 0) return kCVReturnInvalidArgument;
    --buffer->locks_;
    return kCVReturnSuccess;
}
// An unlocked or nil buffer gives nullptr, so a reader must lock before touching pixels.
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer) {
    return buffer && buffer->locks_ > 0 ? buffer->pixels_.data() : nullptr;
}
// Each of these accessors answers 0 for a nil buffer.
std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer) { return buffer ? buffer->bytesPerRow() : 0; }
std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) { return buffer ? buffer->width() : 0; }
std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) { return buffer ? buffer->height() : 0; }
std::size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer) { return buffer ? buffer->dataSize() : 0; }
CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sample) {
    return sample ? sample->imageBuffer : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The frame source's settings

namespace {

// The frame source's state for the whole process; every read or write goes through sourceMutex,
// and nextIndex matters only in Folder kind.
struct SourceState {
    enum class Kind { Blank, Picture, Folder } kind = Kind::Blank;
    std::string picture;
    std::vector<std::string> folderFiles;
    std::size_t nextIndex = 0;
    // Defaults: the camera has a torch, and taking the configuration lock succeeds.
    bool torch = true, lockFails = false;
    // Letterboxed pictures by (path, width, height); pictures are decoded once.
    std::map<std::tuple<std::string, std::size_t, std::size_t>, CGImageRef> frames;
    // Decoded pictures by path. A path is decoded once, so a file changed on disk keeps its first
    // picture until this cache is cleared or reset.
    std::map<std::string, CGImageRef> pictures;
};

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

// The whole file as bytes, or nullopt when it cannot be opened.
std::optional<Bytes> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Caller holds sourceMutex. Returns the cached picture or reads and decodes the file. An
// unreadable or undecodable file gives nullptr and is not cached, so it is tried again on the next
// call.
CGImageRef decodePicture(SourceState& s, const std::string& path) {
    if (auto it = s.pictures.find(path); it != s.pictures.end()) return it->second;
    CGImageRef image;
    if (auto bytes = readAll(path)) image = CGImageDecode(bytes->data(), bytes->size());
    if (image) {
        // The cache is bounded by clearing all of it once it holds more than 64 pictures, not by
        // evicting one.
        if (s.pictures.size() > 64) s.pictures.clear();
        s.pictures[path] = image;
    }
    return image;
}

// The extension is compared lowercased, so "a.JPG" and "b.Jpeg" count; every other extension is
// skipped.
bool isPictureFile(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// The error_code overloads make a missing or unreadable folder give an empty list instead of
// throwing. Sorting full paths gives name order within one folder.
std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && isPictureFile(entry.path())) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Caller holds sourceMutex. Drops both caches and every setting. When LANYU_CAMERA_FRAMES names a
// folder with pictures, frames start at its first picture; otherwise they stay blank.
void resetLocked(SourceState& s) {
    s = SourceState{};
    if (const char* env = std::getenv("LANYU_CAMERA_FRAMES"); env && *env) {
        s.folderFiles = picturesIn(env);
        if (!s.folderFiles.empty()) s.kind = SourceState::Kind::Folder;
    }
}

// Declared ahead because sourceState registers it as the picker's camera preview.
std::shared_ptr<UIImage> pickerPreview();

// Built on first use, which also hooks the picker's camera preview to this source; it is allocated
// once and not freed.
SourceState& sourceState() {
    static SourceState* state = [] {
        auto* s = new SourceState();
        resetLocked(*s);
        UIImagePickerController::setCameraPreview(pickerPreview);
        return s;
    }();
    return *state;
}

// The picker's preview takes the source's next frame, so it advances a folder's cycle just as a
// session does.
std::shared_ptr<UIImage> pickerPreview() {
    auto frame = CameraFrameSource::nextFrame(kPickerMovieWidth, kPickerMovieHeight);
    return frame ? UIImage::imageWithCGImage(frame) : nullptr;
}

// One device object for the process: every defaultDeviceWithMediaType caller gets this instance
// and shares its torch mode and lock state.
std::shared_ptr<AVCaptureDevice>& theDevice() {
    static std::shared_ptr<AVCaptureDevice>& device = *new std::shared_ptr<AVCaptureDevice>(std::make_shared<AVCaptureDevice>());
    return device;
}

}  // namespace

// Camera presence is stored as the image picker's camera source availability, so the picker and
// the capture classes give the same answer.
bool CameraFrameSource::cameraPresent() {
    return UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera);
}
void CameraFrameSource::setCameraPresent(bool present) {
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera, present);
}
bool CameraFrameSource::torchPresent() {
    std::lock_guard lock(sourceMutex());
    return sourceState().torch;
}
void CameraFrameSource::setTorchPresent(bool present) {
    std::lock_guard lock(sourceMutex());
    sourceState().torch = present;
}
void CameraFrameSource::setLockFails(bool fails) {
    std::lock_guard lock(sourceMutex());
    sourceState().lockFails = fails;
}
bool CameraFrameSource::lockFails() {
    std::lock_guard lock(sourceMutex());
    return sourceState().lockFails;
}

// Decoding under the lock means a failing file leaves kind and picture as they were; a success
// also fills the picture cache for nextFrame.
bool CameraFrameSource::showPicture(const std::string& path, std::string* error) {
    std::lock_guard lock(sourceMutex());
    auto& s = sourceState();
    if (!decodePicture(s, path)) {
        if (error) *error = "no readable PNG or JPEG picture at " + path;
        return false;
    }
    s.kind = SourceState::Kind::Picture;
    s.picture = path;
    return true;
}

void CameraFrameSource::showNothing() {
    std::lock_guard lock(sourceMutex());
    sourceState().kind = SourceState::Kind::Blank;
}

// The folder is scanned before the lock is taken, so file system work does not hold up nextFrame.
// The cycle restarts at the first file.
bool CameraFrameSource::showFolder(const std::string& folder, std::string* error) {
    auto files = picturesIn(folder);
    if (files.empty()) {
        if (error) *error = "no PNG or JPEG pictures in " + folder;
        return false;
    }
    std::lock_guard lock(sourceMutex());
    auto& s = sourceState();
    s.kind = SourceState::Kind::Folder;
    s.folderFiles = std::move(files);
    s.nextIndex = 0;
    return true;
}

// Source state is reset under the lock. The shared device's torch and configuration lock are reset
// outside it, since sourceMutex does not guard those fields.
void CameraFrameSource::reset() {
    {
        std::lock_guard lock(sourceMutex());
        resetLocked(sourceState());
    }
    setCameraPresent(true);
    auto& device = theDevice();
    device->torchMode_ = AVCaptureTorchModeOff;
    device->locked_ = false;
}

// Returns nullptr for a zero size or when no bitmap can be made. Example: a 1000 x 500 picture
// into 480 x 360 scales by min(0.48, 0.72) = 0.48 to 480 x 240, drawn at y = 60 with black bands
// above and below. A nil or empty picture gives an all-black frame.
CGImageRef CameraFrameSource::letterbox(const CGImageRef& picture, std::size_t width, std::size_t height) {
    if (!width || !height) return nullptr;
    auto ctx = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    if (!ctx) return nullptr;
    ctx->setRGBFillColor(0, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, CGFloat(width), CGFloat(height)));
    if (picture && picture->width() && picture->height()) {
        double scale = std::min(double(width) / double(picture->width()), double(height) / double(picture->height()));
        double w = double(picture->width()) * scale, h = double(picture->height()) * scale;
        ctx->drawImage(CGRectMake((double(width) - w) / 2, (double(height) - h) / 2, w, h), picture);
    }
    return ctx->createImage();
}

// Picks the path for the current kind (empty when blank) and advances a folder's index modulo its
// size. It then serves the letterboxed frame cached by (path, width, height). Example: with three
// files, successive calls give files 0, 1, 2, 0, each letterboxed once per size.
CGImageRef CameraFrameSource::nextFrame(std::size_t width, std::size_t height) {
    std::lock_guard lock(sourceMutex());
    auto& s = sourceState();
    std::string path;
    if (s.kind == SourceState::Kind::Picture) path = s.picture;
    if (s.kind == SourceState::Kind::Folder && !s.folderFiles.empty()) {
        path = s.folderFiles[s.nextIndex % s.folderFiles.size()];
        s.nextIndex = (s.nextIndex + 1) % s.folderFiles.size();
    }
    auto key = std::make_tuple(path, width, height);
    if (auto it = s.frames.find(key); it != s.frames.end()) return it->second;
    CGImageRef picture = path.empty() ? nullptr : decodePicture(s, path);
    auto frame = letterbox(picture, width, height);
    // The frame cache has the same bound as the picture cache: it is cleared whole past 64
    // entries.
    if (s.frames.size() > 64) s.frames.clear();
    s.frames[key] = frame;
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Device and input

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDeviceWithMediaType(const std::string& mediaType) {
    // Gives nil for any media type but video, and when the camera is switched off.
    if (mediaType != AVMediaTypeVideo || !CameraFrameSource::cameraPresent()) return nullptr;
    return theDevice();
}

bool AVCaptureDevice::hasTorch() const { return CameraFrameSource::torchPresent(); }

// A missing configuration lock raises first, even for a supported mode. Without a torch, only Off
// passes isTorchModeSupported.
void AVCaptureDevice::setTorchMode(AVCaptureTorchMode mode) {
    if (!locked_)
        NSException::raise("NSGenericException",
                           "*** -[AVCaptureDevice setTorchMode:] May not be called without first successfully calling "
                           "lockForConfiguration");
    if (!isTorchModeSupported(mode))
        NSException::raise("NSInvalidArgumentException", "*** -[AVCaptureDevice setTorchMode:] Unsupported torch mode");
    torchMode_ = mode;
}

// When the source is set to fail, the lock stays untaken and error, if given, gets code -11817 of
// AVFoundationErrorDomain.
bool AVCaptureDevice::lockForConfiguration(std::shared_ptr<NSError>* error) {
    if (CameraFrameSource::lockFails()) {
        if (error) *error = NSError::errorWithDomain("AVFoundationErrorDomain", -11817);
        return false;
    }
    locked_ = true;
    return true;
}

// Not counted: one unlock releases the lock, however many lockForConfiguration calls came before.
void AVCaptureDevice::unlockForConfiguration() { locked_ = false; }

bool AVCaptureDevice::supportsAVCaptureSessionPreset(const std::string& preset) const {
    return preset == AVCaptureSessionPresetiFrame960x540 || preset == AVCaptureSessionPresetMedium ||
           preset == AVCaptureSessionPresetHigh;
}

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<AVCaptureDevice>& device, std::shared_ptr<NSError>* error) {
    if (!device) {
        if (error) *error = NSError::errorWithDomain("AVFoundationErrorDomain", -11814);
        return nullptr;
    }
    auto input = std::make_shared<AVCaptureDeviceInput>();
    input->device_ = device;
    return input;
}

// ---------------------------------------------------------------------------------------------
// Session

AVCaptureSession::AVCaptureSession() = default;
AVCaptureSession::~AVCaptureSession() {
    if (timer_) timer_->invalidate();
}

// Every attached device input's device must support the preset, and so must a default device. With
// no inputs, only iFrame 960 x 540, Medium and High pass.
bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
    for (const auto& input : inputs_)
        if (auto di = std::dynamic_pointer_cast<AVCaptureDeviceInput>(input))
            if (di->device() && !di->device()->supportsAVCaptureSessionPreset(preset)) return false;
    return AVCaptureDevice().supportsAVCaptureSessionPreset(preset);
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
    if (canSetSessionPreset(preset)) preset_ = preset;
}

// Inputs are compared by pointer: the same object cannot be added twice, but two input objects on
// one device can.
bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureInput>& input) const {
    return input && std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}
void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureInput>& input) {
    if (canAddInput(input)) inputs_.push_back(input);
}
// Removing an input that is not attached does nothing.
void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureInput>& input) {
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}
bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const {
    return output && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}
void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureOutput>& output) {
    if (canAddOutput(output)) outputs_.push_back(output);
}
void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureOutput>& output) {
    outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

// Medium and High both give 480 x 360.
CGSize AVCaptureSession::frameSize() const {
    if (preset_ == AVCaptureSessionPresetiFrame960x540) return CGSizeMake(960, 540);
    return CGSizeMake(480, 360);
}

// Held weakly: a layer its owner releases is pruned at the next delivery.
void AVCaptureSession::addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer) {
    previewLayers_.push_back(layer);
}

// A second call while running keeps the existing schedule.
void AVCaptureSession::startRunning() {
    if (running_) return;
    running_ = true;
    schedule(Clock::now() + CameraFrameSource::kFrameInterval);
}

// Invalidating the timer cancels a pending delivery. deliver also checks running_, which covers a
// stop from inside a delegate callback.
void AVCaptureSession::stopRunning() {
    running_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// The session must be owned by a shared_ptr, because this uses shared_from_this. Replaces any
// pending timer. The timer holds the session weakly, so it does not keep a released session alive,
// and it fires at due, or at once if due has passed.
void AVCaptureSession::schedule(double due) {
    if (timer_) timer_->invalidate();
    std::weak_ptr<AVCaptureSession> weak = std::static_pointer_cast<AVCaptureSession>(shared_from_this());
    timer_ = Timer::make(std::max(0.0, due - Clock::now()), false, [weak, due](Timer&) {
        if (auto self = weak.lock()) self->deliver(due);
    });
    timer_->setFireDate(due);
    RunLoop::main().addTimer(timer_, kRunLoopCommonModes);
}

// due is the time the frame was scheduled for and becomes its presentation time, whatever the time
// of delivery.
void AVCaptureSession::deliver(double due) {
    if (!running_) return;
    // Keeps the session alive through the loop, even if a delegate drops the last outside
    // reference.
    auto keep = shared_from_this();
    CGSize size = frameSize();
    auto frame = CameraFrameSource::nextFrame(std::size_t(size.width), std::size_t(size.height));
    if (!frame) return;
    previewLayers_.erase(std::remove_if(previewLayers_.begin(), previewLayers_.end(),
                                        [](const auto& w) { return w.expired(); }),
                         previewLayers_.end());
    for (const auto& weak : previewLayers_)
        if (auto layer = weak.lock()) layer->showFrame(frame);
    // Late frames are dropped only if every video output discards them; with no video outputs this
    // stays true.
    bool discardLate = true;
    // A copy, so a delegate may add or remove outputs without breaking the loop.
    auto outputs = outputs_;
    for (const auto& output : outputs) {
        auto video = std::dynamic_pointer_cast<AVCaptureVideoDataOutput>(output);
        if (!video) continue;
        discardLate = discardLate && video->alwaysDiscardsLateVideoFrames();
        auto delegate = video->sampleBufferDelegate();
        if (!delegate) continue;
        // Each delivery gets a buffer of its own: a delegate may keep or change it.
        const std::uint8_t* data = frame->data();
        // Copies height rows of bytesPerRow bytes each, row padding included.
        auto pixels = std::make_shared<CVPixelBuffer>(frame->width(), frame->height(), frame->bytesPerRow(),
                                                      Bytes(data, data + frame->height() * frame->bytesPerRow()));
        auto sample = std::make_shared<CMSampleBuffer>(CMSampleBuffer{pixels, due});
        ++delivered_;
        delegate->captureOutput_didOutputSampleBuffer_fromConnection(output, sample, connection_);
        // A delegate that stopped the session ends the delivery here: later outputs are not called
        // and nothing is rescheduled.
        if (!running_) return;
    }
    // Example with an interval of 1/15 s (about 0.0667): due 1.0 and a delegate that returns at
    // 1.15 give next 1.0667, which is late. Discarding steps to 1.1333 and then 1.2, counts 2
    // dropped and schedules 1.2; not discarding schedules 1.15, at once.
    double after = Clock::now();
    double next = due + CameraFrameSource::kFrameInterval;
    if (next <= after) {
        if (discardLate) {
            while (next <= after) {
                ++dropped_;
                next += CameraFrameSource::kFrameInterval;
            }
        } else {
            next = after;   // the late frame waited in the queue: it goes out at once
        }
    }
    schedule(next);
}

// ---------------------------------------------------------------------------------------------
// Preview layer

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(
    const std::shared_ptr<AVCaptureSession>& session) {
    // The layer registers with the session, which holds it weakly. The layer also holds the
    // session weakly, so neither keeps the other alive.
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    layer->session_ = session;
    if (session) session->addPreviewLayer(layer);
    return layer;
}

void AVCaptureVideoPreviewLayer::showFrame(const CGImageRef& frame) {
    if (!frame) return;
    CGRect b = bounds();
    CGImageRef shown = frame;
    // Resize gravity, or bounds with no area, show the whole frame unchanged.
    if (b.size.width > 0 && b.size.height > 0 && gravity_ != AVLayerVideoGravityResize) {
        double fw = double(frame->width()), fh = double(frame->height());
        double boundsAspect = b.size.width / b.size.height;
        if (gravity_ == AVLayerVideoGravityResizeAspectFill) {
            // The middle part of the frame that has the layer's shape.
            double w = std::min(fw, fh * boundsAspect), h = std::min(fh, fw / boundsAspect);
            shown = CGImageCreateWithImageInRect(frame, CGRectMake((fw - w) / 2, (fh - h) / 2, w, h));
        } else {
            // Aspect fit pads instead: the same frame in square bounds gets w = max(480, 360) =
            // 480 and h = 480, so it is letterboxed into 480 x 480 with black above and below.
            double w = std::max(fw, fh * boundsAspect), h = std::max(fh, fw / boundsAspect);
            shown = CameraFrameSource::letterbox(frame, std::size_t(w), std::size_t(h));
        }
    }
    // A failed crop or letterbox leaves the previous contents in place.
    if (shown) setContents(UIImage::imageWithCGImage(shown));
}

// ---------------------------------------------------------------------------------------------
// The image picker's recording

std::string recordWithPicker(const std::shared_ptr<UIImagePickerController>& picker, double seconds) {
    // Checks run in this order, and the first failing one's reason is returned.
    if (!picker) return "no picker is shown";
    if (picker->sourceType() != UIImagePickerControllerSourceTypeCamera || !CameraFrameSource::cameraPresent())
        return "the picker has no camera";
    const auto& types = picker->mediaTypes();
    if (std::find(types.begin(), types.end(), kUTTypeMovie) == types.end()) return "the picker does not take movies";
    // Gives 15 frames a second. Example: 2 s gives 30 frames, while 0.03 s gives lround(0.45) = 0
    // and records nothing.
    const int fps = int(std::lround(1 / CameraFrameSource::kFrameInterval));
    int frames = int(std::lround(std::min(seconds, picker->videoMaximumDuration()) * fps));
    if (frames <= 0) return "nothing to record";
    std::string error;
    auto writer = media::MovieWriter::create(kPickerMovieWidth, kPickerMovieHeight, fps, error);
    if (!writer) return error;
    // Frames are pulled back to back rather than on the timer, so a folder source moves one file
    // per frame. A writer error ends the recording with no file written.
    for (int i = 0; i < frames; ++i) {
        auto frame = CameraFrameSource::nextFrame(kPickerMovieWidth, kPickerMovieHeight);
        if (!frame) return "the camera gave no frame";
        if (!writer->addFrame(frame->data(), frame->bytesPerRow(), error)) return error;
    }
    // The recording takes its time on the clock.
    RunLoop::main().advanceAndRun(double(frames) / fps);
    auto bytes = writer->finish(error);
    if (!bytes) return error;
    // Numbered for the process, starting at capture-1.mp4, so recordings in one run get different
    // files.
    static int recordings = 0;
    std::string path = (std::filesystem::path(NSTemporaryDirectory()) / ("capture-" + std::to_string(++recordings) + ".mp4")).string();
    if (!media::writeMovieFile(path, *bytes)) return "cannot write " + path;
    // The picker's result holds the movie type and the file URL as text.
    picker->finishPickingMediaWithInfo(Value::dictionary({{UIImagePickerControllerMediaType, Value(kUTTypeMovie)},
                                                          {UIImagePickerControllerMediaURL, Value(NSURL::fileURLWithPath(path)->absoluteString())}}));
    return "";
}
