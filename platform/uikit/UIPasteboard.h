#pragma once
// Pasteboards: the general one and named ones. Each is kept in a file under a configurable
// folder, so two applications (processes) pointed at the same folder share them. A named
// pasteboard that is not persistent is dropped when the process ends.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

inline const std::string& UIPasteboardNameGeneral = *new std::string("com.apple.UIKit.pboard.general");
inline const std::string& UIPasteboardNameFind = *new std::string("com.apple.UIKit.pboard.find");
inline const std::string& UIPasteboardTypeString = *new std::string("public.utf8-plain-text");
inline const std::string& UIPasteboardTypeURL = *new std::string("public.url");
inline const std::string& UIPasteboardTypePNG = *new std::string("public.png");

class UIPasteboard : public NSObject {
public:
    static std::shared_ptr<UIPasteboard> generalPasteboard();
    // nullptr when the pasteboard does not exist and `create` is false.
    static std::shared_ptr<UIPasteboard> pasteboardWithName(const std::string& name, bool create);
    static std::shared_ptr<UIPasteboard> pasteboardWithUniqueName();
    static void removePasteboardWithName(const std::string& name);
    // Where pasteboards are kept (default: $LANYU_PASTEBOARD_DIR, else "<tmp>/lanyu-pasteboards").
    static void setStorageDirectory(const std::string& dir);
    static std::string storageDirectory();

    const std::string& name() const { return name_; }
    bool isPersistent() const;
    void setPersistent(bool p);
    long changeCount() const;

    // Items: each a dictionary of pasteboard type -> value (data, string, or property list).
    std::vector<ValueDictionary> items() const;
    void setItems(const std::vector<ValueDictionary>& items);
    void addItems(const std::vector<ValueDictionary>& items);
    long numberOfItems() const;
    std::vector<std::string> pasteboardTypes() const;            // of the first item
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;

    // The first item's value of a type (the whole pasteboard is replaced by one item on set).
    std::optional<Bytes> dataForPasteboardType(const std::string& type) const;
    void setData(const Bytes& data, const std::string& type);
    Value valueForPasteboardType(const std::string& type) const;
    void setValue(const Value& value, const std::string& type);

    std::optional<std::string> string() const;
    void setString(const std::optional<std::string>& s);
    std::shared_ptr<NSURL> URL() const;
    void setURL(const std::shared_ptr<NSURL>& url);

private:
    struct Stored { bool persistent = false; long changeCount = 0; std::vector<ValueDictionary> items; };
    Stored load() const;
    void save(const Stored& s) const;
    std::string path() const;
    std::string name_;
};
