/*
 * Registers the archivable bean classes, builds a news bean from a reply record, and writes and
 * reads the picture and programa beans through a keyed coder. The three local helpers differ only
 * in how a missing key and a JSON null come back.
 */
#include <mutex>

#include "Class/Model/CommentBean.h"
#include "Class/Model/NewsBean.h"
#include "Class/Model/OtherBeans.h"
#include "Class/Model/PictureBean.h"

void registerArchivableBeans() {
    static std::once_flag once;
    // call_once lets every caller invoke this, even at the same time, while the classes are
    // registered once.
    std::call_once(once, [] {
        registerArchivableClass<PictureBean>();
        registerArchivableClass<ProgramasBean>();
    });
}

namespace {
// The text of a key, "" for a JSON null, absent for a missing key; other values as their text.
std::optional<std::string> textOrEmpty(const Value& record, const char* key) {
    // A record that is not a dictionary acts like one with the key missing. Examples: {"image":
    // null} gives "", no "image" key gives no value, and a number gives its text.
    const Value* v = record.asDictionary() ? record.asDictionary()->get(key) : nullptr;
    if (!v) return std::nullopt;
    if (v->isNull()) return std::string();
    return v->isString() ? *v->asString() : v->stringValue();
}
// The text of a key as the reply gives it; absent for a missing key or a null.
std::optional<std::string> text(const Value& record, const char* key) {
    const Value* v = record.asDictionary() ? record.asDictionary()->get(key) : nullptr;
    // Unlike textOrEmpty, a null also gives no value.
    if (!v || v->isNull()) return std::nullopt;
    return v->isString() ? *v->asString() : v->stringValue();
}
// Keeps the raw value, null included, for fields that may not be text.
std::optional<Value> any(const Value& record, const char* key) {
    const Value* v = record.asDictionary() ? record.asDictionary()->get(key) : nullptr;
    if (!v) return std::nullopt;
    return *v;
}
}  // namespace

// Each field uses one helper: text for identifiers and body text, textOrEmpty where a null should
// read as empty, and any for values kept as they come.
std::shared_ptr<NewsBean> NewsBean::beanWithRecord(const Value& record) {
    auto bean = std::make_shared<NewsBean>();
    bean->setNewsID(text(record, "contentIndexId"));
    bean->setTitle(text(record, "title"));
    bean->setTitleText(textOrEmpty(record, "titleText"));
    bean->setEditor(any(record, "editor"));
    bean->setJournalist(any(record, "journalist"));
    bean->setAuthor(any(record, "author"));
    bean->setSource(any(record, "source"));
    bean->setDescription(text(record, "descriptionText"));
    bean->setContent(text(record, "contentText"));
    bean->setImage(textOrEmpty(record, "image"));
    bean->setVideo(any(record, "video"));
    bean->setVideoTitle(textOrEmpty(record, "videoTitle"));
    bean->setVideoMp4(textOrEmpty(record, "videoMp4"));
    bean->setAudio(any(record, "audio"));
    bean->setLink(text(record, "link"));
    bean->setDate(any(record, "date"));
    bean->setKeyword(any(record, "keyword"));
    bean->setNodeId(text(record, "nodeId"));
    std::vector<std::shared_ptr<PictureBean>> pictures;
    // A missing or non-array "images" leaves the bean with an empty picture list.
    if (const ValueArray* images = record["images"].asArray()) {
        for (const Value& element : *images) {
            auto picture = std::make_shared<PictureBean>();
            // Picture titles and links use textOrEmpty, so a null reads as an empty string.
            picture->setTitle(textOrEmpty(element, "title"));
            picture->setPictureUrl(textOrEmpty(element, "url"));
            pictures.push_back(std::move(picture));
        }
    }
    bean->setImages(std::move(pictures));
    return bean;
}

void PictureBean::encodeWithCoder(NSCoder& coder) const {
    // The keys here must match the ones initWithCoder reads; a renamed key loses that field from
    // saved archives.
    coder.encodeObject(pictureSetID_, "pictureSetID");
    coder.encodeObject(pictureID_, "pictureID");
    coder.encodeObject(title_, "title");
    coder.encodeObject(content_, "content");
    coder.encodeObject(pictureUrl_, "pictureUrl");
    coder.encodeObject(datetime_, "datetime");
    coder.encodeObject(type_, "type");
    coder.encodeObject(commentCount_, "commentCount");
}

void PictureBean::initWithCoder(NSCoder& decoder) {
    // Every field is read as a string.
    pictureSetID_ = decoder.decodeStringForKey("pictureSetID");
    pictureID_ = decoder.decodeStringForKey("pictureID");
    title_ = decoder.decodeStringForKey("title");
    content_ = decoder.decodeStringForKey("content");
    pictureUrl_ = decoder.decodeStringForKey("pictureUrl");
    datetime_ = decoder.decodeStringForKey("datetime");
    type_ = decoder.decodeStringForKey("type");
    commentCount_ = decoder.decodeStringForKey("commentCount");
}

void ProgramasBean::encodeWithCoder(NSCoder& coder) const {
    // Same key pairing as the picture bean: programaID and programaName must match initWithCoder.
    coder.encodeObject(programaID_, "programaID");
    coder.encodeObject(programaName_, "programaName");
}

void ProgramasBean::initWithCoder(NSCoder& decoder) {
    programaID_ = decoder.decodeStringForKey("programaID");
    programaName_ = decoder.decodeStringForKey("programaName");
}
