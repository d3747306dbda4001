#pragma once
// The cells and records of the views channel: the commentary row (ViewPointCell), the follow-up
// row (ViewPoint2Cell), a plain cell (NewContentCell), a commentary record (NetEvaluation) and a
// follow-up comment (FollowPost).
#include <memory>
#include <optional>
#include <string>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableView.h"

class ViewPointCell : public UITableViewCell {
public:
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<TextLayoutLabel> descriptionLabel() const { return descriptionLabel_; }
    std::shared_ptr<UILabel> dateLabel() const { return dateLabel_; }
    std::shared_ptr<UIImageView> imageViewTag() const { return imageViewTag_; }

private:
    std::shared_ptr<UILabel> titleLabel_, dateLabel_;
    std::shared_ptr<TextLayoutLabel> descriptionLabel_;
    std::shared_ptr<UIImageView> imageViewTag_;
};

class ViewPoint2Cell : public UITableViewCell {
public:
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    static CGFloat ViewPoint2CellHeight() { return 120; }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UILabel> descriptionLabel() const { return descriptionLabel_; }
    std::shared_ptr<UILabel> dateLabel() const { return dateLabel_; }
    std::shared_ptr<UILabel> nameLabel() const { return nameLabel_; }
    std::shared_ptr<UIView> panel() const { return panel_; }

private:
    std::shared_ptr<UIView> panel_;
    std::shared_ptr<UILabel> titleLabel_, descriptionLabel_, dateLabel_, nameLabel_;
};

// A cell that adds nothing to the platform's.
class NewContentCell : public UITableViewCell {};

// A commentary record: three texts.
class NetEvaluation : public NSObject {
public:
    using Text = std::optional<std::string>;
    const Text& title() const { return title_; }
    void setTitle(Text v) { title_ = std::move(v); }
    // The summary ("description"; named so because description() is the object's own).
    const Text& evaluationDescription() const { return description_; }
    void setDescription(Text v) { description_ = std::move(v); }
    const Text& date() const { return date_; }
    void setDate(Text v) { date_ = std::move(v); }

private:
    Text title_, description_, date_;
};

// One latest comment.
class FollowPost : public NSObject {
public:
    static constexpr const char* kAnonymous = "岚屿网网友";
    // From one element of a "getLastComment" record list: "id" and "contentIndexId" as they
    // stand (a number gives its text), any other null or missing key as empty text.
    static std::shared_ptr<FollowPost> postWithRecord(const Value& record);

    const std::string& CommentID() const { return CommentID_; }
    void setCommentID(std::string v) { CommentID_ = std::move(v); }
    const std::string& contentIndexId() const { return contentIndexId_; }
    void setContentIndexId(std::string v) { contentIndexId_ = std::move(v); }
    const std::string& nickname() const { return nickname_; }
    void setNickname(std::string v) { nickname_ = std::move(v); }
    // The stored user name, or "岚屿网网友" when it is empty.
    std::string username() const { return username_.empty() ? kAnonymous : username_; }
    void setUsername(std::string v) { username_ = std::move(v); }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    const std::string& content() const { return content_; }
    void setContent(std::string v) { content_ = std::move(v); }
    const std::string& onlineDatetime() const { return onlineDatetime_; }
    void setOnlineDatetime(std::string v) { onlineDatetime_ = std::move(v); }
    // When the comment was written ("yyyy-MM-dd HH:mm", as the service sends it).
    const std::string& createTime() const { return createTime_; }
    void setCreateTime(std::string v) { createTime_ = std::move(v); }

private:
    std::string CommentID_, contentIndexId_, nickname_, username_, title_, content_, onlineDatetime_, createTime_;
};
