#pragma once
// Movies as the platform reads and writes them. A reader takes the bytes of an MP4-family file
// (from memory or a file) and gives its duration, natural size and frames in order as BGRA
// pixels; a writer encodes BGRA frames into an MP4 file. Bytes come from the network, so the
// reader only accepts the MP4-family container, opens nothing the file names, and refuses
// anything over the size and pixel limits below. Neither class is tied to a thread; the movie
// player runs its reader off the main thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace media {

constexpr std::size_t kMaxMovieBytes = std::size_t(64) << 20;   // 64 MB
constexpr std::size_t kMaxMoviePixels = std::size_t(64) << 20;  // the platform's 64 M-pixel limit

// One decoded picture: width × height BGRA pixels (4 bytes each, rows packed), shown at `time`
// seconds from the movie's start. The process counts the frames alive, so a player can show it
// holds only a few.
class MovieFrame {
public:
    MovieFrame(int width, int height, double time);
    ~MovieFrame();
    MovieFrame(const MovieFrame&) = delete;
    MovieFrame& operator=(const MovieFrame&) = delete;
    int width() const { return width_; }
    int height() const { return height_; }
    double time() const { return time_; }
    const std::uint8_t* pixels() const { return pixels_.data(); }
    std::uint8_t* mutablePixels() { return pixels_.data(); }
    std::size_t bytesPerRow() const { return std::size_t(width_) * 4; }
    // Frames alive now, and the most alive at once since the last reset.
    static int alive();
    static int peakAlive();
    static void resetPeak();

private:
    int width_, height_;
    double time_;
    std::vector<std::uint8_t> pixels_;
};

class MovieReader {
public:
    // nullptr with `error` set for bytes that are no playable movie or break a limit.
    static std::unique_ptr<MovieReader> open(std::shared_ptr<const Bytes> bytes, std::string& error);
    static std::unique_ptr<MovieReader> openFile(const std::string& path, std::string& error);
    ~MovieReader();

    double duration() const { return duration_; }   // seconds
    int width() const { return width_; }             // natural size in pixels
    int height() const { return height_; }
    double frameRate() const { return frameRate_; }

    // The next frame in presentation order; nullptr at the end (error empty) or on a decode
    // error (error set). After either, every further call answers nullptr.
    std::shared_ptr<MovieFrame> nextFrame(std::string& error);

    struct Impl;

private:
    MovieReader() = default;
    std::unique_ptr<Impl> impl_;
    double duration_ = 0, frameRate_ = 0;
    int width_ = 0, height_ = 0;
};

class MovieWriter {
public:
    // An MP4 of width × height (both even, within the pixel limit) at `fps` frames a second,
    // encoded with the "mpeg4" video encoder. nullptr with `error` set when it cannot start.
    static std::unique_ptr<MovieWriter> create(int width, int height, int fps, std::string& error);
    ~MovieWriter();
    // One frame of BGRA pixels (`bytesPerRow` apart), shown after the previous one.
    bool addFrame(const std::uint8_t* bgra, std::size_t bytesPerRow, std::string& error);
    // Ends the file: its bytes, or nothing with `error` set.
    std::optional<Bytes> finish(std::string& error);
    int frameCount() const { return frames_; }

    struct Impl;

private:
    MovieWriter() = default;
    std::unique_ptr<Impl> impl_;
    int frames_ = 0;
};

// Writes bytes to a file at once (replacing it); false on failure.
bool writeMovieFile(const std::string& path, const Bytes& bytes);

}  // namespace media
