#pragma once
// The content record of every channel (news, views, pictures, video, favourites).
// Fields that were never set are absent (nullopt); a JSON field keeps the reply's value as is
// (a JSON null stays a null value).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Model/PictureBean.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NewsBean : public NSObject {
public:
    using Text = std::optional<std::string>;
    using Any = std::optional<Value>;
    using Pictures = std::optional<std::vector<std::shared_ptr<PictureBean>>>;

    // A record filled from one element of a "getContentList"/"getContentById" reply's "record":
    // "contentIndexId" -> newsID, "descriptionText" -> description, "contentText" -> content, the
    // other keys by their own name. A JSON null becomes empty text for titleText, image,
    // videoTitle and videoMp4 (and a picture's title and pictureUrl); other fields take the
    // value as it is; a missing key leaves the field absent. images is always set.
    static std::shared_ptr<NewsBean> beanWithRecord(const Value& record);

    const Text& newsID() const { return newsID_; }
    void setNewsID(Text v) { newsID_ = std::move(v); }
    const Text& title() const { return title_; }
    void setTitle(Text v) { title_ = std::move(v); }
    const Text& titleText() const { return titleText_; }
    void setTitleText(Text v) { titleText_ = std::move(v); }
    const Any& editor() const { return editor_; }
    void setEditor(Any v) { editor_ = std::move(v); }
    const Any& journalist() const { return journalist_; }
    void setJournalist(Any v) { journalist_ = std::move(v); }
    const Any& author() const { return author_; }
    void setAuthor(Any v) { author_ = std::move(v); }
    const Any& source() const { return source_; }
    void setSource(Any v) { source_ = std::move(v); }
    // The summary shown in lists ("description"; named so because description() is the object's own).
    const Text& newsDescription() const { return description_; }
    void setDescription(Text v) { description_ = std::move(v); }
    const Text& descriptionText() const { return descriptionText_; }
    void setDescriptionText(Text v) { descriptionText_ = std::move(v); }
    const Text& content() const { return content_; }
    void setContent(Text v) { content_ = std::move(v); }
    const Text& contentText() const { return contentText_; }
    void setContentText(Text v) { contentText_ = std::move(v); }
    const Text& image() const { return image_; }
    void setImage(Text v) { image_ = std::move(v); }
    const Pictures& images() const { return images_; }
    void setImages(Pictures v) { images_ = std::move(v); }
    const Any& video() const { return video_; }
    void setVideo(Any v) { video_ = std::move(v); }
    const Text& videoTitle() const { return videoTitle_; }
    void setVideoTitle(Text v) { videoTitle_ = std::move(v); }
    const Text& videoMp4() const { return videoMp4_; }
    void setVideoMp4(Text v) { videoMp4_ = std::move(v); }
    const Any& audio() const { return audio_; }
    void setAudio(Any v) { audio_ = std::move(v); }
    const Text& link() const { return link_; }
    void setLink(Text v) { link_ = std::move(v); }
    // Publication time, text or number, in seconds since 1970.
    const Any& date() const { return date_; }
    void setDate(Any v) { date_ = std::move(v); }
    // The integer value of date (64-bit); 0 when absent.
    long long dateValue() const { return date_ ? date_->longLongValue() : 0; }
    const Any& keyword() const { return keyword_; }
    void setKeyword(Any v) { keyword_ = std::move(v); }
    const Text& nodeId() const { return nodeId_; }
    void setNodeId(Text v) { nodeId_ = std::move(v); }
    bool isSeen() const { return isSeen_; }
    void setIsSeen(bool v) { isSeen_ = v; }

private:
    Text newsID_, title_, titleText_;
    Any editor_, journalist_, author_, source_;
    Text description_, descriptionText_, content_, contentText_, image_;
    Pictures images_;
    Any video_;
    Text videoTitle_, videoMp4_;
    Any audio_;
    Text link_;
    Any date_, keyword_;
    Text nodeId_;
    bool isSeen_ = false;
};
