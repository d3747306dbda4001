/*
 * Resolves the application's resources folder and serves files, Info values and localized strings
 * from it. All cached state lives in one never-destroyed BundleState behind a mutex. Every
 * accessor goes through currentFolder, which resolves the folder again on each call. When the
 * folder differs from the cached one, it drops the cached Info values and strings tables and
 * reloads Info.plist. The default search runs once per process, but the environment variable is
 * read on every call, and an override wins over both.
 */
#include "platform/foundation/NSBundle.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

namespace {

struct BundleState {
    std::mutex mutex;
    // Empty means default resolution. It is stored without trailing slashes.
    std::string override;
    std::string resolved;          // the folder the cached values belong to
    // Lets the very first call load Info.plist even before resolved has been compared with
    // anything.
    bool loaded = false;
    ValueDictionary info;
    // A file that is absent or malformed is kept as an empty table, so it is not read again until
    // the folder changes.
    std::map<std::string, ValueDictionary> tables;  // strings tables by file path
};

BundleState& state() {
    // Never destroyed, so a thread still running at exit can lock it.
    static BundleState& s = *new BundleState;
    return s;
}

std::string executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, exe is empty, the upward walk is skipped and the later
    // candidates become paths relative to the working directory.
    if (ec) return {};
    return exe.parent_path().string();
}

bool holdsInfo(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "Info.plist", ec);
}

std::string findResources() {
    // Read on each call, so setting the variable redirects the next accessor, and currentFolder
    // then reloads.
    if (const char* env = std::getenv("LANYU_RESOURCES"); env && *env) return env;
    // The search result is computed once, under static initialisation, and kept for the life of
    // the process.
    static const std::string& found = *new std::string([] {
        const std::filesystem::path exe = executableFolder();
        // Beside the executable or in a folder above it: a build folder links the sources'
        // "resources" at its top, so every executable below it finds the bundle.
        for (std::filesystem::path dir = exe; !dir.empty(); dir = dir.parent_path()) {
            if (holdsInfo(dir / "resources")) return (dir / "resources").string();
            // The parent of the root is the root itself, so without this check the walk would
            // never end. For example, for /b/out/t the walk checks /b/out/t/resources,
            // /b/out/resources, /b/resources and /resources.
            if (dir == dir.root_path()) break;
        }
        // Installed: "<prefix>/bin/lanyu" with "<prefix>/share/lanyu/resources".
        if (auto installed = exe.parent_path() / "share" / "lanyu" / "resources"; holdsInfo(installed))
            return installed.string();
#ifdef LANYU_SOURCE_RESOURCES
        // A copy of the executable elsewhere still finds the folder it was built from.
        if (holdsInfo(LANYU_SOURCE_RESOURCES)) return std::string(LANYU_SOURCE_RESOURCES);
#endif
        // Taken even when the folder does not exist. The Info values are then empty and resource
        // lookups fail.
        return (exe / "resources").string();
    }());
    return found;
}

std::string withoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The resources folder, with the Info values loaded for it. Caller holds the mutex.
std::string currentFolder(BundleState& s) {
    std::string folder = s.override.empty() ? withoutTrailingSlash(findResources()) : s.override;
    if (!s.loaded || folder != s.resolved) {
        s.resolved = folder;
        s.loaded = true;
        s.tables.clear();
        s.info.clear();
        std::string infoPath = folder + "/Info.plist";
        if (NSFileManager::defaultManager()->fileExistsAtPath(infoPath)) {
            std::string error;
            // A failed read is logged once. Loaded stays true, so it is not retried until the
            // folder changes.
            if (auto d = dictionaryWithContentsOfFile(infoPath, &error)) s.info = std::move(*d);
            else NSLogText("Bundle: " + infoPath + " could not be read: " + error);
        }
    }
    return folder;
}

// A resource name must stay inside the resources folder.
bool safeRelative(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    // Only whole ".." components are refused. "a/../b" is refused though it stays inside the
    // folder, while "a..b" is allowed.
    for (const std::string& part : pathComponents(name))
        if (part == "..") return false;
    return true;
}

// Reads a strings table: "key" = "value"; lines, with C escapes and /* */ or // comments.
std::optional<ValueDictionary> parseStrings(const std::string& text) {
    ValueDictionary out;
    std::size_t i = 0, n = text.size();
    auto skip = [&] {
        for (;;) {
            while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
            if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
                std::size_t end = text.find("*/", i + 2);
                // An unterminated block comment swallows the rest of the text.
                i = end == std::string::npos ? n : end + 2;
            } else if (i + 1 < n && text[i] == '/' && text[i + 1] == '/') {
                while (i < n && text[i] != '\n') ++i;
            } else {
                return;
            }
        }
    };
    auto quoted = [&]() -> std::optional<std::string> {
        if (i >= n || text[i] != '"') return std::nullopt;
        ++i;
        std::string s;
        while (i < n && text[i] != '"') {
            char c = text[i++];
            if (c != '\\') {
                s.push_back(c);
                continue;
            }
            if (i >= n) return std::nullopt;
            char e = text[i++];
            switch (e) {
            case 'n': s.push_back('\n'); break;
            case 't': s.push_back('\t'); break;
            case 'r': s.push_back('\r'); break;
            default: s.push_back(e);
            }
        }
        // Text that ends before the closing quote is a syntax error.
        if (i >= n) return std::nullopt;
        ++i;
        return s;
    };
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    // Each round reads one `"key" = "value";` entry, allowing comments between the tokens.
    // Reaching the end at an entry boundary finishes the table.
    for (;;) {
        skip();
        if (i >= n) return out;
        auto key = quoted();
        if (!key) return std::nullopt;
        skip();
        if (i >= n || text[i] != '=') return std::nullopt;
        ++i;
        skip();
        auto value = quoted();
        if (!value) return std::nullopt;
        skip();
        if (i >= n || text[i] != ';') return std::nullopt;
        ++i;
        out.set(*key, Value(*value));
    }
}

}  // namespace

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    // Never destroyed. Every NSBundle reads the same global state, so every instance reports the
    // same folder.
    static const std::shared_ptr<NSBundle>& shared = *new std::shared_ptr<NSBundle>(std::make_shared<NSBundle>());
    return shared;
}

std::string NSBundle::setMainBundleResourcePath(std::string path) {
    BundleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string old = s.override;
    // Nothing is reloaded here. The next accessor sees the different folder and reloads.
    s.override = path.empty() ? std::string() : withoutTrailingSlash(std::move(path));
    return old;
}

std::string NSBundle::bundlePath() const {
    BundleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return currentFolder(s);
}

std::string NSBundle::resourcePath() const { return bundlePath(); }

std::optional<std::string> NSBundle::pathForResource(std::string_view name, std::string_view type) const {
    return pathForResource(name, type, {});
}

std::optional<std::string> NSBundle::pathForResource(std::string_view name, std::string_view type,
                                                     std::string_view directory) const {
    std::string file(name);
    if (!type.empty()) {
        // "png" and ".png" give the same file name. For example, ("icon", ".png", "img") gives
        // "img/icon.png" under the folder.
        if (type.front() == '.') type.remove_prefix(1);
        file = stringByAppendingPathExtension(file, type);
    }
    std::string relative = directory.empty() ? file : stringByAppendingPathComponent(directory, file);
    if (!safeRelative(relative)) return std::nullopt;
    std::string path = stringByAppendingPathComponent(bundlePath(), relative);
    bool isDir = false;
    // Folders count as existing resources too, since isDir is not checked.
    if (!NSFileManager::defaultManager()->fileExistsAtPath(path, &isDir)) return std::nullopt;
    // A folder resource ("x.bundle") is a resource too.
    return path;
}

ValueDictionary NSBundle::infoDictionary() const {
    BundleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Called only so the Info values get reloaded if the folder has changed.
    currentFolder(s);
    return s.info;
}

Value NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    BundleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    currentFolder(s);
    if (const Value* v = s.info.get(key)) return *v;
    return Value();
}

std::optional<std::string> NSBundle::bundleIdentifier() const {
    Value v = objectForInfoDictionaryKey("CFBundleIdentifier");
    // A non-string identifier also gives nullopt.
    if (const std::string* s = v.asString()) return *s;
    return std::nullopt;
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
    std::string file = (table.empty() ? std::string("Localizable") : table) + ".strings";
    BundleState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string folder = currentFolder(s);
    // A table name that is absolute or holds ".." skips every lookup and returns the fallback.
    if (safeRelative(file)) {
        // The first table, in this order, holding the key wins: the folder itself, then
        // zh-Hans.lproj, Base.lproj and en.lproj.
        for (const char* sub : {"", "zh-Hans.lproj/", "Base.lproj/", "en.lproj/"}) {
            std::string path = folder + "/" + sub + file;
            auto it = s.tables.find(path);
            if (it == s.tables.end()) {
                ValueDictionary parsed;
                if (auto text = stringWithContentsOfFile(path)) {
                    if (auto d = parseStrings(*text)) parsed = std::move(*d);
                    else NSLogText("Bundle: strings table " + path + " is malformed");
                }
                // Misses are cached as empty tables, so a strings file added later is seen only
                // after the folder changes.
                it = s.tables.emplace(path, std::move(parsed)).first;
            }
            if (const Value* v = it->second.get(key); v && v->isString()) return *v->asString();
        }
    }
    return value.empty() ? key : value;
}

std::string NSLocalizedString(const std::string& key, const std::string&) {
    // The comment is ignored. The empty value makes a missing key come back as itself.
    return NSBundle::mainBundle()->localizedStringForKey(key, "", "");
}
