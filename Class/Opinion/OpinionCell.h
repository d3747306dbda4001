#pragma once
// The row of one poll question: folded (title only, on grey) or open (title, date, then either
// the voting controls or the results as bars). Fold and vote go to the delegate.
#include <memory>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "Class/Opinion/Opinion.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableView.h"

class OpinionCellDelegate {
public:
    virtual ~OpinionCellDelegate() = default;
    // model 1: fold the question; model 0: vote on it.
    virtual void opinionCellModel(int model, const std::shared_ptr<Opinion>& opinion) = 0;
};

class OpinionCell : public UITableViewCell, public UIAlertViewDelegate {
public:
    static constexpr long kPollButtonTag = 544614;
    static constexpr long kFoldButtonTag = 544625;
    static constexpr long kHenglanTag = 43422;
    static constexpr long kSeparatorTag = 43423;
    static constexpr long kBarTag = 897788;
    static constexpr long kResultTextTag = 897789;
    static constexpr long kCountTag = 897790;
    static constexpr long kOptionButtonTag = 897791;
    static constexpr long kOptionTextTag = 897792;
    // Titles longer than this (UTF-16 units) are cut in a folded or open row.
    static constexpr std::size_t kTitleLength = 33;
    // The height of two lines of a folded row's title, as the font measures them.
    static CGFloat foldedTitleHeight();

    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    // Lays the row out for opinion().
    void reloadProprety();
    static CGFloat opinionCellHeight(const Opinion& opinion);
    // The title as a row shows it: at most 33 UTF-16 units, then "..." (never half an emoji).
    static std::string shownTitle(const std::string& title);

    void pollsButtonAction(const std::shared_ptr<PollsButton>& sender);
    void buttonAction(const std::shared_ptr<UIButton>& sender);
    // The alert asking for at least one choice.
    void choseOne();
    void radioButtonSelectedAtIndex(int, int) {}

    std::shared_ptr<Opinion> opinion() const { return opinion_; }
    void setOpinion(std::shared_ptr<Opinion> o) { opinion_ = std::move(o); }
    std::shared_ptr<OpinionCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OpinionCellDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<PollsButton> selectedPoll() const { return selectedPoll_; }
    void setSelectedPoll(std::shared_ptr<PollsButton> b) { selectedPoll_ = std::move(b); }

    std::shared_ptr<TextLayoutLabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UILabel> dateLabel() const { return dateLabel_; }
    std::shared_ptr<UIImageView> accessaryImgView() const { return accessaryImgView_; }
    std::shared_ptr<UIButton> pollButton() const { return pollButton_; }
    std::shared_ptr<UIButton> foldButton() const { return foldButton_; }

private:
    std::shared_ptr<Opinion> opinion_;
    std::weak_ptr<OpinionCellDelegate> delegate_;
    std::shared_ptr<PollsButton> selectedPoll_;
    std::shared_ptr<TextLayoutLabel> titleLabel_;
    std::shared_ptr<UILabel> dateLabel_;
    std::shared_ptr<UIImageView> accessaryImgView_, henglan_;
    std::shared_ptr<UIButton> pollButton_, foldButton_;
    std::shared_ptr<UIView> separator_;
    CGFloat nowHeight = 0;
};
