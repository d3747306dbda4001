#pragma once
// Sample movies drawn and encoded here, for the demo portal and the tests: every frame shows the
// sample's number large on its colour, a running time code, and a white bar along the bottom
// edge whose length is the share of the movie played (so a pixel tells which moment it is).
// Drawing uses no shared text layout, so any thread may make samples.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/MovieReader.h"

namespace media {

struct SampleMovie {
    int number = 1;
    int width = 320, height = 180;
    double seconds = 3;
    int fps = 25;
    std::uint32_t rgb = 0x3366cc;   // the background colour
};

// The frame of `sample` at frame index `index`, as BGRA pixels (width × 4 bytes a row).
Bytes drawSampleFrame(const SampleMovie& sample, int index);
// The whole sample as MP4 bytes; nothing with `error` set when encoding fails.
std::optional<Bytes> makeSampleMovie(const SampleMovie& sample, std::string& error);
// Height of the time bar along the bottom edge, in pixels.
constexpr int kSampleBarHeight = 12;

// BGRA pixels (width × 4 a row) of a decoded PNG or JPEG image; empty for bytes that are none.
struct BGRAImage {
    int width = 0, height = 0;
    Bytes pixels;
};
BGRAImage decodeToBGRA(const Bytes& imageBytes);
// The image scaled (aspect fill, centred) to width × height.
BGRAImage scaleToFill(const BGRAImage& image, int width, int height);

}  // namespace media
