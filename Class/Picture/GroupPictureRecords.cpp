/*
 * Turns the picture-set reply into a tree of objects and back: the reply holds a result, the
 * result holds a list of sets, and each set holds a list of pictures. Each class reads a JSON
 * dictionary, writes a dictionary that also serves as its description, and encodes and decodes
 * itself through a coder. A set's many text fields go through one shared key table, so reading,
 * writing, encoding and decoding all visit them in the same order. Decoding nested objects needs
 * registerGroupPictureRecords to have run first.
 */
#include "Class/Picture/GroupPictureRecords.h"

#include <mutex>

namespace {
// A string is taken as it is; any other value, such as a number, is turned into its string value.
// An absent key or JSON null gives nullopt.
std::optional<std::string> textFor(const std::string& key, const Value& dict) {
    auto v = objectOrNilForKey(key, dict);
    if (!v) return std::nullopt;
    return v->isString() ? *v->asString() : v->stringValue();
}

// A list field: an array gives one record per dictionary element, a single dictionary one record.
template <class T>
std::vector<std::shared_ptr<T>> listFor(const Value& value) {
    std::vector<std::shared_ptr<T>> list;
    // Array elements that are not dictionaries are skipped, and a value that is neither an array
    // nor a dictionary gives an empty list.
    if (const ValueArray* array = value.asArray()) {
        for (const Value& element : *array)
            if (element.isDictionary()) list.push_back(T::modelObjectWithDictionary(element));
    } else if (value.isDictionary()) {
        list.push_back(T::modelObjectWithDictionary(value));
    }
    return list;
}

template <class T>
Value listValue(const std::vector<std::shared_ptr<T>>& list) {
    ValueArray out;
    // A null element becomes a null Value, so the output keeps one entry per element.
    for (const auto& element : list) out.push_back(element ? element->dictionaryRepresentation() : Value());
    return Value(std::move(out));
}

template <class T>
Value archivedList(const std::vector<std::shared_ptr<T>>& list) {
    ValueArray out;
    // Each element is stored as an archived object, which is what unarchivedList reads back.
    for (const auto& element : list) out.push_back(Value(std::shared_ptr<NSObject>(element)));
    return Value(std::move(out));
}

template <class T>
std::vector<std::shared_ptr<T>> unarchivedList(const Value& value) {
    std::vector<std::shared_ptr<T>> list;
    if (const ValueArray* array = value.asArray())
        for (const Value& element : *array)
            if (auto object = element.asObject<T>()) list.push_back(object);
    return list;
}

Value textValue(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// The text fields of a set in their order, with their one key.
using TextField = std::optional<std::string> GroupPictureRecord::*;
// Adding a text field here covers all four directions at once, because the same key serves as the
// JSON key and the archive key. The table is built once, on first use.
const std::vector<std::pair<const char*, TextField>>& recordTextFields() {
    static const std::vector<std::pair<const char*, TextField>> fields = {
        {"journalist", &GroupPictureRecord::journalist}, {"source", &GroupPictureRecord::source},
        {"link", &GroupPictureRecord::link}, {"descriptionText", &GroupPictureRecord::descriptionText},
        {"keyword", &GroupPictureRecord::keyword}, {"title", &GroupPictureRecord::title},
        {"contentIndexId", &GroupPictureRecord::contentIndexId}, {"image", &GroupPictureRecord::image},
        {"contentText", &GroupPictureRecord::contentText}, {"video", &GroupPictureRecord::video},
        {"nodeId", &GroupPictureRecord::nodeId}, {"date", &GroupPictureRecord::date},
        {"titleText", &GroupPictureRecord::titleText}, {"audio", &GroupPictureRecord::audio},
        {"videoMp4", &GroupPictureRecord::videoMp4}, {"videoTitle", &GroupPictureRecord::videoTitle},
        {"editor", &GroupPictureRecord::editor}, {"content", &GroupPictureRecord::content},
        {"author", &GroupPictureRecord::author},
    };
    return fields;
}
}  // namespace

std::optional<Value> objectOrNilForKey(const std::string& key, const Value& dictionary) {
    const ValueDictionary* dict = dictionary.asDictionary();
    const Value* v = dict ? dict->get(key) : nullptr;
    if (!v || v->isNull()) return std::nullopt;
    return *v;
}

// ---- GroupPictureImages

std::shared_ptr<GroupPictureImages> GroupPictureImages::modelObjectWithDictionary(const Value& dict) {
    auto made = std::make_shared<GroupPictureImages>();
    made->initWithDictionary(dict);
    return made;
}

void GroupPictureImages::initWithDictionary(const Value& dict) {
    // Anything other than a dictionary leaves every field at its current value.
    if (!dict.isDictionary()) return;
    url = textFor("url", dict);
    title = textFor("title", dict);
}

Value GroupPictureImages::dictionaryRepresentation() const {
    return Value::dictionary({{"url", textValue(url)}, {"title", textValue(title)}});
}

std::string GroupPictureImages::description() const { return dictionaryRepresentation().description(); }

void GroupPictureImages::encodeWithCoder(NSCoder& coder) const {
    coder.encodeObject(url, "url");
    coder.encodeObject(title, "title");
}

void GroupPictureImages::initWithCoder(NSCoder& decoder) {
    url = decoder.decodeStringForKey("url");
    title = decoder.decodeStringForKey("title");
}

// ---- GroupPictureRecord

std::shared_ptr<GroupPictureRecord> GroupPictureRecord::modelObjectWithDictionary(const Value& dict) {
    auto made = std::make_shared<GroupPictureRecord>();
    made->initWithDictionary(dict);
    return made;
}

void GroupPictureRecord::initWithDictionary(const Value& dict) {
    if (!dict.isDictionary()) return;
    // Each listed field is overwritten, so a key missing from the dictionary resets that field to
    // nullopt.
    for (const auto& [key, field] : recordTextFields()) this->*field = textFor(key, dict);
    auto described = objectOrNilForKey("description", dict);
    // An absent key or null gives false; otherwise the value's boolean reading decides.
    recordDescription = described && described->boolValue();
    // A single picture dictionary gives a one-element list.
    images = listFor<GroupPictureImages>(dict["images"]);
}

Value GroupPictureRecord::dictionaryRepresentation() const {
    ValueDictionary dict;
    for (const auto& [key, field] : recordTextFields()) {
        dict.set(key, textValue(this->*field));
        // description goes out right after journalist, and the images right after contentText,
        // following the field order of the class. The images are written under
        // "kGroupPictureRecordImages", while initWithDictionary reads them from "images".
        if (std::string(key) == "journalist") dict.set("description", Value(recordDescription));
        if (std::string(key) == "contentText") dict.set("kGroupPictureRecordImages", listValue(images));
    }
    return Value(std::move(dict));
}

std::string GroupPictureRecord::description() const { return dictionaryRepresentation().description(); }

void GroupPictureRecord::encodeWithCoder(NSCoder& coder) const {
    for (const auto& [key, field] : recordTextFields()) coder.encodeObject(this->*field, key);
    coder.encodeBool(recordDescription, "description");
    coder.encodeObject(archivedList(images), "images");
}

void GroupPictureRecord::initWithCoder(NSCoder& decoder) {
    for (const auto& [key, field] : recordTextFields()) this->*field = decoder.decodeStringForKey(key);
    // The flag uses the same "description" key as the dictionary form.
    recordDescription = decoder.decodeBoolForKey("description");
    images = unarchivedList<GroupPictureImages>(decoder.decodeObjectForKey("images"));
}

// ---- GroupPictureResult

std::shared_ptr<GroupPictureResult> GroupPictureResult::modelObjectWithDictionary(const Value& dict) {
    auto made = std::make_shared<GroupPictureResult>();
    made->initWithDictionary(dict);
    return made;
}

void GroupPictureResult::initWithDictionary(const Value& dict) {
    if (!dict.isDictionary()) return;
    record = listFor<GroupPictureRecord>(dict["record"]);
    // page keeps whatever JSON type the reply gives; absent or null leaves a default Value.
    page = objectOrNilForKey("page", dict).value_or(Value());
}

Value GroupPictureResult::dictionaryRepresentation() const {
    // The sets go out under "kGroupPictureResultRecord", while initWithDictionary reads them from
    // "record".
    return Value::dictionary({{"kGroupPictureResultRecord", listValue(record)}, {"page", page}});
}

std::string GroupPictureResult::description() const { return dictionaryRepresentation().description(); }

void GroupPictureResult::encodeWithCoder(NSCoder& coder) const {
    coder.encodeObject(archivedList(record), "record");
    coder.encodeObject(page, "page");
}

void GroupPictureResult::initWithCoder(NSCoder& decoder) {
    record = unarchivedList<GroupPictureRecord>(decoder.decodeObjectForKey("record"));
    page = decoder.decodeObjectForKey("page");
}

// ---- GroupPictureNSObject

std::shared_ptr<GroupPictureNSObject> GroupPictureNSObject::modelObjectWithDictionary(const Value& dict) {
    auto made = std::make_shared<GroupPictureNSObject>();
    made->initWithDictionary(dict);
    return made;
}

void GroupPictureNSObject::initWithDictionary(const Value& dict) {
    if (!dict.isDictionary()) return;
    // Even when "result" is missing or not a dictionary, modelObjectWithDictionary returns an
    // empty result, so result is not left null after reading.
    result = GroupPictureResult::modelObjectWithDictionary(dict["result"]);
    internalBaseClassIdentifier = textFor("id", dict);
}

Value GroupPictureNSObject::dictionaryRepresentation() const {
    return Value::dictionary({{"result", result ? result->dictionaryRepresentation() : Value()},
                              {"id", textValue(internalBaseClassIdentifier)}});
}

std::string GroupPictureNSObject::description() const { return dictionaryRepresentation().description(); }

void GroupPictureNSObject::encodeWithCoder(NSCoder& coder) const {
    // A null result is written as an empty Value rather than an object.
    coder.encodeObject(result ? Value(std::shared_ptr<NSObject>(result)) : Value(), "result");
    coder.encodeObject(internalBaseClassIdentifier, "id");
}

void GroupPictureNSObject::initWithCoder(NSCoder& decoder) {
    result = decoder.decodeObjectForKey<GroupPictureResult>("result");
    // Falls back to an empty result, as the member initializer does, so callers can rely on a
    // non-null result after decoding.
    if (!result) result = std::make_shared<GroupPictureResult>();
    internalBaseClassIdentifier = decoder.decodeStringForKey("id");
}

void registerGroupPictureRecords() {
    // call_once runs the registration a single time, even when the function is called from several
    // threads at once.
    static std::once_flag once;
    std::call_once(once, [] {
        registerArchivableClass<GroupPictureImages>();
        registerArchivableClass<GroupPictureRecord>();
        registerArchivableClass<GroupPictureResult>();
        registerArchivableClass<GroupPictureNSObject>();
    });
}
