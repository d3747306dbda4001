/*
 * Builds a table on the scroll view in two stages. computeGeometry asks the data source and
 * delegate for sections, rows, heights and header and footer views, storing each section's top and
 * its row tops and heights in sections_ and setting the content size. tileCells then compares the
 * rows that cross the current bounds with visible_, returns cells of rows that left to the reuse_
 * queues by identifier, and asks the data source for cells of rows that came into view. Setting a
 * data source or delegate only marks needsReload_; the reload happens at the next layout or the
 * first query that calls ensureLoaded. Inserts and deletes reload the whole table, deferred to
 * endUpdates while updates are open. UITableViewCell lays out its content view, labels, edit
 * control and delete button, and draws the grouped box and chevron.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>

#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIControl.h"

namespace {

// The red minus of a row in editing mode (its own class, so scripts can find it by class).
class UITableViewCellEditControl : public UIButton {};

// A grouped row's box: `top`/`bottom` round those corners. The outline (`closed` false) leaves
// out the top edge of rows below the first and the bottom edge of rows above the last, so
// neighbours share one line (the separator).
void addGroupBoxPath(const CGContextRef& ctx, CGRect r, CGFloat radius, bool top, bool bottom, bool closed) {
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    // The radius is capped at half the shorter side so the corner arcs never cross.
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    // Only the corners at a section's ends are rounded; a middle row's box has square corners.
    CGFloat rt = top ? radius : 0, rb = bottom ? radius : 0;
    ctx->beginPath();
    // Clockwise from the bottom of the left side: left, top, right, bottom.
    ctx->moveToPoint(x0, y1 - rb);
    // The left edge always draws, from just above the bottom corner to just below the top corner.
    ctx->addLineToPoint(x0, y0 + rt);
    if (closed || top) {
        if (rt > 0) ctx->addArcToPoint(x0, y0, x0 + rt, y0, rt);
        ctx->addLineToPoint(x1 - rt, y0);
        if (rt > 0) ctx->addArcToPoint(x1, y0, x1, y0 + rt, rt);
    } else {
        // For an open outline of a row below the first, the pen jumps to the top-right corner
        // without drawing the top edge, starting a new subpath for the right side.
        ctx->moveToPoint(x1, y0);
    }
    ctx->addLineToPoint(x1, y1 - rb);
    // An open outline of a row above the last stops at the bottom-right corner, leaving the bottom
    // line to the separator drawn in drawRect.
    if (closed || bottom) {
        if (rb > 0) ctx->addArcToPoint(x1, y1, x1 - rb, y1, rb);
        ctx->addLineToPoint(x0 + rb, y1);
        if (rb > 0) ctx->addArcToPoint(x0, y1, x0, y1 - rb, rb);
        // Only the filled shape is closed; the open outline is stroked as separate pieces.
        if (closed) ctx->closePath();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UITableViewCell

UITableViewCell::UITableViewCell() {
    // The content view is made here with no frame and is sized and added in initWithFrame; it
    // stretches with the cell through its autoresizing mask.
    contentView_ = std::make_shared<UIView>();
    contentView_->setBackgroundColor(nullptr);
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void UITableViewCell::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The check keeps a second initWithFrame from adding the content view twice; it takes the
    // cell's bounds when added.
    if (contentView_->superview().get() != this) {
        contentView_->initWithFrame(bounds_);
        addSubview(contentView_);
    }
}

void UITableViewCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    style_ = style;
    reuseIdentifier_ = std::move(reuseIdentifier);
    // Cells start 320x44 until the table sets their frame.
    initWithFrame(CGRectMake(0, 0, 320, 44));
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
    // Labels and the image view are made on first access and added to the content view; the
    // title's bold size is 12 for Value2, 18 for Subtitle and 20 otherwise.
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        textLabel_->init();
        textLabel_->setBackgroundColor(UIColor::clearColor());
        textLabel_->setFont(style_ == UITableViewCellStyleValue2 ? UIFont::boldSystemFontOfSize(12)
                                                                : UIFont::boldSystemFontOfSize(style_ == UITableViewCellStyleSubtitle ? 18 : 20));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    // The Default style has no detail label and always returns null.
    if (style_ == UITableViewCellStyleDefault) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->init();
        detailTextLabel_->setBackgroundColor(UIColor::clearColor());
        // The detail font is 14 for Subtitle and 17 otherwise, grey, and right-aligned for Value1.
        detailTextLabel_->setFont(UIFont::systemFontOfSize(style_ == UITableViewCellStyleSubtitle ? 14 : 17));
        detailTextLabel_->setTextColor(UIColor::grayColor());
        if (style_ == UITableViewCellStyleValue1) detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        imageView_->init();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // The background view goes in at index 0, under the content view and every other subview.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void UITableViewCell::setSelected(bool s, bool) {
    selected_ = s;
    // The labels highlight with the selection only when the selection style is not None.
    if (textLabel_) textLabel_->setHighlighted(s && selectionStyle_ != UITableViewCellSelectionStyleNone);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(s && selectionStyle_ != UITableViewCellSelectionStyleNone);
    setNeedsDisplay();
}
void UITableViewCell::setHighlighted(bool h, bool) { highlighted_ = h; setNeedsDisplay(); }
void UITableViewCell::setEditing(bool e, bool) {
    editing_ = e;
    // Leaving editing also hides any delete confirmation.
    if (!e) setShowingDeleteConfirmationInternal(false);
    setNeedsLayout();
}

void UITableViewCell::setGroupPositionInternal(GroupPosition p, bool separator) {
    // An unchanged position and separator skip the relayout and redraw that every tiling pass
    // would otherwise cause.
    if (groupPosition_ == p && groupSeparator_ == separator) return;
    groupPosition_ = p;
    groupSeparator_ = separator;
    setNeedsLayout();
    setNeedsDisplay();
}

void UITableViewCell::setShowingDeleteConfirmationInternal(bool showing) {
    // The delete button is made once, on the first confirmation, and then only hidden and shown
    // again.
    if (showing && !deleteButton_) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setBackgroundColor(UIColor::colorWithRed(0.8, 0.1, 0.1, 1));
        button->layer()->setCornerRadius(5);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->setFont(UIFont::boldSystemFontOfSize(14));
        std::weak_ptr<UITableViewCell> weak = self<UITableViewCell>();
        // At tap time the button finds its row through weak pointers and the table's visible
        // cells; a cell that is gone or off screen does nothing. The confirmation is hidden before
        // the table is asked to delete the row.
        button->addTarget([weak](const std::shared_ptr<UIControl>&) {
            auto cell = weak.lock();
            auto table = cell ? cell->table_.lock() : nullptr;
            auto ip = table ? table->indexPathForCell(cell) : std::nullopt;
            if (!ip) return;
            cell->setShowingDeleteConfirmationInternal(false);
            table->userDeleteRowAtIndexPath(*ip);
        }, UIControlEventTouchUpInside);
        deleteButton_ = button;
        addSubview(button);
    }
    if (showing) {
        std::optional<std::string> title;
        auto table = table_.lock();
        auto d = table ? table->delegate() : nullptr;
        // The delegate's title is asked only when the cell is on show in a table with a delegate;
        // otherwise, or when it gives none, the button reads Delete.
        if (auto ip = d ? table->indexPathForCell(self<UITableViewCell>()) : std::nullopt)
            title = d->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(table, *ip);
        deleteButton_->setTitle(title.value_or("Delete"), UIControlStateNormal);
        // Brought to the front so it covers the accessory.
        bringSubviewToFront(deleteButton_);
    }
    showingDeleteConfirmation_ = showing;
    if (deleteButton_) deleteButton_->setHidden(!showing);
    setNeedsLayout();
    setNeedsDisplay();
}

void UITableViewCell::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGFloat w = bounds_.size.width, h = bounds_.size.height;
    CGFloat inset = groupPosition_ == GroupPosition::None ? 0 : kGroupInset;
    // The grouped box is drawn only when the cell has no background view of its own.
    if (groupPosition_ != GroupPosition::None && !backgroundView_) {
        bool top = groupPosition_ == GroupPosition::Single || groupPosition_ == GroupPosition::First;
        bool bottom = groupPosition_ == GroupPosition::Single || groupPosition_ == GroupPosition::Last;
        // The box sits half a point in from each edge that gets a stroke (left and right always,
        // top and bottom only at the section's ends) and is a point narrower, so the 1-point
        // outline falls within the cell.
        CGRect box = CGRectMake(inset + 0.5, top ? 0.5 : 0, std::max<CGFloat>(0, w - 2 * inset - 1), h - (top ? 0.5 : 0) - (bottom ? 0.5 : 0));
        // Selected or highlighted cells fill with the Blue style's colour or a light grey, unless
        // the selection style is None.
        bool lit = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
        ctx->setFillColorWithColor(!lit ? UIColor::whiteColor()
                                   : selectionStyle_ == UITableViewCellSelectionStyleBlue ? UIColor::colorWithRed(0.02, 0.46, 0.9, 1)
                                                                                          : UIColor::colorWithWhite(0.85, 1));
        addGroupBoxPath(ctx, box, kGroupCornerRadius, top, bottom, true);
        ctx->fillPath();
        auto line = UIColor::colorWithWhite(0.67, 1);
        ctx->setStrokeColorWithColor(line);
        ctx->setLineWidth(1);
        // The open outline is stroked over the filled box so adjacent rows do not draw a double
        // line where they meet.
        addGroupBoxPath(ctx, box, kGroupCornerRadius, top, bottom, false);
        ctx->strokePath();
        // Rows other than a section's last draw a separator along their bottom edge, between the
        // insets, when the table's separators are on.
        if (!bottom && groupSeparator_) {
            ctx->beginPath();
            ctx->moveToPoint(inset, h - 0.5);
            ctx->addLineToPoint(w - inset, h - 0.5);
            ctx->strokePath();
        }
    }
    // The chevron is drawn only with no custom accessory view and no delete button on show.
    if (accessoryType_ == UITableViewCellAccessoryDisclosureIndicator && !accessoryView_ && !showingDeleteConfirmation_) {
        // A grey chevron in the middle of the accessory's place.
        CGFloat x = w - inset - 15 - 4, y = h / 2;
        ctx->setStrokeColorWithColor(UIColor::colorWithWhite(0.5, 1));
        ctx->setLineWidth(2.5);
        ctx->beginPath();
        ctx->moveToPoint(x - 4, y - 5);
        ctx->addLineToPoint(x + 1, y);
        ctx->addLineToPoint(x - 4, y + 5);
        ctx->strokePath();
    }
}

void UITableViewCell::layoutSubviews() {
    // A grouped table's rows keep their full width; their content sits inside the drawn box.
    CGFloat inset = groupPosition_ == GroupPosition::None ? 0 : kGroupInset;
    // w is the width inside the grouped inset on both sides.
    CGFloat w = bounds_.size.width - 2 * inset, h = bounds_.size.height;
    bool deletable = editing_ && editingStyle_ == UITableViewCellEditingStyleDelete;
    // Any editing style but None reserves 32 points on the left for the edit control; only the
    // Delete style shows it.
    CGFloat left = editing_ && editingStyle_ != UITableViewCellEditingStyleNone ? 32 : 0;
    CGFloat right = 0;
    if (accessoryView_) {
        CGSize s = accessoryView_->frame().size;
        // A custom accessory keeps its own size, sits 10 points in from the right and is centred
        // vertically; 20 points beyond its width are reserved, so a 24-wide accessory takes 44. It
        // is hidden while the delete button shows.
        accessoryView_->setFrame(CGRectMake(inset + w - 10 - s.width, (h - s.height) / 2, s.width, s.height));
        accessoryView_->setHidden(showingDeleteConfirmation_);
        right = s.width + 20;
    } else if (accessoryType_ != UITableViewCellAccessoryNone) {
        right = 30;
    }
    // The edit control is made on the first layout that needs it and afterwards only hidden or
    // shown.
    if (deletable && !editControl_) {
        auto control = std::make_shared<UITableViewCellEditControl>();
        control->init();
        control->setBackgroundColor(UIColor::colorWithRed(0.85, 0.15, 0.15, 1));
        control->layer()->setCornerRadius(11);
        control->setAccessibilityLabel("Delete");
        auto bar = std::make_shared<UIView>();
        bar->initWithFrame(CGRectMake(5, 9.5, 12, 3));
        bar->setBackgroundColor(UIColor::whiteColor());
        bar->setUserInteractionEnabled(false);
        control->addSubview(bar);
        std::weak_ptr<UITableViewCell> weak = self<UITableViewCell>();
        control->addTarget([weak](const std::shared_ptr<UIControl>&) {
            // Tapping the minus toggles the delete confirmation.
            if (auto cell = weak.lock()) cell->setShowingDeleteConfirmationInternal(!cell->showingDeleteConfirmation_);
        }, UIControlEventTouchUpInside);
        editControl_ = control;
        addSubview(control);
    }
    if (editControl_) {
        editControl_->setHidden(!deletable);
        editControl_->setFrame(CGRectMake(inset + 6, (h - 22) / 2, 22, 22));
    }
    if (deleteButton_) {
        deleteButton_->setFrame(CGRectMake(inset + w - 10 - 64, (h - 30) / 2, 64, 30));
        // A showing confirmation reserves at least 84 points: the 64-point button and 20 around
        // it.
        if (showingDeleteConfirmation_) right = std::max<CGFloat>(right, 84);
    }
    if (backgroundView_) backgroundView_->setFrame(CGRectMake(inset, 0, w, h));
    // The content view fills what the reserves leave. Example: w 300 while editing with the Delete
    // style, no accessory, confirmation showing: left 32, right 84, width 184.
    contentView_->setFrame(CGRectMake(inset + left, 0, std::max<CGFloat>(0, w - left - right), h));
    CGFloat cw = contentView_->bounds().size.width;
    // Text starts 10 points in, plus one indentation width per level.
    CGFloat x = 10 + indentationLevel_ * indentationWidth_;
    if (imageView_ && imageView_->image()) {
        CGSize s = imageView_->image()->size();
        // An image taller than the row is scaled to the row height keeping its aspect: 60x88 in a
        // 44-point row becomes 30x44.
        if (s.height > h) { s.width = s.width * h / s.height; s.height = h; }
        imageView_->setFrame(CGRectMake(x, (h - s.height) / 2, s.width, s.height));
        x += s.width + 10;
    }
    CGFloat textW = std::max<CGFloat>(0, cw - x - 10);
    switch (style_) {
    case UITableViewCellStyleDefault:
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, textW, h));
        break;
    case UITableViewCellStyleSubtitle:
        // Without a detail label the title takes the whole height.
        if (!detailTextLabel_) {
            if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, textW, h));
            break;
        }
        // Example for a 44-point row: the title at y 4.4, 22 high, and the detail at y 24.2, 17.6
        // high.
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, h * 0.1, textW, h * 0.5));
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x, h * 0.55, textW, h * 0.4));
        break;
    case UITableViewCellStyleValue1:
        // Value1 splits the text width 55 to 45 between title and detail.
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, textW * 0.55, h));
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x + textW * 0.55, 0, textW * 0.45, h));
        break;
    case UITableViewCellStyleValue2:
        // Value2 uses a fixed 67-point right-aligned title and starts the detail 73 points in.
        if (textLabel_) { textLabel_->setFrame(CGRectMake(x, 0, 67, h)); textLabel_->setTextAlignment(NSTextAlignmentRight); }
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x + 73, 0, std::max<CGFloat>(0, textW - 73), h));
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// UITableView

UITableView::UITableView() {
    // Tables always bounce vertically, even when the rows fit.
    alwaysBounceV_ = true;
    backgroundColor_ = UIColor::whiteColor();
}

void UITableView::initWithFrame(CGRect frame, UITableViewStyle style) {
    style_ = style;
    // The grouped style sets its section gaps and background before the base initialisation.
    if (style == UITableViewStyleGrouped) {
        sectionHeaderHeight_ = 10;
        sectionFooterHeight_ = 10;
        backgroundColor_ = UIColor::colorWithRed(0.94, 0.94, 0.96, 1);
    }
    UIScrollView::initWithFrame(frame);
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> d) {
    dataSource_ = std::move(d);
    needsReload_ = true;
    setNeedsLayout();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> d) {
    // The table delegate also becomes the scroll view's delegate, so scroll callbacks reach it.
    std::weak_ptr<UIScrollViewDelegate> sd = d.lock();
    UIScrollView::setDelegate(sd);
    tableDelegate_ = std::move(d);
    needsReload_ = true;
    setNeedsLayout();
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
    // With data loaded the layout is redone at once; otherwise the pending reload will place the
    // view.
    if (!needsReload_) { computeGeometry(); tileCells(); }
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    if (!needsReload_) { computeGeometry(); tileCells(); }
}

void UITableView::setBackgroundView(std::shared_ptr<UIView> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 puts the background view under every cell and header.
    if (backgroundView_) insertSubview(backgroundView_, 0);
}

void UITableView::setEditing(bool e, bool animated) {
    editing_ = e;
    auto d = delegate();
    auto me = selfTable();
    // Only cells on show change now; cells that come into view later get the editing state in
    // tileCells. With no delegate answer the style is Delete.
    for (auto& [ip, cell] : visible_) {
        auto st = d ? d->tableView_editingStyleForRowAtIndexPath(me, ip) : std::nullopt;
        cell->setEditingStyleInternal(st.value_or(UITableViewCellEditingStyleDelete));
        cell->setEditing(e, animated);
    }
}

// --- geometry

void UITableView::computeGeometry() {
    auto ds = dataSource();
    auto d = delegate();
    auto me = selfTable();
    // Header and footer views are taken out because each pass builds sections_ anew and adds them
    // again.
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    sections_.clear();
    CGFloat w = bounds_.size.width;
    CGFloat y = 0;
    // The table header spans the width at the top, keeping its own height.
    if (headerView_) {
        CGRect f = headerView_->frame();
        headerView_->setFrame(CGRectMake(0, 0, w, f.size.height));
        y = f.size.height;
    }
    long n = 0;
    // No data source gives no sections; a data source that gives no count gets one section.
    if (ds) n = ds->numberOfSectionsInTableView(me).value_or(1);
    for (long s = 0; s < n; ++s) {
        SectionGeometry g;
        g.top = y;
        auto title = ds->tableView_titleForHeaderInSection(me, s);
        g.headerView = d ? d->tableView_viewForHeaderInSection(me, s) : nullptr;
        bool viewForHeader = g.headerView != nullptr;
        auto hh = d ? d->tableView_heightForHeaderInSection(me, s) : std::nullopt;
        // A header's height comes from the delegate, else its view's height, else 44 grouped or
        // sectionHeaderHeight_ plain for a title, else the grouped gap or 0 plain.
        if (hh) g.headerHeight = *hh;
        else if (g.headerView) g.headerHeight = g.headerView->frame().size.height;
        else if (title) g.headerHeight = style_ == UITableViewStyleGrouped ? 44 : sectionHeaderHeight_;
        else g.headerHeight = style_ == UITableViewStyleGrouped ? sectionHeaderHeight_ : 0;
        // A label is made for a title only when there is no view and the height is positive; a new
        // one is made every pass.
        if (!g.headerView && title && g.headerHeight > 0) {
            auto l = std::make_shared<UILabel>();
            l->init();
            l->setText(title);
            l->setFont(UIFont::boldSystemFontOfSize(style_ == UITableViewStyleGrouped ? 17 : 18));
            l->setBackgroundColor(style_ == UITableViewStyleGrouped ? UIColor::clearColor()
                                                                    : UIColor::colorWithRed(0.6, 0.65, 0.7, 1));
            g.headerView = l;
        }
        y += g.headerHeight;
        // A negative row count counts as zero.
        long rows = std::max(0L, ds->tableView_numberOfRowsInSection(me, s));
        for (long r = 0; r < rows; ++r) {
            NSIndexPath ip{int(s), int(r)};
            CGFloat h = rowHeight_;
            // Each row takes the delegate's height if it gives one, else rowHeight_.
            if (d) if (auto rh = d->tableView_heightForRowAtIndexPath(me, ip)) h = *rh;
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        auto footTitle = ds->tableView_titleForFooterInSection(me, s);
        g.footerView = d ? d->tableView_viewForFooterInSection(me, s) : nullptr;
        bool viewForFooter = g.footerView != nullptr;
        auto fh = d ? d->tableView_heightForFooterInSection(me, s) : std::nullopt;
        // Footer heights follow the same order as headers, except a footer title always uses
        // sectionFooterHeight_.
        if (fh) g.footerHeight = *fh;
        else if (g.footerView) g.footerHeight = g.footerView->frame().size.height;
        else if (footTitle) g.footerHeight = sectionFooterHeight_;
        else g.footerHeight = style_ == UITableViewStyleGrouped ? sectionFooterHeight_ : 0;
        if (!g.footerView && footTitle && g.footerHeight > 0) {
            auto l = std::make_shared<UILabel>();
            l->init();
            l->setText(footTitle);
            l->setFont(UIFont::systemFontOfSize(15));
            l->setBackgroundColor(UIColor::clearColor());
            g.footerView = l;
        }
        // A grouped table's section titles line up with the text inside its boxes.
        CGFloat headerInset = !viewForHeader && style_ == UITableViewStyleGrouped ? 2 * UITableViewCell::kGroupInset : 0;
        CGFloat footerInset = !viewForFooter && style_ == UITableViewStyleGrouped ? 2 * UITableViewCell::kGroupInset : 0;
        if (g.headerView) {
            g.headerView->setFrame(CGRectMake(headerInset, g.top, w - 2 * headerInset, g.headerHeight));
            addSubview(g.headerView);
        }
        if (g.footerView) {
            // The footer goes directly after the section's last row.
            g.footerView->setFrame(CGRectMake(footerInset, y, w - 2 * footerInset, g.footerHeight));
            addSubview(g.footerView);
        }
        y += g.footerHeight;
        sections_.push_back(std::move(g));
    }
    if (footerView_) {
        CGRect f = footerView_->frame();
        footerView_->setFrame(CGRectMake(0, y, w, f.size.height));
        y += f.size.height;
    }
    // The content height is the sum of header, sections and footer, written straight into
    // contentSize_.
    contentSize_ = CGSizeMake(w, y);
    // The width is remembered so layoutSubviews can tell when it changes.
    geometryWidth_ = w;
    if (backgroundView_) backgroundView_->setFrame(bounds_);
}

void UITableView::enqueue(const std::shared_ptr<UITableViewCell>& cell) {
    // A cell leaves the table with its confirmation hidden; one without a reuse identifier is not
    // queued and cannot be dequeued again.
    cell->removeFromSuperview();
    cell->setShowingDeleteConfirmationInternal(false);
    if (auto id = cell->reuseIdentifier()) reuse_[*id].push_back(cell);
}

void UITableView::tileCells() {
    // The flag makes nested calls return at once, for instance a scroll set off by a callback
    // during tiling, which would reach here again through didChangeContentOffset.
    if (tiling_) return;
    tiling_ = true;
    auto ds = dataSource();
    auto d = delegate();
    auto me = selfTable();
    // The band on show is in content coordinates because the bounds origin is the scroll offset.
    CGFloat y0 = bounds_.origin.y, y1 = bounds_.origin.y + bounds_.size.height;
    std::map<NSIndexPath, bool> wanted;
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& g = sections_[s];
        for (size_t r = 0; r < g.rowTops.size(); ++r) {
            CGFloat top = g.rowTops[r], bottom = top + g.rowHeights[r];
            // A row is wanted when it overlaps the band and has height: a row from 44 to 88 is not
            // wanted when the band starts at 88.
            if (bottom > y0 && top < y1 && g.rowHeights[r] > 0) wanted[NSIndexPath{int(s), int(r)}] = true;
        }
    }
    // Cells of rows that left go to the queues before any new cell is asked for, so the data
    // source can dequeue them in this pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!wanted.count(it->first)) {
            auto cell = it->second;
            it = visible_.erase(it);
            enqueue(cell);
        } else {
            ++it;
        }
    }
    // Where a row sits in its section, for the grouped style's boxes.
    auto groupPosition = [this](const NSIndexPath& ip) {
        using P = UITableViewCell::GroupPosition;
        if (style_ != UITableViewStyleGrouped) return P::None;
        auto rows = sections_[ip.section].rowTops.size();
        if (rows == 1) return P::Single;
        if (ip.row == 0) return P::First;
        return std::size_t(ip.row) + 1 == rows ? P::Last : P::Middle;
    };
    bool separators = separatorStyle_ != UITableViewCellSeparatorStyleNone;
    // wanted is a map, so rows are filled in its key order.
    for (auto& [ip, _] : wanted) {
        auto& g = sections_[ip.section];
        CGRect f = CGRectMake(0, g.rowTops[ip.row], bounds_.size.width, g.rowHeights[ip.row]);
        auto it = visible_.find(ip);
        // Rows already on show are only repositioned and given their group position.
        if (it != visible_.end()) {
            it->second->setGroupPositionInternal(groupPosition(ip), separators);
            it->second->setFrame(f);
            continue;
        }
        // Without a data source no new cells appear; a null cell is logged and its row stays empty
        // until a later pass asks again.
        if (!ds) break;
        auto cell = ds->tableView_cellForRowAtIndexPath(me, ip);
        if (!cell) {
            NSLog("UITableView dataSource returned no cell for row %d in section %d", ip.row, ip.section);
            continue;
        }
        // The cell learns its table so its delete button can find its row.
        cell->table_ = me;
        cell->setGroupPositionInternal(groupPosition(ip), separators);
        cell->setFrame(f);
        if (editing_) {
            auto st = d ? d->tableView_editingStyleForRowAtIndexPath(me, ip) : std::nullopt;
            cell->setEditingStyleInternal(st.value_or(UITableViewCellEditingStyleDelete));
        }
        cell->setEditing(editing_, false);
        cell->setSelected(selected_ && *selected_ == ip, false);
        visible_[ip] = cell;
        // willDisplayCell comes after the cell is in visible_, before it is added as a subview.
        if (d) d->tableView_willDisplayCell(me, cell, ip);
        // Cells lie under the section headers and the table's own header and footer.
        size_t index = backgroundView_ ? 1 : 0;
        insertSubview(cell, long(index));
        // The cell lays out its subviews now, so its labels have frames before it is drawn or
        // looked at.
        cell->layoutIfNeeded();
    }
    tiling_ = false;
}

void UITableView::ensureLoaded() {
    if (needsReload_) reloadData();
}

void UITableView::reloadData() {
    needsReload_ = false;
    // A reload sends every cell to the queues and clears the selection.
    for (auto& [ip, cell] : visible_) enqueue(cell);
    visible_.clear();
    selected_.reset();
    computeGeometry();
    tileCells();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    // A pending full reload replaces the row reload.
    if (needsReload_) { reloadData(); return; }
    // Only listed rows that are on show are asked for again; geometry is recomputed, so their
    // heights may change.
    for (auto& ip : paths) {
        auto it = visible_.find(ip);
        if (it == visible_.end()) continue;
        auto cell = it->second;
        visible_.erase(it);
        enqueue(cell);
    }
    computeGeometry();
    tileCells();
}

// Reloading any sections reloads the whole table.
void UITableView::reloadSections(const std::vector<long>&, UITableViewRowAnimation) { reloadData(); }

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>&, UITableViewRowAnimation) {
    // Inside an update block only the need is marked; otherwise the table reloads at once, keeping
    // the selected index path.
    if (updates_ > 0) { needsReload_ = true; return; }
    auto sel = selected_;
    reloadData();
    selected_ = sel;
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation a) {
    // Deleting the selected row clears the selection before the reload.
    if (selected_ && std::find(paths.begin(), paths.end(), *selected_) != paths.end()) selected_.reset();
    insertRowsAtIndexPaths({}, a);
}
void UITableView::insertSections(const std::vector<long>&, UITableViewRowAnimation a) { insertRowsAtIndexPaths({}, a); }
void UITableView::deleteSections(const std::vector<long>&, UITableViewRowAnimation a) { insertRowsAtIndexPaths({}, a); }

void UITableView::endUpdates() {
    // The count never goes below zero; the deferred reload runs once the count reaches zero,
    // keeping the selection.
    if (updates_ > 0) --updates_;
    if (updates_ == 0 && needsReload_) {
        auto sel = selected_;
        reloadData();
        selected_ = sel;
    }
}

long UITableView::numberOfSections() {
    ensureLoaded();
    return long(sections_.size());
}

long UITableView::numberOfRowsInSection(long section) {
    ensureLoaded();
    if (section < 0 || section >= long(sections_.size())) return 0;
    return long(sections_[section].rowTops.size());
}

CGRect UITableView::rectForSection(long section) {
    ensureLoaded();
    if (section < 0 || section >= long(sections_.size())) return CGRectZero;
    auto& g = sections_[section];
    CGFloat h = g.headerHeight + g.footerHeight;
    for (auto rh : g.rowHeights) h += rh;
    return CGRectMake(0, g.top, bounds_.size.width, h);
}

CGRect UITableView::rectForHeaderInSection(long section) {
    ensureLoaded();
    if (section < 0 || section >= long(sections_.size())) return CGRectZero;
    return CGRectMake(0, sections_[section].top, bounds_.size.width, sections_[section].headerHeight);
}

CGRect UITableView::rectForFooterInSection(long section) {
    CGRect r = rectForSection(section);
    // rectForSection gives a zero rect for a section out of range; that case returns before
    // sections_ is indexed.
    if (CGRectIsEmpty(r) && r.origin.y == 0) return CGRectZero;
    auto& g = sections_[section];
    return CGRectMake(0, CGRectGetMaxY(r) - g.footerHeight, bounds_.size.width, g.footerHeight);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) {
    ensureLoaded();
    if (ip.section < 0 || ip.section >= int(sections_.size())) return CGRectZero;
    auto& g = sections_[ip.section];
    if (ip.row < 0 || ip.row >= int(g.rowTops.size())) return CGRectZero;
    return CGRectMake(0, g.rowTops[ip.row], bounds_.size.width, g.rowHeights[ip.row]);
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint p) {
    ensureLoaded();
    // The point is in content coordinates; a point outside the width matches no row, and rows of
    // zero height never match.
    if (p.x < 0 || p.x >= bounds_.size.width) return std::nullopt;
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& g = sections_[s];
        for (size_t r = 0; r < g.rowTops.size(); ++r)
            if (p.y >= g.rowTops[r] && p.y < g.rowTops[r] + g.rowHeights[r]) return NSIndexPath{int(s), int(r)};
    }
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) {
    // Only cells on show are found, and this does not trigger a pending reload.
    for (auto& [ip, c] : visible_)
        if (c == cell) return ip;
    return std::nullopt;
}

std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(CGRect rect) {
    ensureLoaded();
    std::vector<NSIndexPath> out;
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& g = sections_[s];
        for (size_t r = 0; r < g.rowTops.size(); ++r)
            if (CGRectIntersectsRect(rect, CGRectMake(0, g.rowTops[r], bounds_.size.width, g.rowHeights[r])))
                out.push_back({int(s), int(r)});
    }
    return out;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    // Null when the queue for that identifier is empty; the caller must then make a cell.
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    // The most recently queued cell is handed out, and prepareForReuse runs at that moment.
    cell->prepareForReuse();
    return cell;
}

size_t UITableView::reuseQueueSize() const {
    size_t n = 0;
    // Counts queued cells across all identifiers.
    for (auto& [id, v] : reuse_) n += v.size();
    return n;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& ip) {
    ensureLoaded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    ensureLoaded();
    std::vector<std::shared_ptr<UITableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    ensureLoaded();
    std::vector<NSIndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& ip, UITableViewScrollPosition position, bool animated) {
    CGRect r = rectForRowAtIndexPath(ip);
    // A bad index path or a zero-height row gives an empty rect and no scroll.
    if (CGRectIsEmpty(r)) return;
    CGFloat h = bounds_.size.height;
    CGPoint o = contentOffset();
    switch (position) {
    case UITableViewScrollPositionTop: o.y = r.origin.y; break;
    // Example: a row from 440 to 484 in a 400-high view gives y 462 - 200 = 262 before clamping.
    case UITableViewScrollPositionMiddle: o.y = CGRectGetMidY(r) - h / 2; break;
    case UITableViewScrollPositionBottom: o.y = CGRectGetMaxY(r) - h; break;
    case UITableViewScrollPositionNone:
        if (r.origin.y < o.y) o.y = r.origin.y;
        else if (CGRectGetMaxY(r) > o.y + h) o.y = CGRectGetMaxY(r) - h;
        break;
    }
    CGPoint mn = minimumContentOffset(), mx = maximumContentOffset();
    o.y = std::clamp(o.y, mn.y, mx.y);
    if (!(o == contentOffset())) setContentOffset(o, animated);
}

void UITableView::scrollToNearestSelectedRowAtScrollPosition(UITableViewScrollPosition position, bool animated) {
    if (selected_) scrollToRowAtIndexPath(*selected_, position, animated);
}

void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated, UITableViewScrollPosition position) {
    ensureLoaded();
    // The old selection's cell is deselected only if it is on show.
    if (selected_) {
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
    }
    selected_ = ip;
    if (!ip) return;
    // Scrolling first lets any cell tiled on the way pick up the selection from selected_, already
    // set.
    if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(*ip, position, animated);
    if (auto c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& ip, bool animated) {
    if (selected_ && *selected_ == ip) selected_.reset();
    if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

void UITableView::userSelectRowAtIndexPath(const NSIndexPath& ip) {
    ensureLoaded();
    // Taps are ignored when selection is off, counting the editing-time setting while editing.
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return;
    if (CGRectIsEmpty(rectForRowAtIndexPath(ip))) return;
    auto me = selfTable();
    auto d = delegate();
    // The delegate may redirect the selection to another row or cancel it by giving none.
    std::optional<NSIndexPath> target = d ? d->tableView_willSelectRowAtIndexPath(me, ip) : std::optional<NSIndexPath>(ip);
    if (!target) return;
    // The previous row is deselected only when it differs from the target, and only a row the
    // delegate allows; its answer may name a different row.
    if (selected_ && *selected_ != *target) {
        auto old = *selected_;
        auto deselect = d ? d->tableView_willDeselectRowAtIndexPath(me, old) : std::optional<NSIndexPath>(old);
        if (deselect) {
            deselectRowAtIndexPath(*deselect, false);
            if (auto d2 = delegate()) d2->tableView_didDeselectRowAtIndexPath(me, *deselect);
        }
    }
    selectRowAtIndexPath(target, false, UITableViewScrollPositionNone);
    if (auto d2 = delegate()) d2->tableView_didSelectRowAtIndexPath(me, *target);
}

void UITableView::userDeleteRowAtIndexPath(const NSIndexPath& ip) {
    auto ds = dataSource();
    if (!ds) return;
    auto me = selfTable();
    // Rows are editable unless the data source says not; the table removes nothing itself and
    // changes only through what the data source does in commit.
    if (!ds->tableView_canEditRowAtIndexPath(me, ip).value_or(true)) return;
    ds->tableView_commitEditingStyle(me, UITableViewCellEditingStyleDelete, ip);
}

void UITableView::layoutSubviews() {
    // A pending reload takes the place of layout.
    if (needsReload_) {
        reloadData();
        return;
    }
    // Row geometry is kept until the data is reloaded or the width changes.
    if (geometryWidth_ != bounds_.size.width) computeGeometry();
    tileCells();
}

void UITableView::didChangeContentOffset() {
    // Every change of offset retiles, unless a reload is pending.
    if (!needsReload_) tileCells();
}

void UITableView::setFrame(CGRect f) {
    CGFloat oldW = bounds_.size.width;
    UIScrollView::setFrame(f);
    // A frame change of width rebuilds the geometry, and any frame change retiles.
    if (!needsReload_ && oldW != bounds_.size.width) computeGeometry();
    if (!needsReload_) tileCells();
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (touches.empty()) return;
    auto me = selfTable();
    // The touch point in the table includes the scroll offset, matching the content coordinates
    // the row lookup uses.
    CGPoint p = touches.front()->locationInView(me);
    if (auto ip = indexPathForRowAtPoint(p)) userSelectRowAtIndexPath(*ip);
}
