/*
 * Simulates a device camera for the image picker. Pictures loaded from files are decoded to BGRA
 * and scaled to 480 × 360, then shown in turn, each for kSecondsPerPicture of the clock, counted
 * from when they were set. With no pictures, a drawn test card is shown instead. All of this state
 * sits in one function-local Camera, and the first access to it registers the picker's live
 * preview. recordWithPicker samples frameAt at steps of 1/25 s from the current clock, encodes the
 * frames, moves the main run loop on by the recorded length, writes the movie to the temporary
 * folder and hands its URL to the picker.
 */
#include "platform/device/VideoCaptureFrames.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieSamples.h"
#include "platform/uikit/UIMediaFakes.h"

namespace {
// The simulated camera's whole state. An empty pictures list means frameAt draws the test card.
struct Camera {
    std::vector<Bytes> pictures;   // scaled to the frame size
    double since = 0;              // when the first picture came in front of the lens
    // Numbers the temporary movie files. Only reset, through Camera{}, starts the numbering again.
    int recordings = 0;
};
Camera& camera();

// The camera picker shows the frame the camera sees now.
std::shared_ptr<UIImage> preview() {
    Bytes pixels = VideoCaptureFrames::frameAt(Clock::now());
    // Wraps the BGRA bytes as 8 bits per component, 32 per pixel, with rows of kWidth * 4 = 1920
    // bytes. Premultiplied alpha-first with 32-bit little-endian order lays the bytes out in
    // memory as B, G, R, A, which matches frameAt's layout.
    auto image = CGImage::create(VideoCaptureFrames::kWidth, VideoCaptureFrames::kHeight, 8, 32, VideoCaptureFrames::kWidth * 4,
                                 CGColorSpaceCreateDeviceRGB(),
                                 CGBitmapInfo(kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little), pixels.data(),
                                 pixels.size());
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

Camera& camera() {
    static Camera c;
    // Static initialisation runs this registration once, on the first call and after c is built,
    // so every entry point that touches the camera state also installs the preview. The comma
    // operator only turns the call into a value that can initialise the static.
    static bool shown = (UIImagePickerController::setCameraPreview(preview), true);
    (void)shown;
    return c;
}

std::string lower(std::string s) {
    // std::tolower takes values in the unsigned char range, so the cast keeps bytes above 127 from
    // turning negative.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// Works all or nothing. The first path that fails to read or decode stops the loop with its name
// in the error, and the camera's current pictures stay as they were. An unreadable path yields
// empty bytes and is reported the same way. On success the pictures are replaced, the timeline
// restarts at the current clock date and the camera source becomes available.
bool VideoCaptureFrames::useFiles(const std::vector<std::string>& paths, std::string& error) {
    std::vector<Bytes> pictures;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto scaled = media::scaleToFill(media::decodeToBGRA(bytes), kWidth, kHeight);
        if (scaled.pixels.empty()) {
            error = path + " is no PNG or JPEG picture";
            return false;
        }
        pictures.push_back(std::move(scaled.pixels));
    }
    if (pictures.empty()) {
        error = "no pictures for the camera";
        return false;
    }
    camera().pictures = std::move(pictures);
    camera().since = Clock::now();
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera, true);
    return true;
}

bool VideoCaptureFrames::useFolder(const std::string& folder, std::string& error) {
    std::vector<std::string> paths;
    std::error_code ec;
    // With an error_code, a folder that cannot be opened yields an empty iteration and sets ec, so
    // no exception escapes.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // The extension match ignores case, so "A.JPG" is taken.
        std::string ext = lower(entry.path().extension().string());
        if (entry.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg")) paths.push_back(entry.path().string());
    }
    if (ec) {
        error = "cannot read the folder " + folder;
        return false;
    }
    // Sorting by the path string in byte order puts "10.png" before "2.png". A folder without
    // matching files reaches useFiles with an empty list and gets its "no pictures" error.
    std::sort(paths.begin(), paths.end());
    return useFiles(paths, error);
}

// frameAt falls back to the test card, while the unavailable source makes recordWithPicker refuse.
void VideoCaptureFrames::useNone() {
    camera().pictures.clear();
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera, false);
}

void VideoCaptureFrames::reset() {
    // A fresh Camera has no pictures, a start of 0 and recordings back at 0.
    camera() = Camera{};
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera, true);
}

bool VideoCaptureFrames::hasCamera() {
    return UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera);
}

Bytes VideoCaptureFrames::frameAt(double date) {
    const Camera& c = camera();
    if (!c.pictures.empty()) {
        auto n = long(c.pictures.size());
        // Dates before since clamp to the first picture. For example, with since 100, three
        // pictures and date 104.5: floor(4.5) = 4, and 4 % 3 = 1, giving the second picture.
        long index = long(std::floor(std::max(0.0, date - c.since) / kSecondsPerPicture)) % n;
        return c.pictures[std::size_t(index)];
    }
    // The test card: a sample frame whose time bar runs once a minute.
    media::SampleMovie card{.number = 0, .width = kWidth, .height = kHeight, .seconds = 60, .fps = kFramesPerSecond, .rgb = 0x404850};
    // The frame index is the date modulo 60, in frames. For example, date 125.3 gives fmod 5.3,
    // times 25 is 132.5, truncated to frame 132.
    return media::drawSampleFrame(card, int(std::fmod(date, 60) * kFramesPerSecond));
}

// Checks in order that there is a picker, that it uses the camera source and the camera is
// available, and that its media types include movies. Any failure returns its reason before
// anything is encoded.
std::string recordWithPicker(const std::shared_ptr<UIImagePickerController>& picker, double seconds) {
    if (!picker) return "no picker is shown";
    if (picker->sourceType() != UIImagePickerControllerSourceTypeCamera || !VideoCaptureFrames::hasCamera())
        return "the picker has no camera";
    const auto& types = picker->mediaTypes();
    if (std::find(types.begin(), types.end(), kUTTypeMovie) == types.end()) return "the picker does not take movies";
    double duration = std::min(seconds, picker->videoMaximumDuration());
    // Rounds to whole frames. For example, 2.5 s gives 62.5, and lround, which rounds halves away
    // from zero, gives 63. A non-positive duration or maximum gives 0 frames.
    int frames = int(std::lround(duration * VideoCaptureFrames::kFramesPerSecond));
    if (frames <= 0) return "nothing to record";
    std::string error;
    auto writer = media::MovieWriter::create(VideoCaptureFrames::kWidth, VideoCaptureFrames::kHeight,
                                             VideoCaptureFrames::kFramesPerSecond, error);
    if (!writer) return error;
    // Frames are sampled at start + i/25 without moving the clock, so the picture timeline is
    // filmed as if in real time.
    double start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        Bytes pixels = VideoCaptureFrames::frameAt(start + double(i) / VideoCaptureFrames::kFramesPerSecond);
        if (!writer->addFrame(pixels.data(), std::size_t(VideoCaptureFrames::kWidth) * 4, error)) return error;
    }
    // The recording takes its time on the clock.
    RunLoop::main().advanceAndRun(double(frames) / VideoCaptureFrames::kFramesPerSecond);
    auto bytes = writer->finish(error);
    if (!bytes) return error;
    std::string path = (std::filesystem::path(NSTemporaryDirectory()) /
                        ("capture-" + std::to_string(++camera().recordings) + ".mp4")).string();
    if (!media::writeMovieFile(path, *bytes)) return "cannot write " + path;
    picker->finishPickingMediaWithInfo(Value::dictionary({{UIImagePickerControllerMediaType, Value(kUTTypeMovie)},
                                                          {UIImagePickerControllerMediaURL, Value(NSURL::fileURLWithPath(path)->absoluteString())}}));
    return "";
}
