/*
 * Builds and fills the table row for one picture set. registerNib installs a factory that lays out
 * the picture area, title, counter and caption box for a regular-height screen.
 * reloadNewPictureCell, run after setGroupPictureRecord, fills these views from the record and
 * lays them out again. heightOfNewPictureCellWith measures the same caption the same way, so the
 * height a table asks for matches the frames reload sets.
 */
#include "Class/Picture/NewPictureCell.h"

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
constexpr CGFloat kPictureTop = 10, kPictureHeight = 210, kTallScreenExtra = 40;
// True only when the main screen is exactly 568 points tall; every other height, taller or
// shorter, counts as regular.
bool tallScreen() { return UIScreen::mainScreen()->bounds().size.height == 568; }
// Measures the caption wrapped at the screen width less 30, which is the same width reload gives
// the caption label.
CGFloat captionHeight(const std::string& caption) {
    return TextLayoutLabel::CGSizeOfString(caption, UIFont::systemFontOfSize(12), CGSizeMake(screenWidth() - 30, 100000000), 0, 0)
        .height;
}
}  // namespace

void NewPictureCell::registerNib() {
    // Registering happens once; later calls keep the first factory.
    if (UINib::hasNib("NewPictureCell")) return;
    UINib::registerNib("NewPictureCell", [](const std::shared_ptr<NSObject>&) {
        CGFloat W = screenWidth();
        auto cell = std::make_shared<NewPictureCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("NewPictureCell"));
        // The factory's frames assume a regular screen and an empty caption, 302 points in all;
        // reloadNewPictureCell moves and resizes them.
        cell->setFrame(CGRectMake(0, 0, W, 302));
        auto content = cell->contentView();
        auto area = std::make_shared<UIView>();
        area->initWithFrame(CGRectMake(10, kPictureTop, W - 20, kPictureHeight));
        // reloadNewPictureCell finds the area again by this tag, because the cell keeps no field
        // for it.
        area->setTag(kPictureAreaTag);
        area->setBackgroundColor(UIColor::colorWithRed(0.12, 0.12, 0.12, 1));
        area->setClipsToBounds(true);
        content->addSubview(area);
        cell->imageViewFirst = std::make_shared<UIImageView>();
        // The image fills the area and resizes with it, so the taller area on a tall screen also
        // enlarges the picture.
        cell->imageViewFirst->initWithFrame(area->bounds());
        cell->imageViewFirst->setContentMode(UIViewContentModeScaleAspectFit);
        cell->imageViewFirst->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        area->addSubview(cell->imageViewFirst);
        cell->labelTitle = std::make_shared<UILabel>();
        cell->labelTitle->initWithFrame(CGRectMake(10, 226, W - 80, 26));
        cell->labelTitle->setFont(UIFont::boldSystemFontOfSize(16));
        cell->labelTitle->setTextColor(UIColor::whiteColor());
        cell->labelTitle->setBackgroundColor(UIColor::clearColor());
        content->addSubview(cell->labelTitle);
        cell->labelNum = std::make_shared<UILabel>();
        cell->labelNum->initWithFrame(CGRectMake(W - 70, 226, 60, 26));
        cell->labelNum->setFont(UIFont::systemFontOfSize(14));
        cell->labelNum->setTextColor(UIColor::lightGrayColor());
        cell->labelNum->setTextAlignment(NSTextAlignmentRight);
        cell->labelNum->setBackgroundColor(UIColor::clearColor());
        content->addSubview(cell->labelNum);
        cell->viewSub = std::make_shared<UIView>();
        cell->viewSub->initWithFrame(CGRectMake(10, 257, W - 20, 40));
        cell->viewSub->setBackgroundColor(UIColor::colorWithRed(0.93, 0.93, 0.9, 1));
        content->addSubview(cell->viewSub);
        cell->labelDescription = std::make_shared<TextLayoutLabel>();
        // The label has zero height until reload measures the caption, and it sits 20 points down
        // inside viewSub.
        cell->labelDescription->initWithFrame(CGRectMake(5, 20, W - 30, 0));
        cell->labelDescription->setBackgroundColor(UIColor::clearColor());
        cell->viewSub->addSubview(cell->labelDescription);
        return std::vector<std::shared_ptr<NSObject>>{cell};
    });
}

void NewPictureCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
}

std::string NewPictureCell::captionOf(const GroupPictureRecord& record) {
    if (record.descriptionText && !record.descriptionText->empty()) return *record.descriptionText;
    if (!record.images.empty() && record.images[0]) return record.images[0]->title.value_or("");
    return "";
}

CGFloat NewPictureCell::heightOfNewPictureCellWith(const GroupPictureRecord& record) {
    // Example: a caption measuring 30 points gives 332 on a regular screen and 372 on a tall one,
    // the same sums reload uses for the backdrop.
    return captionHeight(captionOf(record)) + (tallScreen() ? 342 : 302);
}

void NewPictureCell::reloadNewPictureCell() {
    // Without a record set through setGroupPictureRecord, the cell keeps whatever it showed last.
    if (!record_) return;
    CGFloat W = screenWidth();
    if (labelTitle) labelTitle->setText(record_->title);
    // The row shows only the lead picture, so the counter always starts at 1, e.g. "1/6" for six
    // pictures.
    if (labelNum) labelNum->setText("1/" + std::to_string(record_->images.size()));
    std::string caption = captionOf(*record_);
    CGFloat h = captionHeight(caption);
    if (labelDescription) {
        labelDescription->setText(caption);
        labelDescription->setLinesSpacing(0);
        labelDescription->setFont(UIFont::boldSystemFontOfSize(12));
        labelDescription->setTextColor(UIColor::blackColor());
        labelDescription->setNumberOfLines(0);
        CGRect f = labelDescription->frame();
        labelDescription->setFrame(CGRectMake(f.origin.x, f.origin.y, W - 30, h));
    }
    // A tall screen gives the picture area 40 more points; what lies below it moves down with it.
    CGFloat extra = tallScreen() ? kTallScreenExtra : 0;
    if (auto area = contentView()->viewWithTag(kPictureAreaTag)) area->setFrame(CGRectMake(10, kPictureTop, W - 20, kPictureHeight + extra));
    if (labelTitle) labelTitle->setFrame(CGRectMake(10, 226 + extra, W - 80, 26));
    if (labelNum) labelNum->setFrame(CGRectMake(W - 70, 226 + extra, 60, 26));
    // The caption box is h + 40 tall: 20 points above the label and 20 below it. With h = 30 on a
    // regular screen it spans 257 to 327.
    if (viewSub) viewSub->setFrame(CGRectMake(10, 257 + extra, W - 20, h + 40));
    // The black backdrop is made once per cell and reused on later reloads; inserted at index 0,
    // it stays behind the content view.
    if (!black_) {
        black_ = std::make_shared<UIView>();
        black_->initWithFrame(CGRectZero);
        black_->setBackgroundColor(UIColor::blackColor());
        insertSubview(black_, 0);
    }
    // This matches the height heightOfNewPictureCellWith gives, so the backdrop covers the whole
    // row; e.g. h = 30 on a regular screen gives 332.
    black_->setFrame(CGRectMake(0, 0, W, h + (tallScreen() ? 342 : 302)));
    // Asked of the resize service at the size the picture area has now.
    if (imageViewFirst) setImageWithURL(imageViewFirst, record_->image, UIImage::imageNamed("P5岚屿网londong4.png"));
}
