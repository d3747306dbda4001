#pragma once
// The user-preferences store: a dictionary of property-list values kept in memory and
// persisted by synchronize, atomically, to "<home>/Library/Preferences/<bundle id>.plist".
//
// Values set are visible at once to every reader; a new process (or reloadFromDisk) sees what
// was synchronised. A corrupt file is moved aside to "<file>.corrupt" and the store starts empty.
// A file that exists but cannot be read (permissions, I/O errors) is kept untouched: the store
// starts empty and nothing is saved over the file until it is loaded again. Both are logged.
// Values that a property list cannot hold (null inside a container, object references, texts
// with control characters) are refused with a log line and leave the key as it was.
// Thread-safe.
//
// When the application's home directory moves (setApplicationHomeDirectory), the shared store
// notices on its next use and reloads from the preferences file of the new home.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSUserDefaults : public NSObject {
public:
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Synchronises the shared store and reads it back from disk on its next use.
    static void resetStandardUserDefaults();

    // A store over the given file (tests); the shared store uses the default path.
    explicit NSUserDefaults(std::string path = {});

    // The value for the key, or a null value when absent (a registered default when one is).
    Value objectForKey(const std::string& key) const;
    // A null value removes the key. Setting a value that the file would keep exactly as the
    // stored one (same kind of number, same text, bytes, date, keys in the same order) is no
    // change: it leaves nothing to save.
    void setObject(const Value& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Typed readers: a number or a text converts as the platform's values do; absent or of
    // another type gives NO / 0 / nullopt.
    bool boolForKey(const std::string& key) const;
    long integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;  // a number gives its text
    std::optional<ValueArray> arrayForKey(const std::string& key) const;
    std::optional<ValueDictionary> dictionaryForKey(const std::string& key) const;
    std::optional<Bytes> dataForKey(const std::string& key) const;
    std::optional<double> dateForKey(const std::string& key) const;        // seconds since 1970

    void setBool(bool value, const std::string& key);
    void setInteger(long value, const std::string& key);
    void setFloat(float value, const std::string& key);
    void setDouble(double value, const std::string& key);

    // Values answered for keys that were never set; not persisted.
    void registerDefaults(const ValueDictionary& defaults);
    // The stored keys and values (registered defaults underneath).
    ValueDictionary dictionaryRepresentation() const;

    // Writes the store now when it has unsaved changes (any number of them: one write), nothing
    // otherwise; false (and a log line) when the write fails, the changes then staying unsaved for
    // the next try, or when the file is kept because it could not be read.
    // The shared store also writes its unsaved changes when the process exits normally, as the
    // platform saves on termination.
    bool synchronize();

    // Drops unsaved changes and reads the file again, as a new process would (tests, harness).
    void reloadFromDisk();
    // The file the store persists to.
    std::string path() const;

private:
    void load();                 // caller holds mutex_
    void followHome() const;     // reloads when the home moved (shared store only)
    bool store(const Value& value, const std::string& key);
    bool write(std::string* error);   // caller holds mutex_
    void saveAtExit();

    mutable std::recursive_mutex mutex_;
    mutable std::string path_;
    bool followsHome_ = false;
    mutable std::uint64_t homeGeneration_ = 0;
    mutable ValueDictionary values_;
    ValueDictionary registered_;
    mutable bool dirty_ = false;
    bool keepsFile_ = false;     // the file could not be read or set aside: never written over
    bool toldNotSaved_ = false;  // synchronize has logged that it saves nothing
};
