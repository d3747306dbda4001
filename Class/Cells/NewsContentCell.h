#pragma once
// The rows of the article screen, by kind: 0 title, 1 time, 2 picture or video, 3 summary,
// 4 body. One cell class lays out every kind; the class operation gives each kind's height.
#include <memory>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "Class/Model/NewsBean.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITableView.h"

class NewsContentCellDelegate {
public:
    virtual ~NewsContentCellDelegate() = default;
    // The play button of a video row was tapped. Optional: the default does not answer.
    virtual bool NewsContentCellwithObject(const std::shared_ptr<NewsBean>& item) { (void)item; return false; }
};

class NewsContentCell : public UITableViewCell {
public:
    enum Kind { kTitle = 0, kTime = 1, kPicture = 2, kSummary = 3, kBody = 4 };
    static constexpr long kPictureTag = 6;

    ~NewsContentCell() override;
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;

    // The play button: tells the delegate, when there is one, with the item.
    void clickOnBtn(const std::shared_ptr<UIButton>& sender);
    // Lays the cell out for `model` and `oneNew`.
    void reloadCellProperty();
    // The row height of a kind for an item (0 for an unknown kind).
    static CGFloat newsContentCellHeightWith(const std::shared_ptr<NewsBean>& item, int model);
    // The text a row of that kind shows of the item: the summary without carriage returns and,
    // when it then starts with a line feed, without its first two characters; the body without
    // carriage returns. The item keeps its own texts, so preparing a row again cuts nothing more.
    static std::optional<std::string> shownText(const std::shared_ptr<NewsBean>& item, int model);

    std::shared_ptr<TextLayoutLabel> newsTextLabel() const { return newsTextLabel_; }
    std::shared_ptr<UIImageView> pictureView() const { return pictureView_.lock(); }
    std::shared_ptr<UIButton> actionBtn() const { return actionBtn_; }
    std::shared_ptr<NewsBean> oneNew() const { return oneNew_; }
    void setOneNew(std::shared_ptr<NewsBean> item) { oneNew_ = std::move(item); }
    int model() const { return model_; }
    void setModel(int model) { model_ = model; }
    std::shared_ptr<NewsContentCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NewsContentCellDelegate> d) { delegate_ = std::move(d); }

private:
    std::shared_ptr<TextLayoutLabel> newsTextLabel_;
    std::weak_ptr<UIImageView> pictureView_;   // held by the content view
    std::shared_ptr<UIButton> actionBtn_;
    std::shared_ptr<NewsBean> oneNew_;
    int model_ = 0;
    std::weak_ptr<NewsContentCellDelegate> delegate_;
};
