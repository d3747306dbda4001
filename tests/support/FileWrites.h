#pragma once
// Counts the times a file is written while the object lives: each whole file put in place (an
// atomic write renames a new file over it) and each write in place that is closed. It watches the
// file's folder, which must exist, so writes from other threads and other processes count too;
// count() sees every write that has returned before it is called.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

class FileWrites {
public:
    explicit FileWrites(const std::string& path) {
        auto slash = path.rfind('/');
        folder_ = slash == std::string::npos ? "." : path.substr(0, slash);
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    bool watching() const { return fd_ >= 0; }

    // The writes of the file so far.
    int count() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len > 0 && name_ == event->name) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    std::string folder_, name_;
    int fd_ = -1;
    int count_ = 0;
};
