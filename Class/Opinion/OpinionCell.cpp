/*
 * Lays out one poll question as a table row. initWithStyle creates the fixed subviews once, and
 * each reloadProprety removes the per-option views of the previous pass. It then draws either a
 * folded 60-point row, or the full question with result bars when finished and selectable option
 * buttons otherwise. opinionCellHeight repeats the same arithmetic so the table's row height fits
 * the layout, and the separator and bottom bar are placed from it. Taps write the choice into the
 * Opinion itself and report to the delegate through opinionCellModel: code 0 for the vote button,
 * code 1 for the fold button.
 */
#include "Class/Opinion/OpinionCell.h"

#include <algorithm>

#include "Class/Components/GPProgressView/GPProgressView.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Opaque grey with equal red, green and blue parts.
UIColorPtr grey(double white) { return UIColor::colorWithRed(white, white, white, 1); }

// Height of word-wrapped 15-point text at the given width, capped at 2000 points; reloadProprety
// and opinionCellHeight both use it.
CGFloat optionHeight(const std::string& text, CGFloat width) {
    return sizeWithFont(text, UIFont::systemFontOfSize(15), CGSizeMake(width, 2000), UILineBreakModeWordWrap).height;
}

// Multi-line label in the option style; its tag lets the next reloadProprety find and remove it.
std::shared_ptr<UILabel> optionLabel(long tag, const std::string& text, CGRect frame) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setTag(tag);
    label->setText(text);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::darkGrayColor());
    label->setFont(UIFont::systemFontOfSize(15));
    label->setNumberOfLines(0);
    label->setLineBreakMode(UILineBreakModeWordWrap);
    return label;
}
}  // namespace

// Layout and height both pass the title through here, so the text that is measured is the text
// that is shown.
std::string OpinionCell::shownTitle(const std::string& title) { return MyMethod::sixTeenHeadString(title, kTitleLength); }

// Frames stay zero here; reloadProprety sizes every subview and shows or hides it.
void OpinionCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    auto content = contentView();

    pollButton_ = std::make_shared<UIButton>();
    pollButton_->initWithFrame(CGRectZero);
    pollButton_->setTag(kPollButtonTag);
    pollButton_->setBackgroundImage(UIImage::imageNamed("岚屿网-red_控件原始状态.png"), UIControlStateNormal);
    pollButton_->setBackgroundImage(UIImage::imageNamed("岚屿网-red_控件点击状态.png"), UIControlStateHighlighted);
    pollButton_->setTitle(std::string("投票"), UIControlStateNormal);
    pollButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    pollButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    // Both buttons go to buttonAction, which tells them apart by tag.
    pollButton_->addTarget(self<OpinionCell>(), &OpinionCell::buttonAction, UIControlEventTouchUpInside);
    content->addSubview(pollButton_);

    foldButton_ = std::make_shared<UIButton>();
    foldButton_->initWithFrame(CGRectZero);
    foldButton_->setTag(kFoldButtonTag);
    foldButton_->setBackgroundColor(UIColor::clearColor());
    foldButton_->setImage(UIImage::imageNamed("fold_btn_view.png"), UIControlStateNormal);
    foldButton_->addTarget(self<OpinionCell>(), &OpinionCell::buttonAction, UIControlEventTouchUpInside);
    content->addSubview(foldButton_);

    titleLabel_ = std::make_shared<TextLayoutLabel>();
    titleLabel_->init();
    titleLabel_->setLinesSpacing(5);
    content->addSubview(titleLabel_);

    dateLabel_ = std::make_shared<UILabel>();
    dateLabel_->initWithFrame(CGRectZero);
    content->addSubview(dateLabel_);

    accessaryImgView_ = std::make_shared<UIImageView>();
    accessaryImgView_->initWithImage(UIImage::imageNamed("accessary.png"));
    content->addSubview(accessaryImgView_);

    henglan_ = std::make_shared<UIImageView>();
    henglan_->initWithImage(UIImage::imageNamed("henglan.png"));
    henglan_->setTag(kHenglanTag);
    content->addSubview(henglan_);

    separator_ = std::make_shared<UIView>();
    separator_->initWithFrame(CGRectZero);
    separator_->setTag(kSeparatorTag);
    content->addSubview(separator_);
}

void OpinionCell::reloadProprety() {
    // Forgets the radio button of the previous opinion, so a reused cell never deselects a stale
    // button.
    selectedPoll_.reset();
    auto content = contentView();
    // Iterates over a copy because removeFromSuperview changes the subview list.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(content->subviews()))
        if (sub->tag() >= kBarTag && sub->tag() <= kOptionTextTag) sub->removeFromSuperview();
    nowHeight = 10;
    // Without an opinion only the old option views are removed, and the fixed subviews keep their
    // last state.
    if (!opinion_) return;
    const Opinion& op = *opinion_;
    const CGFloat W = screenWidth();
    // The separator and the bottom bar are placed from this height, not from nowHeight.
    const CGFloat rowHeight = opinionCellHeight(op);

    titleLabel_->setText(shownTitle(op.title()));
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setBackgroundColor(UIColor::clearColor());
    titleLabel_->setTextColor(UIColor::blackColor());
    titleLabel_->setFont(UIFont::systemFontOfSize(16));
    henglan_->setHidden(true);
    separator_->setHidden(true);

    if (op.folded()) {
        dateLabel_->setHidden(true);
        pollButton_->setHidden(true);
        foldButton_->setHidden(true);
        henglan_->setHidden(false);
        titleLabel_->setFont(UIFont::systemFontOfSize(14));
        titleLabel_->setTextColor(UIColor::darkGrayColor());
        content->setBackgroundColor(grey(231.0 / 255));
        accessaryImgView_->setHidden(false);
        content->bringSubviewToFront(accessaryImgView_);
        CGSize size = TextLayoutLabel::CGSizeOfString(shownTitle(op.title()), UIFont::systemFontOfSize(14),
                                                      CGSizeMake(W - 70, 2000));
        // The folded row is 60 points whatever the title: at most two lines show.
        titleLabel_->setFrame(CGRectMake(18, 10, W - 70, std::min<CGFloat>(size.height, foldedTitleHeight())));
        nowHeight += titleLabel_->frame().size.height;
        // Centres the 18-point arrow on the title block: with a 17-point title, nowHeight is 27
        // and y = (27 + 10 - 18) / 2 = 9.5.
        accessaryImgView_->setFrame(CGRectMake(W - 30, (nowHeight + 10 - 18) / 2, 11, 18));
        // A short title moves 10 points down with its arrow. With nowHeight 27, 27 + 13 = 40 is
        // under 56, so both shift; a taller title stays put.
        if (nowHeight + 13 < 56) {
            titleLabel_->setFrame(CGRectOffset(titleLabel_->frame(), 0, 10));
            accessaryImgView_->setFrame(CGRectOffset(accessaryImgView_->frame(), 0, 10));
        }
        // A 2-point bar along the bottom of the 60-point folded row.
        henglan_->setFrame(CGRectMake(0, rowHeight - 2, 320, 2));
        return;
    }

    dateLabel_->setHidden(false);
    pollButton_->setHidden(false);
    foldButton_->setHidden(false);
    separator_->setHidden(false);
    content->setBackgroundColor(UIColor::whiteColor());
    accessaryImgView_->setHidden(true);
    CGSize size = TextLayoutLabel::CGSizeOfString(shownTitle(op.title()), UIFont::systemFontOfSize(16),
                                                  CGSizeMake(W - 40, 2000));
    titleLabel_->setFrame(CGRectMake(18, 10, W - 40, size.height));
    // nowHeight tracks the next free y. It is made of the 10-point top margin, the title, 5
    // points, and then 15 for the date row, which is the same title + 30 that opinionCellHeight
    // starts with.
    nowHeight = 10 + size.height + 5;
    dateLabel_->setText(op.date());
    dateLabel_->setBackgroundColor(UIColor::clearColor());
    dateLabel_->setFont(UIFont::systemFontOfSize(13));
    dateLabel_->setTextColor(grey(152.0 / 255));
    dateLabel_->setFrame(CGRectMake(18, nowHeight, 150, 20));
    nowHeight += 15;

    // Finished questions show results: each option's text, a bar filled to its share of all
    // counts, and its count right-aligned just above the bar.
    if (op.finished() && op.pollsNum() > 0) {
        for (const auto& poll : op.pollsMutArray()) {
            nowHeight += 10;
            CGFloat h = optionHeight(poll->content(), W - 70);
            content->addSubview(optionLabel(kResultTextTag, poll->content(), CGRectMake(18, nowHeight, W - 70, h)));
            nowHeight += h + 2;
            auto bar = std::make_shared<GPProgressView>();
            bar->initWithFrame(CGRectMake(18, nowHeight, W - 30, 10),
                               {UIColor::colorWithRed(188.0 / 255, 28.0 / 255, 74.0 / 255, 1)}, false, false);
            bar->setTag(kBarTag);
            bar->setEmptyPartAlpha(1.0f);
            bar->setProgress(op.percentPoll(*poll));
            content->addSubview(bar);
            auto count = std::make_shared<UILabel>();
            count->initWithFrame(CGRectMake(W - 112, nowHeight - 20, 100, 20));
            count->setTag(kCountTag);
            // The count is shown rounded to a whole number.
            count->setText(stringWithFormat("%.0f", static_cast<double>(poll->count())));
            count->setTextColor(UIColor::blackColor());
            count->setBackgroundColor(UIColor::clearColor());
            count->setTextAlignment(NSTextAlignmentRight);
            count->setFont(UIFont::systemFontOfSize(12));
            content->addSubview(count);
            nowHeight += 10;
        }
    } else if (op.pollsNum() > 0) {
        for (int i = 0; i < op.pollsNum(); ++i) {
            const auto& poll = op.pollsMutArray()[static_cast<std::size_t>(i)];
            nowHeight += 20;
            auto button = std::make_shared<PollsButton>();
            button->initWithFrame(CGRectMake(18, nowHeight, 22, 22));
            button->setTag(kOptionButtonTag);
            button->setImage(UIImage::imageNamed("RadioButton-Unselected.png"), UIControlStateNormal);
            button->setImage(UIImage::imageNamed("RadioButton-Selected.png"), UIControlStateSelected);
            button->setNumTag(i);
            button->addTarget(self<OpinionCell>(), &OpinionCell::pollsButtonAction, UIControlEventTouchUpInside);
            // Mode 0 marks the one stored choice and remembers its button for pollsButtonAction.
            // Other modes mark every index whose decimal text is in the ticked list, for example
            // button 2 when "3" is there.
            if (op.mode() == 0) {
                if (op.selectedNum() == i + 1) {
                    button->setSelected(true);
                    selectedPoll_ = button;
                }
            } else if (const auto& ticked = op.selectedNumsMutArr()) {
                button->setSelected(std::find(ticked->begin(), ticked->end(), std::to_string(i + 1)) != ticked->end());
            }
            content->addSubview(button);
            CGFloat h = optionHeight(poll->content(), W - 90);
            content->addSubview(optionLabel(kOptionTextTag, poll->content(), CGRectMake(50, nowHeight + 2, W - 90, h)));
            nowHeight += h;
        }
    }

    // The vote button sits 10 points below the last option, with the fold button beside it; the 60
    // points that opinionCellHeight adds at the end cover this area.
    nowHeight += 10;
    pollButton_->setFrame(CGRectMake(50, nowHeight + 10, 115, 33));
    // Undoes buttonAction's disabling whenever the row is laid out again.
    pollButton_->setUserInteractionEnabled(true);
    foldButton_->setFrame(CGRectMake(W - 55, nowHeight - 5, 50, 49));
    // Finished questions keep the fold button but hide the vote button.
    pollButton_->setHidden(op.finished());
    separator_->setBackgroundColor(UIColor::lightGrayColor());
    separator_->setFrame(CGRectMake(0, rowHeight - 1, 320, 1.5));
}

// Height of two lines of 14-point text, the most a folded title may show.
CGFloat OpinionCell::foldedTitleHeight() {
    return TextLayoutLabel::CGSizeOfString("一\n一", UIFont::systemFontOfSize(14), CGSizeMake(2000, 2000)).height;
}

// Must follow reloadProprety's layout, so a change to one needs the same change in the other. For
// example, an open question with a 20-point title and two one-line options of 18 points gives 20 +
// 30 + 2 × (20 + 18) + 60 = 186.
CGFloat OpinionCell::opinionCellHeight(const Opinion& opinion) {
    if (opinion.folded()) return 60;
    const CGFloat W = screenWidth();
    CGFloat h = TextLayoutLabel::CGSizeOfString(shownTitle(opinion.title()), UIFont::systemFontOfSize(16),
                                                CGSizeMake(W - 40, 2000)).height + 30;
    for (const auto& poll : opinion.pollsMutArray()) {
        // Finished rows add 10 above the text, 2 below it and 10 for the bar, as reloadProprety
        // does.
        if (opinion.finished()) h += 10 + optionHeight(poll->content(), W - 80) + 2 + 10;
        else h += 20 + optionHeight(poll->content(), W - 90);
    }
    return h + 60;
}

void OpinionCell::pollsButtonAction(const std::shared_ptr<PollsButton>& sender) {
    if (!sender || !opinion_) return;
    // Modes other than 0 toggle the button and keep the ticked list in step. Tapping index 2 adds
    // "3", and tapping it again removes it; a key is never added twice.
    if (opinion_->mode() != 0) {
        auto& ticked = opinion_->selectedNumsMutArr();
        if (!ticked) ticked.emplace();
        std::string key = std::to_string(sender->numTag() + 1);
        auto found = std::find(ticked->begin(), ticked->end(), key);
        if (sender->isSelected()) {
            sender->setSelected(false);
            if (found != ticked->end()) ticked->erase(found);
        } else {
            sender->setSelected(true);
            if (found == ticked->end()) ticked->push_back(key);
        }
        return;
    }
    // Mode 0 works as radio buttons: the previous choice is cleared and the new 1-based index is
    // stored.
    if (selectedPoll_ && selectedPoll_ != sender) selectedPoll_->setSelected(false);
    selectedPoll_ = sender;
    sender->setSelected(true);
    opinion_->setSelectedNum(sender->numTag() + 1);
}

void OpinionCell::buttonAction(const std::shared_ptr<UIButton>& sender) {
    auto d = delegate();
    if (!d || !sender || !opinion_) return;
    // The fold button needs no network and no choice, and it reports code 1.
    if (sender->tag() == kFoldButtonTag) {
        d->opinionCellModel(1, opinion_);
        return;
    }
    if (sender->tag() != kPollButtonTag) return;
    if (!Reachability::reachabilityForInternetConnection()->isReachable()) {
        MyMethod::showAlertViewWithTitle(std::string("请检查您的网络"), std::string(""), self<OpinionCell>());
        return;
    }
    // Disabled so that a second tap can't send another vote; reloadProprety enables it again.
    pollButton_->setUserInteractionEnabled(false);
    // Nothing is chosen when the ticked list is absent or empty in the other modes, or when
    // selectedNum is 0 in mode 0.
    bool none = opinion_->mode() != 0 ? (!opinion_->selectedNumsMutArr() || opinion_->selectedNumsMutArr()->empty())
                                      : opinion_->selectedNum() <= 0;
    if (none) {
        choseOne();
        pollButton_->setUserInteractionEnabled(true);
        return;
    }
    // Code 0 asks the delegate to submit the vote.
    d->opinionCellModel(0, opinion_);
}

void OpinionCell::choseOne() {
    auto alert = std::make_shared<UIAlertView>();
    // An alert with no delegate, so its button only closes it.
    alert->initWithTitle(std::string("投票"), std::string("至少选择一项"), {}, std::nullopt, {"确定"});
    alert->show();
}
