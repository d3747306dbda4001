#pragma once
// A comment row: the reader's name and the time on the first line, the comment below.
#include <memory>

#include "platform/uikit/UITableView.h"

class CommentCell : public UITableViewCell {
public:
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;

    std::shared_ptr<UILabel> usernameText() const { return usernameText_; }
    void setUsernameText(std::shared_ptr<UILabel> l) { usernameText_ = std::move(l); }
    std::shared_ptr<UILabel> datetimeText() const { return datetimeText_; }
    void setDatetimeText(std::shared_ptr<UILabel> l) { datetimeText_ = std::move(l); }
    std::shared_ptr<UILabel> contentText() const { return contentText_; }
    void setContentText(std::shared_ptr<UILabel> l) { contentText_ = std::move(l); }

private:
    std::shared_ptr<UILabel> usernameText_, datetimeText_, contentText_;
};
