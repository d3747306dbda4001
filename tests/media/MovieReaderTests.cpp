/*
 * Checks the movie reader and writer by encoding generated sample movies, decoding them back and
 * comparing duration, size, frame times and pixel colours, along with refusals of damaged or
 * oversized input and a CPU-time bound. sampleBytes turns a SampleMovie description into shared
 * encoded bytes for MovieReader::open. at and near read a decoded frame's pixel as blue, green and
 * red bytes and compare it with a 0xRRGGBB colour. codecLibraryLoaded walks the process's loaded
 * shared objects, so one test can check that the codec library appears only once a movie is made.
 */
#include <gtest/gtest.h>
#include <link.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/media/MovieReader.h"
#include "platform/media/MovieSamples.h"

namespace {

using media::MovieReader;
using media::SampleMovie;

// When the sample cannot be built, the expectation records the error and an empty Bytes is still
// returned, so the calling test goes on with input the reader must refuse instead of a null
// pointer.
std::shared_ptr<const Bytes> sampleBytes(const SampleMovie& s) {
    std::string error;
    auto bytes = media::makeSampleMovie(s, error);
    EXPECT_TRUE(bytes) << error;
    return std::make_shared<const Bytes>(bytes ? std::move(*bytes) : Bytes{});
}

// Channel order follows the frame's byte order, blue first.
struct Pixel { int b, g, r; };
// Rows are bytesPerRow apart and each pixel takes four bytes; only the first three are read, so
// the fourth byte never affects a comparison.
Pixel at(const media::MovieFrame& f, int x, int y) {
    const std::uint8_t* p = f.pixels() + std::size_t(y) * f.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}
// rgb is read as 0xRRGGBB: for 0x2a7f3c the red target is 0x2a, green 0x7f and blue 0x3c, and each
// channel may differ by up to tol, so a decoded colour need not match the drawn one exactly.
bool near(Pixel p, std::uint32_t rgb, int tol = 24) {
    return std::abs(p.r - int((rgb >> 16) & 0xff)) <= tol && std::abs(p.g - int((rgb >> 8) & 0xff)) <= tol &&
           std::abs(p.b - int(rgb & 0xff)) <= tol;
}

bool codecLibraryLoaded() {
    // dl_iterate_phdr stops at the first nonzero callback result and returns it, so this is
    // nonzero as soon as any loaded object's path contains libavcodec.so; objects without a name
    // are skipped.
    return dl_iterate_phdr([](dl_phdr_info* info, std::size_t, void*) {
        return info->dlpi_name && std::strstr(info->dlpi_name, "libavcodec.so") ? 1 : 0;
    }, nullptr) != 0;
}

// Checked in a process of its own (the threadsafe death-test style starts this program afresh for
// the check), so that movies read or written by earlier tests in the same run do not count.
TEST(MovieLibraries, AreLoadedWithTheFirstMovieNotAtStart) {
    // The threadsafe style runs the check in a freshly started copy of this binary, which holds
    // only the libraries linked at start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes tell the failures apart: 1 means the codec library was loaded before any movie, 2
    // that the writer could not be made, 3 that making it still loaded no codec library; only 0
    // passes.
    EXPECT_EXIT(
        {
            if (codecLibraryLoaded()) std::_Exit(1);
            std::string error;
            if (!media::MovieWriter::create(16, 16, 25, error)) std::_Exit(2);
            std::_Exit(codecLibraryLoaded() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MovieReader, EncodedSampleComesBackWithItsDurationSizeAndFramesInOrder) {
    // Three seconds at 25 fps is 75 frames, the count checked at the end; rgb is the background
    // the bar is drawn over.
    SampleMovie s{.number = 4, .width = 320, .height = 180, .seconds = 3, .fps = 25, .rgb = 0x2a7f3c};
    auto bytes = sampleBytes(s);
    std::string error;
    auto reader = MovieReader::open(bytes, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_NEAR(reader->duration(), 3.0, 0.05);
    EXPECT_EQ(reader->width(), 320);
    EXPECT_EQ(reader->height(), 180);
    EXPECT_NEAR(reader->frameRate(), 25, 0.01);

    int count = 0;
    double last = -1;
    // nextFrame yields frames until it returns null, and error must then still be empty for a
    // clean end rather than a failure.
    while (auto f = reader->nextFrame(error)) {
        EXPECT_GT(f->time(), last);
        last = f->time();
        // Frame 25 at 25 fps has time 25 / 25 = 1.0 s.
        if (count == 25) {
            // One second in: the time bar along the bottom reaches a third of the width.
            EXPECT_NEAR(f->time(), 1.0, 1e-6);
            // Middle row of the bar, counted up from the bottom of the 180-row frame.
            int y = 180 - media::kSampleBarHeight / 2;
            // A third of 320 is about 106.7, so x = 100 lies inside the bar and x = 115 lies just
            // past its end.
            EXPECT_TRUE(near(at(*f, 100, y), 0xffffff)) << "bar at x=100";
            EXPECT_TRUE(near(at(*f, 115, y), 0x2a7f3c)) << "no bar at x=115";
            EXPECT_TRUE(near(at(*f, 300, 40), 0x2a7f3c)) << "background";
        }
        ++count;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(count, 75);
    // After the last frame, further calls keep returning null.
    EXPECT_EQ(reader->nextFrame(error), nullptr);
}

TEST(MovieReader, RefusesWhatIsNoWholeMovieOrBreaksALimit) {
    auto movie = sampleBytes({.number = 1, .seconds = 1});
    const std::string page = "<html><body>Not here</body></html>";
    Bytes html(page.begin(), page.end());
    // Half of the encoded bytes: a movie cut off partway.
    Bytes firstHalf(movie->begin(), movie->begin() + long(movie->size() / 2));
    // One byte over the size limit, beginning with a complete valid movie, so size is the only
    // ground for refusal.
    Bytes huge(media::kMaxMovieBytes + 1, 0);
    std::copy(movie->begin(), movie->end(), huge.begin());
    // A WAV header: a container of another family.
    Bytes wav{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
              0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    struct Case { const char* name; Bytes bytes; };
    // Each case must both give no reader and set an error message.
    for (const Case& c : {Case{"empty", {}}, Case{"html", html}, Case{"first half", firstHalf},
                          Case{"over 64 MB", huge}, Case{"wav", wav}}) {
        std::string error;
        auto reader = MovieReader::open(std::make_shared<const Bytes>(c.bytes), error);
        EXPECT_EQ(reader, nullptr) << c.name;
        EXPECT_NE(error, "") << c.name;
    }
    std::string error;
    EXPECT_EQ(MovieReader::openFile("/nonexistent/movie.mp4", error), nullptr);
    EXPECT_NE(error, "");
}

TEST(MovieWriter, RefusesSizesItCannotEncodeAndFramesAfterTheEnd) {
    std::string error;
    // Each of these must be refused: an odd width, zero height, zero frame rate and a 16384 by
    // 16384 frame.
    for (auto [w, h, fps] : {std::tuple{321, 180, 25}, {320, 0, 25}, {320, 180, 0}, {16384, 16384, 25}})
        EXPECT_EQ(media::MovieWriter::create(w, h, fps, error), nullptr) << w << "x" << h << "@" << fps;
    auto writer = media::MovieWriter::create(16, 16, 25, error);
    ASSERT_TRUE(writer) << error;
    Bytes pixels(16 * 16 * 4, 0x80);
    // A row of 16 pixels at four bytes each is 64 bytes.
    ASSERT_TRUE(writer->addFrame(pixels.data(), 64, error)) << error;
    ASSERT_TRUE(writer->finish(error)) << error;
    // After finish, adding a frame fails.
    EXPECT_FALSE(writer->addFrame(pixels.data(), 64, error));
}

// CPU time of the calling thread: the encoder and decoder run on it alone (one thread each), and
// unlike the clock it does not grow when the suite loads the machine.
std::chrono::milliseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                                 std::chrono::nanoseconds(t.tv_nsec));
}

TEST(MovieReader, ThreeSecondsEncodeAndDecodeQuickly) {
    // A generous bound around the few tens of milliseconds this takes, to catch a gross slowdown.
    SampleMovie s{.number = 2, .seconds = 3};
    std::vector<Bytes> frames;
    // Frames are drawn before the clock starts, so drawing is not counted as encode time.
    for (int i = 0; i < 75; ++i) frames.push_back(media::drawSampleFrame(s, i));
    auto start = threadCpuTime();
    std::string error;
    auto writer = media::MovieWriter::create(320, 180, 25, error);
    ASSERT_TRUE(writer);
    for (auto& f : frames) ASSERT_TRUE(writer->addFrame(f.data(), 320 * 4, error));
    auto bytes = writer->finish(error);
    ASSERT_TRUE(bytes);
    auto encoded = threadCpuTime();
    auto reader = MovieReader::open(std::make_shared<const Bytes>(std::move(*bytes)), error);
    ASSERT_TRUE(reader);
    int n = 0;
    while (reader->nextFrame(error)) ++n;
    auto decoded = threadCpuTime();
    EXPECT_EQ(n, 75);
    auto encodeMs = (encoded - start).count();
    auto decodeMs = (decoded - encoded).count();
    // The times are stored as test properties in the report as well as printed.
    RecordProperty("encode_ms", int(encodeMs));
    RecordProperty("decode_ms", int(decodeMs));
    std::printf("3 s of 320x180 at 25 fps, CPU time: encode %lld ms, decode %lld ms\n", (long long)encodeMs,
                (long long)decodeMs);
    // Both bounds apply separately to encoding and decoding.
    EXPECT_LT(encodeMs, 2000);
    EXPECT_LT(decodeMs, 2000);
}

}  // namespace
