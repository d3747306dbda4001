/*
 * Keeps string-keyed dictionaries in one binary property-list file, with every call serialised by
 * one process-wide mutex. Each call loads the whole file, changes it in memory and writes it all
 * back. A write goes to a ".new" file created under a 077 umask and is then renamed over the
 * store, so a reader sees either the old file or the new one.
 */
#include "platform/foundation/CredentialStore.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

namespace {
std::mutex gLock;

ValueDictionary load() {
    auto all = dictionaryWithContentsOfFile(CredentialStore::storePath());
    // A missing or unreadable file reads as empty, so the next setItem writes a store holding only
    // that item.
    return all ? *all : ValueDictionary{};
}

bool save(const ValueDictionary& all) {
    std::string path = CredentialStore::storePath();
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // The folder is created, and its mode tightened to 0700, before every write, not only the
    // first.
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    auto data = NSPropertyListSerialization::dataWithPropertyList(Value(all), NSPropertyListBinaryFormat_v1_0);
    if (!data) return false;
    // written beside, owner-only from the start, then moved over the old file
    std::string tmp = path + ".new";
    // Under umask 077 the file is created without group or other permissions from the start. The
    // old mask is restored right after fopen.
    mode_t old = ::umask(077);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    ::umask(old);
    if (!f) return false;
    bool ok = std::fwrite(data->data(), 1, data->size(), f) == data->size();
    // fclose flushes the buffered data, so its failure counts as a failed write as well.
    ok = (std::fclose(f) == 0) && ok;
    ::chmod(tmp.c_str(), 0600);
    if (!ok) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}
}  // namespace

std::string CredentialStore::storePath() {
    auto library = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true);
    // Falls back to the home folder's "Library" when the search finds no folder.
    std::string base = library.empty() ? NSHomeDirectory() + "/Library" : library.front();
    return stringByAppendingPathComponent(stringByAppendingPathComponent(base, "Credentials"), "credentials.plist");
}

std::optional<ValueDictionary> CredentialStore::itemForKey(const std::string& key) {
    std::lock_guard g(gLock);
    ValueDictionary all = load();
    const Value* item = all.get(key);
    // An entry that is not a dictionary reads as absent.
    if (!item || !item->isDictionary()) return std::nullopt;
    return *item->asDictionary();
}

bool CredentialStore::setItem(const ValueDictionary& item, const std::string& key) {
    std::lock_guard g(gLock);
    ValueDictionary all = load();
    all.set(key, Value(item));
    return save(all);
}

bool CredentialStore::removeItem(const std::string& key) {
    std::lock_guard g(gLock);
    ValueDictionary all = load();
    // Removing an absent key succeeds without writing the file.
    if (!all.remove(key)) return true;
    return save(all);
}
