/*
 * Finds the application's home folder and builds paths under it, and offers string-only helpers
 * that split and join "/"-separated paths. homeRoot picks the root in a fixed order: the override
 * stored by setApplicationHomeDirectory, then environment variables, then a default under $HOME or
 * /tmp. preparedHome creates the standard subfolders before handing the root out, so
 * NSHomeDirectory, NSTemporaryDirectory and NSSearchPathForDirectoriesInDomains return folders
 * that exist whenever creation succeeds. The override and its generation counter are the only
 * shared state, and homeMutex guards the override. The path helpers first pass their input through
 * standardSlashes and never touch the file system.
 */
#include "platform/foundation/NSPathUtilities.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex homeMutex;
// Allocated once and never destroyed, so the string stays valid even while static objects are
// being torn down at process exit.
std::string& homeOverride = *new std::string;
// Counts override changes; callers only compare values, so it is read without taking homeMutex.
std::atomic<std::uint64_t> homeGeneration{0};

// Keeps a lone "/": "/a//" becomes "/a", while "/" and "//" both become "/".
std::string withoutTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string homeRoot() {
    {
        // The lock covers only the override read; the getenv lookups below run after it is
        // released.
        std::lock_guard<std::mutex> lock(homeMutex);
        if (!homeOverride.empty()) return homeOverride;
    }
    // An empty variable counts as unset. LANYU_HOME is used as given apart from trailing slashes,
    // while XDG_DATA_HOME gets "/lanyu" appended.
    if (const char* env = std::getenv("LANYU_HOME"); env && *env) return withoutTrailingSlashes(env);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return withoutTrailingSlashes(xdg) + "/lanyu";
    const char* home = std::getenv("HOME");
    // With HOME unset or empty, the root becomes "/tmp/.local/share/lanyu".
    std::string base = (home && *home) ? withoutTrailingSlashes(home) : std::string("/tmp");
    return base + "/.local/share/lanyu";
}

void ensureFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);  // a failure shows up when the folder is used
}

// The home with its standard folders in place.
std::string preparedHome() {
    std::string root = homeRoot();
    // Runs on every call, so a folder deleted since the last call is made again;
    // create_directories also creates the root itself and any missing parents.
    for (const char* sub : {"/Documents", "/Library/Caches", "/Library/Preferences", "/tmp"}) ensureFolder(root + sub);
    return root;
}

}  // namespace

std::string NSHomeDirectory() { return preparedHome(); }

// Unlike NSHomeDirectory, this result keeps a trailing slash, so "<home>/tmp/" can be joined to a
// file name directly.
std::string NSTemporaryDirectory() { return preparedHome() + "/tmp/"; }

std::string setApplicationHomeDirectory(std::string path) {
    std::lock_guard<std::mutex> lock(homeMutex);
    std::string old = homeOverride;
    // An empty path clears the override, so homeRoot falls back to the environment; any other path
    // loses its trailing slashes, so "/x/" is stored as "/x".
    homeOverride = path.empty() ? std::string() : withoutTrailingSlashes(std::move(path));
    // Bumped even when the new root equals the old one, so callers comparing generations may
    // refresh without need, but they never miss a change.
    homeGeneration.fetch_add(1);
    return old;
}

std::uint64_t applicationHomeGeneration() { return homeGeneration.load(); }

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                            NSSearchPathDomainMask domains, bool expandTilde) {
    // Only the user-domain bit is looked at; a mask without it gives an empty list.
    if (!(domains & NSUserDomainMask)) return {};
    const char* sub = nullptr;
    switch (directory) {
    case NSDocumentDirectory: sub = "Documents"; break;
    case NSCachesDirectory: sub = "Library/Caches"; break;
    case NSLibraryDirectory: sub = "Library"; break;
    }
    // A directory value outside the three cases leaves sub null and gives an empty list.
    if (!sub) return {};
    // The folders are created even when the answer is written with "~", because preparedHome runs
    // whatever expandTilde says.
    std::string home = preparedHome();
    return {(expandTilde ? home : std::string("~")) + "/" + sub};
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    // Empty segments from repeated slashes are skipped, and a leading slash adds "/" as the first
    // entry: "//a//b/" gives {"/", "a", "b"}.
    if (path.empty()) return out;
    if (path.front() == '/') out.emplace_back("/");
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j;
    }
    return out;
}

namespace {

// Collapses repeated slashes and drops a trailing one (keeps a lone "/").
std::string standardSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // A slash is dropped when the output already ends in one, so "a//b" becomes "a/b".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    std::string base = standardSlashes(path);
    std::string comp = standardSlashes(component);
    // An empty or "/" component returns the base unchanged, or the component itself when the base
    // is empty, so "" + "/" gives "/".
    if (comp.empty() || comp == "/") return base.empty() ? comp : base;
    // After standardSlashes the component has at most one leading slash, so one erase is enough.
    if (comp.front() == '/') comp.erase(0, 1);
    if (base.empty()) return comp;
    // After standardSlashes the base ends in a slash only when it is "/", so "/" + "c" gives "/c".
    if (base.back() == '/') return base + comp;
    return base + "/" + comp;
}

std::string lastPathComponent(std::string_view path) {
    std::string p = standardSlashes(path);
    if (p == "/" || p.empty()) return p;
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    std::string p = standardSlashes(path);
    if (p == "/" || p.empty()) return p;
    std::size_t slash = p.rfind('/');
    // A relative single name has no parent: "a" gives "".
    if (slash == std::string::npos) return "";
    // The parent of a top-level entry is the root: "/a" gives "/".
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    std::size_t dot = last.rfind('.');
    // A dot at position 0 marks a hidden name such as ".hidden", not an extension.
    if (dot == std::string::npos || dot == 0 || last == "/") return "";
    return last.substr(dot + 1);
}

std::string stringByDeletingPathExtension(std::string_view path) {
    std::string p = standardSlashes(path);
    std::string ext = pathExtension(p);
    if (ext.empty()) {
        // "a." has an empty extension but still a dot to drop.
        std::string last = lastPathComponent(p);
        // Drops the bare trailing dot of "a.", giving "a"; a component of "." alone is kept.
        if (last.size() > 1 && last.back() == '.') p.pop_back();
        return p;
    }
    // For "/a/b.png", the size is 8 and the extension size is 3, so the first 8 - 3 - 1 = 4
    // characters remain: "/a/b".
    return p.substr(0, p.size() - ext.size() - 1);
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    std::string p = standardSlashes(path);
    // Only an empty extension skips the dot; an empty path with "png" gives ".png".
    if (extension.empty()) return p;
    return p + "." + std::string(extension);
}

std::string stringByExpandingTildeInPath(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    if (path.size() == 1) return NSHomeDirectory();
    // Only a lone "~" or a leading "~/" expands; "~/a" becomes the home followed by "/a".
    if (path[1] != '/') return std::string(path);  // "~user" is not ours to expand
    return NSHomeDirectory() + std::string(path.substr(1));
}
