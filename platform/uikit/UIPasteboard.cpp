/*
 * Stores each pasteboard as a property-list file named after its escaped name. Every accessor
 * re-reads the file through load, and every mutator loads, changes and saves it. A UIPasteboard
 * object therefore carries only its name and sees writes made by other objects or processes using
 * the same folder. The general pasteboard is created without touching disk and always reports
 * itself persistent. Paths of named pasteboards stored as non-persistent are collected in a
 * process-wide set.
 */
#include "platform/uikit/UIPasteboard.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace {
std::string& storageDir() {
    static std::string& d = *new std::string;
    return d;
}
// Named pasteboards made by this process that are not persistent: removed at exit.
struct Transient {
    std::set<std::string> paths;
    ~Transient() {
        std::error_code ec;
        for (auto& p : paths) fs::remove(p, ec);
    }
};
Transient& transient() {
    static Transient& t = *new Transient;
    return t;
}
// Escapes a name for use as a file name: letters, digits, '.', '-' and '_' stay, and any other
// byte becomes '%' plus two lowercase hex digits, so "a/b" gives "a%2fb".
std::string hexName(const std::string& name) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += char(c);
        else { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; }
    }
    return out;
}
}  // namespace

void UIPasteboard::setStorageDirectory(const std::string& dir) { storageDir() = dir; }
std::string UIPasteboard::storageDirectory() {
    // An explicit setting wins, then a non-empty environment variable, then a folder under the
    // temporary directory.
    if (!storageDir().empty()) return storageDir();
    if (const char* e = std::getenv("LANYU_PASTEBOARD_DIR"); e && *e) return e;
    return (fs::path(NSTemporaryDirectory()) / "lanyu-pasteboards").string();
}

std::string UIPasteboard::path() const { return (fs::path(storageDirectory()) / (hexName(name_) + ".pasteboard")).string(); }

UIPasteboard::Stored UIPasteboard::load() const {
    Stored s;
    auto v = propertyListWithContentsOfFile(path());
    // A missing, unreadable or non-dictionary file reads as an empty, non-persistent pasteboard
    // with change count 0; non-dictionary entries in items are dropped.
    if (!v || !v->isDictionary()) return s;
    s.persistent = (*v)["persistent"].boolValue();
    s.changeCount = (*v)["changeCount"].longLongValue();
    if (auto items = (*v)["items"].asArray())
        for (auto& it : *items)
            if (auto d = it.asDictionary()) s.items.push_back(*d);
    return s;
}

void UIPasteboard::save(const Stored& s) const {
    std::error_code ec;
    fs::create_directories(storageDirectory(), ec);
    ValueArray items;
    for (auto& d : s.items) items.push_back(Value(d));
    ValueDictionary root;
    root.set("persistent", Value(s.persistent));
    root.set("changeCount", Value((long long)s.changeCount));
    root.set("items", Value(std::move(items)));
    writePropertyListToFile(Value(std::move(root)), path(), true);
    // The general pasteboard is never tracked; any other name is tracked only while stored as
    // non-persistent, and saving it as persistent removes it from the set.
    if (!s.persistent && name_ != UIPasteboardNameGeneral) transient().paths.insert(path());
    else transient().paths.erase(path());
}

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    auto p = std::make_shared<UIPasteboard>();
    p->name_ = UIPasteboardNameGeneral;
    return p;
}

std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithName(const std::string& name, bool create) {
    if (name.empty()) return nullptr;
    auto p = std::make_shared<UIPasteboard>();
    p->name_ = name;
    // Existence is decided by the file alone, so a pasteboard made by another process is found
    // here; creating one writes an empty non-persistent file.
    if (!fs::exists(p->path())) {
        if (!create) return nullptr;
        p->save(Stored{});
    }
    return p;
}

std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithUniqueName() {
    std::random_device rd;
    // Two random_device draws make a clash with an existing file unlikely; if one does exist, it
    // is reused as it is.
    std::string name = "unique-" + std::to_string(rd()) + "-" + std::to_string(rd());
    return pasteboardWithName(name, true);
}

void UIPasteboard::removePasteboardWithName(const std::string& name) {
    UIPasteboard p;
    p.name_ = name;
    std::error_code ec;
    fs::remove(p.path(), ec);
    transient().paths.erase(p.path());
}

bool UIPasteboard::isPersistent() const { return name_ == UIPasteboardNameGeneral || load().persistent; }
void UIPasteboard::setPersistent(bool p) {
    auto s = load();
    s.persistent = p;
    save(s);
}
// Only setItems and addItems bump this count, by one per call even when the items are unchanged;
// setPersistent leaves it alone.
long UIPasteboard::changeCount() const { return load().changeCount; }

std::vector<ValueDictionary> UIPasteboard::items() const { return load().items; }
void UIPasteboard::setItems(const std::vector<ValueDictionary>& items) {
    auto s = load();
    s.items = items;
    ++s.changeCount;
    save(s);
}
void UIPasteboard::addItems(const std::vector<ValueDictionary>& items) {
    auto s = load();
    s.items.insert(s.items.end(), items.begin(), items.end());
    ++s.changeCount;
    save(s);
}
long UIPasteboard::numberOfItems() const { return long(load().items.size()); }
std::vector<std::string> UIPasteboard::pasteboardTypes() const {
    auto s = load();
    // Types come from the first item only, while containsPasteboardTypes below searches every
    // item.
    return s.items.empty() ? std::vector<std::string>{} : s.items.front().keys();
}
bool UIPasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    for (auto& item : load().items)
        for (auto& t : types)
            if (item.contains(t)) return true;
    return false;
}

std::optional<Bytes> UIPasteboard::dataForPasteboardType(const std::string& type) const {
    // Data is returned as it is, a string as its bytes, a missing value as nullopt, and any other
    // value as its XML property-list text.
    Value v = valueForPasteboardType(type);
    if (auto d = v.asData()) return *d;
    if (auto s = v.asString()) return Bytes(s->begin(), s->end());
    if (v.isNull()) return std::nullopt;
    auto xml = propertyListToXML(v);
    if (!xml) return std::nullopt;
    return Bytes(xml->begin(), xml->end());
}
void UIPasteboard::setData(const Bytes& data, const std::string& type) { setValue(Value::data(data), type); }
Value UIPasteboard::valueForPasteboardType(const std::string& type) const {
    auto s = load();
    if (s.items.empty()) return Value();
    auto v = s.items.front().get(type);
    return v ? *v : Value();
}
// Replaces every item with a single one-key item, so setting a second type drops the first.
void UIPasteboard::setValue(const Value& value, const std::string& type) {
    ValueDictionary item;
    item.set(type, value);
    setItems({item});
}

std::optional<std::string> UIPasteboard::string() const {
    Value v = valueForPasteboardType(UIPasteboardTypeString);
    if (auto s = v.asString()) return *s;
    if (auto d = v.asData()) return std::string(d->begin(), d->end());
    return std::nullopt;
}
void UIPasteboard::setString(const std::optional<std::string>& s) {
    // nullopt clears all items, which still counts as a change.
    if (!s) { setItems({}); return; }
    setValue(Value(*s), UIPasteboardTypeString);
}
std::shared_ptr<NSURL> UIPasteboard::URL() const {
    Value v = valueForPasteboardType(UIPasteboardTypeURL);
    if (auto s = v.asString()) return NSURL::URLWithString(*s);
    return nullptr;
}
void UIPasteboard::setURL(const std::shared_ptr<NSURL>& url) {
    if (!url) { setItems({}); return; }
    setValue(Value(url->absoluteString()), UIPasteboardTypeURL);
}
