#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <malloc.h>
#include <optional>
#include <png.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

namespace {

// A w x h RGBA image (non-premultiplied bytes) from a pixel function.
template <class F>
CGImageRef makeImage(std::size_t w, std::size_t h, F pixel) {
    Bytes rgba(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            CGImage::RGBA p = pixel(x, y);
            std::uint8_t* d = &rgba[(y * w + x) * 4];
            d[0] = p.r; d[1] = p.g; d[2] = p.b; d[3] = p.a;
        }
    return CGImage::create(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, rgba.data(), rgba.size());
}

void writeFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

TEST(GraphicsGeometry, DescribesPointsSizesAndRects) {
    EXPECT_EQ(NSStringFromCGRect(CGRectMake(0, -20, 320, 480.5)), "{{0, -20}, {320, 480.5}}");
    EXPECT_EQ(NSStringFromCGPoint(CGPointMake(1.25, -0.0)), "{1.25, 0}");
    EXPECT_EQ(NSStringFromCGSize(CGSizeMake(1.0 / 3.0, 1e6)), "{0.3333333333333333, 1000000}");
}

TEST(GraphicsColor, NamedGreysAreGreyScaleAndOthersRGB) {
    auto dark = UIColor::darkGrayColor();
    ASSERT_EQ(dark->numberOfComponents(), 2u);
    EXPECT_NEAR(dark->components()[0], 1.0 / 3.0, 1e-12);
    EXPECT_EQ(UIColor::lightGrayColor()->colorSpaceModel(), CGColorSpaceModel::Monochrome);
    EXPECT_EQ(UIColor::redColor()->components(), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(UIColor::clearColor()->alpha(), 0);
    EXPECT_TRUE(UIColor::colorWithRed(0.2, 0.4, 0.6, 1)->isEqual(*UIColor::colorWithRed(0.2, 0.4, 0.6, 1)));
    EXPECT_FALSE(UIColor::whiteColor()->isEqual(*UIColor::colorWithRed(1, 1, 1, 1)));  // other colour space
    EXPECT_EQ(UIColor::colorWithPatternImage(nullptr), nullptr);
}

TEST(GraphicsImage, RawLayoutsReadTheSamePixel) {
    // One opaque orange pixel and one half-transparent blue pixel in three byte layouts.
    struct Case { CGBitmapInfo info; std::uint8_t bytes[8]; };
    const Case cases[] = {
        {kCGImageAlphaLast, {255, 128, 0, 255, 0, 0, 255, 128}},
        {kCGImageAlphaPremultipliedLast, {255, 128, 0, 255, 0, 0, 128, 128}},
        {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 128, 255, 255, 128, 0, 0, 128}},
    };
    for (const auto& c : cases) {
        auto img = CGImage::create(2, 1, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), c.info, c.bytes, 8);
        ASSERT_NE(img, nullptr);
        auto a = img->pixelAt(0, 0), b = img->pixelAt(1, 0);
        EXPECT_EQ(a.r, 255); EXPECT_EQ(a.g, 128); EXPECT_EQ(a.b, 0); EXPECT_EQ(a.a, 255);
        EXPECT_NEAR(b.b, 255, 1); EXPECT_EQ(b.a, 128); EXPECT_EQ(b.r, 0);
    }
    std::uint8_t tiny[4] = {};
    EXPECT_EQ(CGImage::create(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, tiny, 4), nullptr);
    EXPECT_EQ(CGImage::create(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaOnly, tiny, 4), nullptr);
}

TEST(GraphicsImage, PngRoundTripKeepsPixelsAndAlpha) {
    auto img = makeImage(7, 5, [](std::size_t x, std::size_t y) {
        return CGImage::RGBA{std::uint8_t(x * 30), std::uint8_t(y * 50), 200, std::uint8_t(x == 0 ? 0 : 255)};
    });
    auto png = CGImageEncodePNG(img);
    ASSERT_TRUE(png.has_value());
    auto back = CGImageDecode(png->data(), png->size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->width(), 7u);
    ASSERT_EQ(back->height(), 5u);
    for (std::size_t y = 0; y < 5; ++y)
        for (std::size_t x = 1; x < 7; ++x) {
            auto p = back->pixelAt(x, y);
            EXPECT_EQ(p.r, x * 30); EXPECT_EQ(p.g, y * 50); EXPECT_EQ(p.b, 200); EXPECT_EQ(p.a, 255);
        }
    EXPECT_EQ(back->pixelAt(0, 3).a, 0);
}

// A file written from known non-premultiplied bytes decodes to exactly the pixels that the same
// bytes make in memory: channel order and premultiplication, at every alpha.
TEST(GraphicsImage, PngDecodesToTheSamePixelsAsItsBytesInMemory) {
    const std::size_t w = 16, h = 16;
    Bytes rgba(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        std::uint8_t* d = &rgba[i * 4];
        d[0] = std::uint8_t(i * 7), d[1] = std::uint8_t(255 - i), d[2] = std::uint8_t(i * 13 + 5), d[3] = std::uint8_t(i);
    }
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION, pi.width = w, pi.height = h, pi.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&pi, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes file(size);
    ASSERT_TRUE(png_image_write_to_memory(&pi, file.data(), &size, 0, rgba.data(), 0, nullptr));

    auto decoded = CGImageDecode(file.data(), size);
    auto expected = CGImage::create(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast, rgba.data(),
                                    rgba.size());
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->bytesPerRow(), expected->bytesPerRow());
    EXPECT_EQ(Bytes(decoded->data(), decoded->data() + w * h * 4), Bytes(expected->data(), expected->data() + w * h * 4));
}

TEST(GraphicsImage, JpegEncodesAtQualityAndDecodes) {
    auto img = makeImage(64, 48, [](std::size_t x, std::size_t y) {
        return CGImage::RGBA{std::uint8_t(x * 4), std::uint8_t((x * y) & 255), std::uint8_t(y * 5), 255};
    });
    auto ui = UIImage::imageWithCGImage(img);
    auto high = UIImageJPEGRepresentation(ui, 0.95), low = UIImageJPEGRepresentation(ui, 0.1);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->size(), high->size());
    auto back = UIImage::imageWithData(*high);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), CGSizeMake(64, 48));
    auto p = back->CGImage()->pixelAt(40, 10), q = img->pixelAt(40, 10);
    EXPECT_NEAR(p.r, q.r, 12); EXPECT_NEAR(p.g, q.g, 12); EXPECT_NEAR(p.b, q.b, 12);
    EXPECT_EQ(UIImageJPEGRepresentation(nullptr, 0.6), std::nullopt);
}

namespace {
// The peak resident memory of the process (kB) since the last resetPeakMemory(); nullopt where the
// system does not keep it.
std::optional<long> peakMemoryKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}
bool resetPeakMemory() { return bool(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

// An 8 x 8 grey JPEG file written progressively, its frame header then made to announce w x h.
Bytes progressiveJpegAnnouncing(unsigned w, unsigned h) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = cinfo.image_height = 8;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::uint8_t row[8 * 3];
    std::memset(row, 0x80, sizeof row);
    for (int y = 0; y < 8; ++y) {
        JSAMPROW rp = row;
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes file(mem, mem + size);
    std::free(mem);
    for (std::size_t i = 0; i + 8 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC2) {   // SOF2: height at +5, width at +7
            put16(file, i + 5, h), put16(file, i + 7, w);
            return file;
        }
    return {};
}

// A 1 x 1 PNG file whose header announces w x h (its checksum mended).
Bytes pngAnnouncing(unsigned w, unsigned h) {
    auto png = CGImageEncodePNG(makeImage(1, 1, [](std::size_t, std::size_t) { return CGImage::RGBA{1, 2, 3, 255}; }));
    Bytes file = *png;   // IHDR: width at 16, height at 20, its CRC at 29 (over bytes 12..28)
    put16(file, 16, w >> 16), put16(file, 18, w & 0xFFFF), put16(file, 20, h >> 16), put16(file, 22, h & 0xFFFF);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= file[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    put16(file, 29, crc >> 16), put16(file, 31, crc & 0xFFFF);
    return file;
}
}  // namespace

TEST(GraphicsImage, InvalidBytesGiveNil) {
    Bytes junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_EQ(UIImage::imageWithData(junk), nullptr);
    Bytes badJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0};
    EXPECT_EQ(UIImage::imageWithData(badJpeg), nullptr);
    EXPECT_EQ(UIImage::imageWithData(Bytes{}), nullptr);
    // A valid PNG cut short.
    auto png = CGImageEncodePNG(makeImage(20, 20, [](std::size_t, std::size_t) { return CGImage::RGBA{1, 2, 3, 255}; }));
    Bytes cut(png->begin(), png->begin() + std::ptrdiff_t(png->size() / 2));
    EXPECT_EQ(UIImage::imageWithData(cut), nullptr);

    // Small files whose headers claim 20000 x 20000 pixels are refused before any pixel memory.
    EXPECT_EQ(UIImage::imageWithData(pngAnnouncing(20000, 20000)), nullptr);
    Bytes bigJpeg = *CGImageEncodeJPEG(makeImage(8, 8, [](std::size_t, std::size_t) { return CGImage::RGBA{9, 9, 9, 255}; }), 0.8);
    bool patched = false;
    for (std::size_t i = 0; i + 8 < bigJpeg.size() && !patched; ++i)
        if (bigJpeg[i] == 0xFF && bigJpeg[i + 1] == 0xC0) {
            put16(bigJpeg, i + 5, 20000), put16(bigJpeg, i + 7, 20000);
            patched = true;
        }
    ASSERT_TRUE(patched);
    EXPECT_EQ(UIImage::imageWithData(bigJpeg), nullptr);
}

// A picture file of a few hundred bytes can announce any size. One whose size is over the limit
// gives nil from its header alone, with a log line, before the decoder allocates anything for its
// pixels: a progressive JPEG file's decoder would otherwise clear whole-image coefficient buffers
// (six bytes a pixel) before its first scan is read.
TEST(GraphicsImage, PicturesAnnouncingTooManyPixelsGiveNilFromTheirHeader) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"progressive JPEG 65500 x 65500", progressiveJpegAnnouncing(65500, 65500)},
        {"progressive JPEG over a side", progressiveJpegAnnouncing(32769, 1024)},
        {"progressive JPEG over the pixels", progressiveJpegAnnouncing(16384, 4104)},
        {"PNG 65500 x 65500", pngAnnouncing(65500, 65500)},
        {"PNG over a side", pngAnnouncing(1024, 32769)},
    };
    std::vector<std::string> logged;
    LogSink before = setLogSink([&](const std::string& line) { logged.push_back(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        logged.clear();
        bool measured = resetPeakMemory();
        auto base = peakMemoryKB();
        EXPECT_EQ(UIImage::imageWithData(c.file), nullptr);
        if (measured && base) {
            auto peak = peakMemoryKB();
            ASSERT_TRUE(peak);
            // The refused files need a few kB; before the check they took 200 MB and more.
            EXPECT_LT(*peak - *base, 32 * 1024) << "kB more at the peak";
        }
        EXPECT_EQ(logged.size(), 1u);
        if (!logged.empty()) {
            EXPECT_NE(logged[0].find("announces"), std::string::npos) << logged[0];
        }
    }
    setLogSink(before);
    // Below the limit the same progressive file decodes.
    auto small = progressiveJpegAnnouncing(8, 8);
    auto image = UIImage::imageWithData(small);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), CGSizeMake(8, 8));
}

TEST(GraphicsImage, CropTakesTheRectClippedToTheImage) {
    auto img = makeImage(10, 10, [](std::size_t x, std::size_t y) {
        return CGImage::RGBA{std::uint8_t(x), std::uint8_t(y), 0, 255};
    });
    auto part = CGImageCreateWithImageInRect(img, CGRectMake(2.5, 3, 4, 4));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->width(), 5u);  // made integral outward: x 2..7
    EXPECT_EQ(part->height(), 4u);
    EXPECT_EQ(part->pixelAt(0, 0).r, 2);
    EXPECT_EQ(part->pixelAt(0, 0).g, 3);
    auto edge = CGImageCreateWithImageInRect(img, CGRectMake(8, 8, 10, 10));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->width(), 2u);
    EXPECT_EQ(CGImageCreateWithImageInRect(img, CGRectMake(20, 20, 5, 5)), nullptr);
}

TEST(GraphicsImage, SizeFollowsScaleAndOrientation) {
    auto cg = CGImage::createBlank(40, 20);
    EXPECT_EQ(UIImage::imageWithCGImage(cg, 2)->size(), CGSizeMake(20, 10));
    EXPECT_EQ(UIImage::imageWithCGImage(cg, 1, UIImageOrientationRight)->size(), CGSizeMake(20, 40));
}

TEST(GraphicsImage, ImageNamedPrefersRetinaFileAndCaches) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("lanyu-gfx-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto one = makeImage(4, 2, [](std::size_t, std::size_t) { return CGImage::RGBA{255, 0, 0, 255}; });
    auto two = makeImage(8, 4, [](std::size_t, std::size_t) { return CGImage::RGBA{0, 0, 255, 255}; });
    writeFile(dir / "图标.png", *CGImageEncodePNG(one));
    writeFile(dir / "图标@2x.png", *CGImageEncodePNG(two));
    writeFile(dir / "plain.png", *CGImageEncodePNG(one));
    UIImage::setResourcePath(dir.string());
    UIGraphicsSetMainScreenScale(2);

    auto icon = UIImage::imageNamed("图标.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->scale(), 2);
    EXPECT_EQ(icon->size(), CGSizeMake(4, 2));
    EXPECT_EQ(UIImage::imageNamed("图标"), UIImage::imageNamed("图标"));  // cached object
    auto plain = UIImage::imageNamed("plain.png");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->scale(), 1);
    EXPECT_EQ(UIImage::imageNamed("missing.png"), nullptr);
    // The screen printout names an image by what it was asked for; others have no name.
    EXPECT_EQ(UIImage::nameLoadedUnder(icon.get()), "图标.png");
    EXPECT_EQ(UIImage::nameLoadedUnder(UIImage::imageNamed("图标").get()), "图标");
    EXPECT_EQ(UIImage::nameLoadedUnder(UIImage::imageWithCGImage(one).get()), "");

    UIImage::setResourcePath("");
    EXPECT_EQ(UIImage::nameLoadedUnder(plain.get()), "");  // another resources folder
    fs::remove_all(dir);
}

// The bundle's pictures are decoded when their pixels are first read, once however many threads
// read them at that moment, to the pixels an eager decoding gives; a file whose pixel data is
// damaged reads as transparent pixels of its header's size, and bytes that are no picture give nil.
TEST(GraphicsImage, BundlePicturesAreDecodedWhenFirstRead) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("lanyu-gfx-deferred-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto source = makeImage(37, 23, [](std::size_t x, std::size_t y) {
        return CGImage::RGBA{std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x + y), std::uint8_t(40 + x * 5)};
    });
    Bytes png = *CGImageEncodePNG(source);
    Bytes damaged = png;
    auto idat = std::search(damaged.begin(), damaged.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, damaged.end());
    for (auto it = idat + 6; it != idat + 16; ++it) *it ^= 0x5A;
    writeFile(dir / "picture.png", png);
    writeFile(dir / "damaged.png", damaged);
    writeFile(dir / "text.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    UIImage::setResourcePath(dir.string());
    UIGraphicsSetMainScreenScale(1);

    auto picture = UIImage::imageNamed("picture.png");
    ASSERT_NE(picture, nullptr);
    const CGImageRef& cg = picture->CGImage();
    EXPECT_EQ(picture->size(), CGSizeMake(37, 23));
    EXPECT_FALSE(cg->isDecoded());
    std::vector<const std::uint8_t*> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = cg->data(); });
    for (auto& t : readers) t.join();
    EXPECT_TRUE(cg->isDecoded());
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
    auto eager = CGImageDecodePNG(png.data(), png.size());
    ASSERT_NE(eager, nullptr);
    EXPECT_EQ(std::memcmp(cg->data(), eager->data(), eager->bytesPerRow() * eager->height()), 0);

    EXPECT_EQ(CGImageDecodePNG(damaged.data(), damaged.size()), nullptr);
    auto broken = UIImage::imageNamed("damaged.png");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->size(), CGSizeMake(37, 23));
    EXPECT_EQ(broken->CGImage()->pixelAt(5, 5).a, 0);
    EXPECT_EQ(UIImage::imageNamed("text.png"), nullptr);

    UIImage::setResourcePath("");
    fs::remove_all(dir);
}

namespace {
// A photo-like picture: gradients, a texture, grain and half-transparent stripes when `alpha`.
CGImageRef photoLike(std::size_t w, std::size_t h, bool alpha) {
    return makeImage(w, h, [&](std::size_t x, std::size_t y) {
        std::uint32_t grain = std::uint32_t(x * 2654435761u ^ y * 40503u) >> 28;
        double t = 30 * std::sin(double(x) * 0.07) * std::cos(double(y) * 0.05);
        auto c = [](double v) { return std::uint8_t(std::clamp(v, 0.0, 255.0)); };
        return CGImage::RGBA{c(30 + 190.0 * double(x) / double(w) + t + grain), c(50 + 160.0 * double(y) / double(h) - t),
                             c(120 + 2 * t - grain), std::uint8_t(alpha && (y / 7) % 3 == 0 ? 90 + x % 100 : 255)};
    });
}

// The same picture written as an interlaced (Adam7) PNG file.
Bytes interlacedPng(const CGImageRef& image) {
    std::size_t w = image->width(), h = image->height();
    Bytes rgba = image->copyPixels(32, w * 4, kCGImageAlphaLast), out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    std::vector<png_bytep> rows(h);
    for (std::size_t y = 0; y < h; ++y) rows[y] = rgba.data() + y * w * 4;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// `image` reduced `factor` times on each side, each pixel the mean of the premultiplied block it
// stands for (blocks at the right and bottom edges as far as the picture goes).
CGImageRef boxReduced(const CGImage& image, std::size_t factor) {
    std::size_t w = image.width(), h = image.height(), ow = (w + factor - 1) / factor, oh = (h + factor - 1) / factor;
    auto out = CGImage::createBlank(ow, oh);
    for (std::size_t by = 0; by < oh; ++by)
        for (std::size_t bx = 0; bx < ow; ++bx) {
            double sum[4] = {0, 0, 0, 0};
            std::size_t n = 0;
            for (std::size_t y = by * factor; y < std::min(h, (by + 1) * factor); ++y)
                for (std::size_t x = bx * factor; x < std::min(w, (bx + 1) * factor); ++x, ++n)
                    for (int c = 0; c < 4; ++c) sum[c] += image.data()[y * image.bytesPerRow() + x * 4 + std::size_t(c)];
            for (int c = 0; c < 4; ++c)
                out->mutableData()[by * out->bytesPerRow() + bx * 4 + std::size_t(c)] = std::uint8_t(std::lround(sum[c] / double(n)));
        }
    return out;
}

struct PixelDifference {
    double mean = 0;
    int max = 0;
};
PixelDifference difference(const CGImage& a, const CGImage& b) {
    PixelDifference d;
    double total = 0;
    for (std::size_t y = 0; y < a.height(); ++y)
        for (std::size_t i = 0; i < a.width() * 4; ++i) {
            int v = std::abs(int(a.data()[y * a.bytesPerRow() + i]) - int(b.data()[y * b.bytesPerRow() + i]));
            total += v;
            d.max = std::max(d.max, v);
        }
    d.mean = total / double(a.width() * a.height() * 4);
    return d;
}
}  // namespace

// A picture larger than the box it is shown in is decoded at the smallest size that still covers
// that box (JPEG at 1/2, 1/4 or 1/8, PNG by a whole factor), and looks like the whole picture
// scaled down: its pixels are those of the full decoding reduced block by block, within a small
// tolerance for the JPEG decoder's own scaling. Its peak memory stays a fraction of the full
// pixels', and a picture that already fits decodes as before.
TEST(GraphicsImage, BigPicturesDecodeAtTheSizeTheyAreShown) {
    const Bytes jpeg = *CGImageEncodeJPEG(photoLike(2400, 1600, false), 0.9);
    const Bytes png = *CGImageEncodePNG(photoLike(2000, 1500, true));
    auto mid = photoLike(1000, 750, true);
    const Bytes midPng = *CGImageEncodePNG(mid), midInterlaced = interlacedPng(mid);
    const Bytes smallPng = *CGImageEncodePNG(photoLike(64, 48, true));
    const CGSize screen = CGSizeMake(640, 960);
    struct Case {
        const char* name;
        const Bytes& file;
        CGSize shown;
        std::size_t factor;      // the expected reduction
        double meanTolerance;    // per channel, 0..255
        int maxTolerance;
    } cases[] = {
        {"JPEG 2400x1600 in a box of 300", jpeg, CGSizeMake(300, 300), 8, 1, 12},
        {"JPEG 2400x1600 in a box of 600x400", jpeg, CGSizeMake(600, 400), 4, 1, 12},
        {"JPEG 2400x1600 for the screen", jpeg, screen, 2, 1, 12},
        {"JPEG 2400x1600 shown whole", jpeg, CGSizeMake(2400, 1600), 1, 0, 0},
        {"PNG 2000x1500 in a box of 500", png, CGSizeMake(500, 500), 4, 0.01, 1},
        {"PNG 1000x750 in a box of 300", midPng, CGSizeMake(300, 300), 3, 0.01, 1},
        {"interlaced PNG 1000x750 in a box of 300", midInterlaced, CGSizeMake(300, 300), 3, 0.01, 1},
        {"PNG 64x48 for the screen", smallPng, screen, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        malloc_trim(0);   // memory freed by the pictures before is given back, so it is not reused unseen
        bool measured = resetPeakMemory();
        auto base = peakMemoryKB();
        CGSize full;
        auto shown = CGImageDecode(c.file.data(), c.file.size(), c.shown, &full);
        auto peak = peakMemoryKB();
        ASSERT_NE(shown, nullptr);
        auto whole = CGImageDecode(c.file.data(), c.file.size());
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(full, CGSizeMake(whole->width(), whole->height()));
        ASSERT_EQ(shown->width(), (whole->width() + c.factor - 1) / c.factor);
        ASSERT_EQ(shown->height(), (whole->height() + c.factor - 1) / c.factor);
        auto d = difference(*shown, *boxReduced(*whole, c.factor));
        EXPECT_LE(d.mean, c.meanTolerance);
        EXPECT_LE(d.max, c.maxTolerance);
        if (c.factor >= 4 && measured && base && peak) {
            // The full pixels are never held: the growth is a fraction of them.
            long fullKB = long(whole->bytesPerRow() * whole->height() / 1024);
            EXPECT_LT(*peak - *base, fullKB / 4) << "kB more at the peak, of " << fullKB << " kB of full pixels";
        }
    }
}

// A picture decoded smaller keeps the size in points of the whole file, so that it is laid out as
// before; its scale is the pixels it has per point. Copies with caps keep that size too.
TEST(GraphicsImage, APictureDecodedSmallerKeepsItsSizeInPoints) {
    const Bytes jpeg = *CGImageEncodeJPEG(photoLike(1601, 1201, false), 0.8);
    struct Case {
        CGFloat scale;
        CGSize shown;
        std::size_t pixelWidth;
    } cases[] = {
        {1, CGSizeMake(200, 200), 201},   // 1/8: the sides are over 8 times the box's
        {2, CGSizeMake(400, 400), 401},   // 1/4
        {1, CGSizeZero, 1601},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelWidth);
        auto image = UIImage::imageWithData(jpeg, c.scale, c.shown);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->CGImage()->width(), c.pixelWidth);
        EXPECT_EQ(image->size(), CGSizeMake(1601 / c.scale, 1201 / c.scale));
        EXPECT_DOUBLE_EQ(image->scale(), c.scale * double(c.pixelWidth) / 1601);
        EXPECT_EQ(image->stretchableImageWithLeftCapWidth(10, 10)->size(), image->size());
        EXPECT_EQ(image->fullPixelSize(), CGSizeMake(1601, 1201));
    }
}
