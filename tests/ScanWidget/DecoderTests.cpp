/*
 * Tests the Decoder, which turns a picture or a crop of it into a grey subset scaled so its
 * shorter side is at most 360, then runs every reader over that subset. A hit or a miss reaches
 * the delegate through the main run loop, so each test runs RunLoop::main() until idle before
 * checking. Recorder keeps each delegate call, and FixedReader returns one text for any bitmap,
 * which exposes the order in which readers are tried. The fixture gives each test a fresh Recorder
 * and a Decoder holding one initialised QR reader.
 */
#include <gtest/gtest.h>

#include "Class/ScanWidget/Decoder.h"
#include "platform/foundation/RunLoop.h"
#include "tests/ScanWidget/ScanTestSupport.h"

namespace {

// Keeps each delegate call: the results, the failure reasons, and how many decodes were announced.
class Recorder : public DecoderDelegate {
public:
    std::vector<std::shared_ptr<TwoDDecoderResult>> results;
    std::vector<std::string> failures;
    int willDecode = 0;
    void decoder_willDecodeImage_usingSubset(const std::shared_ptr<Decoder>&, const UIImagePtr&, const UIImagePtr&) override {
        ++willDecode;
    }
    void decoder_didDecodeImage_usingSubset_withResult(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                       const UIImagePtr&,
                                                       const std::shared_ptr<TwoDDecoderResult>& r) override {
        results.push_back(r);
    }
    void decoder_failedToDecodeImage_usingSubset_reason(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                        const UIImagePtr&, const std::string& reason) override {
        failures.push_back(reason);
    }
};

// A reader that always finds the same text.
class FixedReader : public FormatReader {
public:
    explicit FixedReader(std::string text) : text_(std::move(text)) {}
    // Ignores the bitmap and returns text_ with no points.
    scanlib::Result decode(const scanlib::BinaryBitmap&, const std::shared_ptr<scanlib::ResultPointCallback>&) override {
        return {text_, {}};
    }
private:
    std::string text_;
};

std::shared_ptr<FormatReader> qrReader() {
    auto r = std::make_shared<QRCodeReader>();
    // The reader is initialised before it is handed to a decoder.
    r->init();
    return r;
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegate = std::make_shared<Recorder>();
        decoder = std::make_shared<Decoder>();
        decoder->setDelegate(delegate);
        decoder->setReaders({qrReader()});
    }
    std::shared_ptr<Recorder> delegate;
    std::shared_ptr<Decoder> decoder;
};

TEST_F(DecoderTest, SubsetScalesTheShorterSideDownTo360) {
    struct Case { double w, h; std::uint32_t sw, sh, stride; };
    // The shorter side is scaled to 360 and the other in proportion: 2000x1000 gives 720x360 and
    // 960x540 gives 640x360, while 300x1000 stays as it is. The stride rounds the width up to a
    // multiple of 16: 360 gives 368, 300 gives 304, and 720 stays 720.
    for (Case c : {Case{360, 360, 360, 360, 368}, Case{2000, 1000, 720, 360, 720}, Case{300, 1000, 300, 1000, 304},
                   Case{960, 540, 640, 360, 640}, Case{480, 360, 480, 360, 480}}) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        auto d = std::make_shared<Decoder>();
        d->setImage(scantest::pictureWithCode("", std::size_t(c.w), std::size_t(c.h)));
        d->setCropRect(CGRectMake(0, 0, c.w, c.h));
        ASSERT_TRUE(d->prepareSubset());
        EXPECT_EQ(d->subsetWidth(), c.sw);
        EXPECT_EQ(d->subsetHeight(), c.sh);
        EXPECT_EQ(d->subsetBytesPerRow(), c.stride);
        ASSERT_TRUE(d->subsetImage());
        EXPECT_EQ(d->subsetImage()->CGImage()->width(), c.sw);
    }
}

TEST_F(DecoderTest, HitReportsTextAndFourPointsOnALaterTurn) {
    auto frame = scantest::pictureWithCode("岚屿网 12345");
    // decodeImage reports a hit by its return value at once, while the delegate's result arrives
    // on a later turn of the run loop.
    EXPECT_TRUE(decoder->decodeImage(frame));
    EXPECT_EQ(delegate->willDecode, 1);
    EXPECT_TRUE(delegate->results.empty()) << "the result is posted, not called back at once";
    EXPECT_EQ(decoder->subsetData(), nullptr) << "the grey buffer lives only while decoding";
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_TRUE(delegate->failures.empty());
    const auto& r = *delegate->results[0];
    EXPECT_EQ(r.text(), "岚屿网 12345");
    ASSERT_EQ(r.points().size(), 4u);
    // The code stands in the middle 400 of 960 x 540; the subset is 2/3 of that.
    for (auto p : r.points()) {
        // The points are in subset coordinates: the centre of 960x540 is 480,270, which is 320,180
        // at 2/3 scale. The code's half-side of about 133 stays within the 140 tolerance.
        EXPECT_NEAR(p.x, 320, 140);
        EXPECT_NEAR(p.y, 180, 140);
    }
    EXPECT_NE(r.description().find("> 岚屿网 12345"), std::string::npos);
    auto copy = r.copy();
    // copy yields a separate object carrying the same text.
    EXPECT_NE(copy.get(), &r);
    EXPECT_EQ(copy->text(), r.text());
}

TEST_F(DecoderTest, NothingFoundGivesOneFailureWithTheReason) {
    struct Case { UIImagePtr image; CGRect crop; };
    auto blank = scantest::pictureWithCode("", 480, 360);
    auto code = scantest::pictureWithCode("12345", 480, 360, 200);
    // A blank picture, a crop with zero width or zero height, and a null image each return false
    // and post one failure.
    std::vector<Case> cases = {
        {blank, CGRectMake(0, 0, 480, 360)},
        {code, CGRectMake(0, 0, 0, 360)},   // a crop without area
        {code, CGRectMake(0, 0, 480, 0)},
        {nullptr, CGRectMake(0, 0, 480, 360)},
    };
    for (const auto& c : cases) {
        auto d = std::make_shared<Recorder>();
        // A fresh Recorder per case keeps counts from carrying over between cases.
        decoder->setDelegate(d);
        EXPECT_FALSE(decoder->decodeImage(c.image, c.crop));
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(d->results.empty());
        ASSERT_EQ(d->failures.size(), 1u);
        EXPECT_EQ(d->failures[0], Decoder::failureReason());
    }
    // No readers at all: a miss too.
    decoder->setReaders({});
    EXPECT_FALSE(decoder->decodeImage(code));
}

TEST_F(DecoderTest, EveryReaderIsTriedAndTheLastHitWins) {
    // On a blank picture the QR reader finds nothing, and both fixed readers hit; the text
    // reported is the last one's.
    decoder->setReaders({std::make_shared<FixedReader>("first"), qrReader(), std::make_shared<FixedReader>("last")});
    EXPECT_TRUE(decoder->decodeImage(scantest::pictureWithCode("", 480, 360)));
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0]->text(), "last");
    // A cropped decode reads only the crop.
    auto d = std::make_shared<Recorder>();
    decoder->setDelegate(d);
    decoder->setReaders({qrReader()});
    // The code is 300 wide at the centre of 960x540, so a 200-wide crop at the left misses it,
    // while the crop from 280,100 sized 400x340 contains it.
    EXPECT_FALSE(decoder->decodeImage(scantest::pictureWithCode("12345", 960, 540, 300), CGRectMake(0, 0, 200, 540)));
    EXPECT_TRUE(decoder->decodeImage(scantest::pictureWithCode("12345", 960, 540, 300), CGRectMake(280, 100, 400, 340)));
}

}  // namespace

namespace {

// A picture shown turned (orientation Down) is drawn into the subset rather than picked, and a
// picture of scale 2 is picked by points: both still decode.
TEST_F(DecoderTest, TurnedAndDoubleScalePicturesDecode) {
    auto picture = scantest::pictureWithCode("12345", 960, 540, 300)->CGImage();
    for (auto image : {UIImage::imageWithCGImage(picture, 1, UIImageOrientationDown), UIImage::imageWithCGImage(picture, 2)}) {
        auto d = std::make_shared<Recorder>();
        decoder->setDelegate(d);
        EXPECT_TRUE(decoder->decodeImage(image));
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(d->results.size(), 1u);
        EXPECT_EQ(d->results[0]->text(), "12345");
        // At scale 2 the picture measures 480x270 points, so its shorter side, 270, is not scaled
        // up. The turned picture keeps 960x540 and gets 360.
        EXPECT_EQ(decoder->subsetHeight(), image->scale() == 2 ? 270u : 360u);
    }
}

}  // namespace
