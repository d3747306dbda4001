// The polls channel, the views channel and the follow-ups against a scripted portal: votes and
// what they store, list order, the commentary list's own rows, the follow-ups' order and the
// article a follow-up opens.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Components/GPProgressView/GPProgressView.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Views/ViewsCells.h"
#include "ShellFixture.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "tools/fakeportal/FakePortal.h"
#include "tests/support/FullDisk.h"
#include "tests/support/Patience.h"

namespace {

using fakeportal::Reply;

// One answer option with the given count and a zero percent.
Value option(const char* content, int count) {
    return Value::dictionary({{"content", content}, {"count", count}, {"percent", 0}});
}

// Two questions: "9" (one answer, counts 5 and 3) and "10" (several answers, counts 1, 2, 3).
Value voteList() {
    return Value::dictionary({{"record", Value::array({
        Value::dictionary({{"id", "9"}, {"question", "通勤多久？"}, {"mode", 0}, {"createTime", 1772000000},
                           {"endTime", "2082758400"}, {"options", Value::array({option("半小时", 5), option("一小时", 3)})}}),
        Value::dictionary({{"id", "10"}, {"question", "增加哪类公交？"}, {"mode", 1}, {"createTime", 1772100000},
                           {"endTime", "2082758400"},
                           {"options", Value::array({option("夜班", 1), option("快线", 2), option("社区", 3)})}}),
    })}});
}

// An article record with a fixed summary and date, node "3550" and no images. Tests change single
// fields with `set`.
Value article(const char* id, const char* title) {
    return Value::dictionary({{"contentIndexId", id}, {"title", title}, {"descriptionText", "摘要"}, {"date", "1772400000"},
                              {"nodeId", "3550"}, {"images", Value::array({})}});
}

class PollsViewsTest : public ShellFixture {
protected:
    // The portal starts before the API host points at it. The vote list is scripted here so every
    // `showPolls` finds the two questions.
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(portal_.start());
        PortalHosts::setApiHost(portal_.url(""));
        std::filesystem::create_directories(home_ / "Documents");
        createTSDatabaseTables();
        portal_.script("getVoteList", Reply::result(voteList()));
    }
    // Releases the singletons and stops the portal, then clears the API host, before the fixture's
    // own teardown.
    void TearDown() override {
        releaseSingletons();
        portal_.stop();
        PortalHosts::setApiHost("");
        ShellFixture::TearDown();
    }
    // Serves the main loop, moving the test clock on, until `done` (at most 5 s of real time).
    static bool settleUntil(const std::function<bool()>& done) {
        auto until = testsupport::waitDeadline(5);
        while (std::chrono::steady_clock::now() < until) {
            // Idle work runs first, then the test clock moves on 0.05 s. The short real sleep
            // gives the portal's thread time to answer.
            RunLoop::main().runUntilIdle();
            RunLoop::main().advanceAndRun(0.05);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Moves the test clock on in 0.05 s steps without checking anything, for waits where the
    // expected outcome is that nothing more happens.
    static void settleFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) RunLoop::main().advanceAndRun(0.05);
    }
    // Opens "TS.db" for each query and returns the named columns as strings, with "(null)" for a
    // NULL. The result is empty when the database will not open.
    static std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::string>& columns,
                                                      const ValueArray& args = {}) {
        std::vector<std::vector<std::string>> out;
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        if (!db->open()) return out;
        auto rs = db->executeQuery(sql, args);
        while (rs && rs->next()) {
            std::vector<std::string> row;
            for (const auto& c : columns) row.push_back(rs->stringForColumn(c).value_or("(null)"));
            out.push_back(row);
        }
        if (rs) rs->close();
        db->close();
        return out;
    }
    // Loading the view starts the first list request. The wait ends once both questions are listed
    // and the refresh has finished. It is an EXPECT, so the controller is returned even on a
    // timeout.
    std::shared_ptr<OpinionViewController> showPolls() {
        auto polls = OpinionViewController::shareController();
        polls->view();
        EXPECT_TRUE(settleUntil([&] { return polls->opinionMutArray().size() == 2 && !polls->isRefresh(); }));
        return polls;
    }
    // Finds a question by id, or null. A reload builds new objects, so comparing the pointer with
    // an earlier one shows whether the list was rebuilt.
    std::shared_ptr<Opinion> question(const std::shared_ptr<OpinionViewController>& polls, const std::string& id) {
        for (auto& o : polls->opinionMutArray())
            if (o->optionId() == id) return o;
        return nullptr;
    }

    fakeportal::FakePortal portal_;
};

TEST_F(PollsViewsTest, QuestionsAreListedHighestIdFirstAndTheFirstIsOpen) {
    auto polls = showPolls();
    ASSERT_EQ(polls->opinionMutArray().size(), 2u);
    // "10" is listed before "9", so the higher id comes first. Only the first row is unfolded.
    EXPECT_EQ(polls->opinionMutArray()[0]->optionId(), "10");
    EXPECT_FALSE(polls->opinionMutArray()[0]->folded());
    EXPECT_TRUE(polls->opinionMutArray()[1]->folded());
    // After the first page has loaded, the next page to ask for is 2.
    EXPECT_EQ(polls->shanglaPage(), 2);
    auto calls = portal_.calls("getVoteList");
    ASSERT_FALSE(calls.empty());
    // The page size goes to the portal as the string "10", not a number.
    EXPECT_EQ(calls[0].params[0]["perPageCount"], Value("10"));
    // Question "10" has three options, stored as three rows.
    EXPECT_EQ(rows("SELECT optionId,count FROM Polls WHERE optionId=? ORDER BY pollId", {"optionId", "count"}, {Value("10")}).size(), 3u);
}

// Each outcome in both modes: what shows at once, what the alert says, and what "TS.db" keeps.
TEST_F(PollsViewsTest, AVoteIsStoredOnlyWhenThePortalAcceptsIt) {
    // `script` sets the vote reply. The transport case instead points the host at port 1 so the
    // request fails, which is why each run sets the host again.
    struct Case {
        const char* name;
        std::function<void(fakeportal::FakePortal&)> script;
        bool accepted;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"success", [](auto& p) { p.script("vote", Reply::result(Value::dictionary({{"message", "投票成功"}}))); }, true, "投票结果", "投票成功"},
        {"refusal", [](auto& p) { p.script("vote", Reply::json(Value::dictionary({{"error", Value::dictionary({{"message", "已投过"}})}}))); }, false, "投票失败", "已投过"},
        {"error 500", [](auto& p) { p.script("vote", Reply::json(Value::dictionary({{"error", Value::dictionary({{"message", "服务器错误"}})}}), 500)); }, false, "投票失败", "服务器错误"},
        {"result with error", [](auto& p) { p.script("vote", Reply::json(Value::dictionary({{"result", Value::dictionary({{"message", "ok"}})}, {"error", "busy"}}))); }, false, "投票失败", "busy"},
        {"not JSON", [](auto& p) { p.script("vote", Reply::raw("<html>502</html>", 502, "text/html")); }, false, "投票失败", ""},
        {"transport failure", [](auto&) { PortalHosts::setApiHost("http://127.0.0.1:1"); }, false, "投票失败", ""},
    };
    for (int mode : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode ? " (several answers)" : " (one answer)"));
            // Each case starts from fresh singletons, an empty database, the scripted list and no
            // recorded alerts.
            releaseSingletons();
            std::filesystem::remove(home_ / "Documents/TS.db");
            createTSDatabaseTables();
            PortalHosts::setApiHost(portal_.url(""));
            portal_.script("getVoteList", Reply::result(voteList()));
            UIAlertView::clearRecordedAlerts();
            auto polls = showPolls();
            auto q = question(polls, mode ? "10" : "9");
            ASSERT_TRUE(q);
            // Several answers tick "3" and then "1". One answer picks option 2.
            if (mode) q->setSelectedNumsMutArr(std::vector<std::string>{"3", "1"});
            else q->setSelectedNum(2);
            c.script(portal_);
            polls->opinionCellModel(0, q);
            // The results show at once, before any reply.
            EXPECT_TRUE(q->finished());
            EXPECT_TRUE(polls->isVotePending(*q));
            // Worked example: with one answer, option 2 rises from 3 to 4, giving {5, 4}. With
            // several, options 1 and 3 rise, so {1, 2, 3} becomes {2, 2, 4}.
            std::vector<float> raised = mode ? std::vector<float>{2, 2, 4} : std::vector<float>{5, 4};
            std::vector<float> before = mode ? std::vector<float>{1, 2, 3} : std::vector<float>{5, 3};
            for (std::size_t i = 0; i < raised.size(); ++i) EXPECT_EQ(q->pollsMutArray()[i]->count(), raised[i]) << i;
            ASSERT_TRUE(settleUntil([] { return !UIAlertView::shownAlerts().empty(); }));
            auto alert = UIAlertView::shownAlerts().back();
            EXPECT_EQ(alert->title().value_or(""), c.title);
            EXPECT_EQ(alert->message().value_or(""), c.message);
            EXPECT_FALSE(polls->isVotePending(*q));
            auto stored = rows("SELECT count FROM Polls WHERE optionId=? ORDER BY pollId", {"count"}, {Value(q->optionId())});
            ASSERT_EQ(stored.size(), raised.size());
            // Only an accepted vote keeps the raised counts, both in "TS.db" and on screen. Any
            // other outcome puts the earlier counts back.
            const auto& expected = c.accepted ? raised : before;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(std::stof(stored[i][0]), expected[i]) << i;
                EXPECT_EQ(q->pollsMutArray()[i]->count(), expected[i]) << i;
            }
            EXPECT_EQ(q->finished(), c.accepted);
            // The stored "answered" flag follows acceptance as well.
            EXPECT_EQ(OpinionViewController::isOpinionFinish(q->optionId()), c.accepted);
        }
    }
}

// A first page without questions empties the list, and the table with it: no row is left that
// a tap or the cell builder would read past the end of the list.
TEST_F(PollsViewsTest, AnEmptyFirstPageEmptiesTheTable) {
    auto polls = showPolls();
    auto table = polls->opinionTableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    portal_.script("getVoteList", Reply::result(Value::dictionary({{"record", Value::array({})}})));
    polls->refreshViewDidCallBack();
    ASSERT_TRUE(settleUntil([&] { return polls->opinionMutArray().empty() && !polls->isRefresh(); }));
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    table->layoutIfNeeded();
    // A tap and a cell request on row 1 of an emptied list must not read the list. The builder
    // still returns a cell, and no row is current.
    table->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(polls->tableView_numberOfRowsInSection(table, 0), 0);
    EXPECT_TRUE(polls->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0)));
    EXPECT_EQ(polls->currentIndex(), -1);
}

// A list reply that carries no result (the portal's error) ends the load like a failure: the
// rows stay, and the next pull asks again.
TEST_F(PollsViewsTest, AListReplyWithoutAResultEndsTheLoad) {
    auto polls = showPolls();
    // Two shapes with no result: a bare error, and an empty object.
    const std::vector<Reply> replies = {Reply::json(Value::dictionary({{"error", Value("busy")}})),
                                        Reply::json(Value::dictionary({}))};
    for (size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        portal_.script("getVoteList", replies[i]);
        size_t asked = portal_.calls("getVoteList").size();
        polls->refreshViewDidCallBack();
        // Waiting for one more call shows the request really went out before the rows are checked.
        ASSERT_TRUE(settleUntil([&] { return portal_.calls("getVoteList").size() == asked + 1 && !polls->isRefresh(); }));
        EXPECT_EQ(polls->opinionMutArray().size(), 2u);
        EXPECT_FALSE(polls->refreshView()->isLoading());
    }
    // After the failures, a normal reply loads again, so a failed load does not block the next
    // pull.
    portal_.script("getVoteList", Reply::result(voteList()));
    size_t asked = portal_.calls("getVoteList").size();
    polls->refreshViewDidCallBack();
    EXPECT_TRUE(settleUntil([&] { return portal_.calls("getVoteList").size() == asked + 1 && !polls->isRefresh(); }));
}

// A pull while a vote is on its way lists the question anew: it stays answered, no second vote
// goes out, and the reply settles the listed question (answered when accepted, open again when
// refused).
TEST_F(PollsViewsTest, AReloadDuringAVoteKeepsTheQuestionAnsweredAndSendsNoSecondVote) {
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        releaseSingletons();
        std::filesystem::remove(home_ / "Documents/TS.db");
        createTSDatabaseTables();
        portal_.script("getVoteList", Reply::result(voteList()));
        UIAlertView::clearRecordedAlerts();
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        // The vote reply waits, for up to 60 s, until the test releases it, so the vote is still
        // pending while the list reloads.
        portal_.script("vote", [released, accepted](const fakeportal::Call&) {
            released.wait_for(std::chrono::seconds(60));
            return accepted ? Reply::result(Value::dictionary({{"message", "投票成功"}}))
                            : Reply::json(Value::dictionary({{"error", Value::dictionary({{"message", "已投过"}})}}));
        });
        std::size_t votesBefore = portal_.calls("vote").size();
        auto polls = showPolls();
        auto first = question(polls, "9");
        first->setSelectedNum(2);
        polls->opinionCellModel(0, first);
        ASSERT_TRUE(portal_.waitForCalls(2, 5));   // the list and the vote
        polls->refreshViewDidCallBack();
        ASSERT_TRUE(settleUntil([&] { return question(polls, "9") != first && !polls->isRefresh(); }));
        auto listed = question(polls, "9");
        EXPECT_TRUE(listed->finished());
        EXPECT_TRUE(polls->isVotePending(*listed));
        // A second attempt on the relisted question, while the first vote is still out. The test
        // then checks that only one vote reached the portal.
        listed->setSelectedNum(1);
        polls->opinionCellModel(0, listed);
        release->set_value();
        ASSERT_TRUE(settleUntil([] { return !UIAlertView::shownAlerts().empty(); }));
        EXPECT_EQ(portal_.calls("vote").size() - votesBefore, 1u);
        EXPECT_FALSE(polls->isVotePending(*listed));
        EXPECT_EQ(listed->finished(), accepted);
        // And so after the next reload.
        polls->refreshViewDidCallBack();
        ASSERT_TRUE(settleUntil([&] { return question(polls, "9") != listed && !polls->isRefresh(); }));
        EXPECT_EQ(question(polls, "9")->finished(), accepted);
    }
}

// A vote the portal took but this device could not keep (a full disk): the reader is told, and
// the question stays answered for the rest of the run.
TEST_F(PollsViewsTest, AVoteNotStoredSaysSoAndTheQuestionStaysAnswered) {
    auto polls = showPolls();
    auto q = question(polls, "9");
    q->setSelectedNum(2);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    portal_.script("vote", [released](const fakeportal::Call&) {
        released.wait_for(std::chrono::seconds(60));
        return Reply::result(Value::dictionary({{"message", "投票成功"}}));
    });
    polls->opinionCellModel(0, q);
    ASSERT_TRUE(portal_.waitForCalls(2, 5));
    {
        // The disk counts as full only while the held reply is released and handled, so storing
        // the vote fails. The scope ends once the alert shows.
        FullDisk full;
        release->set_value();
        ASSERT_TRUE(settleUntil([] { return !UIAlertView::shownAlerts().empty(); }));
    }
    auto alert = UIAlertView::shownAlerts().back();
    EXPECT_EQ(alert->title().value_or(""), "投票结果");
    // The alert adds "\n投票记录" and the not-stored message to the portal's message.
    EXPECT_EQ(alert->message().value_or(""), std::string("投票成功\n投票记录") + kNotStoredMessage);
    // Nothing was stored, yet after a reload the question still shows as answered, kept in memory
    // for the rest of the run.
    EXPECT_FALSE(OpinionViewController::isOpinionFinish("9"));
    polls->refreshViewDidCallBack();
    ASSERT_TRUE(settleUntil([&] { return question(polls, "9") != q && !polls->isRefresh(); }));
    EXPECT_TRUE(question(polls, "9")->finished());
}

TEST_F(PollsViewsTest, SeveralAnswersAreSentInTickingOrder) {
    auto polls = showPolls();
    auto q = question(polls, "10");
    q->setSelectedNumsMutArr(std::vector<std::string>{"3", "1"});
    portal_.script("vote", Reply::result(Value::dictionary({{"message", "投票成功"}})));
    polls->opinionCellModel(0, q);
    ASSERT_TRUE(portal_.waitForCalls(2, 5));
    auto votes = portal_.calls("vote");
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0].params[0]["voteId"], Value("10"));
    // The options go out in the order they were ticked ("3" before "1"), not sorted.
    EXPECT_EQ(votes[0].params[0]["options"], Value::array({"3", "1"}));
}

// Titles are measured in UTF-16 units, where an emoji takes two. With 32 letters the emoji would
// span units 33 and 34, so it is dropped whole. With 31 letters it fits in 32 and 33, and the "b"
// is cut instead.
TEST_F(PollsViewsTest, TitlesAreCutAt33UnitsWithoutSplittingAnEmoji) {
    const std::string a33(33, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {a33, a33},
        {a33 + "b", a33 + "..."},
        {std::string(32, 'a') + "🌸b", std::string(32, 'a') + "..."},   // the emoji takes units 33 and 34
        {std::string(31, 'a') + "🌸b", std::string(31, 'a') + "🌸..."},
    };
    for (const auto& [title, shown] : cases) EXPECT_EQ(OpinionCell::shownTitle(title), shown) << title;
}

TEST_F(PollsViewsTest, TheCellShowsEmptyBarsAndZeroCountsForAQuestionWithoutVotes) {
    auto q = std::make_shared<Opinion>();
    q->setTitle("你对社区食堂满意吗？");
    // The question counts as answered, but every option has a count of zero, so each bar is empty.
    q->setFinished(true);
    for (int i = 1; i <= 2; ++i) {
        auto p = std::make_shared<Polls>();
        p->setContent("选项");
        p->setPollId(i);
        q->pollsMutArray().push_back(p);
    }
    auto cell = std::make_shared<OpinionCell>();
    cell->initWithStyle(UITableViewCellStyleDefault, std::string("OpinionCell"));
    cell->setOpinion(q);
    cell->reloadProprety();
    int bars = 0;
    for (const auto& v : cell->contentView()->subviews()) {
        if (v->tag() == OpinionCell::kCountTag) {
            EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(v)->text().value_or(""), "0");
        }
        if (auto bar = std::dynamic_pointer_cast<GPProgressView>(v)) {
            ++bars;
            EXPECT_EQ(bar->progress(), 0.0f);
        }
    }
    EXPECT_EQ(bars, 2);
    EXPECT_TRUE(cell->pollButton()->isHidden());
    q->setFolded(true);
    // A folded row is 60 points, whatever it holds.
    EXPECT_EQ(OpinionCell::opinionCellHeight(*q), 60);
}

// A folded row is 60 points whatever its title: the title shows its first two lines, in the
// row, above the separator.
TEST_F(PollsViewsTest, AFoldedRowShowsTwoLinesOfALongTitle) {
    auto q = std::make_shared<Opinion>();
    q->setTitle("周末天气晴好的时候，你最想带着家人去城市里哪一类公共空间走一走看看？");
    q->setFolded(true);
    auto cell = std::make_shared<OpinionCell>();
    cell->initWithStyle(UITableViewCellStyleDefault, std::string("OpinionCell"));
    cell->setOpinion(q);
    cell->reloadProprety();
    auto label = cell->titleLabel();
    // Lays out the label's drawn text inside its own bounds with Core Text and counts the lines
    // that fit.
    CGPath path;
    path.addRect(nullptr, label->bounds());
    auto frame = CTFramesetterCreateFrame(CTFramesetterCreateWithAttributedString(label->attributedTextForDrawing()),
                                          CFRangeMake(0, 0), path);
    EXPECT_EQ(CTFrameGetLines(frame).size(), 2u);
    EXPECT_LE(CGRectGetMaxY(label->frame()), OpinionCell::opinionCellHeight(*q) - 2);
}

TEST_F(PollsViewsTest, ACommentaryPieceTheHotListStoredGetsItsOwnRowAndShowsOffline) {
    {
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        ASSERT_TRUE(db->open());
        // A home-style row for "hot03" is stored before the views list loads it again.
        ASSERT_TRUE(db->executeUpdate("INSERT INTO News(newsID,title,newStyle,date) VALUES (?,?,?,?)", "hot03", "热点", "home", "1772431200"));
        db->close();
    }
    portal_.script("getContentList", Reply::result(Value::dictionary({{"record", Value::array({article("hot03", "新政"), article("pl01", "网评")})}})));
    auto views = NetEvaluationViewController::shareController();
    views->view();
    ASSERT_TRUE(settleUntil([&] { return views->netMutArray().size() == 2; }));
    auto styles = rows("SELECT newStyle FROM News WHERE newsID=? ORDER BY id", {"newStyle"}, {Value("hot03")});
    // Loading adds a second "hot03" row with the commentary style and leaves the home row in
    // place.
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[1][0], "wangping");

    // Offline, on a fresh screen, the stored list holds both.
    releaseSingletons();
    // With no network and fresh singletons, the list can only come from what was stored.
    setNetwork(Network::None);
    views = NetEvaluationViewController::shareController();
    views->view();
    settleFor(0.3);
    ASSERT_EQ(views->netMutArray().size(), 2u);
    EXPECT_EQ(views->netMutArray()[0]->newsID(), std::optional<std::string>("hot03"));
}

TEST_F(PollsViewsTest, TheSummaryDropsLeadingBreaksOnACopyAndIconsFollowTheNode) {
    Value a = article("pl01", "网评"), b = article("pl02", "网论"), c = article("pl03", "无");
    // Summaries of a lone newline and of a CRLF before text, a different node on the second
    // article, and no node on the third.
    a.set("descriptionText", "\n");
    b.set("descriptionText", "\r\n摘要…");
    b.set("nodeId", "4904");
    c.set("nodeId", Value());
    portal_.script("getContentList", Reply::result(Value::dictionary({{"record", Value::array({a, b, c})}})));
    auto views = NetEvaluationViewController::shareController();
    views->view();
    ASSERT_TRUE(settleUntil([&] { return views->netMutArray().size() == 3; }));
    auto table = views->netTableView();
    for (int pass = 0; pass < 2; ++pass) {   // a second fill must not cut the record again
        auto cellA = std::dynamic_pointer_cast<ViewPointCell>(views->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)));
        auto cellB = std::dynamic_pointer_cast<ViewPointCell>(views->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0)));
        EXPECT_EQ(cellA->descriptionLabel()->text().value_or("?"), "");
        EXPECT_EQ(cellB->descriptionLabel()->text().value_or("?"), "摘要…");
        EXPECT_TRUE(cellB->imageViewTag()->image());
    }
    // The stored record keeps the CRLF, so only the shown copy is trimmed.
    EXPECT_EQ(views->netMutArray()[1]->newsDescription(), std::optional<std::string>("\r\n摘要…"));
    // Nodes the table does not know, "0" and none, give an empty icon name.
    const std::pair<std::optional<std::string>, const char*> icons[] = {
        {"3550", "WangPing.png"}, {"4720", "WangLun.png"}, {"4904", "ShenTuCao.png"},
        {"5151", "xiaobian_image_tweet.png"}, {"0", ""}, {std::nullopt, ""}};
    for (const auto& [node, icon] : icons) EXPECT_EQ(NetEvaluationViewController::iconForNodeId(node), icon);
}

TEST_F(PollsViewsTest, FollowUpsAreSortedByTheirFullDate) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> posts;   // id, createDatetime
        std::vector<const char*> order;
    };
    // Newest first. "10" comes before "9", so a tie is broken by the numeric id, largest first.
    // Dates that do not parse go last, also by id, largest first ("4", then "3").
    const Case cases[] = {
        {"same year, other days", {{"1", "2014-03-04 09:00"}, {"2", "2014-03-05 10:22"}, {"3", "2014-03-05 08:00"}}, {"2", "3", "1"}},
        {"with seconds", {{"1", "2026-01-05 09:00:00"}, {"2", "2026-12-24 09:44:00"}}, {"2", "1"}},
        {"ties by id", {{"9", "2014-03-05 10:22"}, {"10", "2014-03-05 10:22"}}, {"10", "9"}},
        {"unreadable last, by id", {{"3", ""}, {"4", "昨天"}, {"1", "2014-03-05 10:22"}}, {"1", "4", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<FollowPost>> posts;
        for (auto [id, date] : c.posts) {
            auto p = std::make_shared<FollowPost>();
            p->setCommentID(id);
            p->setCreateTime(date);
            posts.push_back(p);
        }
        FollowPostView::sortPosts(posts);
        ASSERT_EQ(posts.size(), c.order.size());
        for (std::size_t i = 0; i < posts.size(); ++i) EXPECT_EQ(posts[i]->CommentID(), c.order[i]) << i;
    }
}

TEST_F(PollsViewsTest, AFollowUpWhoseArticleCannotBeHadOpensNothing) {
    // Record 508 has a null title, so it is not listed, and only two follow-ups appear.
    Value list = Value::dictionary({{"record", Value::array({
        Value::dictionary({{"id", "501"}, {"contentIndexId", "hot01"}, {"username", ""}, {"title", "两会"}, {"content", "好"}, {"createDatetime", "2026-03-02 09:00"}}),
        Value::dictionary({{"id", "507"}, {"contentIndexId", "gone404"}, {"username", "13800138000"}, {"title", "撤下"}, {"content", "中肯"}, {"createDatetime", "2026-03-01 09:00"}}),
        Value::dictionary({{"id", "508"}, {"contentIndexId", "x"}, {"title", Value()}, {"content", "不列"}}),
    })}});
    portal_.script("getLastComment", Reply::result(list));
    // Only "hot01" returns an article. Any other id gets a null result, which is what makes the
    // second follow-up fail.
    portal_.script("getContentById", [](const fakeportal::Call& call) {
        if (call.params[0]["contentIndexId"] == Value("hot01")) return Reply::result(article("hot01", "两会"));
        return Reply::result(Value());
    });
    // The logged-in name matches the username on follow-up 507, so that row is shown in red.
    NSUserDefaults::standardUserDefaults()->setObject(Value("13800138000"), "Kusername");
    auto host = std::make_shared<HostRecorder>();
    auto follow = FollowPostView::shareController();
    follow->setDelegate(host);
    follow->addTwoDate();
    ASSERT_TRUE(settleUntil([&] { return follow->postMutArray().size() == 2; }));
    auto table = follow->flowPostTableView();
    // The anonymous reader shows as such, the logged-in reader in red.
    auto cell0 = std::dynamic_pointer_cast<ViewPoint2Cell>(follow->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)));
    auto cell1 = std::dynamic_pointer_cast<ViewPoint2Cell>(follow->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0)));
    EXPECT_EQ(cell0->nameLabel()->text().value_or(""), "岚屿网网友");
    EXPECT_TRUE(cell1->nameLabel()->textColor()->isEqual(*UIColor::colorWithRed(172 / 255.0, 0, 34 / 255.0, 1)));
    EXPECT_TRUE(cell0->nameLabel()->textColor()->isEqual(*UIColor::colorWithRed(60 / 255.0, 142 / 255.0, 190 / 255.0, 1)));

    follow->tableView_didSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(settleUntil([&] { return host->shown.size() == 1; }));
    auto screen = std::dynamic_pointer_cast<NewsPictureContentViewController>(host->shown[0]);
    ASSERT_TRUE(screen && screen->oneNew());
    EXPECT_EQ(screen->oneNew()->newsID(), std::optional<std::string>("hot01"));
    auto styles = rows("SELECT newStyle FROM News WHERE newsID=?", {"newStyle"}, {Value("hot01")});
    ASSERT_EQ(styles.size(), 1u);
    // Opening an article from a follow-up stores it with the follow-up style.
    EXPECT_EQ(styles[0][0], "gentie");

    UIAlertView::clearRecordedAlerts();
    follow->tableView_didSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(settleUntil([] { return !UIAlertView::shownAlerts().empty(); }));
    EXPECT_EQ(UIAlertView::shownAlerts().back()->title().value_or(""), "获取新闻失败");
    settleFor(0.3);
    // The failed open shows an alert, does not show the earlier screen again and leaves no load
    // running.
    EXPECT_EQ(host->shown.size(), 1u);   // the earlier article does not open again
    EXPECT_FALSE(follow->isLoading());
}

TEST_F(PollsViewsTest, ClearingTheCacheEmptiesTheThreeLists) {
    portal_.script("getContentList", Reply::result(Value::dictionary({{"record", Value::array({article("pl01", "网评")})}})));
    portal_.script("getLastComment", Reply::result(Value::dictionary({{"record", Value::array({
        Value::dictionary({{"id", "1"}, {"contentIndexId", "pl01"}, {"title", "网评"}, {"content", "好"}, {"createDatetime", "2026-03-02 09:00"}})})}})));
    auto polls = showPolls();
    auto views = NetEvaluationViewController::shareController();
    views->view();
    auto follow = FollowPostView::shareController();
    follow->addTwoDate();
    ASSERT_TRUE(settleUntil([&] { return !views->netMutArray().empty() && !follow->postMutArray().empty(); }));
    // The lists are checked straight after posting, with no settling, so the clearing happens
    // during the post itself. Both paging counters go back to 1.
    NSNotificationCenter::defaultCenter().postNotificationName("kClearCache");
    EXPECT_TRUE(polls->opinionMutArray().empty());
    EXPECT_TRUE(views->netMutArray().empty());
    EXPECT_TRUE(follow->postMutArray().empty());
    EXPECT_EQ(polls->shanglaPage(), 1);
    EXPECT_EQ(follow->shanglaPage(), 1);
}

TEST_F(PollsViewsTest, ViewsCellsLayOutTheirLabels) {
    auto point = std::make_shared<ViewPointCell>();
    point->initWithStyle(UITableViewCellStyleDefault, std::string("ViewPointCellIdentifier"));
    // The date label runs from x 32 to 305.
    EXPECT_EQ(point->dateLabel()->frame().origin.x, 32);
    EXPECT_EQ(CGRectGetMaxX(point->dateLabel()->frame()), 305);
    EXPECT_EQ(ViewPoint2Cell::ViewPoint2CellHeight(), 120);
    auto post = std::make_shared<ViewPoint2Cell>();
    post->initWithStyle(UITableViewCellStyleDefault, std::string("ViewPoint2Cell"));
    EXPECT_EQ(post->titleLabel()->numberOfLines(), 2);
    auto plain = std::make_shared<NewContentCell>();
    plain->initWithStyle(UITableViewCellStyleDefault, std::string("NewContentCell"));
    plain->setSelected(true, false);
    EXPECT_TRUE(plain->isSelected());
    NetEvaluation record;
    record.setTitle("标题");
    record.setDescription("摘要");
    record.setDate("1772400000");
    EXPECT_EQ(record.evaluationDescription(), std::optional<std::string>("摘要"));
    // A null username falls back to the anonymous reader's name.
    EXPECT_EQ(FollowPost::postWithRecord(Value::dictionary({{"id", 7}, {"username", Value()}}))->username(), "岚屿网网友");
}

}  // namespace
