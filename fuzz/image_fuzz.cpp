// Picture files as downloads and caches bring them (PNG and JPEG through UIImage::imageWithData):
// any bytes give nil or a picture within the decoding limits whose every pixel can be read; a PNG
// file's picture decoded when first read has the pixels of the one decoded at once; an opaque
// picture written as PNG reads back to the same pixels; the file decoded for a small showing gives
// a picture of no more pixels whose size in points is the whole file's.
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "fuzz/FuzzSupport.h"

namespace {
using fuzzsupport::kMaxDecodedPixels;
using fuzzsupport::kMaxDecodedSide;

std::uint64_t sumOfPixels(const CGImage& image) {
    std::uint64_t sum = 0;
    for (std::size_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.data() + y * image.bytesPerRow();
        for (std::size_t x = 0; x < image.bytesPerRow(); ++x) sum = sum * 31 + row[x];
    }
    return sum;
}

bool same(CGImage::RGBA p, CGImage::RGBA q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; }

bool samePixels(const CGImage& a, const CGImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (std::size_t y = 0; y < a.height(); ++y)
        for (std::size_t x = 0; x < a.width(); ++x)
            if (!same(a.pixelAt(x, y), b.pixelAt(x, y))) return false;
    return true;
}

bool opaque(const CGImage& image) {
    for (std::size_t y = 0; y < image.height(); ++y)
        for (std::size_t x = 0; x < image.width(); ++x)
            if (image.pixelAt(x, y).a != 255) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzzsupport::smallPicture(data, size)) return 0;
    Bytes file(data, data + size);
    auto picture = UIImage::imageWithData(file);
    bool png = size >= 2 && data[0] == 0x89 && data[1] == 'P';
    if (png) {
        auto deferred = CGImage::createDeferredPNG(std::make_shared<const Bytes>(file));
        if (picture) {
            FUZZ_CHECK(deferred && samePixels(*deferred, *picture->CGImage()),
                       "the picture decoded when first read differs from the one decoded at once");
        } else if (deferred) {
            // Damaged pixel data shows as transparent.
            for (std::size_t y = 0; y < deferred->height(); ++y)
                for (std::size_t x = 0; x < deferred->width(); ++x)
                    FUZZ_CHECK(deferred->pixelAt(x, y).a == 0, "a damaged PNG file's deferred picture is not transparent");
        }
    }
    if (auto small = UIImage::imageWithData(file, 1, CGSizeMake(16, 16))) {
        const CGImage& reduced = *small->CGImage();
        volatile std::uint64_t sum = sumOfPixels(reduced);
        (void)sum;
        FUZZ_CHECK(!picture || (small->size() == picture->size() && reduced.width() <= picture->CGImage()->width() &&
                                reduced.height() <= picture->CGImage()->height()),
                   "the picture decoded for a small showing differs in size from the whole one");
    }
    if (!picture) return 0;
    const CGImage& image = *picture->CGImage();
    FUZZ_CHECK(image.width() > 0 && image.height() > 0 && image.width() <= kMaxDecodedSide &&
                   image.height() <= kMaxDecodedSide && image.width() * image.height() <= kMaxDecodedPixels,
               std::to_string(image.width()) + "x" + std::to_string(image.height()));
    volatile std::uint64_t sum = sumOfPixels(image);
    (void)sum;
    if (opaque(image)) {
        auto written = CGImageEncodePNG(picture->CGImage());
        FUZZ_CHECK(written, "an opaque picture could not be written as PNG");
        auto back = CGImageDecode(written->data(), written->size());
        FUZZ_CHECK(back && samePixels(*back, image), "the picture written as PNG reads back to other pixels");
    }
    return 0;
}
