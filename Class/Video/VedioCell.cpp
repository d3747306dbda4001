/*
 * Fills video rows from content records and lays out the video cell. beanWithNews copies the
 * record's fields into a bean, dateValue gives the key the lists sort by, and initWithStyle builds
 * the poster, the dark strip, the title and the play button once per cell. reloadCellProperty must
 * run after setAnVedio to show the bean, and a tap on the play button passes that bean to the
 * delegate.
 */
#include "Class/Video/VedioCell.h"

#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Video/VedioBean.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<VedioBean> VedioBean::beanWithNews(const NewsBean& record) {
    auto bean = std::make_shared<VedioBean>();
    bean->setTitle(record.title());
    bean->setPictureUrl(record.image());
    bean->setVedioUrl(record.videoMp4());
    // A date that is missing or null leaves the bean without one, so dateValue gives 0 for it.
    if (record.date() && !record.date()->isNull()) bean->setDate(record.date()->stringValue());
    return bean;
}

long long VedioBean::dateValue() const { return date_ ? stringLongLongValue(*date_) : 0; }

void VedioCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    // xChange_ is -2, so on a 320-point screen the poster sits at (8, 8), 304 wide and 229 high.
    CGFloat W = UIScreen::mainScreen()->bounds().size.width, x = xChange_;
    auto content = contentView();
    myImageView_ = std::make_shared<UIImageView>();
    myImageView_->initWithFrame(CGRectMake(x + 10, x + 10, W - 2 * (x + 10), 225 - 2 * x));
    myImageView_->setUserInteractionEnabled(true);
    myImageView_->setTag(kWebImageCropTag);   // the loader crops each poster to this frame's aspect
    content->addSubview(myImageView_);

    tagImageView_ = std::make_shared<UIImageView>();
    // With x at -2 the strip starts at y 209 and is 28 high, across the bottom of the poster.
    tagImageView_->initWithFrame(CGRectMake(8, 205 - 2 * x, W - 16, x + 30));
    tagImageView_->setBackgroundColor(UIColor::blackColor());
    tagImageView_->setAlpha(0.6);
    tagImageView_->setUserInteractionEnabled(true);
    content->addSubview(tagImageView_);

    myLabel_ = std::make_shared<UILabel>();
    // With x at -2 on a 320-point screen the title sits at (13, 214), 294 wide, inside the strip.
    myLabel_->initWithFrame(CGRectMake(x + 15, 230 - 2 * (x + 10), W - 30 - 2 * x, 20));
    myLabel_->setFont(UIFont::systemFontOfSize(14));
    myLabel_->setBackgroundColor(UIColor::clearColor());
    myLabel_->setTextColor(UIColor::whiteColor());
    content->addSubview(myLabel_);

    playButton_ = std::make_shared<UIButton>();
    // The button's frame is fixed at 304 by 209, not derived from the screen width.
    playButton_->initWithFrame(CGRectMake(8, 0, 304, 209));
    auto play = UIImage::imageNamed("岚屿网-源文件_play.png");
    playButton_->setImage(play, UIControlStateNormal);
    playButton_->setImage(play, UIControlStateSelected);
    playButton_->setAccessibilityLabel("播放");
    playButton_->addTarget(self<VedioCell>(), &VedioCell::clickOnBtn, UIControlEventTouchUpInside);
    content->addSubview(playButton_);
}

void VedioCell::reloadCellProperty() {
    // Without a bean the poster URL is empty and the title is "".
    setImageWithURL(myImageView_, anVedio_ ? anVedio_->pictureUrl() : std::nullopt);
    myLabel_->setText(anVedio_ ? anVedio_->title().value_or("") : "");
}

void VedioCell::clickOnBtn(const std::shared_ptr<UIButton>&) {
    // A tap does nothing when the delegate is gone or no bean is set.
    if (auto d = delegate(); d && anVedio_) d->VedioCellwithObject(anVedio_);
}
