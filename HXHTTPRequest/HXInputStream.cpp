/*
 * Wraps an NSInputStream so that upload-body reads can be bandwidth-throttled. The factory methods
 * build the wrapper from a file path or bytes and attach the request weakly. read checks global
 * throttle state under a process-wide mutex, may shorten the read and let the request wait, then
 * counts the bytes read. The other methods forward to the stream, with fallbacks when none is set.
 */
#include "HXHTTPRequest/HXInputStream.h"

#include <mutex>

#include "HXHTTPRequest/HXHTTPRequest.h"

namespace {
std::mutex& readLock() {
    // The mutex is never destroyed, so it stays usable during static destruction.
    static std::mutex* m = new std::mutex;
    return *m;
}
}  // namespace

std::shared_ptr<HXInputStream> HXInputStream::inputStreamWithFileAtPath(const std::string& path,
                                                                       const std::shared_ptr<HXHTTPRequest>& request) {
    auto s = std::make_shared<HXInputStream>();
    s->setStream(NSInputStream::inputStreamWithFileAtPath(path));
    s->setRequest(request);
    return s;
}

std::shared_ptr<HXInputStream> HXInputStream::inputStreamWithData(const Bytes& data,
                                                                 const std::shared_ptr<HXHTTPRequest>& request) {
    auto s = std::make_shared<HXInputStream>();
    s->setStream(NSInputStream::inputStreamWithData(data));
    s->setRequest(request);
    return s;
}

long HXInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    if (!stream_) return -1;
    std::size_t n = maxLength;
    {
        std::lock_guard<std::mutex> lock(readLock());
        if (HXHTTPRequest::isBandwidthThrottled()) {
            unsigned long allowance = HXHTTPRequest::maxUploadReadLength();
            if (auto r = request_.lock()) r->performThrottling();
            // A zero allowance still reads one byte so progress continues; with allowance 500, a
            // request for 4096 becomes 500.
            if (n >= allowance) n = allowance == 0 ? 1 : allowance;
        }
    }
    // The read runs outside the lock, so blocking I/O does not stall other streams' throttle
    // checks.
    long got = stream_->read(buffer, n);
    if (got > 0) HXHTTPRequest::incrementBandwidthUsedInLastSecond((unsigned long)got);
    return got;
}

bool HXInputStream::hasBytesAvailable() const { return stream_ && stream_->hasBytesAvailable(); }
void HXInputStream::open() { if (stream_) stream_->open(); }
void HXInputStream::close() { if (stream_) stream_->close(); }
// With no stream set, this reports Error.
NSStreamStatus HXInputStream::streamStatus() const { return stream_ ? stream_->streamStatus() : NSStreamStatus::Error; }
std::shared_ptr<NSError> HXInputStream::streamError() const { return stream_ ? stream_->streamError() : nullptr; }
Value HXInputStream::propertyForKey(const std::string& key) const { return stream_ ? stream_->propertyForKey(key) : Value(); }
bool HXInputStream::setPropertyForKey(const Value& value, const std::string& key) {
    return stream_ && stream_->setPropertyForKey(value, key);
}
