/*
 * Turns each request description into the flat name-to-value dictionary sent to the server, and
 * turns the parsed reply back into an LOResponse. requestParamToDictionary fills in the fields
 * shared by all calls and then calls the virtual addParamToDictionary, so each subclass appends
 * only its own fields; the password-flow class replaces the whole method with OAuth token fields.
 * On the way back, requestResultToResponse looks for an error dictionary ("error" for OAuth,
 * "error_code" for REST). Otherwise it passes the reply through or wraps it as typed records built
 * by makeItem, whose initWithDictionary reads each field through valueForItemKey or
 * unsignedValueForItemKey.
 */
#include "Class/Linli/LORequestParam.h"

#include <cstdlib>

#include "platform/graphics/UIImage.h"

namespace {

// Sets the entry whenever the optional holds a value, so an empty string is still sent.
void addIf(ValueDictionary& d, const char* name, const OptText& v) {
    if (v) d.set(name, *v);
}
// Skips both absent and empty text.
void addIfNotEmpty(ValueDictionary& d, const char* name, const OptText& v) {
    if (v && !v->empty()) d.set(name, *v);
}
// atoi reads only leading digits, so "0", "-3", "abc" and "" are dropped, while "12x" parses as 12
// and is sent unchanged as "12x".
void addIfPositive(ValueDictionary& d, const char* name, const OptText& v) {
    if (v && std::atoi(v->c_str()) > 0) d.set(name, *v);
}

// A list of records, one per element, in the reply's order.
template <class T>
Value recordList(const Value& list) {
    // Precondition: list is an array; listResponse checks isArray before calling. Each element,
    // dictionary or not, becomes a T through makeItem and is stored inside the Value as an
    // NSObject pointer, in the reply's order.
    ValueArray out;
    for (const auto& element : *list.asArray()) out.push_back(Value(std::shared_ptr<NSObject>(makeItem<T>(element))));
    return Value(std::move(out));
}

// False for any non-dictionary, including arrays and null, so the error checks never fire on a
// list reply.
bool hasKey(const Value& v, const char* key) { return v.isDictionary() && v.asDictionary()->contains(key); }

std::shared_ptr<LOResponse> restError(const Value& result) {
    return LOResponse::responseWithError(LOError::errorWithRestInfo(result));
}

template <class T>
std::shared_ptr<LOResponse> listResponse(const Value& result) {
    // Order matters: an array is taken as the result before any error check, a dictionary with
    // "error_code" becomes a REST error, and anything else (a dictionary without that key, null,
    // text) gives a response with an empty root.
    if (result.isArray()) return LOResponse::responseWithRootObject(recordList<T>(result));
    if (hasKey(result, "error_code")) return restError(result);
    return LOResponse::responseWithRootObject(Value());
}

template <class T>
std::shared_ptr<LOResponse> singleResponse(const Value& result) {
    // Here the error check comes first, because a successful reply is also a dictionary. A
    // dictionary without "error_code" becomes one T record, and any other shape gives an empty
    // root.
    if (hasKey(result, "error_code")) return restError(result);
    if (result.isDictionary()) return LOResponse::responseWithRootObject(Value(std::shared_ptr<NSObject>(makeItem<T>(result))));
    return LOResponse::responseWithRootObject(Value());
}

}  // namespace

// Common fields go in first and the subclass's own fields after them. "sig" is left out while
// empty or absent, so the dictionary Linli::requestWithParam builds for signing (after resetting
// sig) never contains it.
ValueDictionary LORequestParam::requestParamToDictionary() const {
    ValueDictionary d;
    addIf(d, "format", format);
    addIf(d, "v", apiVersion);
    addIf(d, "method", method);
    addIf(d, "api_key", apiKey);
    addIf(d, "session_key", sessionKey);
    addIf(d, "call_id", callID);
    addIf(d, "xl_ss", xl_ss);
    addIfNotEmpty(d, "sig", sig);
    addParamToDictionary(d);
    return d;
}

// Default reply handling, used by plain LORequestParam calls such as users.getLoggedInUser and by
// the password flow. A dictionary with "error" becomes an OAuth error; everything else, including
// a REST dictionary carrying "error_code", is passed through as the root object.
std::shared_ptr<LOResponse> LORequestParam::requestResultToResponse(const Value& result) {
    if (hasKey(result, "error")) return LOResponse::responseWithError(LOError::errorWithOAuthResult(result));
    return LOResponse::responseWithRootObject(result);
}

void LOAlbumsInfoRequestParam::addParamToDictionary(ValueDictionary& d) const {
    // page and count are sent only when they parse as positive numbers, so "0" drops them. aids is
    // dropped when empty, while uid is sent whenever it is set, even if empty.
    addIfPositive(d, "page", page);
    addIfPositive(d, "count", count);
    addIfNotEmpty(d, "aids", albumIDs);
    addIf(d, "uid", userID);
}
std::shared_ptr<LOResponse> LOAlbumsInfoRequestParam::requestResultToResponse(const Value& r) {
    return listResponse<LOAlbumResponseltem>(r);
}

void LOCreateAlbumRequestParam::addParamToDictionary(ValueDictionary& d) const {
    // Every field is optional and is dropped when absent or empty.
    addIfNotEmpty(d, "name", name);
    addIfNotEmpty(d, "location", location);
    addIfNotEmpty(d, "description", description);
    addIfNotEmpty(d, "visible", visible);
    addIfNotEmpty(d, "password", password);
}
std::shared_ptr<LOResponse> LOCreateAlbumRequestParam::requestResultToResponse(const Value& r) {
    return singleResponse<LOCreateAlbumResponseItem>(r);
}

void LOGetFriendsInfoRequestParam::addParamToDictionary(ValueDictionary& d) const {
    // Unlike the albums call, count and page are only checked for emptiness here, so "0" is sent
    // as is.
    addIfNotEmpty(d, "count", count);
    addIfNotEmpty(d, "page", page);
    addIfNotEmpty(d, "fields", fields);
}
std::shared_ptr<LOResponse> LOGetFriendsInfoRequestParam::requestResultToResponse(const Value& r) {
    return listResponse<LOFriendResponseItem>(r);
}

void LOGetFriendsRequestParam::addParamToDictionary(ValueDictionary& d) const {
    addIfNotEmpty(d, "count", count);
    addIfNotEmpty(d, "page", page);
}
std::shared_ptr<LOResponse> LOGetFriendsRequestParam::requestResultToResponse(const Value& r) {
    // The friend list is passed through as the raw array, not turned into records; the error and
    // fallback cases match listResponse.
    if (r.isArray()) return LOResponse::responseWithRootObject(r);
    if (hasKey(r, "error_code")) return restError(r);
    return LOResponse::responseWithRootObject(Value());
}

void LOUserInfoRequestParam::addParamToDictionary(ValueDictionary& d) const {
    addIfNotEmpty(d, "fields", fields);
    addIfNotEmpty(d, "uids", userIDs);
}
std::shared_ptr<LOResponse> LOUserInfoRequestParam::requestResultToResponse(const Value& r) {
    return listResponse<LOUserResponseItem>(r);
}

void LOPublishPhotoRequestParam::addParamToDictionary(ValueDictionary& d) const {
    // The image object itself, not text, is placed under "upload", and only when an image is set.
    if (imageFile) d.set("upload", Value(std::shared_ptr<NSObject>(imageFile)));
    addIfNotEmpty(d, "caption", caption);
    addIfNotEmpty(d, "aid", albumID);
    addIfNotEmpty(d, "place_id", placeID);
}
std::shared_ptr<LOResponse> LOPublishPhotoRequestParam::requestResultToResponse(const Value& r) {
    return singleResponse<LOPublishPhotoResponseItem>(r);
}

// Replaces the common fields entirely, and addParamToDictionary is not called. The token endpoint
// gets username, password, grant_type, client_id (the app key) and client_secret, plus scope when
// it is not empty.
ValueDictionary LOPasswordFlowRequestParam::requestParamToDictionary() const {
    ValueDictionary d;
    addIf(d, "username", userName);
    addIf(d, "password", passWord);
    addIf(d, "grant_type", grantType);
    addIf(d, "client_id", apiKey);
    addIf(d, "client_secret", secretKey);
    addIfNotEmpty(d, "scope", scope);
    return d;
}
std::shared_ptr<LOResponse> LOPasswordFlowRequestParam::requestResultToResponse(const Value& r) {
    // An array reply carries no token, so it becomes an empty root. Otherwise the base handling
    // applies, and a success dictionary reaches Linli::request_didLoad, which reads access_token
    // and expires_in.
    if (r.isArray()) return LOResponse::responseWithRootObject(Value());
    return LORequestParam::requestResultToResponse(r);
}

// --- records

std::shared_ptr<LOResponseItem> LOResponseItem::itemWithDictionary(const Value& dictionary) {
    // A plain record that keeps only the dictionary and its "result" value.
    return makeItem<LOResponseItem>(dictionary);
}

// Subclass overrides call this first so responseDictionary is set before their own valueForItemKey
// reads; without it every field would come out absent.
void LOResponseItem::initWithDictionary(const Value& dictionary) {
    responseDictionary = dictionary;
    result = valueForItemKey("result");
}

// A non-dictionary, or a missing or null key, gives nullopt. Text is returned as is, a number
// through stringValue, and an array or dictionary as its description text.
OptText LOResponseItem::valueForItemKey(const std::string& key) const {
    if (!responseDictionary.isDictionary()) return std::nullopt;
    const Value* v = responseDictionary.asDictionary()->get(key);
    if (!v || v->isNull()) return std::nullopt;
    if (v->isString()) return *v->asString();
    if (v->isNumber()) return v->stringValue();
    return v->description();
}

// strtoul in base 10 reads leading digits: an absent key gives 0, "12abc" gives 12 and "abc" gives
// 0.
unsigned long LOResponseItem::unsignedValueForItemKey(const std::string& key) const {
    auto text = valueForItemKey(key);
    return text ? std::strtoul(text->c_str(), nullptr, 10) : 0;
}

// coverUrl comes from the "url" key. size, visible, comment_count and type are parsed into
// unsigned numbers, and the rest stay text.
void LOAlbumResponseltem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    albumId = valueForItemKey("aid");
    coverUrl = valueForItemKey("url");
    userId = valueForItemKey("uid");
    name = valueForItemKey("name");
    createTime = valueForItemKey("create_time");
    updateTime = valueForItemKey("update_time");
    description = valueForItemKey("description");
    location = valueForItemKey("location");
    size = unsignedValueForItemKey("size");
    visibleType = unsignedValueForItemKey("visible");
    commentCount = unsignedValueForItemKey("comment_count");
    type = unsignedValueForItemKey("type");
}

void LOCreateAlbumResponseItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    albumId = valueForItemKey("aid");
}

// The friend's id is read from "id", while the album, photo and user records read "uid".
void LOFriendResponseItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    userId = valueForItemKey("id");
    name = valueForItemKey("name");
    headUrl = valueForItemKey("headurl");
    tinyUrl = valueForItemKey("tinyurl");
    headLogoUrl = valueForItemKey("headurl_with_logo");
    tinyLogoUrl = valueForItemKey("tinyurl_with_logo");
}

void LOPublishPhotoResponseItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    photoId = valueForItemKey("pid");
    albumId = valueForItemKey("aid");
    userId = valueForItemKey("uid");
    srcUrl = valueForItemKey("src");
    srcSmallUrl = valueForItemKey("src_small");
    srcBigUrl = valueForItemKey("src_big");
    caption = valueForItemKey("caption");
}

void LOUserHometownItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    country = valueForItemKey("country");
    province = valueForItemKey("province");
    city = valueForItemKey("city");
}

void LOUserWorkInfoItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    companyName = valueForItemKey("company_name");
    description = valueForItemKey("desription");
    startDate = valueForItemKey("start_date");
    endDate = valueForItemKey("end_date");
}

void LOUserUniversityInfoItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    name = valueForItemKey("name");
    year = valueForItemKey("year");
    department = valueForItemKey("department");
}

void LOUserHighSchoolInfoItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    name = valueForItemKey("name");
    gradYear = valueForItemKey("grad_year");
}

namespace {
// Unlike recordList, anything that is not an array (a missing key, null, a dictionary) yields an
// empty vector rather than being read as an array.
template <class T>
std::vector<std::shared_ptr<T>> items(const Value& list) {
    std::vector<std::shared_ptr<T>> out;
    if (list.isArray())
        for (const auto& e : *list.asArray()) out.push_back(makeItem<T>(e));
    return out;
}
}  // namespace

// Scalar fields go through valueForItemKey, while the nested parts are read straight from d with
// operator[].
void LOUserResponseItem::initWithDictionary(const Value& d) {
    LOResponseItem::initWithDictionary(d);
    userId = valueForItemKey("uid");
    name = valueForItemKey("name");
    sex = valueForItemKey("sex");
    starUser = valueForItemKey("star");
    vipUser = valueForItemKey("yudou");
    vipLevel = valueForItemKey("vip");
    brithday = valueForItemKey("brithday");
    emailHash = valueForItemKey("email_hash");
    tinyUrl = valueForItemKey("tinyurl");
    headUrl = valueForItemKey("headurl");
    mainUrl = valueForItemKey("mainurl");
    // hometownLocation stays null unless the reply holds a dictionary there. Each history list is
    // empty when its key is missing or not an array.
    if (d["hometown_location"].isDictionary()) hometownLocation = makeItem<LOUserHometownItem>(d["hometown_location"]);
    workHistory = items<LOUserWorkInfoItem>(d["work_history"]);
    universityHistory = items<LOUserUniversityInfoItem>(d["university_history"]);
    highSchoolHistory = items<LOUserHighSchoolInfoItem>(d["hs_history"]);
}
