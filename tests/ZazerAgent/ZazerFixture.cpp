/*
 * Provides the shared test fixture and a fake analytics service for the agent tests. The fake
 * service runs an HTTP server whose log route can hold its answers back and records an upload as
 * delivered only when it answers with the success reply. Log bodies are zlib-compressed, then a
 * "content=" form around percent-encoded JSON, and decodeForm, bodyList and inflate unpack them.
 * SetUp gives each test its own home, a test clock and WiFi reachability before the agent is
 * reset. start, relaunch and session then drive the agent against the fake hosts.
 */
#include "ZazerFixture.h"

#include <zlib.h>

#include <cstdlib>

#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"
#include "Class/JSON/NSString_LJJSON.h"

namespace {

// Inflates zlib data into a buffer that starts at twenty times the input plus 1024 bytes (3024 for
// a 100-byte body) and grows fourfold while uncompress reports the buffer too small. Any other
// failure gives an empty string.
std::string inflate(const std::string& data) {
    std::string out(data.size() * 20 + 1024, '\0');
    while (true) {
        uLongf size = out.size();
        int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                            data.size());
        if (rc == Z_BUF_ERROR) {
            out.resize(out.size() * 4);
            continue;
        }
        if (rc != Z_OK) return {};
        out.resize(size);
        return out;
    }
}

}  // namespace

// Gives a null Value when the body lacks the "content=" prefix, its percent encoding is malformed,
// or the JSON does not parse.
Value decodeForm(const std::string& form) {
    const std::string prefix = "content=";
    if (form.compare(0, prefix.size(), prefix) != 0) return Value();
    auto json = stringByRemovingPercentEncoding(form.substr(prefix.size()));
    if (!json) return Value();
    return JSONValue(*json).value_or(Value());
}

// Gives an empty list when the document has no body, or when the key under it is missing or not an
// array.
ValueArray bodyList(const Value& document, const char* key) {
    if (auto list = document["body"][key].asArray()) return *list;
    return {};
}

FakeAnalyticsService::FakeAnalyticsService() {
    logAnswer_ = testhttp::Response::text(200, "{\"success\": \"ok\"}", "application/json");
    // The handler waits on released_ while held_ is set, and the wait gives up lock_ meanwhile. A
    // later answerLogs therefore decides the reply to a held upload.
    server.route("/app_logs", [this](const testhttp::RecordedRequest& request) {
        std::unique_lock l(lock_);
        released_.wait(l, [this] { return !held_; });
        // Only uploads answered with exactly the success reply count as delivered, so uploads
        // answered with an error never show up in delivered().
        if (logAnswer_.status == 200 && logAnswer_.body == "{\"success\": \"ok\"}")
            delivered_.push_back(decodeForm(inflate(request.body)));
        return logAnswer_;
    });
    // Default replies: an empty configuration and no update. Routes and answers are in place
    // before the server starts taking requests.
    answerConfig(testhttp::Response::text(200, "{}", "application/json"));
    answerUpdate(testhttp::Response::text(200, "{\"update\":\"NO\"}", "application/json"));
    server.start();
}

FakeAnalyticsService::~FakeAnalyticsService() {
    // The handler threads of held uploads block until released, and the server would not stop
    // while they wait.
    releaseLogs();   // the server's threads end only once their answers are out
    server.stop();
}

void FakeAnalyticsService::holdLogs() {
    std::lock_guard g(lock_);
    held_ = true;
}

void FakeAnalyticsService::releaseLogs() {
    {
        std::lock_guard g(lock_);
        held_ = false;
    }
    released_.notify_all();
}

void FakeAnalyticsService::answerLogs(testhttp::Response response) {
    std::lock_guard g(lock_);
    logAnswer_ = std::move(response);
}

std::vector<testhttp::RecordedRequest> FakeAnalyticsService::logRequests() const {
    std::vector<testhttp::RecordedRequest> out;
    for (auto& r : server.requests())
        if (r.path() == "/app_logs") out.push_back(r);
    return out;
}

// Decodes every log request, whatever it was answered, unlike delivered().
std::vector<Value> FakeAnalyticsService::uploads() const {
    std::vector<Value> out;
    for (auto& r : logRequests()) out.push_back(decodeForm(inflate(r.body)));
    return out;
}

std::vector<Value> FakeAnalyticsService::delivered() const {
    std::lock_guard g(lock_);
    return delivered_;
}

// Configuration and update requests send the form uncompressed, so it is decoded without
// inflating.
std::vector<Value> FakeAnalyticsService::formDocuments(const std::string& path) const {
    std::vector<Value> out;
    for (auto& r : server.requests())
        if (r.path() == path) out.push_back(decodeForm(r.body));
    return out;
}

void ZazerFixture::SetUp() {
    // The home lives under the process's own folder, which a death-test child shares; the
    // child never tears down, so only the parent removes it.
    home_ = std::filesystem::path(std::getenv("LANYU_HOME")) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(home_);
    setApplicationHomeDirectory(home_.string());
    NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
    NSUserDefaults::resetStandardUserDefaults();
    UIPasteboard::setStorageDirectory((home_ / "pasteboards").string());
    UIApplication::resetForTesting();
    UIAlertView::clearRecordedAlerts();
    // The test clock starts at a fixed time and moves only through Clock::advance.
    Clock::useTestClock(1'700'000'000.0);
    ZazerAgent::reset();
    DeviceFacts::reset();
    setNetwork(ZANetwork::WiFi);
}

void ZazerFixture::TearDown() {
    // The agent is reset before the home folder it used is removed.
    ZazerAgent::reset();
    DeviceFacts::reset();
    SCNetworkReachability::setFlagsProvider({});
    UIApplication::resetForTesting();
    UIAlertView::clearRecordedAlerts();
    Clock::useRealClock();
    NSUserDefaults::resetStandardUserDefaults();
    setApplicationHomeDirectory("");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(home_, ec);
}

void ZazerFixture::setNetwork(ZANetwork network) {
    SCNetworkReachability::setFlagsProvider(
        [network](const ReachabilityTarget&) -> std::optional<SCNetworkReachabilityFlags> {
            // No network gives flags 0, which is unreachable. Mobile adds the WWAN flag to
            // reachable, and WiFi is reachable alone.
            switch (network) {
            case ZANetwork::None: return 0;
            case ZANetwork::Mobile: return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
            case ZANetwork::WiFi: return kSCNetworkReachabilityFlagsReachable;
            }
            // Reached only for a value outside the enum's three members, which then counts as no
            // network.
            return 0;
        });
}

void ZazerFixture::start(const std::string& version, int policy, const std::string& primary, const std::string& fallback) {
    ZAServiceHosts hosts;
    // Every service uses the primary host, and every fallback uses the fallback host.
    hosts.log = hosts.config = hosts.update = primary;
    hosts.logFallback = hosts.configFallback = hosts.updateFallback = fallback;
    ZazerAgent::setServiceHosts(hosts);
    ZazerAgent::setAppVersion(version);
    ZazerAgent::startWithAppkey("4cfe951e09342393a727de66", policy, "App Store");
}

void ZazerFixture::relaunch(const std::string& version, int policy, const std::string& primary, const std::string& fallback) {
    // Simulates a new process in the same home: the agent and the in-memory defaults are reset,
    // then the agent starts again.
    ZazerAgent::reset();
    NSUserDefaults::resetStandardUserDefaults();
    start(version, policy, primary, fallback);
}

void ZazerFixture::session(const std::string& eventId) {
    ZazerAgent::startSession();
    ZazerAgent::event(eventId);
    // The clock moves three seconds so the session has a nonzero length, and the wait lets its
    // records and any upload finish.
    Clock::advance(3);
    ZazerAgent::stopSession();
    ZazerAgent::waitUntilIdle();
}

Value ZazerFixture::cacheFile() {
    // Waits first so queued writes have reached the cache file. A missing or unreadable file gives
    // a null Value.
    ZazerAgent::waitUntilIdle();
    auto d = dictionaryWithContentsOfFile(ZazerAgentInternal::cacheFilePath());
    return d ? Value(*d) : Value();
}
