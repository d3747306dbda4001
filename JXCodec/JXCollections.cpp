/*
 * Implements the codec's array and text-keyed hash table, a key enumerator, and a converter to
 * plain platform values. Each collection holds a mutation counter where 0 means immutable: every
 * mutating method checks it through mutating() first and bumps it after changing anything. The
 * dictionary uses open addressing with linear probing over entries_. capacityForCount sizes that
 * table so it always has more slots than entries, which means a probe run ends at an empty slot.
 * Removal shifts the rest of the run back into place instead of leaving markers, so lookups may
 * stop at the first empty slot.
 */
#include "JXCodec/JXCollections.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"

namespace {
// Ascending table sizes searched by capacityForCount. The leading 0 is never chosen, because a
// capacity must be above the count.
const std::size_t kCapacities[] = {
    0, 3, 7, 13, 23, 41, 71, 127, 191, 251, 383, 631, 1087, 1723, 2803, 4523, 7351, 11959, 19447, 31231,
    50683, 81919, 132607, 214519, 346607, 561109, 907759, 1468927, 2376191, 3845119, 6221311, 10066421,
    16287743, 26354171, 42641881, 68996069, 111638519, 180634607, 292272623, 472907251,
};

// Raises on every call, so the alloc methods below need no return statement. The message names the
// class both as owner and as subject.
[[noreturn]] void privateClass(const char* cls, const char* selector) {
    NSException::raise(NSInvalidArgumentException,
                       stringWithFormat("*** - [%@ %@]: The %@ class is private to JXCodec and should not be used in this fashion.",
                                        std::string(cls), std::string(selector), std::string(cls)));
}

// Builds the "*** -[Class selector]: " prefix. Callers append the detail, often an empty text
// followed by a formatted one.
std::string msg(const char* cls, const char* selector, const char* text) {
    return stringWithFormat("*** -[%@ %@]: ", std::string(cls), std::string(selector)) + text;
}

// Wraps from UINT32_MAX to 1, never to 0, because a count of 0 would make a mutable collection
// immutable.
void bumpMutations(std::uint32_t& m) { m = m == UINT32_MAX ? 1 : m + 1; }
}  // namespace

// Example: n = 10 gives want = floor(13.3) = 13, and 13 is the first size that is at least 13 and
// above 10. n = 0 gives 3, so even an empty dictionary has slots. Past the largest size the result
// is n + n/2 + 1, which is still above n.
std::size_t jx::capacityForCount(std::size_t n) {
    std::size_t want = static_cast<std::size_t>(std::floor(static_cast<double>(n) * 1.33));
    for (std::size_t c : kCapacities)
        if (c >= want && c > n) return c;
    return n + n / 2 + 1;
}

// --- JXArray

std::shared_ptr<JXArray> JXArray::alloc() { privateClass("JXArray", "allocWithZone:"); }

std::shared_ptr<JXArray> JXArray::make(std::vector<Value> objects, bool mutableCollection) {
    auto a = std::make_shared<JXArray>(jx::PrivateTag{});
    a->objects_ = std::move(objects);
    a->mutations_ = mutableCollection ? 1 : 0;
    return a;
}

const Value& JXArray::objectAtIndex(std::size_t index) const {
    if (index >= objects_.size())
        NSException::raise(NSRangeException, msg("JXArray", "objectAtIndex:", "") +
                                                 stringWithFormat("index (%lu) beyond bounds (%lu)", (unsigned long)index,
                                                                  (unsigned long)objects_.size()));
    return objects_[index];
}

void JXArray::getObjects(Value* out, std::size_t location, std::size_t length) const {
    if (!out && length > 0)
        NSException::raise(NSRangeException, msg("JXArray", "getObjects:range:", "") +
                                                 stringWithFormat("pointer to objects array is NULL but range length is %lu",
                                                                  (unsigned long)length));
    // The second test catches location + length wrapping around size_t, which would otherwise pass
    // the bounds test.
    if (location + length > objects_.size() || location + length < location)
        NSException::raise(NSRangeException, msg("JXArray", "getObjects:range:", "") +
                                                 stringWithFormat("index (%lu) beyond bounds (%lu)",
                                                                  (unsigned long)(location + length), (unsigned long)objects_.size()));
    std::copy(objects_.begin() + location, objects_.begin() + location + length, out);
}

void JXArray::mutating(const char* selector) {
    if (mutations_ == 0)
        NSException::raise(NSInternalInconsistencyException, msg("JXArray", selector, "mutating method sent to immutable object"));
}

void JXArray::insertObject(Value object, std::size_t index) {
    mutating("insertObject:atIndex:");
    if (index > objects_.size())
        NSException::raise(NSRangeException, msg("JXArray", "insertObject:atIndex:", "") +
                                                 stringWithFormat("index (%lu) beyond bounds (%lu)", (unsigned long)index,
                                                                  (unsigned long)objects_.size()));
    // Grows storage by 16 places once at most one free place remains.
    if (objects_.size() + 1 >= objects_.capacity()) objects_.reserve(objects_.capacity() + 16);
    objects_.insert(objects_.begin() + index, std::move(object));
    bumpMutations(mutations_);
}

void JXArray::removeObjectAtIndex(std::size_t index) {
    mutating("removeObjectAtIndex:");
    if (index >= objects_.size())
        NSException::raise(NSRangeException, msg("JXArray", "removeObjectAtIndex:", "") +
                                                 stringWithFormat("index (%lu) beyond bounds (%lu)", (unsigned long)index,
                                                                  (unsigned long)objects_.size()));
    objects_.erase(objects_.begin() + index);
    bumpMutations(mutations_);
}

void JXArray::replaceObjectAtIndex(std::size_t index, Value object) {
    mutating("replaceObjectAtIndex:withObject:");
    if (index >= objects_.size())
        NSException::raise(NSRangeException, msg("JXArray", "replaceObjectAtIndex:withObject:", "") +
                                                 stringWithFormat("index (%lu) beyond bounds (%lu)", (unsigned long)index,
                                                                  (unsigned long)objects_.size()));
    objects_[index] = std::move(object);
    bumpMutations(mutations_);
}

// An immutable array can't change, so it shares itself. A mutable one yields a new platform array
// holding the same values, which does not follow later mutations of this one.
Value JXArray::copy() const {
    if (!isMutable()) return Value(std::const_pointer_cast<NSObject>(shared_from_this()));
    return mutableCopy();
}

Value JXArray::mutableCopy() const {
    ValueArray out;
    out.reserve(objects_.size());
    for (const auto& v : objects_) out.push_back(v);
    return Value(std::move(out));
}

// --- JXDictionary

std::shared_ptr<JXDictionary> JXDictionary::alloc() { privateClass("JXDictionary", "allocWithZone:"); }

std::shared_ptr<JXDictionary> JXDictionary::make(std::vector<Entry> pairs, bool mutableCollection) {
    auto d = std::make_shared<JXDictionary>(jx::PrivateTag{});
    // Sizes the table once for all pairs before inserting, so insert always finds room. A
    // duplicate key counts in the sizing but ends as one entry holding the later value.
    d->entries_.resize(jx::capacityForCount(pairs.size()));
    for (auto& e : pairs) d->insert(std::move(e));
    d->mutations_ = mutableCollection ? 1 : 0;
    return d;
}

// Places the entry at its slot (an equal key is replaced). The table has room.
void JXDictionary::insert(Entry e) {
    // Starts at hash mod capacity and walks forward, wrapping at the end. Every caller sizes the
    // table first, so cap is at least 3 here.
    std::size_t cap = entries_.size();
    std::size_t slot = e.hash % cap;
    for (std::size_t probes = 0; probes < cap; ++probes, slot = (slot + 1) % cap) {
        Entry& s = entries_[slot];
        if (!s.used) {
            e.used = true;
            s = std::move(e);
            ++count_;
            return;
        }
        // The stored hash is compared first as a cheap filter before the text. A match keeps its
        // slot and count_ and replaces only the value.
        if (s.hash == e.hash && s.key == e.key) {
            s.object = std::move(e.object);
            return;
        }
    }
}

const Value* JXDictionary::objectForKey(std::string_view key) const {
    std::size_t cap = entries_.size();
    // A table with no slots has nothing to probe, and the modulo below would divide by zero.
    if (cap == 0) return nullptr;
    std::uint32_t h = jx::hashBytes(key);
    std::size_t slot = h % cap;
    for (std::size_t probes = 0; probes < cap; ++probes, slot = (slot + 1) % cap) {
        const Entry& s = entries_[slot];
        // An empty slot ends the probe run, since a key is never stored past a gap in its run;
        // removal keeps this true by reinserting the run.
        if (!s.used) return nullptr;
        if (s.hash == h && s.key == key) return &s.object;
    }
    return nullptr;
}

// Appends in slot order to whichever outputs are non-null. The vectors are not cleared first.
void JXDictionary::getObjects(std::vector<Value>* objects, std::vector<std::string>* keys) const {
    for (const auto& e : entries_) {
        if (!e.used) continue;
        if (objects) objects->push_back(e.object);
        if (keys) keys->push_back(e.key);
    }
}

void JXDictionary::mutating(const char* selector) {
    if (mutations_ == 0)
        NSException::raise(NSInternalInconsistencyException, msg("JXDictionary", selector, "mutating method sent to immutable object"));
}

// Rehashes every used entry into a fresh table. count_ restarts at 0 and insert rebuilds it.
void JXDictionary::resize(std::size_t capacity) {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(capacity, Entry{});
    count_ = 0;
    for (auto& e : old)
        if (e.used) insert(std::move(e));
}

void JXDictionary::setObject(std::optional<Value> object, const std::optional<std::string>& key) {
    mutating("setObject:forKey:");
    if (!key) NSException::raise(NSInvalidArgumentException, msg("JXDictionary", "setObject:forKey:", "attempt to insert nil key"));
    if (!object)
        NSException::raise(NSInvalidArgumentException,
                           msg("JXDictionary", "setObject:forKey:", "") + stringWithFormat("attempt to insert nil value (key: %@)", *key));
    // Grows before inserting so the table stays above count + 1. For example, with 3 slots and 2
    // entries, capacityForCount(3) = 7 and the table grows to 7.
    std::size_t want = jx::capacityForCount(count_ + 1);
    if (want > entries_.size()) resize(want);
    // An existing key is removed first, then inserted fresh. This bumps the mutation counter once
    // more through the removal.
    if (objectForKey(*key)) removeObjectForKey(key);
    Entry e;
    e.hash = jx::hashBytes(*key);
    e.key = *key;
    e.object = std::move(*object);
    insert(std::move(e));
    bumpMutations(mutations_);
}

void JXDictionary::removeObjectForKey(const std::optional<std::string>& key) {
    mutating("removeObjectForKey:");
    if (!key) NSException::raise(NSInvalidArgumentException, msg("JXDictionary", "removeObjectForKey:", "attempt to remove nil key"));
    std::size_t cap = entries_.size();
    if (cap == 0) return;
    std::uint32_t h = jx::hashBytes(*key);
    std::size_t slot = h % cap;
    for (std::size_t probes = 0; probes < cap; ++probes, slot = (slot + 1) % cap) {
        Entry& s = entries_[slot];
        if (!s.used) return;
        if (s.hash == h && s.key == *key) {
            // Clears the slot and drops the count. Each later entry of the run is then taken out
            // (count down) and reinserted (count up), landing at its first free probe slot, which
            // may be the gap just made.
            s = Entry{};
            --count_;
            // the entries after it, up to the next empty slot, find their places again
            std::size_t next = (slot + 1) % cap;
            // Example: three keys with home slot 4 sit at 4, 5 and 6. Removing slot 4 moves the
            // entry at 5 back to 4, and the entry at 6 to 5. The loop ends at the first empty
            // slot.
            for (std::size_t n = 0; n < cap && entries_[next].used; ++n, next = (next + 1) % cap) {
                Entry moved = std::move(entries_[next]);
                entries_[next] = Entry{};
                --count_;
                insert(std::move(moved));
            }
            bumpMutations(mutations_);
            return;
        }
    }
}

Value JXDictionary::copy() const {
    if (!isMutable()) return Value(std::const_pointer_cast<NSObject>(shared_from_this()));
    return mutableCopy();
}

// Builds a platform dictionary from every used slot, so it holds all entries in a container
// independent of this table.
Value JXDictionary::mutableCopy() const {
    ValueDictionary out;
    for (const auto& e : entries_)
        if (e.used) out.set(e.key, e.object);
    return Value(std::move(out));
}

// --- enumerator

void JXDictionaryEnumerator::initWithJXDictionary(std::shared_ptr<JXDictionary> collection) {
    // Restarts at slot 0. The shared pointer keeps the dictionary alive for the walk.
    collection_ = std::move(collection);
    nextObject_ = 0;
}

// nextObject_ is the next slot index to examine, and unused slots are skipped. Once the slots run
// out, this and every later call return nullopt; so does a call with no collection.
std::optional<std::string> JXDictionaryEnumerator::nextObject() {
    if (!collection_) return std::nullopt;
    const auto& slots = collection_->slots();
    while (nextObject_ < slots.size()) {
        const auto& e = slots[nextObject_++];
        if (e.used) return e.key;
    }
    return std::nullopt;
}

// Continues from nextObject_, so it collects only the keys not yet returned.
std::vector<std::string> JXDictionaryEnumerator::allObjects() {
    std::vector<std::string> out;
    while (auto k = nextObject()) out.push_back(*k);
    return out;
}

// Recurses through nested codec collections so the whole tree becomes platform values. Anything
// else, including a platform collection, is returned as it stands without descending into it.
Value JXPlainValue(const Value& value) {
    if (auto a = value.asObject<JXArray>()) {
        ValueArray out;
        out.reserve(a->count());
        for (const auto& v : a->objects()) out.push_back(JXPlainValue(v));
        return Value(std::move(out));
    }
    if (auto d = value.asObject<JXDictionary>()) {
        ValueDictionary out;
        for (const auto& e : d->slots())
            if (e.used) out.set(e.key, JXPlainValue(e.object));
        return Value(std::move(out));
    }
    return value;
}
