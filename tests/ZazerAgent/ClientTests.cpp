// The facade's records, the commit decision, the cache file and the upload.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ZazerFixture.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZAWorker.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FullDisk.h"

namespace {

using testhttp::Response;

class ZazerClientTest : public ZazerFixture {};

std::string chinese(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "新";
    return s;
}

TEST_F(ZazerClientTest, CommitDecisionFollowsKindAndSendMode) {
    struct Case {
        int policy;   // public policy (send mode in the comment)
        int kind;
        bool commit;
    };
    const Case cases[] = {
        {1, 0, true},  {1, 1, false}, {1, 2, false},   // mode 1: launches
        {7, 0, false}, {7, 1, true},  {7, 2, false},   // mode 2: session ends
        {4, 0, true},  {4, 1, false}, {4, 2, false},   // mode 3: first launch of the day
        {6, 0, true},  {6, 1, true},  {6, 2, true},    // mode 6: nothing posted yet
    };
    start("1.0");
    ZazerAgent::startSession();   // marks the launch
    ZazerAgent::waitUntilIdle();
    for (const auto& c : cases) {
        ZazerAgent::setReportPolicy(c.policy);
        EXPECT_EQ(ZazerAgent::shouldCommitJob(c.kind), c.commit) << "policy " << c.policy << " kind " << c.kind;
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    ZazerAgent::setReportPolicy(4);
    defaults->setObject(Value(ZAUtil::dateString()), "lastPostDate");
    EXPECT_FALSE(ZazerAgent::shouldCommitJob(0)) << "already posted today";
    ZazerAgent::setReportPolicy(6);
    defaults->setDouble(Clock::now() - 5, "lastPostInterval");
    EXPECT_FALSE(ZazerAgent::shouldCommitJob(2)) << "within the interval";
    defaults->setDouble(Clock::now() - 11, "lastPostInterval");
    EXPECT_TRUE(ZazerAgent::shouldCommitJob(2));
    setNetwork(ZANetwork::None);
    EXPECT_FALSE(ZazerAgent::shouldCommitJob(2)) << "no network interface";
}

TEST_F(ZazerClientTest, LabelsAreCutToWholeCharactersAndTimedEventsEndLastInFirstOut) {
    start("1.0");
    std::vector<std::string> lines;
    auto previous = setLogSink([&](const std::string& line) { lines.push_back(line); });
    ZazerAgent::event("SHARE_COUNT", chinese(100));   // 300 bytes
    setLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("(Warning) Zazer event label (", 0), 0u);

    ZazerAgent::beginEvent("play", "video");
    Clock::advance(2);
    ZazerAgent::beginEvent("play", "video");
    Clock::advance(3);
    ZazerAgent::endEvent("play", "video");        // the later begin: 3 s
    ZazerAgent::endEvent("play", "video");        // the first: 5 s
    ZazerAgent::endEvent("play", "video");        // nothing left
    ZazerAgent::beginEvent("long");
    Clock::advance(7 * 3600);
    ZazerAgent::endEvent("long");                  // over six hours: dropped

    auto events = ZazerAgent::events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["label"].stringValue(), chinese(85));
    EXPECT_EQ(events[1]["du"].intValue(), 3000);
    EXPECT_EQ(events[2]["du"].intValue(), 5000);
    EXPECT_EQ(events[1]["label"].stringValue(), "video");
    EXPECT_FALSE(events[1].asDictionary()->contains("acc"));
}

TEST_F(ZazerClientTest, KeyedValueEventsKeepTenPairsWithCutKeys) {
    start("1.0");
    ZazerAgent::startSession();
    ValueDictionary twelve;
    for (int i = 0; i < 12; ++i) twelve.set("k" + std::to_string(i), "v");
    ZazerAgent::event("ekv", twelve);
    ValueDictionary longKey;
    longKey.set(std::string(150, 'a'), std::string(300, 'b'));
    ZazerAgent::beginEvent_primarykey_attributes("ekv2", "pk", longKey);
    Clock::advance(1.5);
    ZazerAgent::endEvent_primarykey("ekv2", "pk");
    std::string sessionId = ZazerAgent::sessionID();
    ZazerAgent::stopSession();

    auto ekv = ZazerAgent::ekv();
    ASSERT_EQ(ekv.size(), 1u);
    auto records = ekv[0][sessionId].asArray();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].asDictionary()->size(), 2u + 10u);   // id, ts and ten pairs
    const Value& second = (*records)[1];
    EXPECT_EQ(second[std::string(128, 'a')].stringValue(), std::string(256, 'b'));
    EXPECT_EQ(second["du"].intValue(), 1500);
    EXPECT_FALSE(second.asDictionary()->contains("key"));
}

TEST_F(ZazerClientTest, ACrashRecordComesBackOnlyInItsOwnVersion) {
    auto writeFile = [] {
        ValueDictionary error{{"date", "2023-11-14"}, {"context", "boom"}, {"message_type", "error"}};
        ZazerAgentInternal::appendErrorToFile(error);
    };
    struct Case {
        const char* crashed;
        const char* running;
        std::size_t errors;
        bool markKept;
    };
    for (const Case& c : {Case{"1.0", "1.1", 0, true}, Case{"1.0", "1.0", 1, false}, Case{nullptr, "1.0", 0, false}}) {
        relaunch(c.running);
        writeFile();
        auto defaults = NSUserDefaults::standardUserDefaults();
        if (c.crashed) defaults->setObject(Value(c.crashed), "ZAAppVersion");
        else defaults->removeObjectForKey("ZAAppVersion");
        ZazerAgent::startSession();
        EXPECT_EQ(ZazerAgent::errors().size(), c.errors) << c.running;
        EXPECT_EQ(!defaults->objectForKey("ZAAppVersion").isNull(), c.markKept) << c.running;
        ZazerAgent::stopSession();
        std::filesystem::remove(ZazerAgentInternal::cacheFilePath());
    }
}

TEST_F(ZazerClientTest, RecordsOfAnUnpostedRunAppearOnceAfterARelaunch) {
    start("1.0");   // no hosts: nothing is posted
    session("first");
    Value file = cacheFile();
    EXPECT_EQ(bodyList(file, "launch").size(), 1u);
    EXPECT_EQ(bodyList(file, "terminate").size(), 1u);

    relaunch("1.0");
    ZazerAgent::startSession();
    EXPECT_EQ(ZazerAgent::launches().size(), 2u);
    EXPECT_EQ(ZazerAgent::terminates().size(), 1u);
    ASSERT_EQ(ZazerAgent::events().size(), 1u);
    EXPECT_EQ(ZazerAgent::events()[0]["tag"].stringValue(), "first");
    ZazerAgent::event("second");
    ZazerAgent::stopSession();
    Value again = cacheFile();
    EXPECT_EQ(bodyList(again, "launch").size(), 2u);
    EXPECT_EQ(bodyList(again, "event").size(), 2u);
}

TEST_F(ZazerClientTest, RecordsOfADamagedCacheFileThatCannotBePostedAreDropped) {
    FakeAnalyticsService service;
    start("1.0", 7, service.base());
    NSUserDefaults::standardUserDefaults()->setObject(Value("1.0"), "ZAAppVersion");   // its errors count
    // Dates, data and reals that are not numbers have no JSON form: one of them kept every upload
    // from being made, and the file for ever. Entries of the wrong type are no records at all.
    auto record = [](const char* tag) { return Value(ValueDictionary{{"tag", tag}}); };
    ValueDictionary body{
        {"event", Value::array({record("kept"), Value(ValueDictionary{{"tag", "dated"}, {"at", Value::date(1.7e9)}}),
                                Value(ValueDictionary{{"tag", "bytes"}, {"raw", Value::data({1, 2})}}), Value(5),
                                Value("event"), Value::array({record("in a list")})})},
        {"launch", Value::array({Value(std::nan("")), Value("launch"), record("kept launch")})},
        {"terminate", Value::array({Value(true), record("kept terminate")})},
        {"ekv", Value::array({Value(ValueDictionary{{"S1", Value::array({record("kept ekv")})}}),
                              Value(ValueDictionary{{"S2", Value("not a list")}}),
                              Value(ValueDictionary{{"S3", Value::array({Value(7)})}}), Value("ekv")})},
        {"error", Value::array({Value("error"), record("kept error")})},
    };
    std::string why;
    ASSERT_TRUE(writePropertyListToFile(Value(ValueDictionary{{"body", Value(body)}}), ZazerAgentInternal::cacheFilePath(),
                                        true, &why)) << why;
    session("e");
    ASSERT_EQ(service.uploads().size(), 1u);
    Value upload = service.uploads()[0];
    auto tags = [&](const char* list) {
        std::vector<std::string> out;
        for (const auto& r : bodyList(upload, list)) out.push_back(r.isDictionary() ? r["tag"].stringValue() : r.description());
        return out;
    };
    EXPECT_EQ(tags("event"), (std::vector<std::string>{"kept", "e"}));
    EXPECT_EQ(tags("launch"), (std::vector<std::string>{"kept launch", ""}));       // and this session's
    EXPECT_EQ(tags("terminate"), (std::vector<std::string>{"kept terminate", ""}));
    EXPECT_EQ(tags("error"), (std::vector<std::string>{"kept error"}));
    ValueArray ekv = bodyList(upload, "ekv");
    ASSERT_EQ(ekv.size(), 1u);
    EXPECT_EQ(ekv[0]["S1"][0]["tag"].stringValue(), "kept ekv");
    EXPECT_TRUE(cacheFile().isNull());
}

TEST_F(ZazerClientTest, TheCacheFileAndTheJournalAreTheUsersAlone) {
    auto mode = [](const std::string& path) {
        return std::filesystem::exists(path) ? int(std::filesystem::status(path).permissions() & std::filesystem::perms::all) : -1;
    };
    // A file of an earlier version, readable by all, is made private by the next write.
    std::filesystem::create_directories(std::filesystem::path(ZazerAgentInternal::cacheFilePath()).parent_path());
    ASSERT_TRUE(writePropertyListToFile(Value(ValueDictionary{{"body", Value(ValueDictionary{})}}),
                                        ZazerAgentInternal::cacheFilePath(), true, nullptr));
    std::filesystem::permissions(ZazerAgentInternal::cacheFilePath(), std::filesystem::perms(0644));
    start("1.0");   // no hosts: nothing is posted
    ZazerAgent::startSession();
    ZazerAgent::event("opened");
    ZazerAgent::waitUntilIdle();
    EXPECT_EQ(mode(ZazerAgentInternal::journalPath()), 0600);
    Clock::advance(3);
    ZazerAgent::stopSession();
    ZazerAgent::waitUntilIdle();
    EXPECT_EQ(mode(ZazerAgentInternal::cacheFilePath()), 0600);
    EXPECT_EQ(mode(ZazerAgentInternal::journalPath()), -1);   // the session ended: the journal went
    std::filesystem::remove(ZazerAgentInternal::cacheFilePath());
    session("again");
    EXPECT_EQ(mode(ZazerAgentInternal::cacheFilePath()), 0600);
}

TEST_F(ZazerClientTest, ARunThatEndsWithoutItsSessionEndLeavesItsRecordsToTheNext) {
    FakeAnalyticsService service;
    start("1.0", 7, service.base());
    ZazerAgent::startSession();
    ZazerAgent::event("before the kill");
    ZazerAgent::logPageView("Killed", 5);
    Clock::advance(6);
    ZazerAgent::waitUntilIdle();
    relaunch("1.0", 7, service.base());   // the process was killed: memory gone, no session end
    session("after");
    ASSERT_EQ(service.uploads().size(), 1u);
    Value upload = service.uploads()[0];
    EXPECT_EQ(bodyList(upload, "launch").size(), 2u);
    ASSERT_EQ(bodyList(upload, "event").size(), 2u);
    EXPECT_EQ(bodyList(upload, "event")[0]["tag"].stringValue(), "before the kill");
    ASSERT_EQ(bodyList(upload, "terminate").size(), 2u);
    EXPECT_EQ(bodyList(upload, "terminate")[0]["activities"][0][0].stringValue(), "Killed");
    EXPECT_TRUE(bodyList(upload, "error").empty());
}

// A line the full disk cut short is dropped at the next start; the lines written after the disk
// had room again are kept.
TEST_F(ZazerClientTest, AJournalLineCutByAFullDiskLosesOnlyItself) {
    start("1.0");   // no hosts: nothing is posted
    ZazerAgent::startSession();
    ZazerAgent::event("before");
    ZazerAgent::waitUntilIdle();
    {
        FullDisk full(std::filesystem::file_size(ZazerAgentInternal::journalPath()) + 12);
        ZazerAgent::event("cut by the full disk");
        ZazerAgent::waitUntilIdle();
    }
    ZazerAgent::event("after");
    ZazerAgent::waitUntilIdle();
    relaunch("1.0");   // killed: no session end
    ZazerAgent::startSession();
    ZazerAgent::waitUntilIdle();
    std::vector<std::string> tags;
    for (const auto& e : ZazerAgent::events()) tags.push_back(e["tag"].stringValue());
    EXPECT_EQ(tags, (std::vector<std::string>{"before", "after"}));
}

// Records posted while the disk was full leave the journal even though it could not be written
// anew: a run killed afterwards must not bring them back to be posted again.
TEST_F(ZazerClientTest, RecordsPostedWhileTheDiskIsFullAreNotRecoveredAgain) {
    FakeAnalyticsService service;
    start("1.0", 6, service.base());   // posting at an interval: at once while no post was made
    ZazerAgent::startSession();
    ZazerAgent::waitUntilIdle();       // the launch is posted
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("lastPostInterval");
    Response slowSuccess = Response::text(200, "{\"success\": \"ok\"}");
    slowSuccess.headerDelay = 0.3;
    service.answerLogs(slowSuccess);
    std::size_t asked = service.logRequests().size();
    ZazerAgent::event("one");
    // Its upload is on its way (the record is in the journal) when the disk fills.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (service.logRequests().size() == asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(service.logRequests().size(), asked);
    {
        FullDisk full;
        ZazerAgent::waitUntilIdle();   // posted
    }
    std::vector<std::string> posted;
    for (const auto& e : bodyList(service.uploads().back(), "event")) posted.push_back(e["tag"].stringValue());
    ASSERT_EQ(posted, (std::vector<std::string>{"one"}));
    relaunch("1.0", 6, service.base());   // killed: no session end
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("lastPostInterval");
    session("two");
    std::vector<std::string> tags;
    for (const auto& upload : service.uploads())
        for (const auto& e : bodyList(upload, "event")) tags.push_back(e["tag"].stringValue());
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "one"), 1) << "posted once";
}

// Screens seen while the journal could not be written reach it with its next rewrite.
TEST_F(ZazerClientTest, ScreensSeenWhileTheJournalIsGoneReachItsNextRewrite) {
    FakeAnalyticsService service;
    start("1.0", 6, service.base());   // posting at an interval: at once while no post was made
    ZazerAgent::startSession();
    ZazerAgent::waitUntilIdle();
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("lastPostInterval");
    {
        FullDisk full;
        ZazerAgent::event("one");      // posted; the journal cannot be written anew and goes
        ZazerAgent::waitUntilIdle();
        ASSERT_FALSE(std::filesystem::exists(ZazerAgentInternal::journalPath()));
        ZazerAgent::logPageView("SeenWhileFull", 5);
        ZazerAgent::waitUntilIdle();
    }
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("lastPostInterval");
    ZazerAgent::event("two");          // posted; the journal is written again
    ZazerAgent::waitUntilIdle();
    ASSERT_TRUE(std::filesystem::exists(ZazerAgentInternal::journalPath()));
    Clock::advance(6);
    relaunch("1.0", 6, service.base());   // killed: no session end
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("lastPostInterval");
    session("after");
    ValueArray terminates = bodyList(service.uploads().back(), "terminate");
    ASSERT_FALSE(terminates.empty());
    ASSERT_TRUE(terminates[0]["activities"].asArray());
    ASSERT_EQ(terminates[0]["activities"].asArray()->size(), 1u);
    EXPECT_EQ(terminates[0]["activities"][0][0].stringValue(), "SeenWhileFull");
}

// The journal of a run that died stays while the disk is too full for the cache file to take its
// records, through starts that are killed or end their session; the first start with room puts
// them there, once.
TEST_F(ZazerClientTest, AJournalStaysUntilTheCacheFileHasItsRecords) {
    start("1.0");   // no hosts: nothing is posted
    ZazerAgent::startSession();
    ZazerAgent::event("before the kill");
    ZazerAgent::waitUntilIdle();
    for (bool endsSession : {false, true}) {
        SCOPED_TRACE(endsSession ? "a run that ends its session" : "a run that is killed");
        FullDisk full;
        relaunch("1.0");
        ZazerAgent::startSession();
        ZazerAgent::waitUntilIdle();
        if (endsSession) {
            Clock::advance(3);
            ZazerAgent::stopSession();
            ZazerAgent::waitUntilIdle();
        }
        EXPECT_TRUE(std::filesystem::exists(ZazerAgentInternal::journalPath()));
        EXPECT_TRUE(cacheFile().isNull());
    }
    auto killed = [](const Value& events) {
        return std::count_if(events.asArray()->begin(), events.asArray()->end(),
                             [](const Value& e) { return e["tag"].stringValue() == "before the kill"; });
    };
    for (int start = 0; start < 2; ++start) {
        relaunch("1.0");
        ZazerAgent::startSession();
        ZazerAgent::waitUntilIdle();
        EXPECT_EQ(killed(Value(bodyList(cacheFile(), "event"))), 1) << "start " << start;
        EXPECT_EQ(killed(Value(ZazerAgent::events())), 1) << "start " << start;
    }
}

// Records of a kept journal that this run posts leave it: a later start does not post them again.
TEST_F(ZazerClientTest, RecordsOfAKeptJournalArePostedOnce) {
    FakeAnalyticsService service;
    start("1.0");   // no hosts: nothing is posted
    ZazerAgent::startSession();
    ZazerAgent::event("before the kill");
    ZazerAgent::waitUntilIdle();
    {
        FullDisk full;
        relaunch("1.0", 7, service.base());
        session("on a full disk");   // posted at the session end
        EXPECT_FALSE(std::filesystem::exists(ZazerAgentInternal::journalPath()));
    }
    relaunch("1.0", 7, service.base());
    session("with room");
    std::vector<std::string> tags;
    for (const auto& upload : service.uploads())
        for (const auto& e : bodyList(upload, "event")) tags.push_back(e["tag"].stringValue());
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "before the kill"), 1) << "posted once";
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "with room"), 1);
}

TEST_F(ZazerClientTest, UploadNeedsTheExactSuccessTextAndFallsBack) {
    struct Case {
        const char* name;
        int primaryStatus;
        const char* primaryReply;
        std::size_t primaryPosts, fallbackPosts;
        bool fileKept;
    };
    const Case cases[] = {
        {"exact reply", 200, "{\"success\": \"ok\"}", 1, 0, false},
        {"no space", 200, "{\"success\":\"ok\"}", 1, 1, false},
        {"server error", 500, "Internal Server Error", 1, 1, false},
    };
    for (const auto& c : cases) {
        FakeAnalyticsService primary, fallback;
        primary.answerLogs(Response::text(c.primaryStatus, c.primaryReply));
        relaunch("1.0", 7, primary.base(), fallback.base());
        session("e");
        EXPECT_EQ(primary.uploads().size(), c.primaryPosts) << c.name;
        EXPECT_EQ(fallback.uploads().size(), c.fallbackPosts) << c.name;
        EXPECT_EQ(!cacheFile().isNull(), c.fileKept) << c.name;
    }
    // Both failing: the records stay in the cache file for the next session end.
    FakeAnalyticsService primary, fallback;
    primary.answerLogs(Response::text(500, "no"));
    fallback.answerLogs(Response::text(200, "{\"success\":\"ok\"}"));
    relaunch("1.0", 7, primary.base(), fallback.base());
    session("e");
    EXPECT_EQ(bodyList(cacheFile(), "event").size(), 1u);
}

TEST_F(ZazerClientTest, TheUploadCarriesTheHeaderAndOnlyTheListsItHas) {
    FakeAnalyticsService service;
    start("1.0 beta", 7, service.base());
    ZazerAgent::startSession();
    ZazerAgent::beginLogPageView("MainViewController");
    Clock::advance(4);
    ZazerAgent::endLogPageView("MainViewController");
    ZazerAgent::stopSession();
    ZazerAgent::waitUntilIdle();

    auto requests = service.logRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Content-encoding").value_or(""), "deflate");
    ASSERT_GE(r.body.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(r.body[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(r.body[1]), 0x9C);
    std::string sdk = r.header("X-Zazer-Sdk").value_or("");
    EXPECT_EQ(sdk, "iOS/2.2.1.SharedUDID " + ZAUtil::urlEncode(ZAUtil::appDisplayNameString()) + "/1.0%20beta " +
                       DeviceFacts::machine() + "/7.0 " + ZAUtil::md5Value("4c7e21a09f3b58d6e0a1b274"));

    Value doc = service.uploads()[0];
    const Value& header = doc["header"];
    EXPECT_EQ(header["appkey"].stringValue(), "4c7e21a09f3b58d6e0a1b274");
    EXPECT_EQ(header["app_version"].stringValue(), "1.0 beta");
    EXPECT_EQ(header["device_id"].stringValue().size(), 40u);
    EXPECT_EQ(header["access"].stringValue(), "WiFi");
    EXPECT_EQ(header["mc"].stringValue(), "");
    EXPECT_FALSE(header.asDictionary()->contains("idfa")) << "tracking is limited";
    EXPECT_EQ(header["is_jailbroken"].stringValue(), "NO");
    const Value& body = doc["body"];
    EXPECT_EQ(body.asDictionary()->keys(), (std::vector<std::string>{"launch", "terminate"}));
    const Value& terminate = body["terminate"][0];
    EXPECT_EQ(terminate["duration"].intValue(), 4);
    EXPECT_EQ(terminate["activities"][0][0].stringValue(), "MainViewController");
    EXPECT_EQ(terminate["activities"][0][1].intValue(), 4);

    DeviceFacts::setAdvertisingTrackingEnabled(true);
    session("e");
    EXPECT_EQ(service.uploads().back()["header"]["idfa"].stringValue(), DeviceFacts::advertisingIdentifier());
}

// A session end whose upload fails slowly, then a relaunch while it is still in flight.
TEST_F(ZazerClientTest, AFailedUploadDuringTheNextSessionStartLosesNothing) {
    FakeAnalyticsService primary, fallback;
    Response slowFailure = Response::text(500, "busy");
    slowFailure.headerDelay = 0.5;
    primary.answerLogs(slowFailure);
    fallback.answerLogs(slowFailure);
    start("1.0", 7, primary.base(), fallback.base());
    ZazerAgent::startSession();
    ZazerAgent::event("one");
    ZazerAgent::stopSession();          // upload of session 1 starts
    ZazerAgent::startSession();         // session 2 reads the cache file meanwhile
    ZazerAgent::waitUntilIdle();        // both hosts have failed
    ZazerAgent::event("two");
    Clock::advance(12);
    ZazerAgent::stopSession();
    ZazerAgent::waitUntilIdle();

    primary.answerLogs(Response::text(200, "{\"success\": \"ok\"}"));
    session("three");
    Value last = primary.uploads().back();
    std::vector<std::string> tags;
    for (const auto& e : bodyList(last, "event")) tags.push_back(e["tag"].stringValue());
    EXPECT_EQ(tags, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(bodyList(last, "launch").size(), 3u);
    EXPECT_EQ(bodyList(last, "terminate").size(), 3u);
    EXPECT_TRUE(cacheFile().isNull()) << "everything was posted";
}

// The session's duration is counted from its start on the main thread, even when the launch
// record is still waiting in the queue.
TEST_F(ZazerClientTest, ASessionEndingBeforeItsLaunchRecordKeepsItsDuration) {
    start("1.0");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    auto internal = ZazerAgent::sharedInternal();
    internal->onCreateQueue([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return release; });
    });
    ZazerAgent::startSession();
    Clock::advance(30);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));   // past the session end's wait
        std::lock_guard l(m);
        release = true;
        cv.notify_all();
    });
    ZazerAgent::stopSession();
    auto terminates = ZazerAgent::terminates();
    releaser.join();
    ASSERT_EQ(terminates.size(), 1u);
    EXPECT_EQ(terminates[0]["duration"].intValue(), 30);
}

TEST_F(ZazerClientTest, ALongSessionIsStoredAsSixtySecondsAndEndsOnce) {
    start("1.0");
    ZazerAgent::startSession();
    Clock::advance(2 * 3600 + 5 * 60);
    ZazerAgent::stopSession();
    ZazerAgent::stopSession();   // termination right after the resignation
    auto terminates = ZazerAgent::terminates();
    ASSERT_EQ(terminates.size(), 1u);
    EXPECT_EQ(terminates[0]["duration"].intValue(), 60);
}

TEST_F(ZazerClientTest, AHostWithoutASchemeIsHttps) {
    const std::pair<const char*, const char*> cases[] = {
        {"log.lanyu.test", "https://log.lanyu.test/app_logs"},
        {"127.0.0.5:8410/", "https://127.0.0.5:8410/app_logs"},
        {"http://127.0.0.5:8410", "http://127.0.0.5:8410/app_logs"},
        {"", ""},
    };
    for (auto [host, url] : cases) EXPECT_EQ(ZazerAgent::serviceURL(host, "/app_logs"), url) << host;
}

// A step still waiting on the create queue may hand an upload to the send queue (the end of a
// session does, when its own wait runs out): whoever waits for the agent to be quiet counts it.
TEST_F(ZazerClientTest, AStepOnTheCreateQueueCountsAsActivityUntilItEnds) {
    auto internal = ZazerAgent::sharedInternal();
    internal->drainCreateQueue();
    auto [before, begunBefore] = ZazerAgent::activity();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    internal->onCreateQueue([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    auto [during, begunDuring] = ZazerAgent::activity();
    EXPECT_EQ(during, before + 1);
    EXPECT_GT(begunDuring, begunBefore);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    internal->drainCreateQueue();
    EXPECT_EQ(ZazerAgent::activity().first, before);
}

}  // namespace
