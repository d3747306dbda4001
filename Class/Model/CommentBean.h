/*
 * Holds one reader comment as optional text fields that are set one at a time. Only the username
 * getter adds logic: it falls back to a shared default name.
 */
#pragma once
// One reader comment.
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

// Every CommentBean shows this name when none is stored. Because it is inline, one definition
// serves every file that includes this header.
inline const std::string kCommentDefaultUsername = "岚屿网网友";

class CommentBean : public NSObject {
public:
    using Text = std::optional<std::string>;
    const Text& CommentID() const { return CommentID_; }
    void setCommentID(Text v) { CommentID_ = std::move(v); }
    const Text& contentIndexId() const { return contentIndexId_; }
    void setContentIndexId(Text v) { contentIndexId_ = std::move(v); }
    const Text& content() const { return content_; }
    void setContent(Text v) { content_ = std::move(v); }
    const Text& datetime() const { return datetime_; }
    void setDatetime(Text v) { datetime_ = std::move(v); }
    // The stored name, or "岚屿网网友" when it is empty or absent.
    std::string username() const {
        return username_ && !username_->empty() ? *username_ : kCommentDefaultUsername;
    }
    void setUsername(Text v) { username_ = std::move(v); }
    const Text& nickname() const { return nickname_; }
    void setNickname(Text v) { nickname_ = std::move(v); }
    const Text& image() const { return image_; }
    void setImage(Text v) { image_ = std::move(v); }

private:
    // All fields start absent (nullopt). Each setter moves the given value in, so passing nullopt
    // clears that field again.
    Text CommentID_, contentIndexId_, content_, datetime_, username_, nickname_, image_;
};
