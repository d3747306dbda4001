/*
 * Implements file operations on top of POSIX calls and std::filesystem, reporting failures through
 * an optional out-parameter that receives an NSError. Every failure goes through fail or
 * failErrno, which map errno to a Cocoa-domain code, attach the path and an underlying POSIX
 * error, and return false so callers can return their result directly. NSDirectoryEnumerator walks
 * a tree depth-first in sorted order with a stack of per-folder name lists, and enters the folder
 * it returned last only on the next call unless skipDescendants came between. Atomic writes go
 * through writeFileAtomically, which streams a producer's pieces into a hidden temporary file
 * beside the target and renames it over the target only after fsync and close succeed.
 */
#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/NSString.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/foundation/NSPathUtilities.h"

namespace {

// POSIX-domain error with strerror text, attached by fail as the underlying error of the Cocoa
// one.
std::shared_ptr<NSError> posixError(int err) {
    return NSError::errorWithDomain(NSPOSIXErrorDomain, err,
                                    Value(ValueDictionary{{NSLocalizedDescriptionKey, Value(std::strerror(err))}}));
}

// The same errno gives a read or a write code by direction, e.g. ENOENT gives
// NSFileReadNoSuchFileError when reading and NSFileNoSuchFileError when writing; EEXIST, ENOTEMPTY
// and the space errors always give write codes.
long cocoaCodeFor(int err, bool writing) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError;
    case EACCES:
    case EPERM:
    case EROFS: return writing ? NSFileWriteNoPermissionError : NSFileReadNoPermissionError;
    case EEXIST:
    case ENOTEMPTY: return NSFileWriteFileExistsError;
    case ENOSPC:
    case EDQUOT: return NSFileWriteOutOfSpaceError;
    default: return writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
    }
}

// Fills the caller's error holder (when there is one) and answers false.
bool fail(std::shared_ptr<NSError>* holder, long code, const std::string& what, const std::string& path, int err) {
    // With no holder no error object is built, and the result is still false.
    if (!holder) return false;
    ValueDictionary info{{NSFilePathErrorKey, Value(path)}};
    std::string text = what + " '" + path + "'";
    // err 0 means no system error (e.g. an empty path or invalid UTF-8): the text then ends at the
    // quoted path and no underlying error is attached. Otherwise it reads "<what> '<path>':
    // <strerror text>".
    if (err) {
        text += ": ";
        text += std::strerror(err);
        info.set(NSUnderlyingErrorKey, Value(posixError(err)));
    }
    info.set(NSLocalizedDescriptionKey, Value(text));
    *holder = NSError::errorWithDomain(NSCocoaErrorDomain, code, Value(std::move(info)));
    return false;
}

bool failErrno(std::shared_ptr<NSError>* holder, bool writing, const std::string& what, const std::string& path, int err) {
    return fail(holder, cocoaCodeFor(err, writing), what, path, err);
}

ValueDictionary attributesFromStat(const struct stat& st) {
    ValueDictionary a;
    a.set(NSFileSize, Value(static_cast<unsigned long long>(st.st_size)));
    // Seconds since 1970 with the nanosecond fraction, e.g. tv_sec 100 and tv_nsec 500000000 give
    // 100.5.
    double mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    a.set(NSFileModificationDate, Value::date(mtime));
    // Callers pass lstat results, so a symlink reports as a link rather than as its target; FIFOs,
    // sockets and devices fall to Unknown.
    const std::string* type = &NSFileTypeUnknown;
    if (S_ISREG(st.st_mode)) type = &NSFileTypeRegular;
    else if (S_ISDIR(st.st_mode)) type = &NSFileTypeDirectory;
    else if (S_ISLNK(st.st_mode)) type = &NSFileTypeSymbolicLink;
    a.set(NSFileType, Value(*type));
    // Keeps the permission bits plus setuid, setgid and sticky; the file-type bits are masked off.
    a.set(NSFilePosixPermissions, Value(static_cast<unsigned long>(st.st_mode & 07777)));
    return a;
}

std::optional<std::vector<std::string>> listFolder(const std::string& path, int* err) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) {
        // "." and ".." are dropped, and the names are sorted bytewise, so listings and enumeration
        // order do not depend on readdir order.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    // write may take fewer bytes than asked, so the pointer advances and the rest is retried;
    // EINTR is retried, and any other error returns false with errno left for the caller.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace

// ---- NSDirectoryEnumerator ----

NSDirectoryEnumerator::NSDirectoryEnumerator(std::string root) : root_(std::move(root)) {}

// The root is listed lazily on the first call; if it cannot be listed, this and every later call
// answer nullopt because the stack stays empty.
std::optional<std::string> NSDirectoryEnumerator::nextObject() {
    if (!started_) {
        started_ = true;
        auto names = listFolder(root_, nullptr);
        if (!names) return std::nullopt;
        stack_.push_back(Level{"", std::move(*names), 0});
    } else if (currentIsDirectory_ && !skip_) {
        // Descend into the folder given last.
        if (auto names = listFolder(root_ + "/" + current_, nullptr); names && !names->empty())
            stack_.push_back(Level{current_, std::move(*names), 0});
    }
    // Descent happens at the start of the call after an entry is returned, so skipDescendants
    // between the two calls prevents it; both flags are reset so they apply to one entry only.
    skip_ = false;
    currentIsDirectory_ = false;
    while (!stack_.empty() && stack_.back().next >= stack_.back().names.size()) stack_.pop_back();
    // Exhausted levels have been popped, so an empty stack means the walk is over.
    if (stack_.empty()) return std::nullopt;
    Level& level = stack_.back();
    const std::string& name = level.names[level.next++];
    // The path is relative to the root, e.g. level "a" and name "b" give "a/b", and it is later
    // read as root_ + "/" + current_.
    current_ = level.relative.empty() ? name : level.relative + "/" + name;
    struct stat st {};
    // lstat keeps symlinked folders from counting as folders, so the walk never follows links.
    currentIsDirectory_ = ::lstat((root_ + "/" + current_).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return current_;
}

ValueDictionary NSDirectoryEnumerator::fileAttributes() const {
    struct stat st {};
    // Before the first entry, or when the entry has gone, the answer is an empty dictionary.
    if (current_.empty() || ::lstat((root_ + "/" + current_).c_str(), &st) != 0) return {};
    return attributesFromStat(st);
}

void NSDirectoryEnumerator::skipDescendants() { skip_ = true; }

// Starts from the current position, so entries already returned are not included.
std::vector<std::string> NSDirectoryEnumerator::allObjects() {
    std::vector<std::string> out;
    while (auto next = nextObject()) out.push_back(std::move(*next));
    return out;
}

// ---- NSFileManager ----

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    // Never destroyed: other threads may still use it while the process exits.
    static const auto* shared = new std::shared_ptr<NSFileManager>(std::make_shared<NSFileManager>());
    // Every caller gets a copy of the same shared pointer, so all share one manager.
    return *shared;
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const { return fileExistsAtPath(path, nullptr); }

// stat follows symlinks, so a dangling link reports as missing; *isDirectory is false on every
// failure.
bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (isDirectory) *isDirectory = false;
        return false;
    }
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool NSFileManager::isReadableFileAtPath(const std::string& path) const {
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          std::shared_ptr<NSError>* error) {
    if (path.empty()) return fail(error, NSFileNoSuchFileError, "Cannot create a folder at an empty path", path, 0);
    // A single mkdir with 0755 (less the umask) fails with EEXIST when anything is already at the
    // path.
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), 0755) == 0) return true;
        return failErrno(error, true, "Failed to create the folder", path, errno);
    }
    std::error_code ec;
    // Success is judged by the end state, a folder at the path, so an existing folder counts as
    // success.
    std::filesystem::create_directories(path, ec);
    bool isDir = false;
    if (fileExistsAtPath(path, &isDir) && isDir) return true;
    // When create_directories reported no error yet no folder is there, the error is EEXIST, which
    // gives NSFileWriteFileExistsError.
    int err = ec ? ec.value() : EEXIST;
    if (!ec && fileExistsAtPath(path)) err = EEXIST;
    return failErrno(error, true, "Failed to create the folder", path, err);
}

bool NSFileManager::createFileAtPath(const std::string& path, const Bytes& contents) {
    // Always writes atomically, and the caller gets only true or false.
    return writeDataToFile(contents, path, true, nullptr);
}

std::optional<Bytes> NSFileManager::contentsAtPath(const std::string& path) const {
    return dataWithContentsOfFile(path, nullptr);
}

bool NSFileManager::moveItemAtPath(const std::string& source, const std::string& destination,
                                   std::shared_ptr<NSError>* error) {
    struct stat st {};
    // lstat checks the source itself, so a symlink is moved as a link.
    if (source.empty() || ::lstat(source.c_str(), &st) != 0)
        return failErrno(error, false, "Failed to move the item at", source, source.empty() ? ENOENT : errno);
    if (destination.empty()) return failErrno(error, true, "Failed to move the item to", destination, ENOENT);
    // An existing destination is refused rather than overwritten, which rename alone would do.
    if (::lstat(destination.c_str(), &st) == 0)
        return fail(error, NSFileWriteFileExistsError, "An item already exists at", destination, EEXIST);
    if (::rename(source.c_str(), destination.c_str()) == 0) return true;
    // EXDEV means source and destination are on different file systems, where rename cannot work.
    if (errno != EXDEV) return failErrno(error, true, "Failed to move the item to", destination, errno);
    // Another file system: copy, then remove the source.
    if (!copyItemAtPath(source, destination, error)) return false;
    // If removing the source fails, the copy stays in place and the answer is false.
    return removeItemAtPath(source, error);
}

bool NSFileManager::copyItemAtPath(const std::string& source, const std::string& destination,
                                   std::shared_ptr<NSError>* error) {
    struct stat st {};
    if (source.empty() || ::lstat(source.c_str(), &st) != 0)
        return failErrno(error, false, "Failed to copy the item at", source, source.empty() ? ENOENT : errno);
    if (destination.empty()) return failErrno(error, true, "Failed to copy the item to", destination, ENOENT);
    if (::lstat(destination.c_str(), &st) == 0)
        return fail(error, NSFileWriteFileExistsError, "An item already exists at", destination, EEXIST);
    std::error_code ec;
    // Folders are copied recursively and symlinks as links, not as their targets.
    std::filesystem::copy(source, destination,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    if (!ec) return true;
    // Leave nothing half-copied behind.
    std::error_code ignored;
    // The check above found nothing at the destination, so removal here takes away only what this
    // copy made.
    std::filesystem::remove_all(destination, ignored);
    return failErrno(error, true, "Failed to copy the item to", destination, ec.value());
}

bool NSFileManager::removeItemAtPath(const std::string& path, std::shared_ptr<NSError>* error) {
    struct stat st {};
    // Any lstat failure, EACCES included, is reported with NSFileNoSuchFileError, with the real
    // errno in the underlying error.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return fail(error, NSFileNoSuchFileError, "No item to remove at", path, path.empty() ? ENOENT : errno);
    std::error_code ec;
    // remove_all deletes a folder with its contents, and a symlink itself rather than its target.
    std::filesystem::remove_all(path, ec);
    if (!ec) return true;
    return failErrno(error, true, "Failed to remove the item at", path, ec.value());
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                                 std::shared_ptr<NSError>* error) const {
    int err = 0;
    auto names = listFolder(path, &err);
    // The error is filled in, and the nullopt from listFolder is returned as it is.
    if (!names) failErrno(error, false, "Failed to list the folder", path, err);
    return names;
}

std::optional<std::vector<std::string>> NSFileManager::subpathsAtPath(const std::string& path) const {
    auto e = enumeratorAtPath(path);
    if (!e) return std::nullopt;
    // Relative paths, depth-first in sorted order; a subfolder that cannot be listed is skipped
    // without an error.
    return e->allObjects();
}

std::shared_ptr<NSDirectoryEnumerator> NSFileManager::enumeratorAtPath(const std::string& path) const {
    bool isDir = false;
    // stat follows a symlink to a folder, so the root may be a link; entries below it are still
    // checked with lstat.
    if (!fileExistsAtPath(path, &isDir) || !isDir) return nullptr;
    return std::make_shared<NSDirectoryEnumerator>(path);
}

std::optional<ValueDictionary> NSFileManager::attributesOfItemAtPath(const std::string& path,
                                                                     std::shared_ptr<NSError>* error) const {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        failErrno(error, false, "Failed to read the attributes of", path, path.empty() ? ENOENT : errno);
        return std::nullopt;
    }
    return attributesFromStat(st);
}

bool NSFileManager::setAttributes(const ValueDictionary& attributes, const std::string& path,
                                  std::shared_ptr<NSError>* error) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return failErrno(error, true, "Failed to set the attributes of", path, path.empty() ? ENOENT : errno);
    // Only permissions and modification date are applied, permissions first; if chmod fails the
    // date is left unchanged, and other keys are ignored.
    if (const Value* perms = attributes.get(NSFilePosixPermissions); perms && perms->isNumber()) {
        if (::chmod(path.c_str(), mode_t(perms->longLongValue() & 07777)) != 0)
            return failErrno(error, true, "Failed to set the permissions of", path, errno);
    }
    if (const Value* date = attributes.get(NSFileModificationDate); date && date->isDate()) {
        double t = *date->asDate();
        struct timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time as it is.
        times[0].tv_nsec = UTIME_OMIT;
        // floor keeps the nanoseconds non-negative for dates before 1970, e.g. -1.25 gives tv_sec
        // -2 and tv_nsec 750000000.
        double whole = std::floor(t);
        times[1].tv_sec = time_t(whole);
        times[1].tv_nsec = long((t - whole) * 1e9);
        // AT_SYMLINK_NOFOLLOW sets the time of a link itself, matching the lstat check above.
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return failErrno(error, true, "Failed to set the modification date of", path, errno);
    }
    return true;
}

// ---- whole-file helpers ----

bool writeDataToFile(const Bytes& data, const std::string& path, bool atomically, std::shared_ptr<NSError>* error) {
    if (path.empty()) return failErrno(error, true, "Failed to write the file", path, ENOENT);
    if (!atomically) {
        // Truncates in place, so a failure partway through leaves part of the new content behind.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return failErrno(error, true, "Failed to write the file", path, errno);
        bool ok = writeAll(fd, data.data(), data.size());
        // errno is saved before close can change it; a close failure is reported only when all
        // writes succeeded.
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        return ok ? true : failErrno(error, true, "Failed to write the file", path, err);
    }
    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat old {};
    // stat follows symlinks, and the mode keeps only the permission bits.
    mode_t mode = (::stat(path.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
    return writeDataToFileAtomically(data, path, mode, error);
}

bool writeDataToFileAtomically(const Bytes& data, const std::string& path, unsigned mode, std::shared_ptr<NSError>* error) {
    return writeFileAtomically(
        path, mode,
        [&data](const FilePieceWriter& write) {
            // The whole buffer goes out as one piece.
            return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        },
        error);
}

bool writeFileAtomically(const std::string& path, unsigned mode,
                         const std::function<bool(const FilePieceWriter& write)>& produce,
                         std::shared_ptr<NSError>* error) {
    if (path.empty()) return failErrno(error, true, "Failed to write the file", path, ENOENT);
    // A temporary file beside the destination, then one rename: readers see the old file or the
    // whole new one.
    std::string folder = stringByDeletingLastPathComponent(path);
    std::string name = lastPathComponent(path);
    // A hidden name in the same folder keeps the rename on one file system, e.g. "/a/b.txt" gives
    // "/a/.b.txt.tmp-XXXXXX"; "/" is not doubled, and an empty folder gives a name relative to the
    // working directory.
    std::string templ = (folder.empty() ? std::string() : (folder == "/" ? folder : folder + "/")) + "." + name + ".tmp-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // mkostemp fills in the Xs in place and creates the file exclusively, with permissions 0600.
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return failErrno(error, true, "Failed to write the file", path, errno);
    std::string temp(buf.data());
    int err = 0;
    // The temporary's 0600 would otherwise end up on the renamed file.
    bool ok = ::fchmod(fd, mode_t(mode)) == 0;
    if (!ok) err = errno;
    if (ok) {
        // After the first failed write every later piece is refused; errno 0 becomes EIO so err
        // stays non-zero.
        FilePieceWriter write = [fd, &err](std::string_view piece) {
            if (err) return false;
            if (writeAll(fd, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size())) return true;
            err = errno ? errno : EIO;
            return false;
        };
        ok = produce(write) && !err;
        // A producer that answers false with no write error gets ECANCELED.
        if (!ok && !err) err = ECANCELED;   // the producer gave up
    }
    // The data reaches the disk before the rename makes the new name point at it.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // On any failure the temporary is removed and the destination stays as it was.
    if (!ok) {
        ::unlink(temp.c_str());
        return failErrno(error, true, "Failed to write the file", path, err);
    }
    return true;
}

std::optional<Bytes> dataWithContentsOfFile(const std::string& path, std::shared_ptr<NSError>* error) {
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failErrno(error, false, "Failed to read the file", path, path.empty() ? ENOENT : errno);
        return std::nullopt;
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so fstat catches it and reports EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        failErrno(error, false, "Failed to read the file", path, EISDIR);
        return std::nullopt;
    }
    Bytes out;
    // The size is only a hint for reserve; reading goes on until end of file, so a file whose real
    // length differs from st_size is still read in full.
    if (st.st_size > 0) out.reserve(std::size_t(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            failErrno(error, false, "Failed to read the file", path, err);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return out;
}

bool writeStringToFile(const std::string& text, const std::string& path, bool atomically,
                       std::shared_ptr<NSError>* error) {
    // The string's bytes are written as they are, with no conversion.
    return writeDataToFile(Bytes(text.begin(), text.end()), path, atomically, error);
}


std::optional<std::string> stringWithContentsOfFile(const std::string& path, std::shared_ptr<NSError>* error) {
    auto data = dataWithContentsOfFile(path, error);
    if (!data) return std::nullopt;
    // Text that is not valid UTF-8 yields NSFileReadCorruptFileError with no underlying error.
    if (!isValidUTF8(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()))) {
        fail(error, NSFileReadCorruptFileError, "The file is not valid UTF-8 text:", path, 0);
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}
