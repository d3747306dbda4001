/*
 * A list of the latest comments. It first shows rows from the local Comments table, then rows from
 * the network, and stores each downloaded post in that table so the list also fills offline.
 * Pull-to-refresh and paging go through paging_, which decides when a drag triggers loadData and
 * keeps the page numbers that the request parameters use. Tapping a row fetches the commented
 * article by its content index id, using a second request client, and opens it in the shared
 * article screen. The kClearCache notification empties the list and resets paging.
 */
#include "Class/Channels/FollowPostView.h"

#include <algorithm>

#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Converts 0–255 channel values to the 0–1 fractions that UIColor takes; rgb(152, 152, 152) gives
// about 0.596 per channel.
UIColorPtr rgb(int r, int g, int b) { return UIColor::colorWithRed(r / 255.0, g / 255.0, b / 255.0, 1); }
}  // namespace

FollowPostView::~FollowPostView() {
    releaseListScreen(this, requestDataList_);
    // Clearing the article client's delegates stops a reply that arrives after this view is gone
    // from reaching it.
    if (requestNewList_) requestNewList_->setDelegates({});
}

void FollowPostView::init() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    initWithFrame(CGRectMake(0, 0, screen.size.width, screen.size.height - 140));
    // The observer captures a weak self, so a notification that arrives after the view is gone
    // does nothing.
    NSNotificationCenter::defaultCenter().addObserver(this, kClearCache, [weak = weakSelf<FollowPostView>()](const NSNotification&) {
        if (auto s = weak.lock()) s->clearCache();
    });
    flowPostTableView_ = std::make_shared<UITableView>();
    flowPostTableView_->initWithFrame(CGRectMake(0, 0, screen.size.width, screen.size.height - 140), UITableViewStylePlain);
    flowPostTableView_->setBackgroundColor(UIColor::whiteColor());
    flowPostTableView_->setSeparatorStyle(UITableViewCellSeparatorStyleSingleLine);
    flowPostTableView_->setDataSource(self<FollowPostView>());
    flowPostTableView_->setDelegate(self<FollowPostView>());
    addSubview(flowPostTableView_);
    // paging_ is attached to the table before the reset, and both the list and paging start empty.
    paging_.attach(flowPostTableView_, self<FollowPostView>());
    postMutArray_.clear();
    paging_.reset();
    // Stored rows load 0.1 s later on the main run loop, through a weak reference, after init has
    // returned.
    RunLoop::main().performAfterDelay(0.1, weakSelf<FollowPostView>(), [](FollowPostView& s) { s.loadDataFromDB(); });
}

// Schedules the stored rows, and when the network is reachable also resets paging and requests the
// first page. Cached rows can therefore show before the reply comes.
void FollowPostView::addTwoDate() {
    RunLoop::main().performAfterDelay(0.1, weakSelf<FollowPostView>(), [](FollowPostView& s) { s.loadDataFromDB(); });
    if (internetReachable()) {
        paging_.reset();
        loadData(0);
    }
}

// The flag is ignored. isRefresh is set whether or not the network is reachable; offline, only the
// database reload is scheduled.
void FollowPostView::loadData(int) {
    paging_.isRefresh = true;
    if (!internetReachable()) {
        RunLoop::main().performAfterDelay(0.1, weakSelf<FollowPostView>(), [](FollowPostView& s) { s.loadDataFromDB(); });
        return;
    }
    if (!requestDataList_) {
        // The list client is made once and reused. Each request sends paging_'s parameters, so the
        // page requested follows paging_'s state.
        requestDataList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<FollowPostView>()));
    }
    requestDataList_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kCommentService, "getLastComment",
                                         paging_.parameters(), "1");
}

void FollowPostView::loadDataFromDB() {
    paging_.page = 1;
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (db->open()) {
        // Rows come by CommentID in descending order. A comment already in the list is skipped, so
        // a reload from the database appends only new IDs and leaves the existing rows where they
        // are.
        if (auto rs = db->executeQuery("SELECT * FROM Comments Order by CommentID DESC")) {
            while (rs->next()) {
                auto post = std::make_shared<FollowPost>();
                post->setCommentID(rs->stringForColumn("CommentID").value_or(""));
                post->setContentIndexId(rs->stringForColumn("contentIndexId").value_or(""));
                post->setNickname(rs->stringForColumn("nickname").value_or(""));
                post->setUsername(rs->stringForColumn("username").value_or(""));
                post->setContent(rs->stringForColumn("content").value_or(""));
                post->setTitle(rs->stringForColumn("title").value_or(""));
                post->setCreateTime(rs->stringForColumn("onlineDatetime").value_or(""));
                NSLog("frome date time:%@", post->createTime());
                bool listed = std::any_of(postMutArray_.begin(), postMutArray_.end(),
                                          [&](const auto& p) { return p->CommentID() == post->CommentID(); });
                if (!listed) postMutArray_.push_back(post);
            }
            rs->close();
        }
        db->close();
    }
    // Runs whether or not the database opened, so the table reloads and paging_ ends its loading
    // state either way.
    stopLoading();
}

void FollowPostView::refresh() { startLoading(); }

void FollowPostView::startLoading() { paging_.startLoading(); }

void FollowPostView::stopLoading() {
    flowPostTableView_->reloadData();
    // The table reloads before paging_ ends its loading state.
    paging_.stopLoading(flowPostTableView_);
}

// The kClearCache handler: it empties the rows, redraws the table and resets paging.
void FollowPostView::clearCache() {
    postMutArray_.clear();
    flowPostTableView_->reloadData();
    paging_.reset();
}

// Orders posts newest first by the minute of createTime. Posts whose time cannot be read go after
// all dated ones. Ties, and pairs where neither time can be read, fall back to CommentID, higher
// first: two posts in the same minute with IDs 12 and 15 list 15 first. stable_sort keeps posts
// with equal keys in their prior order.
void FollowPostView::sortPosts(std::vector<std::shared_ptr<FollowPost>>& posts) {
    struct Key {
        std::optional<double> date;
        long long id;
    };
    auto key = [](const FollowPost& p) {
        // "yyyy-MM-dd HH:mm", with or without seconds.
        std::string text = p.createTime().substr(0, 16);
        return Key{MyMethod::dateFromSelfString(text), stringLongLongValue(p.CommentID())};
    };
    std::stable_sort(posts.begin(), posts.end(), [&](const auto& a, const auto& b) {
        Key ka = key(*a), kb = key(*b);
        if (ka.date && kb.date && *ka.date != *kb.date) return *ka.date > *kb.date;
        if (ka.date.has_value() != kb.date.has_value()) return ka.date.has_value();   // readable dates first
        return ka.id > kb.id;
    });
}

// A reply to the article client clears the busy flag and opens the article; any other reply is
// handled as list data. Both are handled 0.1 s later on the main run loop, through a weak
// reference, with the reply captured in the closure.
void FollowPostView::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    if (client && client == requestNewList_) {
        isLoading_ = false;
        RunLoop::main().performAfterDelay(0.1, weakSelf<FollowPostView>(), [reply](FollowPostView& s) { s.handleNewData(reply); });
        return;
    }
    // The own list request's reply, or the root tab screen's.
    RunLoop::main().performAfterDelay(0.1, weakSelf<FollowPostView>(), [reply](FollowPostView& s) { s.handleNetData(reply); });
}

// Any failure clears the busy flag, so rows can be tapped again. A list failure also stops the
// loading state. Any other failure only shows the news alert.
void FollowPostView::requestFailed(const Value&, const std::shared_ptr<RequestData>& client) {
    isLoading_ = false;
    if (client && client == requestDataList_) {
        stopLoading();
        MyMethod::showAlertViewWithTitle(std::string("获取跟帖失败"), std::string(""), self<FollowPostView>());
        return;
    }
    MyMethod::showAlertViewWithTitle(std::string("获取新闻失败"), std::string(""), self<FollowPostView>());
}

// Only a result dictionary with a record entry changes the list. Any other reply goes straight on
// to paging, sorting and stopping the loading state.
void FollowPostView::handleNetData(const Value& reply) {
    const Value& result = reply["result"];
    if (result.isDictionary() && result.asDictionary()->get("record")) {
        // Page 1 replaces the whole list and resets shanglaPage to 1.
        if (paging_.page == 1) {
            postMutArray_.clear();
            paging_.shanglaPage = 1;
        }
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        bool open = db->open();
        std::size_t index = 0;
        // A record value that is not an array is treated as empty.
        for (const Value& element : result["record"].asArray() ? *result["record"].asArray() : ValueArray{}) {
            const Value* title = element.isDictionary() ? element.asDictionary()->get("title") : nullptr;
            // A record without a title, or with a null title, ends the loop, so the records after
            // it are dropped, not just skipped.
            if (!title) {
                NSLog("find nil title");
                break;
            }
            if (title->isNull()) break;
            auto post = FollowPost::postWithRecord(element);
            bool listed = true;
            // With the database open, an existing row is deleted and the post inserted again, so
            // the table holds the latest copy. If that delete fails, the post is left out of the
            // list. A failed insert is only logged, and the post is still listed.
            if (open) {
                bool exists = false;
                if (auto rs = db->executeQuery("SELECT id FROM Comments WHERE CommentID=?", post->CommentID())) {
                    exists = rs->next();
                    rs->close();
                }
                if (exists && !db->executeUpdate("DELETE FROM Comments WHERE CommentID = ?", post->CommentID())) listed = false;
                if (listed && !db->executeUpdate(
                                  "INSERT INTO Comments(CommentID ,contentIndexId ,nickname ,username ,content,title "
                                  ",onlineDatetime ) VALUES (?,?,?,?,?,?,?)",
                                  post->CommentID(), post->contentIndexId(), post->nickname(), post->username(),
                                  post->content(), post->title(), post->createTime())) {
                    NSLog("insert faild");
                    NSLog("~~~~%@,%@,%@,%@,%@,%@,%@", post->CommentID(), post->contentIndexId(), post->nickname(),
                          post->username(), post->content(), post->title(), post->onlineDatetime());
                }
            }
            if (listed) {
                // On page 1 the list was just cleared and index counts the listed posts, so index
                // equals the size and each post lands at the end, in reply order; min keeps the
                // position in range. Later pages append.
                if (paging_.page == 1) postMutArray_.insert(postMutArray_.begin() + static_cast<long>(std::min(index, postMutArray_.size())), post);
                else postMutArray_.push_back(post);
                ++index;
            }
        }
        if (open) db->close();
    }
    // paging_ records the reply first. The sort then reorders the whole list, page 1 and appended
    // pages alike.
    paging_.replyHandled();
    sortPosts(postMutArray_);
    stopLoading();
}

void FollowPostView::handleNewData(const Value& reply) {
    const Value& result = reply["result"];
    if (!result.isDictionary()) {
        // Nothing to open: the article could not be had.
        MyMethod::showAlertViewWithTitle(std::string("获取新闻失败"), std::string(""), self<FollowPostView>());
        return;
    }
    // A dictionary result becomes a NewsBean. Its node id is cleared, it is stored with kNewStyle
    // and kept in new_, and then the article opens.
    auto record = NewsBean::beanWithRecord(result);
    record->setNodeId(std::nullopt);
    storeNewsRecord(*record, kNewStyle);
    new_ = record;
    goToNewsDetail();
}

void FollowPostView::goToNewsDetail() {
    if (!new_) return;
    // The article screen is the shared instance, so its item is replaced rather than a new screen
    // made. If ShowContentClient::delegate() is null, nothing is shown, though the shared screen
    // already holds the item.
    auto article = NewsPictureContentViewController::shareController();
    article->setOneNew(new_);
    article->setDelegate(ShowContentClient::delegate());
    if (auto host = ShowContentClient::delegate()) host->showContentView(article);
}

void FollowPostView::refreshViewDidCallBack() {
    // Starts only when paging_ accepts the refresh; then the loading state begins and the list
    // reloads.
    if (!paging_.beginRefresh()) return;
    refresh();
    loadData(0);
}

void FollowPostView::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    paging_.scrollViewWillBeginDragging(sv);
}

void FollowPostView::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) { paging_.scrollViewDidScroll(sv); }

void FollowPostView::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    // Only a drag that paging_ accepts starts a reload.
    if (!paging_.scrollViewDidEndDragging(sv, decelerate, 0)) return;
    refresh();
    loadData(0);
}

long FollowPostView::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return static_cast<long>(postMutArray_.size());
}

std::shared_ptr<UITableViewCell> FollowPostView::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                 const NSIndexPath& ip) {
    // Cells are reused by the identifier "ViewPoint2Cell" and made only when none is free to
    // reuse.
    auto cell = std::dynamic_pointer_cast<ViewPoint2Cell>(tv->dequeueReusableCellWithIdentifier("ViewPoint2Cell"));
    if (!cell) {
        cell = std::make_shared<ViewPoint2Cell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("ViewPoint2Cell"));
        cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
    }
    auto item = rowItem(postMutArray_, ip);
    // When rowItem finds no item, the cell is returned with whatever it held before.
    if (!item) return cell;
    const FollowPost& post = *item;
    // The comment text is the row's main line, and the article title is its grey description.
    cell->titleLabel()->setText(post.content());
    cell->descriptionLabel()->setText(post.title());
    cell->descriptionLabel()->setTextColor(rgb(152, 152, 152));
    std::string name = post.username();
    cell->nameLabel()->setText(name);
    auto loggedIn = NSUserDefaults::standardUserDefaults()->stringForKey("Kusername");
    // The logged-in user's own comments show the name in red, other names in blue. With no stored
    // login, every name is blue.
    cell->nameLabel()->setTextColor(loggedIn && *loggedIn == name ? rgb(172, 0, 34) : rgb(60, 142, 190));
    cell->dateLabel()->setText(post.createTime());
    cell->dateLabel()->setTextColor(UIColor::darkGrayColor());
    return cell;
}

void FollowPostView::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    tv->deselectRowAtIndexPath(ip, true);
    auto item = rowItem(postMutArray_, ip);
    // A tap while an article request is outstanding is ignored. isLoading_ is cleared again in
    // requestSuccess or requestFailed.
    if (isLoading_ || !item) return;
    isLoading_ = true;
    if (!requestNewList_) {
        requestNewList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<FollowPostView>()));
    }
    const FollowPost& post = *item;
    NSLog("%@", post.contentIndexId());
    // Asks for the article by contentIndexId; the reply reaches requestSuccess through
    // requestNewList_ and opens the article.
    requestNewList_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getContentById",
                                        Value::array({Value::dictionary({{"contentIndexId", post.contentIndexId()}})}), "1");
}
