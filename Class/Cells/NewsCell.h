#pragma once
// The row of the news lists: a picture on the left, the title, the summary (added by the list
// screen) and the time. Made from the nib "NewsCell".
#include <memory>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "platform/uikit/UITableView.h"

class NewsCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MyNewsCell";
    static CGFloat NewsCellHeight() { return 96; }
    // The summary label's frame, which the list screen gives it.
    static CGRect summaryFrame() { return CGRectMake(10, 31.5, 200, 40); }

    // Registers the nib "NewsCell" (once): the cell with its picture, title and time.
    static void registerNib();
    // The first object of the nib, with the reuse identifier "MyNewsCell".
    static std::shared_ptr<NewsCell> loadFromNib();

    std::shared_ptr<UIImageView> imaView() const { return imaView_; }
    void setImaView(std::shared_ptr<UIImageView> v) { imaView_ = std::move(v); }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<UILabel> v) { titleLabel_ = std::move(v); }
    std::shared_ptr<TextLayoutLabel> contentLabel() const { return contentLabel_; }
    void setContentLabel(std::shared_ptr<TextLayoutLabel> v) { contentLabel_ = std::move(v); }
    std::shared_ptr<UILabel> lastLabel() const { return lastLabel_; }
    void setLastLabel(std::shared_ptr<UILabel> v) { lastLabel_ = std::move(v); }

private:
    std::shared_ptr<UIImageView> imaView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<TextLayoutLabel> contentLabel_;
    std::shared_ptr<UILabel> lastLabel_;
};
