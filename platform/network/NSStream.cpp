/*
 * Implements the stream factories with private classes: input streams over bytes in memory or a
 * file, and output streams to memory or a file. Each keeps its own status, moving from NotOpen to
 * Open on open() and to Closed on close(), and read or write return -1 until the stream is opened.
 * The two file classes share descriptor handling and error recording through the FileStream
 * template, which turns errno into the stream's error and the Error status.
 */
#include "platform/network/NSStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network/NetworkErrors.h"

// The base stream has no properties: getting one gives an empty Value, and setting one reports
// failure.
Value NSStream::propertyForKey(const std::string&) const { return Value(); }
bool NSStream::setPropertyForKey(const Value&, const std::string&) { return false; }

namespace {

class DataInputStream : public NSInputStream {
public:
    explicit DataInputStream(Bytes data) : data_(std::move(data)) {}
    void open() override {
        // open acts only from NotOpen, so a closed stream cannot be reopened. Empty data goes
        // straight to AtEnd.
        if (status_ == NSStreamStatus::NotOpen) status_ = data_.empty() ? NSStreamStatus::AtEnd : NSStreamStatus::Open;
    }
    void close() override { status_ = NSStreamStatus::Closed; }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return nullptr; }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        // Reading at AtEnd returns 0 rather than -1, which tells the caller the data has ended.
        if (status_ != NSStreamStatus::Open && status_ != NSStreamStatus::AtEnd) return -1;
        std::size_t n = std::min(maxLength, data_.size() - offset_);
        if (n) std::memcpy(buffer, data_.data() + offset_, n);
        offset_ += n;
        // For example, 10 bytes read with maxLength 4 return 4, 4, then 2 (now AtEnd), then 0.
        if (offset_ >= data_.size()) status_ = NSStreamStatus::AtEnd;
        return long(n);
    }
    bool hasBytesAvailable() const override { return status_ == NSStreamStatus::Open && offset_ < data_.size(); }

private:
    Bytes data_;
    std::size_t offset_ = 0;
    NSStreamStatus status_ = NSStreamStatus::NotOpen;
};

// What the file streams share: the descriptor, opened on first open(), and the status and error
// that follow it.
template <class Stream>
class FileStream : public Stream {
public:
    FileStream(std::string path, int openFlags) : path_(std::move(path)), openFlags_(openFlags) {}
    // Closing in the destructor releases the descriptor even when the owner never calls close().
    ~FileStream() override { close(); }
    void open() override {
        // A second open, or an open after close, does nothing.
        if (status_ != NSStreamStatus::NotOpen) return;
        // The 0644 mode only matters when O_CREAT is set, which happens for output streams.
        fd_ = ::open(path_.c_str(), openFlags_, 0644);
        if (fd_ < 0) {
            fail();
            return;
        }
        status_ = NSStreamStatus::Open;
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // An Error status survives close, so the failure stays visible through streamStatus.
        if (status_ != NSStreamStatus::Error) status_ = NSStreamStatus::Closed;
    }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return error_; }

protected:
    // Records errno as the stream's error.
    long fail() {
        // Returns -1 so that read and write can report the failure in a single return statement.
        error_ = posixError(errno);
        status_ = NSStreamStatus::Error;
        return -1;
    }

    int fd_ = -1;
    NSStreamStatus status_ = NSStreamStatus::NotOpen;

private:
    std::string path_;
    int openFlags_;
    std::shared_ptr<NSError> error_;
};

class FileInputStream : public FileStream<NSInputStream> {
public:
    explicit FileInputStream(std::string path) : FileStream(std::move(path), O_RDONLY | O_CLOEXEC) {}
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        // A stream that was never opened, failed to open, or is closed returns -1 without
        // recording an error.
        if (fd_ < 0) return -1;
        long n;
        // Reads interrupted by a signal are retried.
        do n = ::read(fd_, buffer, maxLength);
        while (n < 0 && errno == EINTR);
        if (n < 0) return fail();
        if (n == 0) status_ = NSStreamStatus::AtEnd;
        return n;
    }
    // True whenever the stream is Open, even when the next read then reaches the end.
    bool hasBytesAvailable() const override { return status_ == NSStreamStatus::Open; }
};

class MemoryOutputStream : public NSOutputStream {
public:
    void open() override { if (status_ == NSStreamStatus::NotOpen) status_ = NSStreamStatus::Open; }
    void close() override { status_ = NSStreamStatus::Closed; }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return nullptr; }
    long write(const std::uint8_t* buffer, std::size_t length) override {
        // A write before open or after close fails with -1.
        if (status_ != NSStreamStatus::Open) return -1;
        data_.insert(data_.end(), buffer, buffer + length);
        return long(length);
    }
    bool hasSpaceAvailable() const override { return status_ == NSStreamStatus::Open; }
    Bytes dataWritten() const override { return data_; }

private:
    Bytes data_;
    NSStreamStatus status_ = NSStreamStatus::NotOpen;
};

class FileOutputStream : public FileStream<NSOutputStream> {
public:
    // With append, writes add to the existing file; otherwise the file is truncated at open. A
    // missing file is created in both cases.
    FileOutputStream(std::string path, bool append)
        : FileStream(std::move(path), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC)) {}
    long write(const std::uint8_t* buffer, std::size_t length) override {
        if (fd_ < 0) return -1;
        std::size_t off = 0;
        // Loops over partial writes until the whole buffer is out. On an error it returns -1, even
        // though earlier bytes are already in the file.
        while (off < length) {
            long n = ::write(fd_, buffer + off, length - off);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail();
            off += std::size_t(n);
        }
        return long(length);
    }
    bool hasSpaceAvailable() const override { return status_ == NSStreamStatus::Open; }
};

}  // namespace

// The factories return unopened streams; callers must call open() before reading or writing.
std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(Bytes data) {
    return std::make_shared<DataInputStream>(std::move(data));
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithFileAtPath(const std::string& path) {
    return std::make_shared<FileInputStream>(path);
}

std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToMemory() { return std::make_shared<MemoryOutputStream>(); }

std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToFileAtPath(const std::string& path, bool append) {
    return std::make_shared<FileOutputStream>(path, append);
}
