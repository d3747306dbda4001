#pragma once
// A video list row: the poster (cropped to the row's aspect), a play button over it and the title
// on a dark strip along its bottom.
#include <memory>

#include "Class/Video/VedioBean.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

class VedioCellDelegate {
public:
    virtual ~VedioCellDelegate() = default;
    virtual void VedioCellwithObject(const std::shared_ptr<VedioBean>& vedio) = 0;
};

class VedioCell : public UITableViewCell {
public:
    static CGFloat vedioCellHeight() { return 237; }
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    // Shows anVedio: its poster through the web-image loader and its title.
    void reloadCellProperty();
    void clickOnBtn(const std::shared_ptr<UIButton>& sender);

    std::shared_ptr<VedioBean> anVedio() const { return anVedio_; }
    void setAnVedio(std::shared_ptr<VedioBean> v) { anVedio_ = std::move(v); }
    std::shared_ptr<VedioCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VedioCellDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIImageView> myImageView() const { return myImageView_; }
    std::shared_ptr<UILabel> myLabel() const { return myLabel_; }
    std::shared_ptr<UIImageView> tagImageView() const { return tagImageView_; }
    std::shared_ptr<UIButton> playButton() const { return playButton_; }

private:
    std::shared_ptr<VedioBean> anVedio_;
    std::weak_ptr<VedioCellDelegate> delegate_;
    std::shared_ptr<UIImageView> myImageView_, tagImageView_;
    std::shared_ptr<UILabel> myLabel_;
    std::shared_ptr<UIButton> playButton_;
    CGFloat xChange_ = -2;
};
