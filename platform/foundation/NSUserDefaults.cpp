#include "platform/foundation/NSUserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

namespace {

std::string defaultPreferencesPath() {
    std::string id = NSBundle::mainBundle()->bundleIdentifier().value_or("");
    // The identifier names a file: keep it to one plain path component.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos) id = "lanyu";
    return NSHomeDirectory() + "/Library/Preferences/" + id + ".plist";
}

// How the file keeps a number: as <true/>/<false/>, <integer> or <real>.
enum class StoredNumber { Boolean, Integer, Real };

StoredNumber storedNumberKind(const Value& v) {
    if (v.isBool()) return StoredNumber::Boolean;
    const Value::Number* n = v.asNumber();
    if (n->decimal) {
        const std::string& t = n->decimalText;
        if (t.find_first_of(".eE") != std::string::npos) return StoredNumber::Real;
        errno = 0;
        char* end = nullptr;
        std::strtoll(t.c_str(), &end, 10);
        return errno == ERANGE || !end || *end ? StoredNumber::Real : StoredNumber::Integer;
    }
    return n->typeCode == 'f' || n->typeCode == 'd' ? StoredNumber::Real : StoredNumber::Integer;
}

// Whether the file would keep the two values alike: the same kinds (a BOOL, an integer and a
// real differ even where they compare equal), the same numbers, texts and bytes, dictionaries
// with the same keys in the same order.
bool storedAlike(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::Bool: return a.boolValue() == b.boolValue();
    case Value::Type::Number: {
        StoredNumber kind = storedNumberKind(a);
        if (kind != storedNumberKind(b)) return false;
        if (kind == StoredNumber::Real) {
            double x = a.doubleValue(), y = b.doubleValue();
            return x == y && std::signbit(x) == std::signbit(y);
        }
        const Value::Number *x = a.asNumber(), *y = b.asNumber();
        if (x->decimal != y->decimal) return a == b;
        if (x->decimal) return x->decimalText == y->decimalText;
        return x->i == y->i && (x->i >= 0 || (x->typeCode == 'Q') == (y->typeCode == 'Q'));   // 'Q' past 2^63
    }
    case Value::Type::String: return *a.asString() == *b.asString();
    case Value::Type::Data: return *a.asData() == *b.asData();
    case Value::Type::Date: return *a.asDate() == *b.asDate();
    case Value::Type::Array: {
        const ValueArray &x = *a.asArray(), &y = *b.asArray();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!storedAlike(x[i], y[i])) return false;
        return true;
    }
    case Value::Type::Dictionary: {
        const ValueDictionary &x = *a.asDictionary(), &y = *b.asDictionary();
        if (x.size() != y.size()) return false;
        auto i = x.begin(), j = y.begin();
        for (; i != x.end(); ++i, ++j)
            if (i->first != j->first || !storedAlike(i->second, j->second)) return false;
        return true;
    }
    default: return false;
    }
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    static const std::shared_ptr<NSUserDefaults>& shared = *new std::shared_ptr<NSUserDefaults>(std::make_shared<NSUserDefaults>(std::string()));
    // Registered once the store exists, so the save runs before the store is destroyed.
    static const bool savesAtExit = std::atexit([] { standardUserDefaults()->saveAtExit(); }) == 0;
    (void)savesAtExit;
    return shared;
}

void NSUserDefaults::resetStandardUserDefaults() {
    auto d = standardUserDefaults();
    d->synchronize();
    d->reloadFromDisk();
}

NSUserDefaults::NSUserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (path_.empty()) {
        followsHome_ = true;
        homeGeneration_ = applicationHomeGeneration();
        path_ = defaultPreferencesPath();
    }
    load();
}

void NSUserDefaults::load() {
    values_.clear();
    dirty_ = false;
    keepsFile_ = false;
    toldNotSaved_ = false;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && st.st_size == 0) return;  // made, never written
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return;
    }
    std::shared_ptr<NSError> readError;
    auto data = dataWithContentsOfFile(path_, &readError);
    if (!data) {
        // Unreadable is not corrupt: the file may hold every preference, so it stays as it is and
        // this run writes nothing over it.
        keepsFile_ = true;
        NSLogText("Preferences file " + path_ + " could not be read (" +
                  (readError ? readError->localizedDescription() : std::string("read error")) +
                  "); it is kept as it is, and preferences changed in this run are not saved");
        return;
    }
    std::string error;
    const std::size_t size = data->size();
    auto v = NSPropertyListSerialization::propertyListWithData(std::move(*data), &error);
    if (v && v->isDictionary()) {
        values_ = std::move(*v->asDictionary());
        return;
    }
    // A corrupt file is set aside (replacing an older one) before the store starts empty.
    const std::string why = v ? std::string("not a dictionary") : error;
    const std::string aside = path_ + ".corrupt";
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
        keepsFile_ = true;
        NSLogText("Preferences file " + path_ + " is corrupt (" + why + ") and could not be moved to " + aside + " (" +
                  std::strerror(errno) + "); it is kept as it is, and preferences changed in this run are not saved");
        return;
    }
    NSLogText("Preferences file " + path_ + " (" + std::to_string(size) + " bytes) cannot be used (" + why +
              "): it was moved to " + aside + " and the preferences start empty; repair that file and move it back to " +
              "restore them");
}

void NSUserDefaults::followHome() const {
    if (!followsHome_) return;
    std::uint64_t gen = applicationHomeGeneration();
    if (gen == homeGeneration_) return;
    auto* self = const_cast<NSUserDefaults*>(this);
    self->homeGeneration_ = gen;
    self->path_ = defaultPreferencesPath();
    self->load();
}

std::string NSUserDefaults::path() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followHome();
    return path_;
}

void NSUserDefaults::reloadFromDisk() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (followsHome_) {
        homeGeneration_ = applicationHomeGeneration();
        path_ = defaultPreferencesPath();
    }
    load();
}

Value NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followHome();
    if (const Value* v = values_.get(key)) return *v;
    if (const Value* v = registered_.get(key)) return *v;
    return Value();
}

bool NSUserDefaults::store(const Value& value, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followHome();
    if (value.isNull()) {
        if (values_.remove(key)) dirty_ = true;
        return true;
    }
    std::string why;
    if (!isPropertyList(value, &why)) {
        NSLogText("Preferences: refused to store " + why + " under \"" + key + "\"");
        return false;
    }
    // The value the store already holds changes nothing that needs saving.
    if (const Value* old = values_.get(key); old && storedAlike(*old, value)) return true;
    values_.set(key, value);
    dirty_ = true;
    return true;
}

void NSUserDefaults::setObject(const Value& value, const std::string& key) { store(value, key); }
void NSUserDefaults::removeObjectForKey(const std::string& key) { store(Value(), key); }

bool NSUserDefaults::boolForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return (v.isNumber() || v.isString()) && v.boolValue();
}

long NSUserDefaults::integerForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return (v.isNumber() || v.isString()) ? long(v.longLongValue()) : 0;
}

float NSUserDefaults::floatForKey(const std::string& key) const { return float(doubleForKey(key)); }

double NSUserDefaults::doubleForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return (v.isNumber() || v.isString()) ? v.doubleValue() : 0;
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (v.isString() || v.isNumber()) return v.stringValue();
    return std::nullopt;
}

std::optional<ValueArray> NSUserDefaults::arrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (auto* a = v.asArray()) return std::move(*a);
    return std::nullopt;
}

std::optional<ValueDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (auto* d = v.asDictionary()) return std::move(*d);
    return std::nullopt;
}

std::optional<Bytes> NSUserDefaults::dataForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (auto* b = v.asData()) return *b;
    return std::nullopt;
}

std::optional<double> NSUserDefaults::dateForKey(const std::string& key) const { return objectForKey(key).asDate(); }

void NSUserDefaults::setBool(bool value, const std::string& key) { store(Value(value), key); }
void NSUserDefaults::setInteger(long value, const std::string& key) { store(Value(value), key); }
void NSUserDefaults::setFloat(float value, const std::string& key) { store(Value(value), key); }
void NSUserDefaults::setDouble(double value, const std::string& key) { store(Value(value), key); }

void NSUserDefaults::registerDefaults(const ValueDictionary& defaults) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [key, value] : defaults) registered_.set(key, value);
}

ValueDictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followHome();
    ValueDictionary out = registered_;
    for (const auto& [key, value] : values_) out.set(key, value);
    return out;
}

bool NSUserDefaults::synchronize() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followHome();
    if (!dirty_) return true;
    if (keepsFile_) {
        if (!toldNotSaved_)
            NSLogText("Preferences are not saved to " + path_ + ": the file could not be read when it was loaded");
        toldNotSaved_ = true;
        return false;
    }
    std::string folder = stringByDeletingLastPathComponent(path_);
    if (!folder.empty()) NSFileManager::defaultManager()->createDirectoryAtPath(folder, true);
    std::string error;
    if (!write(&error)) {
        NSLogText("Preferences could not be saved to " + path_ + ": " + error);
        return false;
    }
    return true;
}

bool NSUserDefaults::write(std::string* error) {
    // Preferences are private to the application: readable by their owner only. The file is
    // replaced only by a whole new one, so a write that fails (a full disk) leaves the old file
    // (or none) as it was. The text goes to the file as it is made: a write holds the store and a
    // piece of the text, not a copy of the file. The store is lent to the writer, not copied.
    Value root(std::move(values_));
    struct GiveBack {
        Value& root;
        ValueDictionary& values;
        ~GiveBack() { values = std::move(*root.asDictionary()); }
    } giveBack{root, values_};
    if (!writePropertyListToFileAtomically(root, path_, 0600, error)) return false;
    dirty_ = false;
    return true;
}

void NSUserDefaults::saveAtExit() {
    // A thread that still holds the store while the process exits is not waited for.
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !dirty_ || keepsFile_) return;
    // Only into a home that still exists: a harness that removed its home gets no new one.
    struct stat st {};
    std::string folder = stringByDeletingLastPathComponent(path_);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    write(nullptr);
}
