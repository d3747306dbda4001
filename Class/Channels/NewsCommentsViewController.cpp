/*
 * Shows the comments of one article as a table, a page of 10 at a time, newest first. Each reply
 * to the list request is turned into CommentBean rows and merged into comments_ by append(), which
 * skips ids already present. The merged list is then re-sorted by numeric id, and stopLoading()
 * redraws it. Offline, the comments stored for the article are read from the local database
 * instead. isRefresh_ is set from loadData() until stopLoading(); pull-to-refresh and
 * drag-for-more do nothing while it is set. page_ is the page being asked for, and shanglaPage_ is
 * the page the next drag past the end will ask for.
 */
#include "Class/Channels/NewsCommentsViewController.h"

#include <algorithm>

#include "Class/Channels/ListPaging.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Used both to dequeue a cell and to create one in tableView_cellForRowAtIndexPath, so a reused
// cell is always a NewsCommentsCell.
const char* kCommentCellIdentifier = "NewsCommentCellIdentifier";

// The width (screen minus 20) and the 14-point font match commentLabel_, so the label frame and
// the row height agree on the text's height. 2000 points is the largest height it can return.
CGFloat measuredCommentHeight(const std::string& text) {
    return sizeWithFont(text, UIFont::systemFontOfSize(14), CGSizeMake(screenWidth() - 20, 2000), UILineBreakModeWordWrap).height;
}

// Gives 0 for a null comment or one without a CommentID, so those rows sort after every positive
// id. Ids are compared as numbers: "12" ranks above "9", where a string comparison would put "9"
// first.
long long commentNumber(const std::shared_ptr<CommentBean>& c) {
    return c && c->CommentID() ? Value(*c->CommentID()).longLongValue() : 0;
}

}  // namespace

// ---- the cell

void NewsCommentsCell::initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) {
    UITableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    setBackgroundColor(UIColor::clearColor());
    CGFloat w = screenWidth();
    // The avatar takes the 40×40 square at the top left of the row.
    userImageView_ = std::make_shared<UIImageView>();
    userImageView_->initWithFrame(CGRectMake(10, 10, 40, 40));
    contentView()->addSubview(userImageView_);
    userNameLabel_ = std::make_shared<UILabel>();
    userNameLabel_->initWithFrame(CGRectMake(10, 20, w - 50, 20));
    userNameLabel_->setBackgroundColor(UIColor::clearColor());
    userNameLabel_->setFont(UIFont::systemFontOfSize(13));
    contentView()->addSubview(userNameLabel_);
    commentLabel_ = std::make_shared<UILabel>();
    // Height 0 here; reloadCommentCell sizes the label to its text once a comment is set.
    commentLabel_->initWithFrame(CGRectMake(10, 60, w - 20, 0));
    commentLabel_->setNumberOfLines(0);
    commentLabel_->setFont(UIFont::systemFontOfSize(14));
    commentLabel_->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(commentLabel_);
    // The separator has no frame until reloadCommentCell puts it at the bottom of the row.
    separator_ = std::make_shared<UIImageView>();
    separator_->initWithFrame(CGRectZero);
    separator_->setImage(UIImage::imageNamed("henglan.png"));
    // The tag lets the separator be found among the content view's subviews without a field.
    separator_->setTag(kSeparatorTag);
    contentView()->addSubview(separator_);
}

// Does nothing until setAComment has given the cell a comment; cellForRow calls setAComment first.
void NewsCommentsCell::reloadCommentCell() {
    if (!aComment_) return;
    setImageWithURL(userImageView_, aComment_->image(), nullptr);
    std::string name = aComment_->username();
    userNameLabel_->setText(name);
    auto own = NSUserDefaults::standardUserDefaults()->stringForKey("Kusername");
    // With no user name stored under "Kusername", no comment counts as the reader's own, so every
    // name gets the blue colour.
    bool mine = own && *own == name;
    userNameLabel_->setTextColor(mine ? UIColor::colorWithRed(172 / 255.0, 0, 34 / 255.0, 1)
                                      : UIColor::colorWithRed(60 / 255.0, 142 / 255.0, 190 / 255.0, 1));
    std::string content = aComment_->content().value_or("");
    commentLabel_->setText(content);
    // An empty comment gets a zero-height label, which matches the plain 70-point row from
    // newsCommentsCellHeight.
    commentLabel_->setFrame(CGRectMake(10, 60, screenWidth() - 20, content.empty() ? 0 : measuredCommentHeight(content)));
    separator_->setBackgroundColor(UIColor::grayColor());
    // Places the 1.5-point line at the bottom of the row height the table was given. For example,
    // text measuring 34 gives a 104-point row and a line at y 102.5.
    separator_->setFrame(CGRectMake(10, newsCommentsCellHeight(aComment_) - 1.5, 300, 1.5));
}

// Static, so the table can size a row without building a cell. The text label starts at y 60, so
// the extra 70 leaves 10 points under the text. Text measuring 51 gives 121; no comment or empty
// text gives 70.
CGFloat NewsCommentsCell::newsCommentsCellHeight(const std::shared_ptr<CommentBean>& comment) {
    std::string content = comment ? comment->content().value_or("") : "";
    return content.empty() ? 70 : measuredCommentHeight(content) + 70;
}

// ---- the screen

NewsCommentsViewController::~NewsCommentsViewController() {
    // Hands the list request an empty delegate set before this controller goes away.
    if (requestDataList_) requestDataList_->setDelegates({});
}

void NewsCommentsViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    titleLabel()->setText("评论");
    righttBt()->setHidden(true);
    auto grey = UIColor::colorWithRed(231 / 255.0, 231 / 255.0, 231 / 255.0, 1);
    view()->setBackgroundColor(grey);
    CGRect bounds = UIScreen::mainScreen()->bounds();
    table_ = std::make_shared<UITableView>();
    // Starts under the 44-point title bar; its height is the screen minus 64.
    table_->initWithFrame(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 64), UITableViewStylePlain);
    table_->setBackgroundColor(grey);
    table_->setContentMode(UIViewContentModeCenter);
    table_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table_->setDataSource(weakSelf<UITableViewDataSource>());
    table_->setDelegate(weakSelf<UITableViewDelegate>());
    view()->addSubview(table_);

    // The footer spinner is shown by refresh() and hidden by stopLoading() for every page.
    indicator_ = attachLoadingFooter(table_);

    refreshView_ = RefreshView::loadFromNib();
    if (refreshView_) refreshView_->setupWithOwner(table_, weakSelf<RefreshViewDelegate>());
    comments_.clear();
    // page_ still holds its default of 1 here, so the pull header animates for the first load as
    // well.
    refresh();
    isRefresh_ = true;
    page_ = 1;
    shanglaPage_ = 1;
    // page 1 is requested; shanglaPage_ reaches 2 once its reply arrives.
    loadData(0);
}

void NewsCommentsViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Reloads page 1 on each appearance when "kWifiState" is false, WiFi is reachable and no list
    // load is running.
    if (!defaults->boolForKey("kWifiState") &&
        Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() == ReachableViaWiFi && !isRefresh_) {
        page_ = 1;
        shanglaPage_ = 1;
        loadData(0);
    }
}

void NewsCommentsViewController::refresh() {
    // The pull header only shows for page 1; later pages show only the footer spinner.
    if (page_ == 1 && refreshView_) refreshView_->startLoading();
    if (indicator_) {
        indicator_->setHidden(false);
        indicator_->startAnimating();
    }
}

// The argument is ignored. Online, it sends getCommentList for page page_ and returns; the result
// comes back through requestSuccess or requestFailed. Offline, it shows the stored comments
// straight away.
void NewsCommentsViewController::loadData(int) {
    isRefresh_ = true;
    if (internetReachable()) {
        if (!requestDataList_) {
            // Created once and kept, so requestSuccess and requestFailed can compare the replying
            // client against it.
            requestDataList_ = RequestData::clientFor(weakSelf<RequestDelegates>());
        }
        requestDataList_->requestAsynWithUrl(
            PortalHosts::apiHost() + PortalHosts::kCommentService, "getCommentList",
            Value::array({Value::dictionary({{"contentIndexId", Value(contentIndexId_.value_or(""))},
                                             {"perPageCount", Value("10")},
                                             {"paging", Value(true)},
                                             {"currentPage", Value(page_)}})}),
            "1");
        return;
    }
    // Offline there is only one page, so page_ goes back to 1 and stopLoading scrolls to the top.
    page_ = 1;
    loadStoredComments();
    stopLoading();
}

// The stored follow-ups of this article, highest comment number first.
void NewsCommentsViewController::loadStoredComments() {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    // If the database will not open, the list stays as it was; the caller still runs stopLoading,
    // so the spinners end.
    if (!db->open()) return;
    auto rs = db->executeQuery(
        "SELECT * FROM Comments WHERE contentIndexId=? ORDER BY CAST(CommentID AS INTEGER) DESC",
        contentIndexId_.value_or(""));
    // Rows come highest id first, and append() drops any id already shown from a network page.
    while (rs && rs->next()) {
        auto c = std::make_shared<CommentBean>();
        c->setCommentID(rs->stringForColumn("CommentID"));
        c->setContentIndexId(rs->stringForColumn("contentIndexId"));
        c->setNickname(rs->stringForColumn("nickname"));
        c->setUsername(rs->stringForColumn("username"));
        c->setContent(rs->stringForColumn("content"));
        append(c);
    }
    if (rs) rs->close();
    db->close();
}

// A linear scan over comments_, so one insert costs the length of the list. Loading page 1 again
// returns ids already present; they are skipped and the list is not doubled.
void NewsCommentsViewController::append(const std::shared_ptr<CommentBean>& comment) {
    for (auto& c : comments_)
        if (c->CommentID() == comment->CommentID()) return;
    comments_.push_back(comment);
}

void NewsCommentsViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    // Replies from any other client are ignored, and they leave the spinners and isRefresh_
    // untouched.
    if (!client || client != requestDataList_) return;
    // A reply without a result.record array adds no rows, but the page count and the final
    // stopLoading still run.
    const ValueArray* records = reply["result"]["record"].asArray();
    for (const Value& e : records ? *records : ValueArray{}) {
        // A null field becomes an empty string. A field that is not a string, such as a numeric id
        // 57, is stored as its description text.
        auto textOf = [&](const char* key) -> std::optional<std::string> {
            const Value& v = e[key];
            if (v.isNull()) return std::string();
            return v.isString() ? v.stringValue() : v.description();
        };
        auto c = std::make_shared<CommentBean>();
        c->setCommentID(textOf("id"));
        c->setContentIndexId(textOf("contentIndexId"));
        c->setNickname(textOf("nickname"));
        c->setUsername(textOf("username"));
        c->setContent(textOf("content"));
        append(c);
    }
    // Starting at 1: the first page-1 reply raises shanglaPage_ to 2. A drag then asks for page 2,
    // and its reply raises it to 3. A later pull-to-refresh (page 1) leaves it at 3, so the next
    // drag asks for page 3.
    if (shanglaPage_ < 2 || page_ != 1) ++shanglaPage_;
    // Sorting the whole merged list keeps the newest first across pages. Being stable, it keeps
    // the arrival order of comments that share a number, such as those without ids (0).
    std::stable_sort(comments_.begin(), comments_.end(),
                     [](const auto& a, const auto& b) { return commentNumber(a) > commentNumber(b); });
    stopLoading();
}

void NewsCommentsViewController::stopLoading() {
    // Must run after every load, success, failure or offline, because it clears isRefresh_; until
    // then pull-to-refresh and drag-for-more are ignored.
    if (page_ == 1 && refreshView_) refreshView_->stopLoading();
    if (table_) table_->reloadData();
    if (indicator_) {
        indicator_->stopAnimating();
        indicator_->setHidden(true);
    }
    isRefresh_ = false;
    if (!table_) return;
    // A later page goes back to currentY_, the offset where the list ended before the load, so the
    // new rows appear below what the reader was looking at.
    if (page_ == 1) table_->setContentOffset(CGPointMake(0, 0));
    else table_->setContentOffset(CGPointMake(0, currentY_ > 0 ? currentY_ : 0));
}

void NewsCommentsViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>& client) {
    // Only failures of the list request end the loading state and raise the "请求失败" alert.
    if (!client || client != requestDataList_) return;
    stopLoading();
    MyMethod::showAlertViewWithTitle("请求失败", "", weakSelf<UIAlertViewDelegate>());
}

void NewsCommentsViewController::refreshViewDidCallBack() {
    // One request of the list at a time.
    if (isRefresh_ || !MyMethod::isNetConnectionOK()) return;
    // Only page_ is reset: the comments already shown stay and are merged with the new page-1
    // reply, and shanglaPage_ keeps its value.
    page_ = 1;
    refresh();
    isRefresh_ = true;
    loadData(0);
}

void NewsCommentsViewController::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    // Forwarded so the pull-to-refresh header can follow the drag.
    if (refreshView_) refreshView_->scrollViewWillBeginDragging(sv);
}

void NewsCommentsViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) {
    if (refreshView_) refreshView_->scrollViewDidScroll(sv);
}

void NewsCommentsViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    // Only the comment table triggers loading; other scroll views are ignored entirely.
    if (!std::dynamic_pointer_cast<UITableView>(sv)) return;
    if (refreshView_) refreshView_->scrollViewDidEndDragging(sv, decelerate);
    if (isRefresh_ || distancePastEnd(*sv) <= 0 || !internetReachable()) return;
    // Saves the largest offset of the current content. For example, content 1000 points tall in a
    // 416-point frame gives 584, which stopLoading restores after the next page.
    currentY_ = sv->contentSize().height - sv->frame().size.height;
    // Asks for the page after the last one that was loaded; see the count in requestSuccess.
    page_ = shanglaPage_;
    refresh();
    isRefresh_ = true;
    loadData(0);
}

std::shared_ptr<UITableViewCell> NewsCommentsViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<NewsCommentsCell>(tv->dequeueReusableCellWithIdentifier(kCommentCellIdentifier));
    if (!cell) {
        cell = std::make_shared<NewsCommentsCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string(kCommentCellIdentifier));
    }
    // A row outside comments_ returns an empty reused or new cell rather than reading past the end
    // of the list.
    if (ip.row >= 0 && std::size_t(ip.row) < comments_.size()) {
        cell->setAComment(comments_[std::size_t(ip.row)]);
        cell->reloadCommentCell();
    }
    return cell;
}

std::optional<CGFloat> NewsCommentsViewController::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                     const NSIndexPath& ip) {
    // Out-of-range rows get 70, the height of a row whose comment is empty.
    if (ip.row < 0 || std::size_t(ip.row) >= comments_.size()) return CGFloat(70);
    return NewsCommentsCell::newsCommentsCellHeight(comments_[std::size_t(ip.row)]);
}
