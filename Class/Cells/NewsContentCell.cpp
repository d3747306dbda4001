/*
 * Lays out one row of the article screen by kind. One text label serves the title, time, summary
 * and body; a picture view and a play button serve the picture kind. newsContentCellHeightWith
 * measures each text with the same font, width, line spacing and paragraph spacing that
 * reloadCellProperty gives the label, so row heights and label frames agree. A screen sets oneNew
 * and model, then calls reloadCellProperty. A tap on the play button goes to the delegate while
 * one is still alive.
 */
#include "Class/Cells/NewsContentCell.h"

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Utility/DisplayText.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// The size of a text as the cell lays it out: within the screen width less 20.
CGSize measured(const std::optional<std::string>& text, const UIFontPtr& font, int lineSpace, int paragraphSpace) {
    // The height limit is effectively unbounded, so only the width wraps the text: the screen
    // width less 10-point margins on each side.
    return TextLayoutLabel::CGSizeOfString(text.value_or(""), font, CGSizeMake(screenWidth() - 20, 100000000), lineSpace,
                                           paragraphSpace);
}

// The title is drawn in bold, so it is measured in bold: the regular face can take one line
// fewer and the last line would be cut.
UIFontPtr titleFont() { return UIFont::boldSystemFontOfSize(17); }

// An absent string and an empty one both count as no value.
bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// A picture row shows the picture, or the placeholder under the play button for an item that
// has a video but no picture: without it such an item could not be played.
bool showsPictureRow(const NewsBean& item) { return nonEmpty(item.image()) || nonEmpty(item.videoMp4()); }
}  // namespace

// The title is returned as it is. The summary and body go through the display helpers, and an
// absent source text stays absent rather than becoming empty.
std::optional<std::string> NewsContentCell::shownText(const std::shared_ptr<NewsBean>& item, int model) {
    if (!item) return std::nullopt;
    switch (model) {
    case kTitle: return item->title();
    case kSummary: return item->newsDescription() ? std::optional<std::string>(displaySummary(item->newsDescription())) : std::nullopt;
    case kBody: return item->content() ? std::optional<std::string>(displayBody(item->content())) : std::nullopt;
    default: return std::nullopt;
    }
}

NewsContentCell::~NewsContentCell() {
    delegate_.reset();
    oneNew_.reset();
}

void NewsContentCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    CGFloat w = screenWidth();
    newsTextLabel_ = std::make_shared<TextLayoutLabel>();
    newsTextLabel_->init();
    newsTextLabel_->setBackgroundColor(UIColor::clearColor());
    newsTextLabel_->setParagraphSpacing(5);
    contentView()->addSubview(newsTextLabel_);

    auto picture = std::make_shared<UIImageView>();
    // The picture spans the screen width less the margins and is 180 high. The picture row height
    // of 190 leaves 5 points above it (y 5) and 5 below (5 + 180 = 185).
    picture->initWithFrame(CGRectMake(10, 5, w - 20, 180));
    picture->setTag(kPictureTag);
    picture->setImage(UIImage::imageNamed("xinwen_defaltIMG1.png"));
    picture->setContentMode(UIViewContentModeScaleAspectFit);
    picture->setUserInteractionEnabled(true);
    picture->setAccessibilityLabel("文章图片");
    contentView()->addSubview(picture);
    pictureView_ = picture;

    actionBtn_ = std::make_shared<UIButton>();
    actionBtn_->initWithFrame(CGRectMake((w - 71) / 2, 87, 71, 71));
    actionBtn_->setHidden(true);
    actionBtn_->setImage(UIImage::imageNamed("vedioPlay_before.png"), UIControlStateNormal);
    actionBtn_->setImage(UIImage::imageNamed("vedioPlay_after.png"), UIControlStateSelected);
    actionBtn_->setAccessibilityLabel("播放");
    actionBtn_->addTarget(self<NewsContentCell>(), &NewsContentCell::clickOnBtn, UIControlEventTouchUpInside);
    contentView()->addSubview(actionBtn_);
}

void NewsContentCell::clickOnBtn(const std::shared_ptr<UIButton>&) {
    // The delegate is held weakly, so once it is gone the tap does nothing. The delegate's return
    // value is ignored.
    if (auto d = delegate()) d->NewsContentCellwithObject(oneNew_);
}

CGFloat NewsContentCell::newsContentCellHeightWith(const std::shared_ptr<NewsBean>& item, int model) {
    if (!item) return 0;
    switch (model) {
    // The title is measured in bold 17 with no extra spacing, plus 20: the label sits at y 10,
    // which leaves 10 above and 10 below.
    case kTitle: return measured(item->title(), titleFont(), 0, 0).height + 20;
    case kTime: return 26;
    // The time row and the picture row have fixed heights. 190 fits the 180-point picture with its
    // margins; 15 is only a gap, used when the item has neither a picture nor a video.
    case kPicture: return showsPictureRow(*item) ? 190 : 15;
    // There is no extra margin here; the font and spacings match what reloadCellProperty sets:
    // line spacing 10, and paragraph spacing 15 for the body only.
    case kSummary: return measured(shownText(item, kSummary), UIFont::systemFontOfSize(16), 10, 0).height;
    case kBody: return measured(shownText(item, kBody), UIFont::systemFontOfSize(16), 10, 15).height;
    default: return 0;
    }
}

// Every call first resets the shared state: picture hidden with the first placeholder, label
// shown, button hidden, spacings 0 and 10. Cells are reused across kinds, so one kind's settings
// would otherwise carry over into the next.
void NewsContentCell::reloadCellProperty() {
    auto picture = pictureView();
    CGFloat w = screenWidth();
    if (picture) {
        picture->setHidden(true);
        picture->setImage(UIImage::imageNamed("xinwen_defaltIMG1.png"));
    }
    newsTextLabel_->setHidden(false);
    actionBtn_->setHidden(true);
    newsTextLabel_->setParagraphSpacing(0);
    newsTextLabel_->setLinesSpacing(10);
    auto& label = newsTextLabel_;
    switch (model_) {
    case kTitle: {
        label->setText(oneNew_ ? oneNew_->title() : std::nullopt);
        label->setLinesSpacing(0);
        label->setFont(titleFont());
        label->setTextColor(UIColor::blackColor());
        label->setNumberOfLines(0);
        // This uses the same bold measure as the row height, which adds 20 on top of it.
        CGFloat h = oneNew_ ? measured(oneNew_->title(), titleFont(), 0, 0).height : 0;
        label->setFrame(CGRectMake(10, 10, w - 20, h));
        break;
    }
    case kTime:
        // Without an item, the formatter is given 0.
        label->setText("发布时间：" + MyMethod::stringFromeFromeTimeInterval(double(oneNew_ ? oneNew_->dateValue() : 0)));
        label->setFont(UIFont::systemFontOfSize(13));
        label->setTextColor(UIColor::blackColor());
        label->setNumberOfLines(1);
        label->setFrame(CGRectMake(10, 0, 300, 28));
        label->setBackgroundColor(UIColor::clearColor());
        break;
    case kPicture: {
        label->setHidden(true);
        if (!picture) break;
        picture->setHidden(false);
        auto placeholder = UIImage::imageNamed("xinwen_defaltIMG3.png");
        picture->setImage(placeholder);
        // There are three cases. An image URL loads the picture over the placeholder, and the play
        // button shows only if there is also a video. A video without an image keeps the
        // placeholder and shows the play button. With neither, the picture and the button are
        // hidden. Cancelling stops a load begun while the reused cell showed another item.
        if (oneNew_ && nonEmpty(oneNew_->image())) {
            setImageWithURL(picture, oneNew_->image(), placeholder);
            actionBtn_->setHidden(!nonEmpty(oneNew_->videoMp4()));
        } else if (oneNew_ && showsPictureRow(*oneNew_)) {
            cancelCurrentImageLoad(picture);
            actionBtn_->setHidden(false);
        } else {
            cancelCurrentImageLoad(picture);
            picture->setHidden(true);
            actionBtn_->setHidden(true);
        }
        break;
    }
    case kSummary:
    case kBody: {
        bool body = model_ == kBody;
        const auto text = shownText(oneNew_, model_);
        label->setText(text);
        // Paragraph spacing was reset to 0 above, so only the body gets 15, matching its height
        // measure.
        if (body) label->setParagraphSpacing(15);
        label->setFont(UIFont::systemFontOfSize(16));
        label->setTextAlignment(NSTextAlignmentLeft);
        label->setTextColor(UIColor::blackColor());
        label->setNumberOfLines(0);
        // As wide as the box the text was measured in, so that it breaks its lines where the
        // measuring did: in a box only as wide as the widest line, that line's last character
        // would move to a line below the measured height.
        CGSize size = measured(text, UIFont::systemFontOfSize(16), 10, body ? 15 : 0);
        label->setFrame(CGRectMake(10, 0, w - 20, size.height));
        break;
    }
    default: break;
    }
    // Marks the cell for redraw so the new text and frames take effect.
    setNeedsDisplay();
}
