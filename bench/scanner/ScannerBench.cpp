// The scanner's frame path, as the scanner screen runs it for every camera frame: a BGRA sample
// buffer of 960 x 540 made into an image, a new QR reader and decoder, the 640 x 360 grey subset
// and the barcode library through the glue. The reference reads the same prepared grey buffers
// with the library directly (QR only, local-average binarizer). Both are timed in process CPU
// time and reported as frames per CPU-second.
#include <time.h>

#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "Class/Barcode/BarcodeScannerViewController.h"
#include "Class/ScanWidget/Decoder.h"
#include "platform/device/AVCapture.h"
#include "platform/foundation/RunLoop.h"
#include "tools/demoportal/ScannerServices.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Grey { std::vector<std::uint8_t> bytes; int width, height, stride; };

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : benchRounds(60, 2);
    Clock::useTestClock(1'700'000'000.0);
    std::string folder = demoportal::writeScannerFrames("http://127.0.0.1:8410", "/home/lanyu");
    if (folder.empty()) {
        std::fprintf(stderr, "cannot write the frames\n");
        return 1;
    }
    // Hits (a page, a number, the small turned code on a busy ground) and a blank.
    const std::vector<std::string> names = {"page.png", "12345.png", "busy-turned.png", "blank.png"};
    std::vector<CMSampleBufferRef> samples;
    for (const auto& name : names) {
        if (!CameraFrameSource::showPicture(folder + "/" + name)) return 1;
        auto frame = CameraFrameSource::nextFrame(960, 540);
        const auto* data = frame->data();
        auto pixels = std::make_shared<CVPixelBuffer>(frame->width(), frame->height(), frame->bytesPerRow(),
                                                      Bytes(data, data + frame->height() * frame->bytesPerRow()));
        samples.push_back(std::make_shared<CMSampleBuffer>(CMSampleBuffer{pixels, 0}));
    }
    std::filesystem::remove_all(folder);

    auto scanner = std::make_shared<BarcodeScannerViewController>();
    scanner->init();

    // The reference's input: the grey subsets the glue prepares.
    std::vector<Grey> greys;
    for (const auto& sample : samples) {
        auto d = std::make_shared<Decoder>();
        d->setImage(scanner->imageFromSampleBuffer(sample));
        d->setCropRect(CGRectMake(0, 0, 960, 540));
        d->prepareSubset();
        Grey g{std::vector<std::uint8_t>(d->subsetData(), d->subsetData() + d->subsetHeight() * d->subsetBytesPerRow()),
               int(d->subsetWidth()), int(d->subsetHeight()), int(d->subsetBytesPerRow())};
        greys.push_back(std::move(g));
    }

    int pathHits = 0, referenceHits = 0, frames = 0;
    double t0 = cpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (const auto& sample : samples) {
            auto image = scanner->imageFromSampleBuffer(sample);
            auto reader = std::make_shared<QRCodeReader>();
            reader->init();
            auto decoder = std::make_shared<Decoder>();
            decoder->setReaders({reader});
            pathHits += decoder->decodeImage(image) ? 1 : 0;
            RunLoop::main().runUntilIdle();
            ++frames;
        }
    double path = cpuSeconds() - t0;

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    t0 = cpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (const auto& g : greys) {
            ZXing::ImageView view(g.bytes.data(), g.width, g.height, ZXing::ImageFormat::Lum, g.stride);
            referenceHits += ZXing::ReadBarcode(view, hints).isValid() ? 1 : 0;
        }
    double reference = cpuSeconds() - t0;

    double pathFps = frames / path, referenceFps = frames / reference;
    std::printf("frames: %d (%d hits of %zu kinds, %d blanks per round)\n", frames, pathHits / rounds, samples.size(),
                int(samples.size()) - pathHits / rounds);
    std::printf("frame path (sample buffer -> image -> 640x360 grey -> glue): %.1f frames per CPU-second\n", pathFps);
    std::printf("library on the prepared grey buffers:                       %.1f frames per CPU-second\n", referenceFps);
    std::printf("overhead ratio: %.2fx (goal <= 1.30x)\n", referenceFps / pathFps);
    if (pathHits != referenceHits) {
        std::printf("hits differ: path %d, library %d\n", pathHits, referenceHits);
        return 1;
    }
    return 0;
}
