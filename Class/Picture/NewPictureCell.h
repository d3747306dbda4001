#pragma once
// The row of a day page: the set's lead picture, its title, "1/N" and its caption (the set's
// description, else the first picture's title). Built by the layout "NewPictureCell".
#include <memory>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "Class/Picture/GroupPictureRecords.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

class NewPictureCell : public UITableViewCell {
public:
    static constexpr long kPictureAreaTag = 999;
    static void registerNib();
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    void reloadNewPictureCell();
    static CGFloat heightOfNewPictureCellWith(const GroupPictureRecord& record);
    // The caption: the description, else the first picture's title ("" when there is none).
    static std::string captionOf(const GroupPictureRecord& record);

    std::shared_ptr<GroupPictureRecord> groupPictureRecord() const { return record_; }
    void setGroupPictureRecord(std::shared_ptr<GroupPictureRecord> r) { record_ = std::move(r); }
    std::shared_ptr<UIImageView> imageViewFirst;
    std::shared_ptr<UILabel> labelTitle, labelNum;
    std::shared_ptr<TextLayoutLabel> labelDescription;
    std::shared_ptr<UIView> viewSub;

private:
    std::shared_ptr<GroupPictureRecord> record_;
    std::shared_ptr<UIView> black_;
};
