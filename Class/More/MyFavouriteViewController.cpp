/*
 * Lists the favourite articles read from the local database and lets the reader open or unmark
 * them. viewDidLoad builds the edit button and the table, then loadDataFromDB fills favouritesArr,
 * which every table callback reads by row. A row's height follows its title's wrapped height, and
 * each cell carries one tagged separator line moved to that height. Deleting a row first takes the
 * mark off in the store, and only then removes the row from the list and the table.
 */
#include "Class/More/MyFavouriteViewController.h"

#include <set>

#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Utility/MyMethod.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/More/MyMoreViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Measures the title wrapped to the cell's text width (screen width less 70) at the cell's
// 16-point font, with height bounded at 2000. A missing or empty title gives 0, so its row is 20
// high.
CGFloat titleHeight(const std::optional<std::string>& title) {
    if (!title || title->empty()) return 0;
    CGFloat width = UIScreen::mainScreen()->bounds().size.width - 70;
    return sizeWithFont(*title, UIFont::systemFontOfSize(16), CGSizeMake(width, 2000), NSLineBreakByWordWrapping).height;
}
}  // namespace

MyFavouriteViewController::~MyFavouriteViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void MyFavouriteViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("收藏夹");
    // The block holds a weak handle, so a notification arriving after the screen is freed does
    // nothing. The destructor also removes the observer.
    NSNotificationCenter::defaultCenter().addObserver(this, kClearCache, [weak = weakSelf<MyFavouriteViewController>()](auto&) {
        if (auto screen = weak.lock()) screen->clearCache();
    });
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto edit = UIButton::buttonWithType(UIButtonTypeCustom);
    edit->setFrame(CGRectMake(bounds.size.width - 50, 2, 50, 44));
    edit->setImage(UIImage::imageNamed("岚屿网-登录_编辑.png"), UIControlStateNormal);
    edit->setImage(UIImage::imageNamed("岚屿网-登录_编辑按下状态.png"), UIControlStateHighlighted);
    edit->setAccessibilityLabel("编辑");
    // Each tap switches the table between editing and normal mode through becomeEdited.
    edit->addTarget(self<MyFavouriteViewController>(), &MyFavouriteViewController::becomeEdited, UIControlEventTouchUpInside);
    if (titleBar()) titleBar()->addSubview(edit);
    auto table = std::make_shared<UITableView>();
    // Starts just below the 44-point title bar.
    table->initWithFrame(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 64), UITableViewStylePlain);
    table->setBackgroundColor(UIColor::clearColor());
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table->setShowsVerticalScrollIndicator(false);
    table->setDataSource(weakSelf<MyFavouriteViewController>());
    table->setDelegate(weakSelf<MyFavouriteViewController>());
    view()->addSubview(table);
    datesourceTabelView = table;
    loadDataFromDB();
}

void MyFavouriteViewController::loadDataFromDB() {
    favouritesArr.clear();
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (db->open()) {
        // An article kept by several lists has a row in each: it is listed once.
        std::set<std::string> seen;
        // Rows arrive newest first, so among an article's duplicate rows the one kept is the
        // newest. A row without NewsID is never treated as a duplicate.
        auto rs = db->executeQuery("SELECT * FROM News where collection=? Order by date DESC", true);
        while (rs && rs->next()) {
            auto id = rs->stringForColumn("NewsID");
            if (id && !seen.insert(*id).second) continue;
            favouritesArr.push_back(newsRecordFromRow(*rs));
        }
        // If the database fails to open, the list stays empty, and the table is still reloaded to
        // show that.
        db->close();
    }
    if (datesourceTabelView) datesourceTabelView->reloadData();
}

void MyFavouriteViewController::becomeEdited() {
    if (datesourceTabelView) datesourceTabelView->setEditing(!datesourceTabelView->isEditing(), true);
}

void MyFavouriteViewController::clearCache() { loadDataFromDB(); }

std::optional<CGFloat> MyFavouriteViewController::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                   const NSIndexPath& ip) {
    // A row outside the list gets the bare 20-point height.
    if (ip.row < 0 || std::size_t(ip.row) >= favouritesArr.size()) return 20;
    // For example, a title measuring 38 high gives a 58-point row.
    return titleHeight(favouritesArr[ip.row]->title()) + 20;
}

std::shared_ptr<UITableViewCell> MyFavouriteViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    auto cell = tv->dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleSubtitle, std::string("Cell"));
        cell->textLabel()->setNumberOfLines(0);
        cell->textLabel()->setFont(UIFont::systemFontOfSize(16));
        cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
        cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
    }
    // The separator sits on the row's bottom edge, so the cell must use the same height the table
    // was given.
    CGFloat height = tableView_heightForRowAtIndexPath(tv, ip).value_or(20);
    auto line = cell->viewWithTag(kLineTag);
    // The tag lets a reused cell find the line it already has instead of adding another.
    if (!line) {
        line = std::make_shared<UIView>();
        line->initWithFrame(CGRectMake(10, height, 300, 0.5));
        line->setTag(kLineTag);
        line->setBackgroundColor(UIColor::lightGrayColor());
        cell->addSubview(line);
    }
    // Moved on every use, since a reused cell may come from a row of another height. In a 58-point
    // row the line sits at y 57.5.
    line->setFrame(CGRectMake(10, height - 0.5, 300, 0.5));
    cell->textLabel()->setText(favouritesArr[ip.row]->title());
    return cell;
}

void MyFavouriteViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                 const NSIndexPath& ip) {
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || std::size_t(ip.row) >= favouritesArr.size()) return;
    // The shared article screen is reused. It gets the record and this screen's host delegate
    // before it is shown.
    auto article = NewsPictureContentViewController::shareController();
    article->setOneNew(favouritesArr[ip.row]);
    article->setDelegate(delegate());
    // Without a host, the article screen is prepared but not shown.
    if (auto host = delegate()) host->showContentView(article);
}

void MyFavouriteViewController::tableView_commitEditingStyle(const std::shared_ptr<UITableView>& tv,
                                                            UITableViewCellEditingStyle style, const NSIndexPath& ip) {
    if (style != UITableViewCellEditingStyleDelete || ip.row < 0 || std::size_t(ip.row) >= favouritesArr.size()) return;
    auto bean = favouritesArr[ip.row];
    // A favourite whose mark could not be taken off stays listed, as it stays stored.
    if (!setNewsRecordCollected(*bean, false, NewsPictureContentViewController::kFavouriteStyle)) {
        MyMethod::showAlertViewWithTitle(std::string("取消收藏失败"), std::string(kNotStoredMessage), {});
        return;
    }
    // The list shrinks before deleteRowsAtIndexPaths, because the table then asks for the row
    // count and it must already be one less.
    favouritesArr.erase(favouritesArr.begin() + ip.row);
    tv->deleteRowsAtIndexPaths({ip}, UITableViewRowAnimationFade);
}
