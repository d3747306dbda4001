#pragma once
// The records of a day of picture sets, as the news service's "getContentList" answers them
// (channel "tupian") and as the picture store keeps them: the reply (GroupPictureNSObject), its
// "result" (GroupPictureResult), one set (GroupPictureRecord) and one picture of a set
// (GroupPictureImages). Each is read from a JSON dictionary (anything else gives empty fields; a
// JSON null gives an absent field), gives a dictionary back, describes itself by that dictionary
// and archives itself.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The dictionary's value for the key; nullopt when it is absent or the JSON null.
std::optional<Value> objectOrNilForKey(const std::string& key, const Value& dictionary);

class GroupPictureImages : public NSObject, public NSCoding {
public:
    static std::shared_ptr<GroupPictureImages> modelObjectWithDictionary(const Value& dict);
    void initWithDictionary(const Value& dict);
    Value dictionaryRepresentation() const;
    std::string description() const override;
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

    std::optional<std::string> url, title;
};

class GroupPictureRecord : public NSObject, public NSCoding {
public:
    static std::shared_ptr<GroupPictureRecord> modelObjectWithDictionary(const Value& dict);
    void initWithDictionary(const Value& dict);
    Value dictionaryRepresentation() const;
    std::string description() const override;
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

    std::optional<std::string> journalist;
    bool recordDescription = false;   // "description": the value's boolean value
    std::optional<std::string> source, link, descriptionText, keyword, title, contentIndexId, image, contentText;
    std::vector<std::shared_ptr<GroupPictureImages>> images;
    std::optional<std::string> video, nodeId, date, titleText, audio, videoMp4, videoTitle, editor, content, author;
};

class GroupPictureResult : public NSObject, public NSCoding {
public:
    static std::shared_ptr<GroupPictureResult> modelObjectWithDictionary(const Value& dict);
    void initWithDictionary(const Value& dict);
    Value dictionaryRepresentation() const;
    std::string description() const override;
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

    std::vector<std::shared_ptr<GroupPictureRecord>> record;
    Value page;   // as the reply gives it (null when absent)
};

class GroupPictureNSObject : public NSObject, public NSCoding {
public:
    static std::shared_ptr<GroupPictureNSObject> modelObjectWithDictionary(const Value& dict);
    void initWithDictionary(const Value& dict);
    Value dictionaryRepresentation() const;
    std::string description() const override;
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

    std::shared_ptr<GroupPictureResult> result = std::make_shared<GroupPictureResult>();
    std::optional<std::string> internalBaseClassIdentifier;   // "id"
};

// Registers the four classes for decoding from archives (further calls do nothing).
void registerGroupPictureRecords();
