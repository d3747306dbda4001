/*
 * Turns message requests and responses into property-list records and back, and passes them to and
 * from another app through pasteboards. AppCommunicateData holds one record: initCommonField
 * starts it with the command and common keys, the Make* methods check the size limits and add
 * message and media keys, and the accessors read the record back into message objects, checking
 * the limits again. AppCommunicate stores each record under an app id. Below system 7, a record
 * goes into a dictionary of all apps on a named pasteboard, with file bytes on a second named
 * pasteboard; from 7 on, it goes to the general pasteboard with the bytes inside the record.
 * Reading a pasteboard empties it, so each record can be fetched once.
 */
#include "JJApi/AppCommunicate.h"

#include <functional>

#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

namespace {

// The single pasteboard type under which every record, file and version dictionary is stored.
const char* const kContent = "content";
// Written as "sdkver" into every record that initCommonField starts.
const char* const kSdkVersion = "1.4.2";

// Limits of the record's keys, in UTF-16 units or bytes.
constexpr std::size_t kMaxText = 10240, kMaxTitle = 512, kMaxDescription = 1024, kMaxThumb = 32768,
                      kMaxTagName = 64, kMaxUrl = 10240, kMaxExtInfo = 2048, kMaxFileExt = 64,
                      kMaxData = 10485760, kMaxAuth = 1024;

// An absent value always passes. Strings are measured with length(), data by its byte count.
bool within(const std::optional<std::string>& s, std::size_t max) { return !s || length(*s) <= max; }
bool within(const std::optional<Bytes>& d, std::size_t max) { return !d || d->size() <= max; }

bool thumbOK(const std::optional<Bytes>& thumb) {
    // A thumbnail must be within the size limit and also decode as an image.
    return !thumb || (thumb->size() <= kMaxThumb && UIImage::imageWithData(*thumb) != nullptr);
}

void put(ValueDictionary& dict, const char* key, const std::optional<std::string>& s) {
    // Absent values leave the key unset, so readers get nullopt rather than an empty value.
    if (s) dict.set(key, *s);
}
void putData(ValueDictionary& dict, const char* key, const std::optional<Bytes>& d) {
    if (d) dict.set(key, Value::data(*d));
}

// The values of one media object as the record carries them.
struct LinkFields {
    // The numeric kind of media object; it is written as "objectType" and selects the object
    // rebuilt in objectFromFields.
    int type = 0;
    std::optional<std::string> mediaUrl, mediaLowBandUrl, mediaDataUrl, mediaLowBandDataUrl, extInfo, fileExt;
    std::optional<Bytes> data;

    bool withinLimits() const {
        return within(mediaUrl, kMaxUrl) && within(mediaLowBandUrl, kMaxUrl) && within(mediaDataUrl, kMaxUrl) &&
               within(mediaLowBandDataUrl, kMaxUrl) && within(extInfo, kMaxExtInfo) && within(fileExt, kMaxFileExt) &&
               within(data, kMaxData);
    }
    // A media object must carry at least a URL, data or extra info. For example, a video object
    // with only a low-band URL fails this check and is rejected.
    bool carriesSomething() const { return mediaUrl || data || extInfo; }
};

// Maps each of the seven media object kinds onto the one shared field layout, in field order:
// type, URL, low-band URL, data URL, low-band data URL, extra info, file extension, data. Fields a
// kind lacks stay empty; unknown kinds give nullopt.
std::optional<LinkFields> linkFields(const std::shared_ptr<NSObject>& object) {
    LinkFields f;
    if (auto o = std::dynamic_pointer_cast<JJImageObject>(object)) {
        f = {JJImageObject::kType, o->imageUrl, {}, {}, {}, {}, {}, o->imageData};
    } else if (auto o = std::dynamic_pointer_cast<JJMusicObject>(object)) {
        f = {JJMusicObject::kType, o->musicUrl, o->musicLowBandUrl, o->musicDataUrl, o->musicLowBandDataUrl, {}, {}, {}};
    } else if (auto o = std::dynamic_pointer_cast<JJVideoObject>(object)) {
        f = {JJVideoObject::kType, o->videoUrl, o->videoLowBandUrl, {}, {}, {}, {}, {}};
    } else if (auto o = std::dynamic_pointer_cast<JJWebpageObject>(object)) {
        f = {JJWebpageObject::kType, o->webpageUrl, {}, {}, {}, {}, {}, {}};
    } else if (auto o = std::dynamic_pointer_cast<JJFileObject>(object)) {
        f = {JJFileObject::kType, {}, {}, {}, {}, {}, o->fileExtension, o->fileData};
    } else if (auto o = std::dynamic_pointer_cast<JJAppExtendObject>(object)) {
        f = {JJAppExtendObject::kType, o->url, {}, {}, {}, o->extInfo, {}, o->fileData};
    } else if (auto o = std::dynamic_pointer_cast<JJEmoticonObject>(object)) {
        f = {JJEmoticonObject::kType, {}, {}, {}, {}, {}, {}, o->emoticonData};
    } else {
        return std::nullopt;
    }
    return f;
}

// The reverse of linkFields: each kind takes back only the fields linkFields filled for it, and an
// unknown type gives null.
std::shared_ptr<NSObject> objectFromFields(const LinkFields& f) {
    switch (f.type) {
    case JJImageObject::kType: { auto o = JJImageObject::object(); o->imageUrl = f.mediaUrl; o->imageData = f.data; return o; }
    case JJMusicObject::kType: {
        auto o = JJMusicObject::object();
        o->musicUrl = f.mediaUrl; o->musicLowBandUrl = f.mediaLowBandUrl;
        o->musicDataUrl = f.mediaDataUrl; o->musicLowBandDataUrl = f.mediaLowBandDataUrl;
        return o;
    }
    case JJVideoObject::kType: { auto o = JJVideoObject::object(); o->videoUrl = f.mediaUrl; o->videoLowBandUrl = f.mediaLowBandUrl; return o; }
    case JJWebpageObject::kType: { auto o = JJWebpageObject::object(); o->webpageUrl = f.mediaUrl; return o; }
    case JJFileObject::kType: { auto o = JJFileObject::object(); o->fileExtension = f.fileExt; o->fileData = f.data; return o; }
    case JJAppExtendObject::kType: {
        auto o = JJAppExtendObject::object();
        o->url = f.mediaUrl; o->extInfo = f.extInfo; o->fileData = f.data;
        return o;
    }
    case JJEmoticonObject::kType: { auto o = JJEmoticonObject::object(); o->emoticonData = f.data; return o; }
    default: return nullptr;
    }
}

std::optional<std::string> textOf(const ValueDictionary& d, const char* key) {
    const Value* v = d.get(key);
    // A missing key or a null value gives nullopt. A value that is not a string is converted with
    // stringValue.
    if (!v || v->isNull()) return std::nullopt;
    return v->isString() ? *v->asString() : v->stringValue();
}
std::optional<Bytes> dataOf(const ValueDictionary& d, const char* key) {
    const Value* v = d.get(key);
    // Only data values are returned; a value of any other type reads as absent.
    if (!v || !v->isData()) return std::nullopt;
    return *v->asData();
}

std::shared_ptr<UIPasteboard> namedPasteboard(const std::string& name) {
    // Passing true creates the pasteboard if needed, and it is made persistent.
    auto board = UIPasteboard::pasteboardWithName(name, true);
    if (board) board->setPersistent(true);
    return board;
}

// Reads the bytes under "content" and leaves empty data in their place.
std::optional<Bytes> consume(const std::shared_ptr<UIPasteboard>& board) {
    if (!board) return std::nullopt;
    auto data = board->dataForPasteboardType(kContent);
    // Emptied after reading, so a record is read once and a later read finds nothing.
    board->setData(Bytes{}, kContent);
    return data;
}

std::optional<ValueDictionary> consumeDictionary(const std::shared_ptr<UIPasteboard>& board) {
    // propertyListFromData rejects absent or empty data, so a pasteboard that was emptied gives
    // nullopt here.
    auto plist = ChirpApiUtil::propertyListFromData(consume(board));
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return *plist->asDictionary();
}

bool writeDictionary(const std::shared_ptr<UIPasteboard>& board, const ValueDictionary& all) {
    if (!board) return false;
    // Serialised as a binary property list; returns false when there is no pasteboard or
    // serialisation fails.
    auto data = ChirpApiUtil::dataFromPropertyList(Value(all));
    if (!data) return false;
    board->setData(*data, kContent);
    return true;
}

std::optional<ValueDictionary> entryFor(const std::optional<ValueDictionary>& all, const std::string& appId) {
    if (!all) return std::nullopt;
    const Value* entry = all->get(appId);
    // An entry that is missing or is not a dictionary gives nullopt.
    if (!entry || !entry->isDictionary()) return std::nullopt;
    return *entry->asDictionary();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AppCommunicateData

std::shared_ptr<AppCommunicateData> AppCommunicateData::initWithPropertList(const ValueDictionary& dict) {
    auto data = std::make_shared<AppCommunicateData>();
    // Without a "command" key, the object returned has result 0, every other field at its default,
    // and no record.
    data->result_ = 0;
    if (!dict.contains("command")) return data;
    data->command_ = static_cast<unsigned>((*dict.get("command")).longLongValue());
    data->conversationAccount_ = textOf(dict, "account");
    // True only when the value reads exactly "1".
    data->returnFromApp_ = textOf(dict, "returnFromApp") == std::optional<std::string>("1");
    data->openID_ = textOf(dict, "openID");
    data->sdkVer_ = textOf(dict, "sdkver");
    if (const Value* r = dict.get("result")) data->result_ = r->intValue();
    if (const Value* s = dict.get("scene")) data->scene_ = s->intValue();
    // From system 7 on, the file bytes travel in the record under "fileData" (see storeData).
    data->fileData_ = dataOf(dict, "fileData");
    // The whole dictionary is kept so that the accessors can read the message keys back from it.
    data->propertList_ = dict;
    return data;
}

void AppCommunicateData::initCommonField(unsigned command) {
    // Replaces any record already built. Numbers are stored as decimal strings, so command 5 is
    // written as "5".
    command_ = command;
    ValueDictionary d;
    d.set("command", std::to_string(command));
    d.set("returnFromApp", returnFromApp_ ? "1" : "0");
    d.set("result", std::to_string(result_));
    if (conversationAccount_) d.set("account", *conversationAccount_);
    d.set("sdkver", kSdkVersion);
    propertList_ = std::move(d);
}

void AppCommunicateData::storeData(const std::optional<Bytes>& data) {
    if (!data) return;
    // From 7 on, only the record is written, so the bytes go inside it. Otherwise they stay in
    // fileData_ for setAppCommunicateData to put on the file pasteboard. A record must already
    // exist here.
    if (ChirpApiUtil::isiOS7plus()) {
        propertList_->set("fileData", Value::data(*data));
    } else {
        fileData_ = data;
    }
}

bool AppCommunicateData::MakeTextMessage(const std::optional<std::string>& text) {
    if (!text) return false;
    std::size_t n = length(*text);
    // The text must be 1 to 10240 units long, so an empty string is rejected.
    if (n < 1 || n > kMaxText) return false;
    // When a record already exists, as after ReqToData's initCommonField, it is kept and the text
    // is added to it under "title".
    if (!propertList_) initCommonField(kJJCommandTextMessage);
    propertList_->set("title", *text);
    return true;
}

bool AppCommunicateData::MakeMediaMessage(const std::shared_ptr<JJMediaMessage>& m) {
    // Every header field is checked before anything is written.
    if (!m || !within(m->title, kMaxTitle) || !within(m->description, kMaxDescription) || !thumbOK(m->thumbData) ||
        !within(m->mediaTagName, kMaxTagName))
        return false;
    if (!propertList_) initCommonField(kJJCommandMediaMessage);
    put(*propertList_, "title", m->title);
    put(*propertList_, "description", m->description);
    putData(*propertList_, "thumbData", m->thumbData);
    put(*propertList_, "mediaTagName", m->mediaTagName);
    return MakeLinkObject(m->mediaObject);
}

bool AppCommunicateData::MakeLinkObject(const std::shared_ptr<NSObject>& object) {
    if (!object) return false;
    auto f = linkFields(object);
    // The object's kind, content and limits are checked before any key is written.
    if (!f || !f->carriesSomething() || !f->withinLimits()) return false;
    if (!propertList_) initCommonField(kJJCommandMediaMessage);
    auto& d = *propertList_;
    d.set("objectType", std::to_string(f->type));
    put(d, "mediaUrl", f->mediaUrl);
    put(d, "mediaLowBandUrl", f->mediaLowBandUrl);
    put(d, "mediaDataUrl", f->mediaDataUrl);
    put(d, "mediaLowBandDataUrl", f->mediaLowBandDataUrl);
    put(d, "extInfo", f->extInfo);
    put(d, "fileExt", f->fileExt);
    storeData(f->data);
    return true;
}

bool AppCommunicateData::MakeMediaInternalMessage(const std::shared_ptr<JJMediaInternalMessage>& m) {
    if (!m) return false;
    // Internal messages carry the fields directly, so no per-kind mapping is needed.
    LinkFields f{m->objectType, m->mediaUrl, m->mediaLowBandUrl, m->mediaDataUrl, m->mediaLowBandDataUrl,
                 m->extInfo, m->fileExt, m->fileData};
    if (!within(m->title, kMaxTitle) || !within(m->description, kMaxDescription) || !thumbOK(m->thumbData) ||
        !within(m->mediaTagName, kMaxTagName) || !f.withinLimits() || !f.carriesSomething())
        return false;
    if (!propertList_) initCommonField(kJJCommandMediaMessage);
    auto& d = *propertList_;
    put(d, "title", m->title);
    put(d, "description", m->description);
    putData(d, "thumbData", m->thumbData);
    put(d, "mediaTagName", m->mediaTagName);
    d.set("objectType", std::to_string(m->objectType));
    put(d, "mediaUrl", f.mediaUrl);
    put(d, "mediaLowBandUrl", f.mediaLowBandUrl);
    put(d, "mediaDataUrl", f.mediaDataUrl);
    put(d, "mediaLowBandDataUrl", f.mediaLowBandDataUrl);
    put(d, "extInfo", f.extInfo);
    put(d, "fileExt", f.fileExt);
    storeData(f.data);
    return true;
}

bool AppCommunicateData::ReqToData(const std::shared_ptr<BaseReq>& req, const std::shared_ptr<JJMediaInternalMessage>& internal) {
    // The scene is written even when building the message failed; the return value reports that
    // failure.
    if (auto send = std::dynamic_pointer_cast<SendMessageToJJReq>(req)) {
        bool ok;
        if (send->bText) {
            initCommonField(kJJCommandTextMessage);
            ok = MakeTextMessage(send->text);
        } else {
            initCommonField(kJJCommandMediaMessage);
            ok = MakeMediaMessage(send->message);
        }
        scene_ = send->scene;
        propertList_->set("scene", std::to_string(send->scene));
        return ok;
    }
    // Requests of these kinds carry only the common keys.
    if (std::dynamic_pointer_cast<GetMessageFromJJReq>(req)) {
        initCommonField(kJJCommandGetReq);
        return true;
    }
    if (std::dynamic_pointer_cast<ShowMessageFromJJReq>(req)) {
        initCommonField(kJJCommandMediaMessage);
        if (internal) MakeMediaInternalMessage(internal);
        return true;
    }
    if (std::dynamic_pointer_cast<LaunchFromJJReq>(req)) {
        initCommonField(kJJCommandLaunch);
        return true;
    }
    // Any other request type returns false and leaves the record unchanged.
    return false;
}

bool AppCommunicateData::RespToData(const std::shared_ptr<BaseResp>& resp) {
    // A text response goes through the same checks as a text request, so empty or oversized text
    // returns false.
    if (auto get = std::dynamic_pointer_cast<GetMessageFromJJResp>(resp)) {
        if (get->bText) {
            initCommonField(kJJCommandTextMessage);
            return MakeTextMessage(get->text);
        }
        initCommonField(kJJCommandMediaMessage);
        return MakeMediaMessage(get->message);
    }
    if (std::dynamic_pointer_cast<ShowMessageFromJJResp>(resp)) {
        initCommonField(kJJCommandShowResp);
        return true;
    }
    if (std::dynamic_pointer_cast<SendMessageToJJResp>(resp)) {
        initCommonField(kJJCommandSendRespReturn);
        return true;
    }
    return false;
}

std::shared_ptr<BaseReq> AppCommunicateData::DataToReq() const {
    switch (command_) {
    // Maps a received command back to a request. A media record becomes a request only when its
    // object is an app-extend object; everything else gives null.
    case kJJCommandLaunch: return std::make_shared<LaunchFromJJReq>();
    case kJJCommandGetReq: return std::make_shared<GetMessageFromJJReq>();
    case kJJCommandMediaMessage: {
        auto message = mediaMessage();
        if (!message || !std::dynamic_pointer_cast<JJAppExtendObject>(message->mediaObject)) return nullptr;
        auto req = std::make_shared<ShowMessageFromJJReq>();
        req->message = message;
        return req;
    }
    default: return nullptr;
    }
}

std::shared_ptr<BaseResp> AppCommunicateData::DataToResp() const {
    // Both response commands produce a send response whose error code is the stored result.
    if (command_ != kJJCommandSendResp && command_ != kJJCommandSendRespReturn) return nullptr;
    auto resp = std::make_shared<SendMessageToJJResp>();
    resp->setErrCode(result_);
    return resp;
}

std::optional<std::string> AppCommunicateData::text(const char* key) const {
    // Returns nullopt when there is no record.
    return propertList_ ? textOf(*propertList_, key) : std::nullopt;
}

std::optional<std::string> AppCommunicateData::textMessage() const {
    if (command_ != kJJCommandTextMessage) return std::nullopt;
    auto title = text("title");
    // Text longer than the limit reads as no message at all.
    if (!title || length(*title) > kMaxText) return std::nullopt;
    return title;
}

std::shared_ptr<JJMediaMessage> AppCommunicateData::mediaMessage() const {
    if (command_ != kJJCommandMediaMessage || !propertList_) return nullptr;
    auto type = text("objectType");
    if (!type) return nullptr;
    // The type is required here and is parsed from its decimal string. The data comes from
    // fileData_, which holds the bytes on either transport path.
    LinkFields f{stringIntValue(*type), text("mediaUrl"), text("mediaLowBandUrl"), text("mediaDataUrl"),
                 text("mediaLowBandDataUrl"), text("extInfo"), text("fileExt"), fileData_};
    auto object = objectFromFields(f);
    if (!object) return nullptr;
    auto m = JJMediaMessage::message();
    m->title = text("title");
    m->description = text("description");
    m->thumbData = dataOf(*propertList_, "thumbData");
    m->mediaTagName = text("mediaTagName");
    m->mediaObject = object;
    return m;
}

std::shared_ptr<JJMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const {
    if (command_ != kJJCommandMediaMessage || !propertList_) return nullptr;
    auto type = text("objectType");
    // A missing type becomes 0. Validation below uses the same limits as writing, except that the
    // thumbnail is checked only by size, not decoded.
    LinkFields f{type ? stringIntValue(*type) : 0, text("mediaUrl"), text("mediaLowBandUrl"), text("mediaDataUrl"),
                 text("mediaLowBandDataUrl"), text("extInfo"), text("fileExt"), fileData_};
    auto m = std::make_shared<JJMediaInternalMessage>();
    m->title = text("title");
    m->description = text("description");
    m->thumbData = dataOf(*propertList_, "thumbData");
    m->mediaTagName = text("mediaTagName");
    if (!within(m->title, kMaxTitle) || !within(m->description, kMaxDescription) || !within(m->thumbData, kMaxThumb) ||
        !within(m->mediaTagName, kMaxTagName) || !f.withinLimits() || !f.carriesSomething())
        return nullptr;
    m->objectType = f.type;
    m->mediaUrl = f.mediaUrl;
    m->mediaLowBandUrl = f.mediaLowBandUrl;
    m->mediaDataUrl = f.mediaDataUrl;
    m->mediaLowBandDataUrl = f.mediaLowBandDataUrl;
    m->extInfo = f.extInfo;
    m->fileExt = f.fileExt;
    m->fileData = f.data;
    return m;
}

std::shared_ptr<JJAuthInternal> AppCommunicateData::authRequest() const {
    if (command_ != kJJCommandAuth) return nullptr;
    auto scope = text("scope"), state = text("state");
    // The scope is required, and both scope and state must fit the limit.
    if (!scope || !within(scope, kMaxAuth) || !within(state, kMaxAuth)) return nullptr;
    auto auth = std::make_shared<JJAuthInternal>();
    auth->scope = scope;
    auth->state = state;
    return auth;
}

// ---------------------------------------------------------------------------------------------
// AppCommunicate

std::shared_ptr<UIPasteboard> AppCommunicate::getDataPasteboard() { return namedPasteboard(getDataPasteboardName()); }
// Named pasteboards are private to their application from system 7 on, so the record goes to
// the general one there: that is where Chirp looks.
std::shared_ptr<UIPasteboard> AppCommunicate::getDataPasteboardForiOS7Plus() { return UIPasteboard::generalPasteboard(); }
// Like the data pasteboard, this one is named, created if needed and persistent.
std::shared_ptr<UIPasteboard> AppCommunicate::getFilePasteboard() { return namedPasteboard(getFilePasteboardName()); }

// Reading empties the pasteboard, so fetching one app's entry also discards the entries kept for
// every other app id.
std::optional<ValueDictionary> AppCommunicate::propertyListForAllApp() { return consumeDictionary(getDataPasteboard()); }

std::optional<ValueDictionary> AppCommunicate::propertyListForAppID(const std::string& appId) {
    return entryFor(propertyListForAllApp(), appId);
}

bool AppCommunicate::setPropertyList(const ValueDictionary& record, const std::string& appId) {
    if (appId.empty()) return false;
    auto board = getDataPasteboard();
    // Read, modify, write back: entries for other app ids survive. For example, a board holding
    // {A} becomes {A, B} after setting B.
    ValueDictionary all = consumeDictionary(board).value_or(ValueDictionary{});
    all.set(appId, Value(record));
    return writeDictionary(board, all);
}

bool AppCommunicate::setFileData(const std::optional<Bytes>& data, const std::string& appId) {
    if (appId.empty()) return false;
    auto board = getFilePasteboard();
    if (!board) return false;
    // Absent data writes empty bytes, which clears any earlier file. The app id is only checked
    // for being non-empty, so one file slot serves all ids.
    board->setData(data.value_or(Bytes{}), kContent);
    return true;
}

std::optional<Bytes> AppCommunicate::fileDataForAppID(const std::string& appId) {
    if (appId.empty()) return std::nullopt;
    auto data = consume(getFilePasteboard());
    // The empty bytes left after clearing read as no file.
    if (data && data->empty()) return std::nullopt;
    return data;
}

bool AppCommunicate::setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& data, const std::optional<std::string>& appId) {
    if (!data || !appId || !data->propertList()) return false;
    // The file is written only when the record was written.
    return setPropertyList(*data->propertList(), *appId) && setFileData(data->fileData(), *appId);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppID(const std::optional<std::string>& appId) {
    if (!appId) return nullptr;
    auto entry = propertyListForAppID(*appId);
    // The file pasteboard is read before the entry is checked, so both pasteboards are emptied
    // even when there is no entry for this app.
    auto file = fileDataForAppID(*appId);
    if (!entry) return nullptr;
    auto data = AppCommunicateData::initWithPropertList(*entry);
    if (file) data->setFileData(file);
    return data;
}

std::optional<ValueDictionary> AppCommunicate::propertyListForAllAppForiOS7Plus() {
    return consumeDictionary(getDataPasteboardForiOS7Plus());
}

std::optional<ValueDictionary> AppCommunicate::propertyListForAppIDForiOS7Plus(const std::string& appId) {
    return entryFor(propertyListForAllAppForiOS7Plus(), appId);
}

bool AppCommunicate::setPropertyListForiOS7Plus(const ValueDictionary& record, const std::string& appId) {
    if (appId.empty()) return false;
    ValueDictionary only;
    only.set(appId, Value(record));
    // Writes only this app's entry, replacing whatever was on the general pasteboard; there is no
    // separate file pasteboard on this path.
    return writeDictionary(getDataPasteboardForiOS7Plus(), only);
}

bool AppCommunicate::setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& data,
                                                     const std::optional<std::string>& appId) {
    if (!data || !appId || !data->propertList()) return false;
    return setPropertyListForiOS7Plus(*data->propertList(), *appId);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppIDForiOS7Plus(const std::optional<std::string>& appId) {
    if (!appId) return nullptr;
    auto entry = propertyListForAppIDForiOS7Plus(*appId);
    return entry ? AppCommunicateData::initWithPropertList(*entry) : nullptr;
}

bool AppCommunicate::store(const std::shared_ptr<AppCommunicateData>& data, const std::optional<std::string>& appId) {
    // The system version chooses the transport, and fetch makes the same choice.
    return ChirpApiUtil::isiOS7plus() ? setAppCommunicateDataForiOS7Plus(data, appId) : setAppCommunicateData(data, appId);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::fetch(const std::optional<std::string>& appId) {
    return ChirpApiUtil::isiOS7plus() ? appCommunicateDataForAppIDForiOS7Plus(appId) : appCommunicateDataForAppID(appId);
}

// ---------------------------------------------------------------------------------------------
// ChirpApiUtil

namespace {
std::optional<bool> gIOS7, g2x;
}

void ChirpApiUtil::resetCaches() {
    // Clears the cached answers so the next calls read the device again.
    gIOS7.reset();
    g2x.reset();
}

bool ChirpApiUtil::isiOS7plus() {
    // Decided once and then cached: "7.0" parses to 7.0 > 6.9, so true; "6.1" gives false.
    if (!gIOS7) gIOS7 = stringDoubleValue(UIDevice::currentDevice()->systemVersion()) > 6.9;
    return *gIOS7;
}

bool ChirpApiUtil::is2xScreen() {
    // Only a scale of exactly 2 counts.
    if (!g2x) g2x = UIScreen::mainScreen()->scale() == 2;
    return *g2x;
}

std::optional<Value> ChirpApiUtil::propertyListFromData(const std::optional<Bytes>& data) {
    if (!data || data->empty()) return std::nullopt;
    return NSPropertyListSerialization::propertyListWithData(*data);
}

std::optional<Bytes> ChirpApiUtil::dataFromPropertyList(const Value& plist) {
    // A null value gives nullopt, not an empty serialisation.
    if (plist.isNull()) return std::nullopt;
    return NSPropertyListSerialization::dataWithPropertyList(plist, NSPropertyListBinaryFormat_v1_0);
}

std::shared_ptr<NSURL> ChirpApiUtil::getChirpUrl(const std::optional<std::string>& appId) {
    if (!appId) return nullptr;
    // extra, in the overload below, is appended after the trailing slash.
    return NSURL::URLWithString(stringWithFormat("jiujiu://app/%@/", *appId));
}

std::shared_ptr<NSURL> ChirpApiUtil::getChirpUrl(const std::optional<std::string>& appId, const std::string& extra) {
    if (!appId) return nullptr;
    return NSURL::URLWithString(stringWithFormat("jiujiu://app/%@/", *appId) + extra);
}

std::shared_ptr<NSURL> ChirpApiUtil::getAppUrl(const std::optional<std::string>& appId) {
    if (!appId) return nullptr;
    return NSURL::URLWithString(*appId + "://");
}

bool ChirpApiUtil::isAppOpenUrl(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& appId) {
    if (!url || !appId) return false;
    // Matches on the scheme prefix only; the rest of the URL is not examined.
    return hasPrefix(url->absoluteString(), *appId + "://");
}

bool ChirpApiUtil::isAppInstalled(const std::optional<std::string>& appId) {
    auto url = getAppUrl(appId);
    return url && UIApplication::sharedApplication()->canOpenURL(url);
}

bool ChirpApiUtil::launchApp(const std::optional<std::string>& appId) {
    auto url = getAppUrl(appId);
    return url && UIApplication::sharedApplication()->openURL(url);
}

std::shared_ptr<NSURL> ChirpApiUtil::getAppUrlWithPlatformId(const std::optional<std::string>& appId) {
    if (!appId) return nullptr;
    return NSURL::URLWithString(*appId + "://platformId=chirp");
}

bool ChirpApiUtil::isJJAppSupportApi() {
    return UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("chirp://"));
}

std::optional<std::string> ChirpApiUtil::_internal_getSDKVersion() {
    // Passing false means a missing pasteboard is not created; the result is null instead.
    auto board = UIPasteboard::pasteboardWithName("chirp_sdk_infomation", false);
    if (!board) return std::nullopt;
    auto plist = propertyListFromData(board->dataForPasteboardType(kContent));
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return textOf(*plist->asDictionary(), "version");
}

std::string ChirpApiUtil::getSDKVersion() {
    if (auto v = _internal_getSDKVersion()) return *v;
    // When no version is published: "1.0" if the other app's scheme can be opened, otherwise an
    // empty string.
    return isJJAppSupportApi() ? "1.0" : "";
}
