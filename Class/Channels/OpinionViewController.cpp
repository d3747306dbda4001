/*
 * Runs the poll tab, which is titled "民调". It loads the vote list from the portal's vote service,
 * copies each question and its options into the local Opinions and Polls tables, and reads those
 * tables when there is no connection. After each load the first question is unfolded and the rest
 * are folded; a tap moves the unfolded row. A vote raises the counts in memory and locks the
 * question at once, and it waits in pending_ together with the counts it replaced. voteAnswered
 * then either writes the result to the store or puts the saved state back. Network replies are
 * handled on the main run loop after a short delay, and paging and pull-to-refresh go through
 * paging_.
 */
#include "Class/Channels/OpinionViewController.h"

#include <algorithm>

#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Utility/ScreenHelpers.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIApplication.h"

namespace {
// The list call and the vote call both append this path to the API host.
constexpr const char* kVoteService = "/vote/service/jsonrpc";

// Each call opens a new handle and returns null when opening fails, so every caller checks the
// result and closes the handle itself.
std::shared_ptr<LDDatabase> openOpinionStore() {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    return db->open() ? db : nullptr;
}

// The reply's message under "result" or "error" (a text error is its own message).
std::string messageOf(const Value& part) {
    // A null message gives an empty string, and a part that is not a dictionary is read as text.
    if (part.isDictionary()) return part["message"].isNull() ? std::string() : part["message"].stringValue();
    return part.isNull() ? std::string() : part.stringValue();
}
}  // namespace

OpinionViewController::~OpinionViewController() {
    releaseListScreen(this, requestDataList_);
    // Pending vote clients lose their delegates, so replies that arrive after destruction no
    // longer reach this object.
    for (auto& vote : pending_) vote.client->setDelegates({});
}


void OpinionViewController::buildTable() {
    CGRect screen = UIScreen::mainScreen()->bounds();
    opinionTableView_ = std::make_shared<UITableView>();
    // The table starts 43 points down, below the title bar, and is 107 points shorter than the
    // screen; on a 568-point-high screen it is 461 high.
    opinionTableView_->initWithFrame(CGRectMake(0, 43, screen.size.width, screen.size.height - 107), UITableViewStylePlain);
    opinionTableView_->setBackgroundColor(UIColor::whiteColor());
    opinionTableView_->setContentMode(static_cast<UIViewContentMode>(4));
    opinionTableView_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    opinionTableView_->setSeparatorColor(UIColor::lightGrayColor());
    opinionTableView_->setDataSource(self<OpinionViewController>());
    opinionTableView_->setDelegate(self<OpinionViewController>());
    view()->addSubview(opinionTableView_);
    // -1 means that no row has been tapped yet.
    currentIndex_ = -1;
    paging_.attach(opinionTableView_, self<OpinionViewController>());
}

void OpinionViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    titleLabel()->setText("民调");
    leftBt()->setHidden(true);   // a tab's root screen has nowhere to go back to
    righttBt()->setHidden(false);
    buildTable();
    opinionMutArray_.clear();
    paging_.reset();
    // The handler holds the controller weakly, so a clear-cache notice that arrives after it is
    // gone does nothing.
    NSNotificationCenter::defaultCenter().addObserver(this, kClearCache, [weak = weakSelf<OpinionViewController>()](const NSNotification&) {
        if (auto s = weak.lock()) s->clearCache();
    });
    // The cache is shown first, then the network load starts. When offline, loadData schedules a
    // second cache read, which stops at its first row because that id is already listed, so it
    // adds nothing.
    RunLoop::main().performAfterDelay(0.1, weakSelf<OpinionViewController>(), [](OpinionViewController& s) { s.loadDataFromDB(); });
    loadData(0);
}

void OpinionViewController::viewWillAppear(bool animated) {
    NaViewController::viewWillAppear(animated);
    // The inset is reset to zero each time the screen appears.
    if (opinionTableView_) opinionTableView_->setContentInset(UIEdgeInsets{0, 0, 0, 0});
}

// The settings hub, opened through the host.
void OpinionViewController::rightAction() { MyMoreViewController::showThrough(delegate()); }

void OpinionViewController::clearCache() {
    opinionMutArray_.clear();
    if (opinionTableView_) opinionTableView_->reloadData();
    paging_.reset();
}

// The argument is ignored. When offline, only the local store is read, 0.1 s later, and no request
// is sent.
void OpinionViewController::loadData(int) {
    paging_.isRefresh = true;
    if (!internetReachable()) {
        RunLoop::main().performAfterDelay(0.1, weakSelf<OpinionViewController>(), [](OpinionViewController& s) { s.loadDataFromDB(); });
        return;
    }
    // One list client is created and then reused for every later page.
    if (!requestDataList_) {
        requestDataList_ = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<OpinionViewController>()));
    }
    requestDataList_->requestAsynWithUrl(PortalHosts::apiHost() + kVoteService, "getVoteList", paging_.parameters(), "1");
}

void OpinionViewController::loadDataFromDB() {
    // Page 1 means the next network reply replaces the list instead of appending to it.
    paging_.page = 1;
    if (auto db = openOpinionStore()) {
        // Rows come newest first, and the read stops at the first row whose id is already listed,
        // so only questions newer than the listed ones are added.
        auto rs = db->executeQuery("SELECT * FROM Opinions Order by startDatetime DESC");
        while (rs && rs->next()) {
            std::string id = rs->stringForColumn("optionId").value_or("");
            bool listed = std::any_of(opinionMutArray_.begin(), opinionMutArray_.end(),
                                      [&](const auto& o) { return o->optionId() == id; });
            if (listed) break;   // every later row is older than what is listed
            auto opinion = std::make_shared<Opinion>();
            opinion->setOptionId(id);
            opinion->setFolded(true);
            opinion->setTitle(rs->stringForColumn("title").value_or(""));
            opinion->setDate(rs->stringForColumn("startDatetime").value_or(""));
            opinion->setEndDatetime(rs->stringForColumn("endDatetime").value_or(""));
            // The end time is the integer value of the stored end-date text.
            opinion->setEndTime(static_cast<double>(stringLongLongValue(opinion->endDatetime())));
            opinion->setMode(rs->intForColumn("mode"));
            opinion->setFinished(rs->intForColumn("finished") != 0);
            // The options are stored as text; their count and percent are parsed back into floats,
            // and their pollId is kept as stored.
            auto options = db->executeQuery("SELECT optionId,content,count,percent,pollId FROM Polls WHERE optionId =?", id);
            while (options && options->next()) {
                auto poll = std::make_shared<Polls>();
                poll->setOptionId(id);
                poll->setContent(options->stringForColumn("content").value_or(""));
                poll->setCount(static_cast<float>(stringDoubleValue(options->stringForColumn("count").value_or(""))));
                poll->setPercent(static_cast<float>(stringDoubleValue(options->stringForColumn("percent").value_or(""))));
                poll->setPollId(options->intForColumn("pollId"));
                opinion->pollsMutArray().push_back(poll);
            }
            if (options) options->close();
            opinionMutArray_.push_back(opinion);
        }
        if (rs) rs->close();
        db->close();
    }
    // Only the first row opens, as it does after a network load.
    if (!opinionMutArray_.empty()) {
        for (auto& o : opinionMutArray_) o->setFolded(true);
        opinionMutArray_[0]->setFolded(false);
    }
    // Reloads the table and ends the paging indicator even when nothing was read.
    stopLoading();
}

void OpinionViewController::refresh() { startLoading(); }

void OpinionViewController::startLoading() { paging_.startLoading(); }

void OpinionViewController::stopLoading() {
    // The table shows the list it reads from, also when a first page emptied it.
    if (opinionTableView_) opinionTableView_->reloadData();
    paging_.stopLoading(opinionTableView_);
}

void OpinionViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) {
    // The reply and client are copied into the callback. If the controller is gone within the 0.1
    // s, the reply is dropped.
    RunLoop::main().performAfterDelay(0.1, weakSelf<OpinionViewController>(),
                                      [reply, client](OpinionViewController& s) { s.handleNetData(reply, client); });
}

void OpinionViewController::requestFailed(const Value&, const std::shared_ptr<RequestData>& client) {
    // A failed list request only ends the load. Any other client is treated as a failed vote, and
    // voteAnswered ignores clients that are not pending.
    if (client && client == requestDataList_) {
        stopLoading();
        return;
    }
    voteAnswered(client, nullptr);
}

void OpinionViewController::handleNetData(const Value& reply, const std::shared_ptr<RequestData>& client) {
    view()->setNeedsDisplay();
    // Vote replies are matched by client identity before the list client is checked.
    if (std::any_of(pending_.begin(), pending_.end(), [&](const PendingVote& v) { return v.client == client; })) {
        voteAnswered(client, &reply);
        return;
    }
    // Replies from clients that are neither pending nor the list client, such as a vote already
    // answered, are dropped.
    if (client != requestDataList_) return;
    if (!reply.isDictionary() || !reply.asDictionary()->get("result")) {
        stopLoading();   // no list in the reply: the rows stay as they are, and the load is over
        return;
    }
    // The first page replaces the whole list and resets shanglaPage.
    if (paging_.page == 1) {
        opinionMutArray_.clear();
        paging_.shanglaPage = 1;
    }
    const Value& records = reply["result"]["record"];
    std::size_t index = 0;
    auto db = openOpinionStore();
    // If "record" is missing or not an array, nothing is added, but sorting, replyHandled and
    // stopLoading still run.
    for (const Value& element : records.asArray() ? *records.asArray() : ValueArray{}) {
        auto opinion = std::make_shared<Opinion>();
        std::string id = element["id"].stringValue();
        opinion->setOptionId(id);
        opinion->setMode(element["mode"].intValue());
        opinion->setTitle(element["question"].isNull() ? std::string() : element["question"].stringValue());
        // createTime becomes date text. endTime is kept both as the raw text and as a number for
        // isOutOfDate.
        opinion->setDate(MyMethod::stringFromeFromeTimeInterval(static_cast<double>(element["createTime"].longLongValue())));
        opinion->setEndDatetime(element["endTime"].stringValue());
        opinion->setEndTime(static_cast<double>(element["endTime"].longLongValue()));
        opinion->setFolded(true);
        // A question answered in this run, or whose vote waits for its reply, stays answered.
        opinion->setFinished(MyMethod::isOutOfDate(opinion->endTime()) || isOpinionFinish(id) || answered_.count(id) != 0 ||
                             isVotePending(*opinion));
        int position = 0;
        if (const ValueArray* options = element["options"].asArray()) {
            for (const Value& o : *options) {
                auto poll = std::make_shared<Polls>();
                poll->setContent(o["content"].isNull() ? std::string() : o["content"].stringValue());
                poll->setCount(static_cast<float>(o["count"].doubleValue()));
                poll->setPercent(static_cast<float>(o["percent"].doubleValue()));
                poll->setOptionId(id);
                // pollId is the 1-based position in reply order; the first option is 1, which
                // matches the 1-based choices that voting uses.
                poll->setPollId(++position);
                opinion->pollsMutArray().push_back(poll);
            }
        }
        // When the store cannot be opened, the question is still listed but not saved.
        if (db) {
            bool stored = false;
            if (auto rs = db->executeQuery("SELECT id FROM Opinions WHERE optionId=?", id)) {
                // A question counts as stored only when a row with a nonzero id exists.
                stored = rs->next() && rs->intForColumn("id") != 0;
                rs->close();
            }
            std::string mode = stringWithFormat("%d", opinion->mode());
            // For a known question, only its text, dates and mode, and the option contents, are
            // updated; the finished mark and the stored counts keep their local values.
            if (stored) {
                if (!db->executeUpdate("UPDATE Opinions SET title=? ,startDatetime=? ,endDatetime=? ,mode=? WHERE optionId=?",
                                       opinion->title(), opinion->date(), opinion->endDatetime(), mode, id))
                    NSLog("Opinions update failed!");
                for (const auto& poll : opinion->pollsMutArray())
                    db->executeUpdate("UPDATE Polls SET content=? WHERE optionId=? and pollId=? ", poll->content(), id,
                                      static_cast<long long>(poll->pollId()));
            } else {
                // A new question is stored with the finished state worked out above.
                if (!db->executeUpdate(
                        "INSERT INTO Opinions(optionId ,title ,startDatetime ,endDatetime ,mode ,finished) VALUES (?,?,?,?,?,?)",
                        id, opinion->title(), opinion->date(), opinion->endDatetime(), mode, Value(opinion->finished()))) {
                    NSLog("问题插入表insert faild");
                    NSLog("~~~~%@,%@,%@,%@,%@", id, opinion->title(), opinion->date(), opinion->endDatetime(), mode);
                }
                for (const auto& poll : opinion->pollsMutArray())
                    if (!db->executeUpdate("INSERT INTO Polls(optionId ,content ,count ,percent ,pollId ) VALUES (?,?,?,?,?)", id,
                                           poll->content(), stringWithFormat("%f", static_cast<double>(poll->count())),
                                           stringWithFormat("%f", static_cast<double>(poll->percent())),
                                           static_cast<long long>(poll->pollId())))
                        NSLog("选项插入表insert faild");
            }
        }
        // On page 1 the list was cleared before the loop, so index always equals the size and each
        // question goes at the end in reply order. Later pages append.
        if (paging_.page == 1) opinionMutArray_.insert(opinionMutArray_.begin() + static_cast<long>(std::min(index, opinionMutArray_.size())), opinion);
        else opinionMutArray_.push_back(opinion);
        ++index;
    }
    if (db) db->close();
    if (!opinionMutArray_.empty()) {
        // Highest id first, by the id's integer value ("10" before "9").
        std::stable_sort(opinionMutArray_.begin(), opinionMutArray_.end(), [](const auto& a, const auto& b) {
            return stringLongLongValue(a->optionId()) > stringLongLongValue(b->optionId());
        });
        // Sorting can move any question first, so the folding is set again afterwards.
        for (auto& o : opinionMutArray_) o->setFolded(true);
        opinionMutArray_[0]->setFolded(false);
    }
    paging_.replyHandled();
    stopLoading();
}

// Matches by id, not by object, so a copy listed again by a reload also counts as pending.
bool OpinionViewController::isVotePending(const Opinion& opinion) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const PendingVote& v) { return v.opinion->optionId() == opinion.optionId(); });
}

std::shared_ptr<Opinion> OpinionViewController::listedOpinion(const std::string& optionId) const {
    for (const auto& o : opinionMutArray_)
        if (o->optionId() == optionId) return o;
    return nullptr;
}

// Model 1 folds the question and model 0 casts a vote; any other value does nothing. A second vote
// on a question whose first vote is still pending is ignored.
void OpinionViewController::opinionCellModel(int model, const std::shared_ptr<Opinion>& opinion) {
    if (!opinion) return;
    if (model == 1) {
        opinion->setFolded(true);
        reloadRowOf(*opinion);
        return;
    }
    if (model != 0 || isVotePending(*opinion)) return;
    PendingVote vote;
    vote.opinion = opinion;
    vote.finished = opinion->finished();
    // The counts before this vote are kept so that a refused vote can put them back.
    for (const auto& poll : opinion->pollsMutArray()) vote.counts.push_back(poll->count());
    ValueArray sent;
    auto& polls = opinion->pollsMutArray();
    // Multiple choice: each key is a 1-based position as text. Key "2" raises polls[1]. Keys out
    // of range are still sent but are not counted here.
    if (opinion->mode() != 0) {
        for (const std::string& key : opinion->selectedNumsMutArr().value_or(std::vector<std::string>{})) {
            long long position = stringLongLongValue(key);
            if (position >= 1 && position <= static_cast<long long>(polls.size()))
                polls[static_cast<std::size_t>(position - 1)]->setCount(polls[static_cast<std::size_t>(position - 1)]->count() + 1);
            sent.push_back(Value(key));
        }
    } else {
        // Single choice: selectedNum is the 1-based position, and it is sent as text even when it
        // is out of range.
        int position = opinion->selectedNum();
        if (position >= 1 && position <= static_cast<int>(polls.size()))
            polls[static_cast<std::size_t>(position - 1)]->setCount(polls[static_cast<std::size_t>(position - 1)]->count() + 1);
        sent.push_back(Value(stringWithFormat("%d", position)));
    }
    // The results show at once; they are stored only once the portal accepts the vote.
    opinion->setFinished(true);
    vote.client = RequestData::clientFor(std::static_pointer_cast<RequestDelegates>(self<OpinionViewController>()));
    // pollDataList_ always holds the newest vote client. Replies are matched through pending_.
    pollDataList_ = vote.client;
    pending_.push_back(vote);
    // The parameters are a one-element array holding the question id and the chosen keys.
    vote.client->requestAsynWithUrl(PortalHosts::apiHost() + kVoteService, "vote",
                                    Value::array({Value::dictionary({{"voteId", opinion->optionId()}, {"options", Value(std::move(sent))}})}),
                                    "1");
    reloadRowOf(*opinion);
}

void OpinionViewController::voteAnswered(const std::shared_ptr<RequestData>& client, const Value* reply) {
    auto found = std::find_if(pending_.begin(), pending_.end(), [&](const PendingVote& v) { return v.client == client; });
    if (found == pending_.end()) return;
    // The entry is copied before the erase, which invalidates found, and its client is detached so
    // it cannot report again.
    PendingVote vote = *found;
    pending_.erase(found);
    vote.client->setDelegates({});
    Opinion& opinion = *vote.opinion;
    // A reload while the vote was on its way lists the question as a new object.
    auto listed = listedOpinion(opinion.optionId());
    // A vote counts as accepted only with a dictionary "result" and a null "error". The failure
    // path passes no reply, so it is never accepted.
    bool accepted = reply && reply->isDictionary() && (*reply)["result"].isDictionary() && (*reply)["error"].isNull();
    if (accepted) {
        // answered_ keeps the question finished across reloads in this run, even when the store
        // writes below fail.
        answered_.insert(opinion.optionId());
        bool stored = true;
        if (opinion.mode() != 0) {
            stored = updateMorePollCount(opinion);
        } else if (opinion.selectedNum() >= 1 && opinion.selectedNum() <= opinion.pollsNum()) {
            stored = updatePollCount(*opinion.pollsMutArray()[static_cast<std::size_t>(opinion.selectedNum() - 1)]);
        }
        // setOpinionFinish comes first in the && so the answered mark is written even after a
        // failed count write.
        stored = setOpinionFinish(opinion) && stored;
        // A copy listed by a reload is locked as well.
        if (listed && listed.get() != &opinion) {
            listed->setFinished(true);
            reloadRowOf(*listed);
        }
        std::string message = messageOf((*reply)["result"]);
        // The vote counts on the portal; the reader learns that this device did not keep it.
        if (!stored) message += (message.empty() ? "" : "\n") + std::string("投票记录") + kNotStoredMessage;
        MyMethod::showAlertViewWithTitle(std::string("投票结果"), message, self<OpinionViewController>());
        return;
    }
    // Refused or failed: the question returns to what it was.
    for (std::size_t i = 0; i < vote.counts.size() && i < opinion.pollsMutArray().size(); ++i)
        opinion.pollsMutArray()[i]->setCount(vote.counts[i]);
    opinion.setFinished(vote.finished);
    reloadRowOf(opinion);
    if (listed && listed.get() != &opinion) {
        // The reloaded copy stays finished only if the question was finished before the vote or
        // its end time has passed.
        listed->setFinished(vote.finished || MyMethod::isOutOfDate(listed->endTime()));
        reloadRowOf(*listed);
    }
    std::string message;
    // A failed request has no reply, so the failure alert then shows no message.
    if (reply && reply->isDictionary()) message = messageOf((*reply)["error"]);
    MyMethod::showAlertViewWithTitle(std::string("投票失败"), message, self<OpinionViewController>());
}

// Rows are matched by object identity, so an object that is no longer listed reloads nothing.
void OpinionViewController::reloadRowOf(const Opinion& opinion) {
    if (!opinionTableView_) return;
    for (std::size_t row = 0; row < opinionMutArray_.size(); ++row)
        if (opinionMutArray_[row].get() == &opinion)
            opinionTableView_->reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<int>(row), 0)},
                                                      UITableViewRowAnimationNone);
}

bool OpinionViewController::updatePollCount(const Polls& poll) {
    auto db = openOpinionStore();
    if (!db) return false;
    // The count is stored as integer text, with any fraction dropped: 12.0 is stored as "12".
    bool stored = db->executeUpdate("UPDATE Polls SET count=? WHERE optionId=? and pollId=?",
                                    stringWithFormat("%d", static_cast<int>(poll.count())), poll.optionId(),
                                    static_cast<long long>(poll.pollId()));
    if (!stored) NSLog("faild !!!!!");
    db->close();
    return stored;
}

bool OpinionViewController::updateMorePollCount(const Opinion& opinion) {
    bool stored = true;
    for (const std::string& key : opinion.selectedNumsMutArr().value_or(std::vector<std::string>{})) {
        long long position = stringLongLongValue(key);
        if (position >= 1 && position <= opinion.pollsNum())
            stored = updatePollCount(*opinion.pollsMutArray()[static_cast<std::size_t>(position - 1)]) && stored;
    }
    return stored;
}

bool OpinionViewController::setOpinionFinish(const Opinion& opinion) {
    auto db = openOpinionStore();
    if (!db) return false;
    bool stored = db->executeUpdate("UPDATE Opinions SET finished=? WHERE optionId=?", "1", opinion.optionId());
    if (!stored) NSLog("The answered mark of question %@ was not stored: %@", opinion.optionId(), db->lastErrorMessage());
    db->close();
    return stored;
}

bool OpinionViewController::isOpinionFinish(const std::string& optionId) {
    auto db = openOpinionStore();
    if (!db) return false;
    bool finished = false;
    if (auto rs = db->executeQuery("SELECT * FROM Opinions where optionId=?", optionId)) {
        while (rs->next()) finished = rs->intForColumn("finished") != 0;
        rs->close();
    }
    db->close();
    return finished;
}

void OpinionViewController::refreshViewDidCallBack() {
    // When paging_ refuses to begin, for example while a load is running, the pull is ignored.
    if (!paging_.beginRefresh()) return;
    refresh();
    loadData(0);
}

void OpinionViewController::scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) {
    paging_.scrollViewWillBeginDragging(sv);
}

void OpinionViewController::scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) { paging_.scrollViewDidScroll(sv); }

void OpinionViewController::scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) {
    if (!paging_.scrollViewDidEndDragging(sv, decelerate, 60)) return;
    refresh();
    loadData(0);
}

long OpinionViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    return static_cast<long>(opinionMutArray_.size());
}

std::shared_ptr<UITableViewCell> OpinionViewController::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                                        const NSIndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<OpinionCell>(tv->dequeueReusableCellWithIdentifier("OpinionCell"));
    if (!cell) {
        cell = std::make_shared<OpinionCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("OpinionCell"));
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    cell->setDelegate(std::static_pointer_cast<OpinionCellDelegate>(self<OpinionViewController>()));
    auto opinion = rowItem(opinionMutArray_, ip);
    // An out-of-range row gets a cell with no question set.
    if (!opinion) return cell;
    // The question keeps its own index path.
    opinion->setIndexPath(ip);
    cell->setOpinion(opinion);
    cell->reloadProprety();
    // A vote waiting for its reply keeps its button locked.
    if (isVotePending(*opinion)) cell->pollButton()->setUserInteractionEnabled(false);
    return cell;
}

std::optional<CGFloat> OpinionViewController::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                const NSIndexPath& ip) {
    // Rows outside the list get zero height instead of reading past the array.
    if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= opinionMutArray_.size()) return 0;
    return OpinionCell::opinionCellHeight(*opinionMutArray_[static_cast<std::size_t>(ip.row)]);
}

void OpinionViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    tv->deselectRowAtIndexPath(ip, true);
    auto opinion = rowItem(opinionMutArray_, ip);
    // Tapping the open question does nothing; tapping a folded one opens it and folds every other
    // row.
    if (!opinion || !opinion->folded()) return;
    for (auto& o : opinionMutArray_) o->setFolded(true);
    opinion->setFolded(false);
    tv->reloadData();
    currentIndex_ = ip.row;
}

void OpinionViewController::choseOne() {
    MyMethod::showAlertViewWithTitle(std::string("投票"), std::string("至少选择一项"), {});
}
