#pragma once
// The codec's own collections: an array of values and an open-addressed hash table keyed by
// text. The decoder makes them immutable (mutations 0) unless a mutable entry point was used.
// Only the codec makes them: other code copies them into the platform's arrays and dictionaries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

namespace jx {
// The codec's text hash: from 1402737925, each byte b turns h into ((h * 33) + b - 29) ^ (h >> 19).
inline std::uint32_t hashBytes(std::string_view bytes) {
    std::uint32_t h = 1402737925u;
    for (unsigned char b : bytes) h = ((h * 33u) + b - 29u) ^ (h >> 19);
    return h;
}
// The table capacity for n entries: the first of the capacity list not below n * 1.33 and
// always above n, so a lookup always meets an empty slot.
std::size_t capacityForCount(std::size_t n);
struct PrivateTag { explicit PrivateTag() = default; };
}  // namespace jx

class JXArray : public NSObject {
public:
    // Public allocation is refused with an argument exception; the codec uses the tag.
    static std::shared_ptr<JXArray> alloc();
    explicit JXArray(jx::PrivateTag) {}
    static std::shared_ptr<JXArray> make(std::vector<Value> objects, bool mutableCollection);

    std::size_t count() const { return objects_.size(); }
    const Value& objectAtIndex(std::size_t index) const;
    // Copies the range into `out`; a null destination for a non-empty range raises.
    void getObjects(Value* out, std::size_t location, std::size_t length) const;
    void insertObject(Value object, std::size_t index);
    void removeObjectAtIndex(std::size_t index);
    void replaceObjectAtIndex(std::size_t index, Value object);
    bool isMutable() const { return mutations_ != 0; }
    // The same object when immutable, else a platform array with the same contents.
    Value copy() const;
    Value mutableCopy() const;   // always a platform array
    const std::vector<Value>& objects() const { return objects_; }
    std::string className() const override { return "JXArray"; }

private:
    void mutating(const char* selector);
    std::vector<Value> objects_;
    std::uint32_t mutations_ = 0;
};

class JXDictionary : public NSObject {
public:
    struct Entry {
        std::uint32_t hash = 0;
        bool used = false;
        std::string key;
        Value object;
    };
    static std::shared_ptr<JXDictionary> alloc();
    explicit JXDictionary(jx::PrivateTag) {}
    // From key/value pairs with their hashes; a later equal key replaces an earlier one.
    static std::shared_ptr<JXDictionary> make(std::vector<Entry> pairs, bool mutableCollection);

    std::size_t count() const { return count_; }
    std::size_t capacity() const { return entries_.size(); }
    const Value* objectForKey(std::string_view key) const;   // nullptr when absent
    void getObjects(std::vector<Value>* objects, std::vector<std::string>* keys) const;
    void setObject(std::optional<Value> object, const std::optional<std::string>& key);
    void removeObjectForKey(const std::optional<std::string>& key);
    bool isMutable() const { return mutations_ != 0; }
    Value copy() const;
    Value mutableCopy() const;
    // The entries in slot order (what enumeration walks).
    const std::vector<Entry>& slots() const { return entries_; }
    std::string className() const override { return "JXDictionary"; }

private:
    void mutating(const char* selector);
    void insert(Entry e);
    void resize(std::size_t capacity);
    std::vector<Entry> entries_;
    std::size_t count_ = 0;
    std::uint32_t mutations_ = 0;
};

// Walks the keys of a dictionary in slot order.
class JXDictionaryEnumerator : public NSObject {
public:
    void initWithJXDictionary(std::shared_ptr<JXDictionary> collection);
    std::optional<std::string> nextObject();
    std::vector<std::string> allObjects();
private:
    std::shared_ptr<JXDictionary> collection_;
    std::size_t nextObject_ = 0;
};

// The same value with the codec's collections turned into the platform's arrays and
// dictionaries (dictionaries in slot order).
Value JXPlainValue(const Value& value);
