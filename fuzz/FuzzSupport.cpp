#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include "platform/foundation/NSPathUtilities.h"

namespace fuzzsupport {

std::string useTemporaryHome() {
    // Never destroyed: the exit handler below still reads it.
    static const std::string* home = [] {
        // In memory where the system has such a folder: the stores' files are written on every run.
        std::error_code ec;
        auto folder = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
        auto* path = new std::string((folder / "lanyu-fuzz-XXXXXX").string());
        if (!::mkdtemp(path->data())) std::abort();
        setApplicationHomeDirectory(*path);
        return path;
    }();
    static bool removeAtExit = [] {
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*home, ec);
        }) == 0;
    }();
    (void)removeAtExit;
    return *home;
}

}  // namespace fuzzsupport
