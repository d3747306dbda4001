#include <gtest/gtest.h>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXInputStream.h"

namespace {

// A body that records how much each read asked for.
class RecordingStream : public NSInputStream {
public:
    std::vector<std::size_t> asked;
    long result = 10;
    void open() override {}
    void close() override {}
    NSStreamStatus streamStatus() const override { return NSStreamStatus::Open; }
    std::shared_ptr<NSError> streamError() const override { return nullptr; }
    bool hasBytesAvailable() const override { return true; }
    long read(std::uint8_t*, std::size_t maxLength) override {
        asked.push_back(maxLength);
        return result;
    }
};

TEST(BodyStream, ReadsWithinTheBandwidthAllowance) {
    auto inner = std::make_shared<RecordingStream>();
    auto body = std::make_shared<HXInputStream>();
    body->setStream(inner);
    std::uint8_t buf[64];

    HXHTTPRequest::setMaxBandwidthPerSecond(0);
    EXPECT_EQ(body->read(buf, sizeof buf), 10);
    EXPECT_EQ(inner->asked.back(), sizeof buf);   // not throttled: the caller's maximum

    HXHTTPRequest::setMaxBandwidthPerSecond(4000);
    HXHTTPRequest::recordBandwidthUsage();
    body->read(buf, sizeof buf);
    EXPECT_EQ(inner->asked.back(), sizeof buf);   // an allowance of 1000 is more than asked
    HXHTTPRequest::incrementBandwidthUsedInLastSecond(5000);
    body->read(buf, sizeof buf);
    EXPECT_EQ(inner->asked.back(), 1u);           // nothing allowed: one byte at a time

    // A failed read is passed on and not counted.
    HXHTTPRequest::setMaxBandwidthPerSecond(0);
    inner->result = -1;
    EXPECT_EQ(body->read(buf, sizeof buf), -1);
}

}  // namespace
