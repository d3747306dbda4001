// The journal of a run that was killed, when the next starts find the disk full: every record it
// holds reaches the analytics service once, whatever the send mode and whatever comes between.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "ZazerFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FullDisk.h"

namespace {

using testhttp::Response;

// How often the service took each record: "event <tag>", "launch <session>", "terminate <session>".
std::map<std::string, int> recordsTaken(const FakeAnalyticsService& service) {
    std::map<std::string, int> taken;
    for (const auto& upload : service.delivered()) {
        for (const auto& e : bodyList(upload, "event")) ++taken["event " + e["tag"].stringValue()];
        for (const auto& l : bodyList(upload, "launch")) ++taken["launch " + l["session_id"].stringValue()];
        for (const auto& t : bodyList(upload, "terminate")) ++taken["terminate " + t["session_id"].stringValue()];
    }
    return taken;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class ZazerKeptJournalTest : public ZazerFixture {
protected:
    // A run with a session, an event and no service, killed: its records are in the journal alone.
    void killedRun(int policy) {
        start("1.0", policy);
        ZazerAgent::startSession();
        killedSession_ = ZazerAgent::sessionID();
        ZazerAgent::event("[killed]");
        ZazerAgent::waitUntilIdle();
        ASSERT_TRUE(std::filesystem::exists(ZazerAgentInternal::journalPath()));
        ZazerAgent::reset();
    }

    std::string killedSession_;
};

// The killed run's journal is kept through a start on a full disk; the session end's upload
// takes its records. The journal goes with that upload, and the next start with room does not
// send them again.
TEST_F(ZazerKeptJournalTest, TheUploadOfAKeptJournalsRecordsTakesTheJournalAlong) {
    FakeAnalyticsService service;
    killedRun(6);
    Clock::advance(20);
    {
        FullDisk full;
        relaunch("1.0", 6, service.base());
        // The launch comes within the interval of the last upload: the session end is the first
        // to post.
        NSUserDefaults::standardUserDefaults()->setDouble(Clock::now(), "lastPostInterval");
        ZazerAgent::startSession();
        ZazerAgent::waitUntilIdle();
        ASSERT_TRUE(service.delivered().empty());
        Clock::advance(11);
        ZazerAgent::stopSession();
        ZazerAgent::waitUntilIdle();
        ASSERT_EQ(recordsTaken(service)["event [killed]"], 1);
        EXPECT_FALSE(std::filesystem::exists(ZazerAgentInternal::journalPath()));
    }
    Clock::advance(20);
    relaunch("1.0", 6, service.base());
    session("[with room]");
    EXPECT_EQ(recordsTaken(service)["event [killed]"], 1);
}

// What happens between the killed run and the first start with room.
enum class Step {
    Full,       // the disk fills
    Room,       // the disk has room again
    Offline,    // no network interface: nothing is posted
    Online,
    Hold,       // the service holds its answers: the upload under way stays in flight
    Release,    // the service answers the uploads it held
    Fail,       // the service answers every upload with an error
    Succeed,    // the service takes every upload
    Relaunch,   // the process is killed and started again
    Start,      // a session starts, with an event
    Event,      // an event between sessions or in one
    End,        // the session ends
};

struct Order {
    const char* name;
    std::vector<Step> steps;
    // Every record made arrives: no run is killed while the disk kept its records out.
    bool nothingLost;
};

void PrintTo(const Order& order, std::ostream* os) { *os << order.name; }

struct Policy {
    int policy;
    const char* name;   // the send mode it gives
};

void PrintTo(const Policy& policy, std::ostream* os) { *os << policy.name; }

using S = Step;
const Order kOrders[] = {
    {"SessionEndPostsOnAFullDisk", {S::Full, S::Relaunch, S::Offline, S::Start, S::Online, S::End}, true},
    {"LaunchPostsOnAFullDisk", {S::Full, S::Relaunch, S::Start, S::Event, S::End}, true},
    {"SessionEndsWhileThePostIsInFlight", {S::Full, S::Relaunch, S::Hold, S::Start, S::End, S::Release, S::Start, S::End},
     true},
    {"SessionEndsAndStartsWhileThePostIsInFlight",
     {S::Full, S::Relaunch, S::Hold, S::Start, S::End, S::Start, S::Release, S::End}, true},
    {"PostFailsThenTheDiskEmpties",
     {S::Full, S::Fail, S::Relaunch, S::Start, S::End, S::Room, S::Succeed, S::Start, S::End}, true},
    {"DiskFullAgainAtTheSessionEnd",
     {S::Full, S::Fail, S::Relaunch, S::Start, S::End, S::Room, S::Start, S::Full, S::End, S::Succeed, S::Start, S::End},
     true},
    {"DiskEmptiesAndFillsAgain",
     {S::Full, S::Relaunch, S::Offline, S::Start, S::Room, S::Event, S::Full, S::End, S::Online, S::Start, S::Room,
      S::End, S::Full, S::Start, S::End},
     true},
    {"DiskEmptiesInTheSession", {S::Full, S::Relaunch, S::Start, S::Room, S::Event, S::End}, true},
    {"DiskFillsWithThePostInFlight",
     {S::Room, S::Relaunch, S::Offline, S::Start, S::Online, S::Hold, S::End, S::Full, S::Release, S::Start, S::End}, true},
    // The journal of a session that ended on the full disk stands for its records.
    {"KilledAfterASessionEndOnAFullDisk",
     {S::Room, S::Fail, S::Relaunch, S::Start, S::Full, S::End, S::Relaunch, S::Start, S::End}, true},
    // The second run's records were on disk nowhere: only the first run's must arrive.
    {"KilledAgainOnTheFullDisk",
     {S::Full, S::Relaunch, S::Start, S::Event, S::Relaunch, S::Offline, S::Start, S::Online, S::End}, false},
};

// Public policies and the send modes they give: 1 posts at launches, 7 at session ends, 4 at the
// first launch of a day, 6 whenever the interval has passed.
const Policy kPolicies[] = {{1, "Mode1"}, {7, "Mode2"}, {4, "Mode3"}, {6, "Mode6"}};

class ZazerKeptJournalOrderTest : public ZazerKeptJournalTest,
                                  public ::testing::WithParamInterface<std::tuple<Policy, Order>> {
protected:
    // After each step that leaves nothing in flight: a record the service took is on disk
    // nowhere, else a later start would send it again.
    void expectNothingTakenOnDisk(const FakeAnalyticsService& service, const std::string& after) {
        std::string journal = fileText(ZazerAgentInternal::journalPath());
        std::string cache = fileText(ZazerAgentInternal::cacheFilePath());
        for (const auto& [record, times] : recordsTaken(service)) {
            if (record.rfind("event ", 0) != 0) continue;
            std::string tag = record.substr(6);
            EXPECT_EQ(journal.find(tag), std::string::npos) << tag << " taken, still in the journal after " << after;
            EXPECT_EQ(cache.find(tag), std::string::npos) << tag << " taken, still in the cache file after " << after;
        }
    }
};

TEST_P(ZazerKeptJournalOrderTest, EveryRecordArrivesOnce) {
    const Policy policy = std::get<0>(GetParam());
    const Order& order = std::get<1>(GetParam());
    FakeAnalyticsService service;
    killedRun(policy.policy);
    std::set<std::string> made{"event [killed]", "launch " + killedSession_, "terminate " + killedSession_};
    std::optional<FullDisk> full;
    bool held = false;
    int events = 0;
    auto run = [&](Step step, const std::string& when) {
        // Sessions get ids of their own, and the interval of mode 6 has passed; a held upload must
        // not see its time limit pass.
        Clock::advance(held ? 1 : 11);
        std::string tag = "[e" + std::to_string(++events) + "]";
        switch (step) {
        case S::Full: full.emplace(); break;
        case S::Room: full.reset(); break;
        case S::Offline: setNetwork(ZANetwork::None); break;
        case S::Online: setNetwork(ZANetwork::WiFi); break;
        case S::Hold: service.holdLogs(); held = true; break;
        case S::Release: service.releaseLogs(); held = false; break;
        case S::Fail: service.answerLogs(Response::text(500, "busy")); break;
        case S::Succeed: service.answerLogs(Response::text(200, "{\"success\": \"ok\"}")); break;
        case S::Relaunch: ASSERT_FALSE(held); relaunch("1.0", policy.policy, service.base()); break;
        case S::Start:
            ZazerAgent::startSession();
            made.insert({"launch " + ZazerAgent::sessionID(), "terminate " + ZazerAgent::sessionID()});
            [[fallthrough]];
        case S::Event:
            ZazerAgent::event(tag);
            made.insert("event " + tag);
            break;
        case S::End: ZazerAgent::stopSession(); break;
        }
        // With an answer held back only the create queue's steps can end.
        if (held) {
            ZazerAgent::sharedInternal()->drainCreateQueue();
        } else {
            ZazerAgent::waitUntilIdle();
            expectNothingTakenOnDisk(service, when);
        }
    };
    for (std::size_t i = 0; i < order.steps.size(); ++i) run(order.steps[i], "step " + std::to_string(i));
    ASSERT_FALSE(held);
    // Room, and the service takes everything: a session of this run, then, the next day (mode 3
    // posts at the first launch of a day), a start that sends what that session left.
    full.reset();
    setNetwork(ZANetwork::WiFi);
    service.answerLogs(Response::text(200, "{\"success\": \"ok\"}"));
    Clock::advance(86400);
    run(S::Start, "a session with room");
    run(S::End, "a session with room");
    std::set<std::string> sent = made;
    Clock::advance(86400);
    for (Step step : {S::Relaunch, S::Start, S::End}) run(step, "the last start");

    auto taken = recordsTaken(service);
    for (const auto& record : sent) {
        if (order.nothingLost || record.find(killedSession_) != std::string::npos || record == "event [killed]") {
            EXPECT_EQ(taken[record], 1) << record;
        }
    }
    for (const auto& [record, times] : taken) EXPECT_LE(times, 1) << record << " arrived more than once";
}

INSTANTIATE_TEST_SUITE_P(SendModes, ZazerKeptJournalOrderTest,
                         ::testing::Combine(::testing::ValuesIn(kPolicies), ::testing::ValuesIn(kOrders)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
