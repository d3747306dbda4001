// The analytics path, end to end: 10,000 events recorded through the facade on the main thread,
// the session end (terminate record, cache file, the posted JSON), and the upload (form text,
// compression, POST to the embedded demo portal, the exact reply). The reference writes the
// same record dictionaries to a file with the project's JSON writer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "Class/JSON/LJJsonWriter.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/network/SCNetworkReachability.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

using Steady = std::chrono::steady_clock;
// The count behind the loop and every per-event figure: per-event microseconds are ms × 1000 /
// kEvents, so 50 ms over 10,000 events prints 5.00 us.
constexpr int kEvents = 10000;

// Milliseconds as a double, so fractions of a millisecond survive in the medians.
double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// One round's timings in milliseconds; `record` is measured from the same start as `recordMain`,
// so it already contains it.
struct Round {
    double recordMain = 0;   // the facade calls on the main thread
    double record = 0;       // until the records are in the lists
    double cacheFile = 0;    // the session end: terminate record, cache file, the posted JSON
    double upload = 0;       // form text, compression, POST, reply
    double reference = 0;
    std::size_t jsonBytes = 0;
    bool posted = false;
};

// Each round resets the agent, points its log hosts at the portal's analytics and fallback
// addresses, and waits until idle after starting the session, so start-up work is not timed.
Round runRound(demoportal::DemoPortal& portal, const std::string& folder) {
    Round r;
    ZazerAgent::reset();
    auto hosts = portal.hosts();
    ZAServiceHosts service;
    service.log = hosts["analytics"];
    service.logFallback = hosts["analyticsFallback"];
    ZazerAgent::setServiceHosts(service);
    ZazerAgent::setAppVersion("1.0");
    ZazerAgent::setCrashReportEnabled(false);
    if (std::getenv("ANALYTICS_BENCH_LOG")) ZazerAgent::setLogEnabled(true);
    ZazerAgent::startWithAppkey("4cfe951e09342393a727de66", 7, "App Store");
    ZazerAgent::startSession();
    ZazerAgent::waitUntilIdle();

    auto t0 = Steady::now();
    for (int i = 0; i < kEvents; ++i) ZazerAgent::event("NEWS_DETAIL_TIME_CLICK", "点击”新闻：上海市民生新闻第" + std::to_string(i) + "号，id：" + std::to_string(100000 + i));
    // Stops when the facade calls return; the records may still sit in the create queue.
    r.recordMain = msSince(t0);
    ZazerAgent::sharedInternal()->drainCreateQueue();
    // Same start `t0`, taken after the queue is drained, so `record - recordMain` is the queued
    // work.
    r.record = msSince(t0);
    // Taken before the session ends, for the reference below.
    ValueArray events = ZazerAgent::events();

    auto t1 = Steady::now();
    ZazerAgent::stopSession();
    ZazerAgent::sharedInternal()->drainCreateQueue();
    // Covers `stopSession` and the drain that follows it.
    r.cacheFile = msSince(t1);
    auto t2 = Steady::now();
    ZazerAgent::waitUntilIdle();
    // The upload is timed as the wait until the agent is idle again.
    r.upload = msSince(t2);
    // A cache file still present after that wait counts as a failed post.
    r.posted = !std::filesystem::exists(ZazerAgentInternal::cacheFilePath());

    // The reference: the same dictionaries written to a file with the JSON writer.
    auto t3 = Steady::now();
    // The same event records wrapped as {"body": {"event": [...]}}.
    ValueDictionary body;
    body.set("event", events);
    ValueDictionary doc;
    doc.set("body", body);
    LJJsonWriter writer;
    auto json = writer.stringWithObject(Value(doc));
    // If the writer gives nothing, an empty file is written and `jsonBytes` becomes 0.
    std::ofstream(folder + "/reference.json", std::ios::binary | std::ios::trunc) << json.value_or("");
    r.reference = msSince(t3);
    r.jsonBytes = json ? json->size() : 0;
    return r;
}

// With an even count this takes the upper middle: four sorted values give index 2. `rounds` is
// never empty here, because `roundsWanted` is at least 1.
double median(std::vector<Round>& rounds, double Round::*field) {
    std::vector<double> v;
    for (auto& r : rounds) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes `atoi` return 0, which `max` raises to 1. Without an argument:
    // 5 rounds, or 1 in a short run.
    int roundsWanted = argc > 1 ? std::max(1, std::atoi(argv[1])) : benchRounds(5);
    std::string folder = (std::filesystem::temp_directory_path() / "lanyu-analytics-bench").string();
    // Clears anything left by an earlier run; the agent's home directory lives inside this folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setApplicationHomeDirectory(folder + "/home");
    // Every reachability query answers "reachable", so the agent always attempts its uploads.
    SCNetworkReachability::setFlagsProvider(
        [](const ReachabilityTarget&) -> std::optional<SCNetworkReachabilityFlags> { return kSCNetworkReachabilityFlagsReachable; });

    demoportal::DemoPortal::Options options;
    // Port 0 leaves the choice of a free port to the system; `hosts()` then reports the addresses.
    options.port = 0;
    demoportal::DemoPortal portal(options);
    std::string error;
    if (!portal.start(&error)) {
        std::fprintf(stderr, "analytics_bench: the demo portal did not start: %s\n", error.c_str());
        return 1;
    }
    std::vector<Round> rounds;
    for (int i = 0; i < roundsWanted; ++i) rounds.push_back(runRound(portal, folder));
    // Read before `stop`; the same text is printed once for each failed round.
    std::string seen = portal.recordText("/app_logs");
    portal.stop();
    for (const auto& r : rounds)
        if (!r.posted) std::fprintf(stderr, "analytics_bench: an upload failed; the portal saw:\n%.2000s\n", seen.c_str());

    bool allPosted = std::all_of(rounds.begin(), rounds.end(), [](const Round& r) { return r.posted; });
    double recordMain = median(rounds, &Round::recordMain), record = median(rounds, &Round::record),
           cache = median(rounds, &Round::cacheFile), upload = median(rounds, &Round::upload),
           reference = median(rounds, &Round::reference);
    // `recordMain` is not added, because it is inside `record`.
    double whole = record + cache + upload;
    // The byte count comes from the first round only.
    std::printf("analytics: %d events, %zu bytes of record JSON, median of %d rounds%s\n", kEvents,
                rounds.front().jsonBytes, roundsWanted, allPosted ? "" : " (AN UPLOAD FAILED)");
    std::printf("  recording on the main thread  %8.2f ms  %6.2f us per event (goal: at most 5)\n", recordMain,
                recordMain * 1000.0 / kEvents);
    std::printf("  records in the lists          %8.2f ms\n", record);
    std::printf("  session end and cache file    %8.2f ms\n", cache);
    std::printf("  upload (form, zlib, POST)     %8.2f ms\n", upload);
    std::printf("  whole path                    %8.2f ms  %6.2f us per event\n", whole, whole * 1000.0 / kEvents);
    std::printf("  reference (JSON writer, file) %8.2f ms\n", reference);
    // Printed only: the goals never change the exit code.
    std::printf("  ratio whole / reference       %8.2f   (goal: within 6)\n", whole / reference);
    std::filesystem::remove_all(folder);
    // Only the upload result decides the exit code.
    return allPosted ? 0 : 1;
}
