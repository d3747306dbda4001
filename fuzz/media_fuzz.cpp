// Movie files and poster pictures as the player and the portal's pages bring them: any bytes (or a
// small sample movie with bytes changed or cut off) open as a movie or give a reason; every frame
// of an opened movie has the movie's size within the limits and pixels that can be read. A
// poster's bytes decode or give nothing, and scale to any small size.
#include <cmath>

#include "platform/media/MovieReader.h"
#include "platform/media/MovieSamples.h"
#include "fuzz/FuzzSupport.h"

namespace {
// A few tiny samples, encoded once.
const std::vector<Bytes>& samples() {
    static const std::vector<Bytes>* made = [] {
        auto* list = new std::vector<Bytes>;
        for (int i = 0; i < 2; ++i) {
            media::SampleMovie s;
            s.number = i + 1;
            s.width = 32 + 16 * i, s.height = 16 + 8 * i;
            s.seconds = 0.2, s.fps = 10 + 5 * i;
            std::string error;
            if (auto bytes = media::makeSampleMovie(s, error)) list->push_back(*bytes);
        }
        return list;
    }();
    return *made;
}

void play(const Bytes& file) {
    std::string error;
    auto reader = media::MovieReader::open(std::make_shared<const Bytes>(file), error);
    if (!reader) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return;
    }
    FUZZ_CHECK(reader->width() > 0 && reader->height() > 0 &&
                   std::size_t(reader->width()) * std::size_t(reader->height()) <= media::kMaxMoviePixels,
               std::to_string(reader->width()) + "x" + std::to_string(reader->height()));
    FUZZ_CHECK(std::isfinite(reader->duration()) && reader->duration() >= 0, std::to_string(reader->duration()));
    for (int i = 0; i < 64; ++i) {
        auto frame = reader->nextFrame(error);
        if (!frame) break;
        FUZZ_CHECK(frame->width() == reader->width() && frame->height() == reader->height(),
                   "a frame of " + std::to_string(frame->width()) + "x" + std::to_string(frame->height()));
        FUZZ_CHECK(std::isfinite(frame->time()), "a frame at no time");
        volatile unsigned sum = 0;
        const std::uint8_t* px = frame->pixels();
        for (std::size_t n = frame->bytesPerRow() * std::size_t(frame->height()), k = 0; k < n; k += 61) sum = sum + px[k];
    }
}

void movie(FuzzedDataProvider& fdp) {
    if (fdp.ConsumeBool() && !samples().empty()) {
        Bytes file = samples()[fdp.ConsumeIntegralInRange<std::size_t>(0, samples().size() - 1)];
        int edits = fdp.ConsumeIntegralInRange(0, 16);
        for (int i = 0; i < edits && !file.empty(); ++i)
            file[fdp.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1)] = fdp.ConsumeIntegral<std::uint8_t>();
        if (fdp.ConsumeBool()) file.resize(fdp.ConsumeIntegralInRange<std::size_t>(0, file.size()));
        play(file);
        return;
    }
    auto bytes = fdp.ConsumeRemainingBytes<std::uint8_t>();
    play(Bytes(bytes.begin(), bytes.end()));
}

void poster(FuzzedDataProvider& fdp) {
    int width = fdp.ConsumeIntegralInRange(0, 64), height = fdp.ConsumeIntegralInRange(0, 64);
    auto bytes = fdp.ConsumeRemainingBytes<std::uint8_t>();
    if (!fuzzsupport::smallPicture(bytes.data(), bytes.size())) return;
    auto image = media::decodeToBGRA(Bytes(bytes.begin(), bytes.end()));
    if (image.width <= 0) return;
    FUZZ_CHECK(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 4, "pixels of another size");
    auto scaled = media::scaleToFill(image, width, height);
    if (width > 0 && height > 0)
        FUZZ_CHECK(scaled.width == width && scaled.height == height &&
                       scaled.pixels.size() == std::size_t(width) * std::size_t(height) * 4,
                   "scaled to " + std::to_string(scaled.width) + "x" + std::to_string(scaled.height));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeIntegralInRange(0, 3) == 0) poster(fdp);
    else movie(fdp);
    return 0;
}
