#pragma once
// The body stream of a request: wraps a stream over the body (a file or bytes), counts every byte
// it hands out towards the bandwidth measurement, and keeps within the allowance while bandwidth
// is throttled.
#include <memory>
#include <string>

#include "platform/network/NSStream.h"

class HXHTTPRequest;

class HXInputStream : public NSInputStream {
public:
    static std::shared_ptr<HXInputStream> inputStreamWithFileAtPath(const std::string& path,
                                                                   const std::shared_ptr<HXHTTPRequest>& request);
    static std::shared_ptr<HXInputStream> inputStreamWithData(const Bytes& data,
                                                             const std::shared_ptr<HXHTTPRequest>& request);

    long read(std::uint8_t* buffer, std::size_t maxLength) override;
    bool hasBytesAvailable() const override;
    void open() override;
    void close() override;
    NSStreamStatus streamStatus() const override;
    std::shared_ptr<NSError> streamError() const override;
    Value propertyForKey(const std::string& key) const override;
    bool setPropertyForKey(const Value& value, const std::string& key) override;

    std::shared_ptr<NSInputStream> stream() const { return stream_; }
    void setStream(std::shared_ptr<NSInputStream> s) { stream_ = std::move(s); }
    std::weak_ptr<HXHTTPRequest> request() const { return request_; }
    void setRequest(std::weak_ptr<HXHTTPRequest> r) { request_ = std::move(r); }

private:
    std::shared_ptr<NSInputStream> stream_;
    std::weak_ptr<HXHTTPRequest> request_;
};
