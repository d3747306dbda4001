/*
 * Archiving flattens a value or object graph into one flat "$objects" list: each object, array,
 * dictionary or plain value becomes an entry, and every place that held it holds {"$ref": n}
 * instead. On the archiving side, reference appends entries depth-first, objectIndex_ makes a
 * shared or cyclic object one entry, and current_ points at the entry that put fills while an
 * object's encodeWithCoder runs. On the unarchiving side, resolve decodes entries on demand, with
 * state_ and decoded_ per entry and current_ saved around each initWithCoder. Any failure sets a
 * sticky failed_, and the whole result becomes nullopt or a null value.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <exception>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Decoding checks both of these, so an archive with another name or version gives a null value.
constexpr const char* kArchiverName = "LanyuKeyedArchive";
constexpr long long kVersion = 1;
// Both sides share this limit: each array item, dictionary value or object field adds one level,
// and going deeper fails rather than recursing on.
constexpr int kMaxArchiveDepth = 256;
constexpr const char* kArrayClass = "$array";
constexpr const char* kDictClass = "$dict";

// Used by both put and field, so an object's "$class" field is stored as "$$class" and never
// collides with the archiver's own key in the same entry.
std::string escapeKey(const std::string& key) { return (!key.empty() && key[0] == '$') ? "$" + key : key; }

Value refTo(long long index) { return Value(ValueDictionary{{"$ref", Value(index)}}); }

// The index a reference names, or -1 when the value is not a reference.
long long refIndex(const Value& v) {
    // Only a dictionary with exactly one entry, "$ref", holding a non-negative, non-boolean number
    // is a reference.
    const ValueDictionary* d = v.asDictionary();
    if (!d || d->size() != 1) return -1;
    const Value* r = d->get("$ref");
    if (!r || !r->isNumber() || r->isBool()) return -1;
    long long i = r->longLongValue();
    return i < 0 ? -1 : i;
}

}  // namespace

// ---- NSCoder defaults ----

void NSCoder::encodeObject(const Value&, const std::string&) {}
// A nullopt text writes nothing, so decoding later finds the key absent.
void NSCoder::encodeObject(const std::optional<std::string>& text, const std::string& key) {
    if (text) encodeObject(Value(*text), key);
}
// The base coder stores nothing and answers null, false or zero; the archiver and unarchiver below
// override these.
void NSCoder::encodeBool(bool, const std::string&) {}
void NSCoder::encodeInt(int, const std::string&) {}
void NSCoder::encodeInt32(std::int32_t, const std::string&) {}
void NSCoder::encodeInt64(std::int64_t, const std::string&) {}
void NSCoder::encodeInteger(long, const std::string&) {}
void NSCoder::encodeFloat(float, const std::string&) {}
void NSCoder::encodeDouble(double, const std::string&) {}
Value NSCoder::decodeObjectForKey(const std::string&) { return Value(); }
// Goes through the virtual decodeObjectForKey, so in the unarchiver a reference is resolved to its
// text entry first.
std::optional<std::string> NSCoder::decodeStringForKey(const std::string& key) {
    Value v = decodeObjectForKey(key);
    if (const std::string* s = v.asString()) return *s;
    return std::nullopt;
}
bool NSCoder::decodeBoolForKey(const std::string&) { return false; }
int NSCoder::decodeIntForKey(const std::string&) { return 0; }
std::int32_t NSCoder::decodeInt32ForKey(const std::string&) { return 0; }
std::int64_t NSCoder::decodeInt64ForKey(const std::string&) { return 0; }
long NSCoder::decodeIntegerForKey(const std::string&) { return 0; }
float NSCoder::decodeFloatForKey(const std::string&) { return 0; }
double NSCoder::decodeDoubleForKey(const std::string&) { return 0; }
bool NSCoder::containsValueForKey(const std::string&) { return false; }

// ---- archiving ----

NSKeyedArchiver::NSKeyedArchiver() { objects_.push_back(Value("$null")); }

// Returns a reference to the entry for the value, appending entries as needed. Once failed_ is
// set, everything points to entry 0, so encoding can run on harmlessly and finish discards the
// result.
Value NSKeyedArchiver::reference(const Value& value, int depth) {
    if (failed_) return refTo(0);
    if (depth > kMaxArchiveDepth) {
        failed_ = true;
        failure_ = "the graph is nested too deeply";
        return refTo(0);
    }
    switch (value.type()) {
    case Value::Type::Null: return refTo(0);
    case Value::Type::Object: {
        std::shared_ptr<NSObject> object = value.asObject();
        if (!object) return refTo(0);
        // An object already seen by address gets its existing index, so a shared or cyclic object
        // is written once.
        if (auto it = objectIndex_.find(object.get()); it != objectIndex_.end()) return refTo(it->second);
        auto* coding = dynamic_cast<const NSCoding*>(object.get());
        if (!coding) {
            failed_ = true;
            failure_ = "an object of class " + object->className() + " cannot archive itself";
            return refTo(0);
        }
        // The slot is reserved and indexed before the fields are encoded, so a cycle finds the
        // index instead of recursing forever. Example: A has a field B, and B has a field A. A
        // takes index 1 and B takes index 2, and B's field becomes {"$ref": 1}.
        long long index = static_cast<long long>(objects_.size());
        objects_.push_back(Value());  // filled once its fields are written
        objectIndex_[object.get()] = index;
        ValueDictionary entry{{"$class", Value(object->className())}};
        // Nested objects fill their own entries; the outer entry and depth are restored
        // afterwards.
        ValueDictionary* outer = current_;
        int outerDepth = depth_;
        current_ = &entry;
        depth_ = depth;
        // A throwing encodeWithCoder only marks failure; the partial entry is still stored, but
        // finish then returns nullopt.
        try {
            coding->encodeWithCoder(*this);
        } catch (const std::exception& e) {
            failed_ = true;
            failure_ = std::string("encoding raised: ") + e.what();
        }
        current_ = outer;
        depth_ = outerDepth;
        objects_[std::size_t(index)] = Value(std::move(entry));
        return refTo(index);
    }
    // Items are appended before the array's own entry, so the array's index is higher than its
    // items'. Arrays, dictionaries and plain values are not deduplicated, so the same array
    // encoded twice is written twice.
    case Value::Type::Array: {
        ValueArray items;
        items.reserve(value.asArray()->size());
        for (const Value& item : *value.asArray()) items.push_back(reference(item, depth + 1));
        objects_.push_back(Value(ValueDictionary{{"$class", Value(kArrayClass)}, {"items", Value(std::move(items))}}));
        return refTo(static_cast<long long>(objects_.size() - 1));
    }
    case Value::Type::Dictionary: {
        ValueArray keys, values;
        // Keys stay plain texts in a parallel array, so "values"[k] belongs to "keys"[k].
        for (const auto& [key, item] : *value.asDictionary()) {
            keys.push_back(Value(key));
            values.push_back(reference(item, depth + 1));
        }
        objects_.push_back(Value(ValueDictionary{
            {"$class", Value(kDictClass)}, {"keys", Value(std::move(keys))}, {"values", Value(std::move(values))}}));
        return refTo(static_cast<long long>(objects_.size() - 1));
    }
    default:
        objects_.push_back(value);
        return refTo(static_cast<long long>(objects_.size() - 1));
    }
}

// put writes into current_, which is only set while encodeWithCoder runs.
void NSKeyedArchiver::put(const std::string& key, Value value) {
    if (!current_) {
        failed_ = true;
        failure_ = "a value was encoded outside encodeWithCoder";
        return;
    }
    current_->set(escapeKey(key), std::move(value));
}

void NSKeyedArchiver::encodeObject(const Value& object, const std::string& key) {
    if (object.isNull()) return;
    // The field's level is one below the object being encoded.
    put(key, reference(object, depth_ + 1));
}
void NSKeyedArchiver::encodeBool(bool value, const std::string& key) { put(key, Value(value)); }
void NSKeyedArchiver::encodeInt(int value, const std::string& key) { put(key, Value(value)); }
void NSKeyedArchiver::encodeInt32(std::int32_t value, const std::string& key) { put(key, Value(int(value))); }
void NSKeyedArchiver::encodeInt64(std::int64_t value, const std::string& key) { put(key, Value((long long)value)); }
void NSKeyedArchiver::encodeInteger(long value, const std::string& key) { put(key, Value(value)); }
void NSKeyedArchiver::encodeFloat(float value, const std::string& key) { put(key, Value(value)); }
void NSKeyedArchiver::encodeDouble(double value, const std::string& key) { put(key, Value(value)); }

// Even a scalar root is stored as an entry. Example: for the root "hi", "$objects" is ["$null",
// "hi"] and "$top" is {"root": {"$ref": 1}}.
std::optional<Bytes> NSKeyedArchiver::finish(const Value& root) {
    Value top = reference(root, 0);
    if (!failed_) {
        ValueDictionary archive{{"$archiver", Value(kArchiverName)},
                                {"$version", Value(kVersion)},
                                {"$top", Value(ValueDictionary{{"root", top}})},
                                {"$objects", Value(std::move(objects_))}};
        std::string error;
        if (auto data = NSPropertyListSerialization::dataWithPropertyList(Value(std::move(archive)),
                                                                          NSPropertyListXMLFormat_v1_0, &error))
            return data;
        // The serializer's message becomes the reason logged below.
        failure_ = error;
    }
    NSLogText("Archiving failed: " + failure_);
    return std::nullopt;
}

// A fresh archiver per call, so no index or failure state carries over between archives.
std::optional<Bytes> NSKeyedArchiver::archivedDataWithRootObject(const Value& root) {
    NSKeyedArchiver archiver;
    return archiver.finish(root);
}

bool NSKeyedArchiver::archiveRootObject(const Value& root, const std::string& path) {
    auto data = archivedDataWithRootObject(root);
    // The write is atomic, so a failed write does not leave a partial archive.
    return data && writeDataToFile(*data, path, true);
}

// ---- unarchiving ----

Value NSKeyedUnarchiver::unarchiveObjectWithData(const Bytes& data) {
    auto plist = NSPropertyListSerialization::propertyListWithData(data);
    if (!plist) return Value();
    const Value& archive = *plist;
    if (archive["$archiver"].stringValue() != kArchiverName || !archive["$version"].isNumber() ||
        archive["$version"].longLongValue() != kVersion)
        return Value();
    const ValueArray* objects = archive["$objects"].asArray();
    if (!objects || objects->empty()) return Value();
    // objects_ points into plist, which outlives the unarchiver because both live until this
    // function returns.
    NSKeyedUnarchiver unarchiver;
    unarchiver.objects_ = objects;
    unarchiver.state_.assign(objects->size(), 0);
    unarchiver.decoded_.assign(objects->size(), Value());
    // A missing "$top" or "root" is not a reference, so resolve fails and the result is null.
    auto root = unarchiver.resolve(archive["$top"]["root"], 0);
    // A failure anywhere, even in a branch the root does not need, discards the whole result.
    if (!root || unarchiver.failed_) return Value();
    return *root;
}

Value NSKeyedUnarchiver::unarchiveObjectWithFile(const std::string& path) {
    auto data = dataWithContentsOfFile(path);
    return data ? unarchiveObjectWithData(*data) : Value();
}

std::optional<Value> NSKeyedUnarchiver::resolve(const Value& ref, int depth) {
    long long index = refIndex(ref);
    // This rejects a failure so far, a non-reference, an index past the list and too deep a
    // nesting.
    if (failed_ || index < 0 || std::size_t(index) >= objects_->size() || depth > kMaxArchiveDepth) {
        failed_ = true;
        return std::nullopt;
    }
    // Entry 0 always decodes to null, whatever it holds.
    if (index == 0) return Value();
    std::size_t i = std::size_t(index);
    // A finished entry returns its cached value, so every reference to a shared object gets the
    // same instance.
    if (state_[i] == 2) return decoded_[i];
    if (state_[i] == 1) {
        // An object that refers back to one being decoded gets that object; a container that
        // contains itself is damage.
        if (decoded_[i].isObject()) return decoded_[i];
        failed_ = true;
        return std::nullopt;
    }
    const Value& entry = (*objects_)[i];
    const ValueDictionary* dict = entry.asDictionary();
    // A non-dictionary entry is a plain value; a bare array or null entry cannot occur in a
    // well-formed archive.
    if (!dict) {
        if (entry.isArray() || entry.isNull()) {
            failed_ = true;
            return std::nullopt;
        }
        state_[i] = 2;
        decoded_[i] = entry;
        return entry;
    }
    const Value* cls = dict->get("$class");
    if (!cls || !cls->isString()) {
        failed_ = true;
        return std::nullopt;
    }
    const std::string& name = *cls->asString();
    // The entry is marked as being decoded before its children, so a reference back to it is
    // caught above.
    state_[i] = 1;
    Value result;
    if (name == kArrayClass) {
        const ValueArray* items = entry["items"].asArray();
        if (!items) {
            failed_ = true;
            return std::nullopt;
        }
        ValueArray out;
        out.reserve(items->size());
        for (const Value& item : *items) {
            auto v = resolve(item, depth + 1);
            // The child has already set failed_, so the entry left at state 1 is never used again.
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        result = Value(std::move(out));
    } else if (name == kDictClass) {
        const ValueArray* keys = entry["keys"].asArray();
        const ValueArray* values = entry["values"].asArray();
        // The two arrays must pair up one to one.
        if (!keys || !values || keys->size() != values->size()) {
            failed_ = true;
            return std::nullopt;
        }
        ValueDictionary out;
        for (std::size_t k = 0; k < keys->size(); ++k) {
            const std::string* key = (*keys)[k].asString();
            if (!key) {
                failed_ = true;
                return std::nullopt;
            }
            auto v = resolve((*values)[k], depth + 1);
            if (!v) return std::nullopt;
            out.set(*key, std::move(*v));
        }
        result = Value(std::move(out));
    } else {
        // Any other class name must be registered with a create function that makes an NSCoding
        // object.
        const ClassInfo* info = ClassRegistry::find(name);
        std::shared_ptr<NSObject> object = (info && info->create) ? info->create() : nullptr;
        auto* coding = dynamic_cast<NSCoding*>(object.get());
        if (!coding) {
            NSLogText("Unarchiving: class " + name + " is unknown or cannot be decoded");
            failed_ = true;
            return std::nullopt;
        }
        // The fresh object is stored before initWithCoder, so a field that refers back to it gets
        // this object.
        decoded_[i] = Value(object);
        const ValueDictionary* outer = current_;
        int outerDepth = depth_;
        // current_ points into the archive entry itself; field reads the keys from there.
        current_ = dict;
        depth_ = depth;
        try {
            coding->initWithCoder(*this);
        } catch (const std::exception& e) {
            NSLogText(std::string("Unarchiving: decoding ") + name + " raised: " + e.what());
            failed_ = true;
        }
        current_ = outer;
        depth_ = outerDepth;
        if (failed_) return std::nullopt;
        // The object as filled in by initWithCoder.
        result = decoded_[i];
    }
    state_[i] = 2;
    decoded_[i] = result;
    return result;
}

// Outside initWithCoder there is no current entry, so every key reads as absent.
const Value* NSKeyedUnarchiver::field(const std::string& key) const {
    return current_ ? current_->get(escapeKey(key)) : nullptr;
}

Value NSKeyedUnarchiver::decodeObjectForKey(const std::string& key) {
    const Value* v = field(key);
    if (!v) return Value();
    // Scalars are stored inline, not as references, so they come back as they are. References
    // resolve one level below the current object.
    if (refIndex(*v) < 0) return *v;  // a plain number or flag asked for as an object
    auto resolved = resolve(*v, depth_ + 1);
    return resolved ? *resolved : Value();
}

namespace {
// A missing field or a non-number gives false or zero in the scalar decoders.
bool scalar(const Value* v) { return v && v->isNumber(); }
}  // namespace

bool NSKeyedUnarchiver::decodeBoolForKey(const std::string& key) {
    const Value* v = field(key);
    return scalar(v) && v->boolValue();
}
int NSKeyedUnarchiver::decodeIntForKey(const std::string& key) {
    const Value* v = field(key);
    return scalar(v) ? v->intValue() : 0;
}
// The 32-bit and 64-bit forms share the int and long long readers, and float goes through double.
std::int32_t NSKeyedUnarchiver::decodeInt32ForKey(const std::string& key) { return decodeIntForKey(key); }
std::int64_t NSKeyedUnarchiver::decodeInt64ForKey(const std::string& key) {
    const Value* v = field(key);
    return scalar(v) ? v->longLongValue() : 0;
}
long NSKeyedUnarchiver::decodeIntegerForKey(const std::string& key) { return long(decodeInt64ForKey(key)); }
float NSKeyedUnarchiver::decodeFloatForKey(const std::string& key) { return float(decodeDoubleForKey(key)); }
double NSKeyedUnarchiver::decodeDoubleForKey(const std::string& key) {
    const Value* v = field(key);
    return scalar(v) ? v->doubleValue() : 0;
}
// True for any stored value, even one of another kind than the caller will ask for.
bool NSKeyedUnarchiver::containsValueForKey(const std::string& key) { return field(key) != nullptr; }

// ---- registration ----

void registerArchivableClass(const std::string& name, std::function<std::shared_ptr<NSObject>()> create) {
    // An existing registry entry is copied, so only its name and create function are replaced;
    // registering again swaps the create function.
    ClassInfo info;
    if (const ClassInfo* existing = ClassRegistry::find(name)) info = *existing;
    info.name = name;
    info.create = std::move(create);
    ClassRegistry::add(std::move(info));
}
