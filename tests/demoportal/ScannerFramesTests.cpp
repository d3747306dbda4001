// The scanner's camera frames and pages of the demo portal.
#include <gtest/gtest.h>

#include <filesystem>

#include "Class/ScanWidget/Decoder.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "tools/demoportal/DemoPortal.h"
#include "tools/demoportal/ScannerServices.h"

namespace {

// Records the text of every decode result the decoder reports, so the test can check that exactly
// one result arrives for each frame that holds text.
class Collector : public DecoderDelegate {
public:
    std::vector<std::string> texts;
    void decoder_didDecodeImage_usingSubset_withResult(const std::shared_ptr<Decoder>&, const UIImagePtr&,
                                                       const UIImagePtr&, const std::shared_ptr<TwoDDecoderResult>& r) override {
        texts.push_back(r->text());
    }
};

TEST(ScannerFramesTest, EveryFrameHoldsItsTextAtTheCameraSize) {
    demoportal::DemoPortal portal({0, {}});
    std::string error;
    ASSERT_TRUE(portal.start(&error)) << error;
    // A second call must return the same path because the frames are written once per portal, and
    // stop removes the directory again.
    std::string dir = portal.scannerFramesDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(portal.scannerFramesDir(), dir) << "made once";
    auto frames = demoportal::scannerFrames(portal.baseURL(), NSHomeDirectory());
    ASSERT_GE(frames.size(), 10u);
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        auto image = UIImage::imageWithContentsOfFile(dir + "/" + f.name);
        ASSERT_TRUE(image);
        // Every frame is drawn at the 960 x 540 camera size.
        EXPECT_EQ(image->CGImage()->width(), 960u);
        EXPECT_EQ(image->CGImage()->height(), 540u);
        auto delegate = std::make_shared<Collector>();
        auto reader = std::make_shared<QRCodeReader>();
        reader->init();
        auto decoder = std::make_shared<Decoder>();
        decoder->setDelegate(delegate);
        decoder->setReaders({reader});
        // decodeImage must succeed exactly for the frames that carry text; a frame with empty text
        // must fail to decode, and its delegate output is not checked.
        EXPECT_EQ(decoder->decodeImage(image), !f.text.empty());
        // The delegate's callback is delivered through the main run loop, so the loop must be
        // drained before texts is read.
        RunLoop::main().runUntilIdle();
        if (!f.text.empty()) {
            ASSERT_EQ(delegate->texts.size(), 1u);
            EXPECT_EQ(delegate->texts[0], f.text);
        }
    }
    portal.stop();
    EXPECT_FALSE(std::filesystem::exists(dir)) << "removed at stop";
}

}  // namespace
