#pragma once
// Keyed archiving: values and objects that encode themselves by key, kept as an XML property
// list, with shared and cyclic references kept as one object.
//
// An archivable class derives from NSCoding, writes its fields in encodeWithCoder and reads them
// back in initWithCoder, and is registered once with registerArchivableClass<T>() (or with a
// ClassRegistry entry whose `create` makes a fresh object): the archive records each object's
// class name (className()) and decoding makes that class through the registry, then calls its
// initWithCoder.
//
// Archive layout: a dictionary {"$archiver": "LanyuKeyedArchive", "$version": 1,
// "$top": {"root": <ref>}, "$objects": [...]} where a <ref> is {"$ref": index into "$objects"};
// entry 0 is "$null"; an object entry is {"$class": name, <key>: <value or ref>, ...}; an array
// is {"$class": "$array", "items": [refs]}; a dictionary {"$class": "$dict", "keys": [texts],
// "values": [refs]}; other values (texts, numbers, data, dates) stand as themselves. Keys that
// begin with "$" are written with one more "$" in front.
//
// Decoding a damaged or foreign archive gives a null value, never a crash.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSCoder;

// The protocol of objects that archive themselves.
class NSCoding {
public:
    virtual ~NSCoding() = default;
    virtual void encodeWithCoder(NSCoder& coder) const = 0;
    // Called on a freshly made object (the registry's `create`) to read its fields back.
    virtual void initWithCoder(NSCoder& decoder) = 0;
};

class NSCoder {
public:
    virtual ~NSCoder() = default;

    // Encoding (the archiver). A null value writes nothing: decoding then finds the key absent.
    virtual void encodeObject(const Value& object, const std::string& key);
    void encodeObject(const std::string& text, const std::string& key) { encodeObject(Value(text), key); }
    void encodeObject(const char* text, const std::string& key) { encodeObject(Value(text), key); }
    void encodeObject(const std::optional<std::string>& text, const std::string& key);
    virtual void encodeBool(bool value, const std::string& key);
    virtual void encodeInt(int value, const std::string& key);
    virtual void encodeInt32(std::int32_t value, const std::string& key);
    virtual void encodeInt64(std::int64_t value, const std::string& key);
    virtual void encodeInteger(long value, const std::string& key);
    virtual void encodeFloat(float value, const std::string& key);
    virtual void encodeDouble(double value, const std::string& key);

    // Decoding (the unarchiver). Absent keys and values of another kind give null / NO / 0.
    virtual Value decodeObjectForKey(const std::string& key);
    template <class T>
    std::shared_ptr<T> decodeObjectForKey(const std::string& key) { return decodeObjectForKey(key).template asObject<T>(); }
    // The text under the key, nullopt when absent or not a text.
    std::optional<std::string> decodeStringForKey(const std::string& key);
    virtual bool decodeBoolForKey(const std::string& key);
    virtual int decodeIntForKey(const std::string& key);
    virtual std::int32_t decodeInt32ForKey(const std::string& key);
    virtual std::int64_t decodeInt64ForKey(const std::string& key);
    virtual long decodeIntegerForKey(const std::string& key);
    virtual float decodeFloatForKey(const std::string& key);
    virtual double decodeDoubleForKey(const std::string& key);
    virtual bool containsValueForKey(const std::string& key);

    virtual bool allowsKeyedCoding() const { return true; }
};

class NSKeyedArchiver : public NSCoder {
public:
    // The archive of a value or an object graph; nullopt (with a log line) when something in it
    // cannot be archived (an object that is not NSCoding, a text XML cannot hold).
    static std::optional<Bytes> archivedDataWithRootObject(const Value& root);
    // The archive written atomically to the file; false on failure.
    static bool archiveRootObject(const Value& root, const std::string& path);

    void encodeObject(const Value& object, const std::string& key) override;
    using NSCoder::encodeObject;
    void encodeBool(bool value, const std::string& key) override;
    void encodeInt(int value, const std::string& key) override;
    void encodeInt32(std::int32_t value, const std::string& key) override;
    void encodeInt64(std::int64_t value, const std::string& key) override;
    void encodeInteger(long value, const std::string& key) override;
    void encodeFloat(float value, const std::string& key) override;
    void encodeDouble(double value, const std::string& key) override;

private:
    NSKeyedArchiver();
    Value reference(const Value& value, int depth);   // {"$ref": n}
    void put(const std::string& key, Value value);
    std::optional<Bytes> finish(const Value& root);

    ValueArray objects_;
    std::unordered_map<const NSObject*, long long> objectIndex_;
    ValueDictionary* current_ = nullptr;   // the object entry being filled
    int depth_ = 0;
    bool failed_ = false;
    std::string failure_;
};

class NSKeyedUnarchiver : public NSCoder {
public:
    // The root value or object; a null value for a damaged archive or an unknown class.
    static Value unarchiveObjectWithData(const Bytes& data);
    static Value unarchiveObjectWithFile(const std::string& path);
    template <class T>
    static std::shared_ptr<T> unarchiveObjectWithData(const Bytes& data) { return unarchiveObjectWithData(data).template asObject<T>(); }
    template <class T>
    static std::shared_ptr<T> unarchiveObjectWithFile(const std::string& path) { return unarchiveObjectWithFile(path).template asObject<T>(); }

    Value decodeObjectForKey(const std::string& key) override;
    using NSCoder::decodeObjectForKey;
    bool decodeBoolForKey(const std::string& key) override;
    int decodeIntForKey(const std::string& key) override;
    std::int32_t decodeInt32ForKey(const std::string& key) override;
    std::int64_t decodeInt64ForKey(const std::string& key) override;
    long decodeIntegerForKey(const std::string& key) override;
    float decodeFloatForKey(const std::string& key) override;
    double decodeDoubleForKey(const std::string& key) override;
    bool containsValueForKey(const std::string& key) override;

private:
    NSKeyedUnarchiver() = default;
    std::optional<Value> resolve(const Value& ref, int depth);
    const Value* field(const std::string& key) const;

    const ValueArray* objects_ = nullptr;
    std::vector<int> state_;                          // per entry: 0 not yet, 1 decoding, 2 done
    std::vector<Value> decoded_;
    const ValueDictionary* current_ = nullptr;       // the object entry being read
    int depth_ = 0;
    bool failed_ = false;
};

// Registers T (derived from NSObject and NSCoding, default-constructible) for decoding under its
// class name. An existing registry entry keeps its class methods.
void registerArchivableClass(const std::string& name, std::function<std::shared_ptr<NSObject>()> create);
template <class T>
void registerArchivableClass() {
    registerArchivableClass(classNameOf(typeid(T)), [] { return std::shared_ptr<NSObject>(std::make_shared<T>()); });
}
