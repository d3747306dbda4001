/*
 * Declares records made only of optional text fields, each absent until set, all generated by one
 * macro. ProgramasBean alone also takes part in keyed archiving through NSCoding.
 */
#pragma once
// Records defined for the portal's other content kinds; no screen makes them yet.
#include <optional>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSObject.h"

// Expands to three things: a public getter returning a reference to the stored optional, a setter
// that moves the new value in, and the private field named after the getter with a trailing
// underscore. Each use ends in private, so a class adding its own members after it must reopen
// public.
#define LY_TEXT_FIELD(getter, setter)                                      \
public:                                                                    \
    const std::optional<std::string>& getter() const { return getter##_; } \
    void setter(std::optional<std::string> v) { getter##_ = std::move(v); } \
                                                                           \
private:                                                                   \
    std::optional<std::string> getter##_;

// Archivable under the keys "programaID" and "programaName".
class ProgramasBean : public NSObject, public NSCoding {
    // The macro opens public itself, so the first use needs no access label before it.
    LY_TEXT_FIELD(programaID, setProgramaID)
    LY_TEXT_FIELD(programaName, setProgramaName)
public:
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;
};

class TopicBean : public NSObject {
    LY_TEXT_FIELD(topicID, setTopicID)
    LY_TEXT_FIELD(type, setType)
    LY_TEXT_FIELD(title, setTitle)
    LY_TEXT_FIELD(content, setContent)
    LY_TEXT_FIELD(picture, setPicture)
    LY_TEXT_FIELD(datetime, setDatetime)
    LY_TEXT_FIELD(commentCount, setCommentCount)
    LY_TEXT_FIELD(subTitle, setSubTitle)
};

class PictureSet : public NSObject {
    LY_TEXT_FIELD(pictureSetID, setPictureSetID)
    LY_TEXT_FIELD(title, setTitle)
    LY_TEXT_FIELD(picture, setPicture)
    LY_TEXT_FIELD(datetime, setDatetime)
    LY_TEXT_FIELD(commentCount, setCommentCount)
};

// "description" is the object's own description(); the field's getter is newDescription().
class New : public NSObject {
    LY_TEXT_FIELD(title, setTitle)
    LY_TEXT_FIELD(datetime, setDatetime)
    LY_TEXT_FIELD(picture, setPicture)
    LY_TEXT_FIELD(content, setContent)
    LY_TEXT_FIELD(commentCount, setCommentCount)
public:
    // Written by hand because the getter's name differs from the field's name. It reads
    // description_ and leaves the object's own description() as it is.
    const std::optional<std::string>& newDescription() const { return description_; }
    void setDescription(std::optional<std::string> v) { description_ = std::move(v); }

private:
    std::optional<std::string> description_;
};

#undef LY_TEXT_FIELD
