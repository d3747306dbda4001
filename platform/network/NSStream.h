#pragma once
// Byte streams as the platform offers them: input streams over bytes in memory or a file, and
// output streams to memory or a file. Used for request bodies and downloads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

enum class NSStreamStatus { NotOpen = 0, Opening, Open, Reading, Writing, AtEnd, Closed, Error };

class NSStream : public NSObject {
public:
    virtual void open() = 0;
    virtual void close() = 0;
    virtual NSStreamStatus streamStatus() const = 0;
    virtual std::shared_ptr<NSError> streamError() const = 0;
    virtual Value propertyForKey(const std::string& key) const;
    virtual bool setPropertyForKey(const Value& value, const std::string& key);
};

class NSInputStream : public NSStream {
public:
    static std::shared_ptr<NSInputStream> inputStreamWithData(Bytes data);
    static std::shared_ptr<NSInputStream> inputStreamWithFileAtPath(const std::string& path);

    // Bytes read (at most maxLength), 0 at the end, negative on error.
    virtual long read(std::uint8_t* buffer, std::size_t maxLength) = 0;
    virtual bool hasBytesAvailable() const = 0;
};

class NSOutputStream : public NSStream {
public:
    static std::shared_ptr<NSOutputStream> outputStreamToMemory();
    static std::shared_ptr<NSOutputStream> outputStreamToFileAtPath(const std::string& path, bool append);

    // Bytes written, negative on error.
    virtual long write(const std::uint8_t* buffer, std::size_t length) = 0;
    virtual bool hasSpaceAvailable() const = 0;
    // The bytes of a memory stream ("NSStreamDataWrittenToMemoryStreamKey"); empty for a file.
    virtual Bytes dataWritten() const { return {}; }
};
