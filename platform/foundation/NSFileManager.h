#pragma once
// The file manager: the file operations the application uses, with the platform's error values
// (NSCocoaErrorDomain codes, the POSIX error as the underlying error). Paths come from the
// application; no shell is ever involved. Safe to use from any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Attribute keys and values of attributesOfItemAtPath.
inline const std::string& NSFileSize = *new std::string("NSFileSize");                          // unsigned long long number
inline const std::string& NSFileModificationDate = *new std::string("NSFileModificationDate");  // date
inline const std::string& NSFileType = *new std::string("NSFileType");                          // one of the texts below
inline const std::string& NSFilePosixPermissions = *new std::string("NSFilePosixPermissions");  // number
inline const std::string& NSFileTypeRegular = *new std::string("NSFileTypeRegular");
inline const std::string& NSFileTypeDirectory = *new std::string("NSFileTypeDirectory");
inline const std::string& NSFileTypeSymbolicLink = *new std::string("NSFileTypeSymbolicLink");
inline const std::string& NSFileTypeUnknown = *new std::string("NSFileTypeUnknown");

inline const std::string& NSCocoaErrorDomain = *new std::string("NSCocoaErrorDomain");
inline const std::string& NSPOSIXErrorDomain = *new std::string("NSPOSIXErrorDomain");
inline const std::string& NSFilePathErrorKey = *new std::string("NSFilePath");
enum : long {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadCorruptFileError = 259,
    NSFileReadNoSuchFileError = 260,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
};

// Walks a folder tree, giving paths relative to its root, parents before their children,
// entries of one folder in name order. Symbolic links are listed, not followed.
class NSDirectoryEnumerator : public NSObject {
public:
    explicit NSDirectoryEnumerator(std::string root);
    // The next relative path, or nullopt at the end.
    std::optional<std::string> nextObject();
    // Attributes of the entry nextObject gave last (as attributesOfItemAtPath).
    ValueDictionary fileAttributes() const;
    // Do not descend into the folder nextObject gave last.
    void skipDescendants();
    // The rest of the walk at once.
    std::vector<std::string> allObjects();

private:
    struct Level { std::string relative; std::vector<std::string> names; std::size_t next = 0; };
    std::string root_;
    std::vector<Level> stack_;
    std::string current_;      // relative path of the last entry
    bool currentIsDirectory_ = false;
    bool skip_ = false;
    bool started_ = false;
};

class NSFileManager : public NSObject {
public:
    static std::shared_ptr<NSFileManager> defaultManager();

    bool fileExistsAtPath(const std::string& path) const;
    // isDirectory (may be null) receives whether the item (a link followed) is a folder.
    bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
    bool isReadableFileAtPath(const std::string& path) const;

    // With intermediate directories, an existing folder is success; without, every missing
    // parent and an existing item are errors.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                               std::shared_ptr<NSError>* error = nullptr);
    // Writes the bytes to the path (atomically), replacing a file that is there.
    bool createFileAtPath(const std::string& path, const Bytes& contents);
    std::optional<Bytes> contentsAtPath(const std::string& path) const;

    // Moving or copying onto an existing item fails (NSFileWriteFileExistsError); remove it first.
    // A move across file systems copies and then removes the source.
    bool moveItemAtPath(const std::string& source, const std::string& destination,
                        std::shared_ptr<NSError>* error = nullptr);
    // Copies a file or a whole folder tree.
    bool copyItemAtPath(const std::string& source, const std::string& destination,
                        std::shared_ptr<NSError>* error = nullptr);
    // Removes a file, a link (not its target) or a whole folder tree. A missing item is an error
    // (NSFileNoSuchFileError).
    bool removeItemAtPath(const std::string& path, std::shared_ptr<NSError>* error = nullptr);

    // Names of the entries of a folder (no "." or ".."), in name order.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                      std::shared_ptr<NSError>* error = nullptr) const;
    // Every path below the folder, relative to it (the enumerator's walk); nullopt when not a folder.
    std::optional<std::vector<std::string>> subpathsAtPath(const std::string& path) const;
    std::shared_ptr<NSDirectoryEnumerator> enumeratorAtPath(const std::string& path) const;  // null when not a folder

    // NSFileSize, NSFileModificationDate, NSFileType, NSFilePosixPermissions of the item itself
    // (a link is not followed).
    std::optional<ValueDictionary> attributesOfItemAtPath(const std::string& path,
                                                          std::shared_ptr<NSError>* error = nullptr) const;
    // Applies NSFileModificationDate and NSFilePosixPermissions when present.
    bool setAttributes(const ValueDictionary& attributes, const std::string& path,
                       std::shared_ptr<NSError>* error = nullptr);
};

// The platform's data and text file helpers (writeToFile:atomically:, dataWithContentsOfFile:).
// An atomic write goes to a temporary file in the same folder, is flushed to disk and then
// renamed over the destination, so a reader sees the old file or the new one, never a part.
bool writeDataToFile(const Bytes& data, const std::string& path, bool atomically,
                     std::shared_ptr<NSError>* error = nullptr);
// The atomic write with the permissions the new file gets (whatever the replaced file had). On
// failure the file at `path` (or its absence) stays as it was and no temporary file is left.
bool writeDataToFileAtomically(const Bytes& data, const std::string& path, unsigned mode,
                               std::shared_ptr<NSError>* error = nullptr);
// The atomic write of a file made piece by piece, so that a large one is never held whole in
// memory: `produce` hands each piece to the writer it is given, which answers false once a write
// failed; `produce` then stops and answers false. Same guarantees as above.
using FilePieceWriter = std::function<bool(std::string_view piece)>;
bool writeFileAtomically(const std::string& path, unsigned mode,
                         const std::function<bool(const FilePieceWriter& write)>& produce,
                         std::shared_ptr<NSError>* error = nullptr);
std::optional<Bytes> dataWithContentsOfFile(const std::string& path, std::shared_ptr<NSError>* error = nullptr);
// Texts are UTF-8.
bool writeStringToFile(const std::string& text, const std::string& path, bool atomically,
                       std::shared_ptr<NSError>* error = nullptr);
// Fails (nullopt, NSFileReadCorruptFileError) when the bytes are not valid UTF-8.
std::optional<std::string> stringWithContentsOfFile(const std::string& path,
                                                    std::shared_ptr<NSError>* error = nullptr);
