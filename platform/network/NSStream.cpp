#include "platform/network/NSStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network/NetworkErrors.h"

Value NSStream::propertyForKey(const std::string&) const { return Value(); }
bool NSStream::setPropertyForKey(const Value&, const std::string&) { return false; }

namespace {

class DataInputStream : public NSInputStream {
public:
    explicit DataInputStream(Bytes data) : data_(std::move(data)) {}
    void open() override {
        if (status_ == NSStreamStatus::NotOpen) status_ = data_.empty() ? NSStreamStatus::AtEnd : NSStreamStatus::Open;
    }
    void close() override { status_ = NSStreamStatus::Closed; }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return nullptr; }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (status_ != NSStreamStatus::Open && status_ != NSStreamStatus::AtEnd) return -1;
        std::size_t n = std::min(maxLength, data_.size() - offset_);
        if (n) std::memcpy(buffer, data_.data() + offset_, n);
        offset_ += n;
        if (offset_ >= data_.size()) status_ = NSStreamStatus::AtEnd;
        return long(n);
    }
    bool hasBytesAvailable() const override { return status_ == NSStreamStatus::Open && offset_ < data_.size(); }

private:
    Bytes data_;
    std::size_t offset_ = 0;
    NSStreamStatus status_ = NSStreamStatus::NotOpen;
};

class FileInputStream : public NSInputStream {
public:
    explicit FileInputStream(std::string path) : path_(std::move(path)) {}
    ~FileInputStream() override { close(); }
    void open() override {
        if (status_ != NSStreamStatus::NotOpen) return;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = posixError(errno);
            status_ = NSStreamStatus::Error;
            return;
        }
        status_ = NSStreamStatus::Open;
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (status_ != NSStreamStatus::Error) status_ = NSStreamStatus::Closed;
    }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return error_; }
    long read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (fd_ < 0) return -1;
        long n;
        do n = ::read(fd_, buffer, maxLength);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            error_ = posixError(errno);
            status_ = NSStreamStatus::Error;
            return -1;
        }
        if (n == 0) status_ = NSStreamStatus::AtEnd;
        return n;
    }
    bool hasBytesAvailable() const override { return status_ == NSStreamStatus::Open; }

private:
    std::string path_;
    int fd_ = -1;
    NSStreamStatus status_ = NSStreamStatus::NotOpen;
    std::shared_ptr<NSError> error_;
};

class MemoryOutputStream : public NSOutputStream {
public:
    void open() override { if (status_ == NSStreamStatus::NotOpen) status_ = NSStreamStatus::Open; }
    void close() override { status_ = NSStreamStatus::Closed; }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return nullptr; }
    long write(const std::uint8_t* buffer, std::size_t length) override {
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

class FileOutputStream : public NSOutputStream {
public:
    FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
    ~FileOutputStream() override { close(); }
    void open() override {
        if (status_ != NSStreamStatus::NotOpen) return;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC), 0644);
        if (fd_ < 0) {
            error_ = posixError(errno);
            status_ = NSStreamStatus::Error;
            return;
        }
        status_ = NSStreamStatus::Open;
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (status_ != NSStreamStatus::Error) status_ = NSStreamStatus::Closed;
    }
    NSStreamStatus streamStatus() const override { return status_; }
    std::shared_ptr<NSError> streamError() const override { return error_; }
    long write(const std::uint8_t* buffer, std::size_t length) override {
        if (fd_ < 0) return -1;
        std::size_t off = 0;
        while (off < length) {
            long n = ::write(fd_, buffer + off, length - off);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = posixError(errno);
                status_ = NSStreamStatus::Error;
                return -1;
            }
            off += std::size_t(n);
        }
        return long(length);
    }
    bool hasSpaceAvailable() const override { return status_ == NSStreamStatus::Open; }

private:
    std::string path_;
    bool append_;
    int fd_ = -1;
    NSStreamStatus status_ = NSStreamStatus::NotOpen;
    std::shared_ptr<NSError> error_;
};

}  // namespace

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
