#pragma once
// The application's home directory and the path helpers of the platform's strings.
//
// The home directory holds "Documents/", "Library/Caches/", "Library/Preferences/" and "tmp/";
// they are created on demand whenever the home (or one of them) is asked for. Its root is, in
// order: the folder given to setApplicationHomeDirectory, the environment variable LANYU_HOME,
// "$XDG_DATA_HOME/lanyu", "$HOME/.local/share/lanyu".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The application's home directory (no trailing slash).
std::string NSHomeDirectory();
// "<home>/tmp/" (with the trailing slash, as the platform gives it).
std::string NSTemporaryDirectory();

// Sets the home root for this process (tests, the harness); an empty path goes back to the
// environment / default resolution. Returns the root that was set before (empty when none was).
std::string setApplicationHomeDirectory(std::string path);
// Bumped by every setApplicationHomeDirectory call: stores that cache paths under the home
// (preferences) compare it to notice that the home has moved.
std::uint64_t applicationHomeGeneration();

enum NSSearchPathDirectory {
    NSLibraryDirectory = 5,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
};
enum NSSearchPathDomainMask {
    NSUserDomainMask = 1,
};
// The user domain's documents, caches or library folder (one entry; created on demand). Without
// tilde expansion the home prefix is written as "~". Other domains give an empty list.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                            NSSearchPathDomainMask domains, bool expandTilde);

// Path helpers of the platform's strings ("/" separated; no file system access).
// "a/b" + "c" = "a/b/c"; "a/" + "/c" = "a/c"; "" + "c" = "c"; "/" + "c" = "/c".
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// "a/b" + "png" = "a/b.png"; trailing slashes of the path are dropped first.
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
// "/a/b.png" -> "b.png"; "/a/b/" -> "b"; "/" -> "/"; "" -> "".
std::string lastPathComponent(std::string_view path);
// "/a/b.png" -> "/a"; "/a" -> "/"; "a" -> ""; "/" -> "/".
std::string stringByDeletingLastPathComponent(std::string_view path);
// "/a/b.png" -> "png"; "/a.d/b" -> ""; ".hidden" -> "".
std::string pathExtension(std::string_view path);
// "/a/b.png" -> "/a/b"; "/a.d/b" -> "/a.d/b".
std::string stringByDeletingPathExtension(std::string_view path);
// A leading "~" or "~/" becomes the application's home directory.
std::string stringByExpandingTildeInPath(std::string_view path);
// "/a/b" -> {"/", "a", "b"}; "a/b/" -> {"a", "b"}.
std::vector<std::string> pathComponents(std::string_view path);
