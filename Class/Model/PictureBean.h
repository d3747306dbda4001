#pragma once
// One picture of a content record. Text fields that were never set are absent (nullopt).
// Archivable: each field is kept under a key equal to its name.
#include <optional>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSObject.h"

class PictureBean : public NSObject, public NSCoding {
public:
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

#define LY_TEXT_FIELD(getter, setter)                                      \
    const std::optional<std::string>& getter() const { return getter##_; } \
    void setter(std::optional<std::string> v) { getter##_ = std::move(v); }
    LY_TEXT_FIELD(pictureSetID, setPictureSetID)
    LY_TEXT_FIELD(pictureID, setPictureID)
    LY_TEXT_FIELD(title, setTitle)
    LY_TEXT_FIELD(content, setContent)          // caption
    LY_TEXT_FIELD(pictureUrl, setPictureUrl)    // picture address
    LY_TEXT_FIELD(datetime, setDatetime)
    LY_TEXT_FIELD(type, setType)
    LY_TEXT_FIELD(commentCount, setCommentCount)
#undef LY_TEXT_FIELD

private:
    std::optional<std::string> pictureSetID_, pictureID_, title_, content_, pictureUrl_, datetime_, type_,
        commentCount_;
};

// Registers PictureBean and ProgramasBean for decoding from archives; the application's start-up
// registration calls it, and further calls do nothing.
void registerArchivableBeans();
