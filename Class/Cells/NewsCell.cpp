/*
 * Registers a nib factory that builds a news row in code, with title, picture and time laid out at
 * fixed positions, and loads cells from that nib. loadFromNib registers first, so the factory
 * exists on first use. The summary label is not made here; the list screen adds it at
 * summaryFrame.
 */
#include "Class/Cells/NewsCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UINib.h"

void NewsCell::registerNib() {
    // Registration happens once; later calls keep the factory already registered.
    if (UINib::hasNib("NewsCell")) return;
    UINib::registerNib("NewsCell", [](const std::shared_ptr<NSObject>&) {
        auto cell = std::make_shared<NewsCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string(kReuseIdentifier));
        // The frame is 320 wide and NewsCellHeight (96) tall, the same height the list rows use.
        cell->setFrame(CGRectMake(0, 0, 320, NewsCellHeight()));
        auto content = cell->contentView();
        // The title across the top, the summary (added by the screen) below it on the left,
        // the picture on the right and the time under the summary.
        auto title = std::make_shared<UILabel>();
        title->initWithFrame(CGRectMake(10, 6, 300, 22));
        title->setFont(UIFont::boldSystemFontOfSize(15));
        title->setBackgroundColor(UIColor::clearColor());
        title->setLineBreakMode(UILineBreakModeTailTruncation);
        content->addSubview(title);
        auto picture = std::make_shared<UIImageView>();
        picture->initWithFrame(CGRectMake(218, 32, 92, 56));
        picture->setContentMode(UIViewContentModeScaleAspectFill);
        picture->setClipsToBounds(true);
        content->addSubview(picture);
        auto time = std::make_shared<UILabel>();
        // The time label runs from y 73 to 89, inside the 96-point row, and starts just below the
        // end of the summary frame (31.5 + 40 = 71.5).
        time->initWithFrame(CGRectMake(10, 73, 200, 16));
        time->setFont(UIFont::systemFontOfSize(11));
        time->setBackgroundColor(UIColor::clearColor());
        content->addSubview(time);
        cell->setTitleLabel(title);
        cell->setImaView(picture);
        cell->setLastLabel(time);
        return std::vector<std::shared_ptr<NSObject>>{cell};
    });
}

std::shared_ptr<NewsCell> NewsCell::loadFromNib() {
    registerNib();
    auto objects = UINib::loadNibNamed("NewsCell", nullptr);
    // An empty nib result gives null, and so does a first object that is not a NewsCell.
    return objects.empty() ? nullptr : std::dynamic_pointer_cast<NewsCell>(objects.front());
}
