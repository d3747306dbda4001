/*
 * Shows a strip of numbered rows that runs sideways, built from a table view turned a quarter
 * turn. The view is the table's delegate and data source: it fills each row with the row's number
 * and logs each tap.
 */
#include "Class/Picture/HorizontalCalendarView.h"

#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

void HorizontalCalendarView::init() {
    UIView::init();
    table = std::make_shared<UITableView>();
    table->initWithFrame(CGRectZero);
    table->setBackgroundColor(UIColor::whiteColor());
    // The anchor point is set before the rotation so that the table turns about its top-left
    // corner instead of its centre.
    table->layer()->setAnchorPoint(CGPointMake(0, 0));
    // A quarter turn counter-clockwise makes the vertical table scroll sideways; each cell's
    // content is turned back the other way in tableView_cellForRowAtIndexPath.
    table->setTransform(CGAffineTransformMakeRotation(-M_PI_2));
    table->setShowsVerticalScrollIndicator(false);
    table->setFrame(CGRectMake(0, 35, 320, 35));
    // Because of the rotation, the row height is each row's width along the strip.
    table->setRowHeight(30);
    table->setDelegate(weakSelf<UITableViewDelegate>());
    table->setDataSource(weakSelf<UITableViewDataSource>());
    addSubview(table);
}

std::shared_ptr<UITableViewCell> HorizontalCalendarView::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                        const NSIndexPath& ip) {
    auto cell = tv->dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("Cell"));
        // Only freshly made cells get this counter-rotation; dequeued cells already carry it from
        // when they were made.
        cell->contentView()->setTransform(CGAffineTransformMakeRotation(M_PI_2));
        cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
        auto selected = std::make_shared<UIImageView>();
        selected->initWithFrame(CGRectZero);
        selected->setImage(UIImage::imageNamed("TuPian_Dangqian.png"));
        cell->setSelectedBackgroundView(selected);
    }
    // The label shows the row index, with the first row showing 0.
    cell->textLabel()->setText(std::to_string(ip.row));
    // Each fill adds one more label.
    auto four = std::make_shared<UILabel>();
    four->initWithFrame(CGRectMake(0, 0, 20, 20));
    four->setText(std::string("4"));
    cell->contentView()->addSubview(four);
    return cell;
}

void HorizontalCalendarView::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) {
    // A tap only logs the row; nothing else happens on selection.
    NSLog("didSelectRowAtIndexPath %d", ip.row);
}
