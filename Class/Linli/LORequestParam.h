/*
 * Declares the data on both sides of a call. Request objects keep their fields as optional text so
 * that absent and empty can be told apart when the dictionary is built. Reply records are built
 * through makeItem, which default-constructs a record and then runs its virtual
 * initWithDictionary. In a round trip, the caller sets fields on a subclass such as
 * LOAlbumsInfoRequestParam, Linli fills in the session fields and signature, and the reply comes
 * back as an LOResponse whose root holds the matching records.
 */
#pragma once
// REST call descriptions: the fixed parameters of every call, one subclass per platform method,
// and the typed records their replies become (names and reply keys as the platform spells them).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Linli/LOError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UIImage;
using OptText = std::optional<std::string>;

class LORequestParam : public NSObject {
public:
    // Defaults send format JSON, version 3.0 and xl_ss 1, while method, keys, call id and sig
    // start absent. Linli::requestWithParam overwrites format (to "json"), apiVersion, xl_ss,
    // sessionKey, apiKey, callID and sig before sending.
    OptText method, format = std::string("JSON"), apiVersion = std::string("3.0"), apiKey, sessionKey, callID, sig,
                    xl_ss = std::string("1");
    virtual ValueDictionary requestParamToDictionary() const;
    // Hook called last by requestParamToDictionary; the base adds nothing, so a plain
    // LORequestParam sends only the common fields.
    virtual void addParamToDictionary(ValueDictionary& dictionary) const { (void)dictionary; }
    // Overrides choose between list records, a single record and pass-through of the parsed reply.
    virtual std::shared_ptr<LOResponse> requestResultToResponse(const Value& result);
};

class LOAlbumsInfoRequestParam : public LORequestParam {
public:
    // Each constructor fixes method. Linli's typed calls refuse a param whose method no longer
    // matches the call.
    LOAlbumsInfoRequestParam() { method = "photos.getAlbums"; }
    // Text defaults: page "1" and count "10". addIfPositive drops either one when it is not a
    // positive number.
    OptText page = std::string("1"), count = std::string("10"), albumIDs, userID;
    void addParamToDictionary(ValueDictionary& d) const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

class LOCreateAlbumRequestParam : public LORequestParam {
public:
    LOCreateAlbumRequestParam() { method = "photos.createAlbum"; }
    OptText name, location, description, visible, password;
    void addParamToDictionary(ValueDictionary& d) const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

class LOGetFriendsInfoRequestParam : public LORequestParam {
public:
    LOGetFriendsInfoRequestParam() { method = "friends.getFriends"; }
    OptText count = std::string("10"), page = std::string("1"), fields;
    void addParamToDictionary(ValueDictionary& d) const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

class LOGetFriendsRequestParam : public LORequestParam {
public:
    LOGetFriendsRequestParam() { method = "friends.get"; }
    OptText count = std::string("10"), page = std::string("1");
    void addParamToDictionary(ValueDictionary& d) const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

class LOUserInfoRequestParam : public LORequestParam {
public:
    LOUserInfoRequestParam() { method = "users.getInfo"; }
    OptText fields, userIDs;
    void addParamToDictionary(ValueDictionary& d) const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

class LOPublishPhotoRequestParam : public LORequestParam {
public:
    LOPublishPhotoRequestParam() { method = "photos.upload"; }
    // Sent as an object under "upload" when set, and left out when null.
    std::shared_ptr<UIImage> imageFile;
    OptText caption, albumID, placeID;
    void addParamToDictionary(ValueDictionary& d) const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

class LOPasswordFlowRequestParam : public LORequestParam {
public:
    // No constructor sets method; Linli's reply handlers recognise this request by its type, not
    // by method.
    OptText userName, passWord, grantType = std::string("password"), secretKey, scope;   // apiKey is "client_id"
    ValueDictionary requestParamToDictionary() const override;
    std::shared_ptr<LOResponse> requestResultToResponse(const Value& result) override;
};

// --- result records
class LOResponseItem : public NSObject {
public:
    // Builds a base record through makeItem.
    static std::shared_ptr<LOResponseItem> itemWithDictionary(const Value& dictionary);
    virtual void initWithDictionary(const Value& dictionary);
    // The dictionary's value for the key as text (numbers as decimal text); nullopt when absent.
    OptText valueForItemKey(const std::string& key) const;
    // 0 when the key is absent or its text has no leading digits.
    unsigned long unsignedValueForItemKey(const std::string& key) const;
    // The whole value the record was built from, including keys no subclass reads.
    Value responseDictionary;
    // The reply's "result" value as text, set by the base initWithDictionary.
    OptText result;
};

// initWithDictionary is virtual and runs after construction completes, so the subclass override is
// the one called. A record constructed directly, without this, keeps every field unset.
template <class T>
std::shared_ptr<T> makeItem(const Value& dictionary) {
    auto item = std::make_shared<T>();
    item->initWithDictionary(dictionary);
    return item;
}

class LOAlbumResponseltem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText albumId, coverUrl, userId, name, createTime, updateTime, description, location;
    // Zero until initWithDictionary runs, and zero when the key is missing.
    unsigned long size = 0, visibleType = 0, commentCount = 0, type = 0;
};
class LOCreateAlbumResponseItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText albumId;
};
class LOFriendResponseItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText userId, name, headUrl, tinyUrl, headLogoUrl, tinyLogoUrl;
};
class LOPublishPhotoResponseItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText photoId, albumId, userId, srcUrl, srcSmallUrl, srcBigUrl, caption;
};
class LOUserHometownItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText country, province, city;
};
class LOUserWorkInfoItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText companyName, description, startDate, endDate;
};
class LOUserUniversityInfoItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText name, year, department;
};
class LOUserHighSchoolInfoItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText name, gradYear;
};
class LOUserResponseItem : public LOResponseItem {
public:
    void initWithDictionary(const Value& d) override;
    OptText userId, name, sex, starUser, vipUser, vipLevel, brithday, emailHash, tinyUrl, headUrl, mainUrl;
    // Null when the reply has no hometown_location dictionary.
    std::shared_ptr<LOUserHometownItem> hometownLocation;
    // Empty when the reply lacks work_history or it is not an array.
    std::vector<std::shared_ptr<LOUserWorkInfoItem>> workHistory;
    std::vector<std::shared_ptr<LOUserUniversityInfoItem>> universityHistory;
    std::vector<std::shared_ptr<LOUserHighSchoolInfoItem>> highSchoolHistory;
};
