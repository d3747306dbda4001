/*
 * Implements the analytics facade as static entry points over one process-wide AgentState, guarded
 * by a recursive mutex, plus a shared ZazerAgentInternal reached through its create queue. Public
 * calls read or change the state under the lock and then hand records to the create queue. There
 * they are appended to the internal lists, written to the journal, and checked with
 * shouldCommitJob, which may start an upload job. A session starts on activation or one second
 * after startWithAppkey, and ends on resignation or termination, giving launch and terminate
 * records. Online config and update checks run on the online queue, each trying a primary and then
 * a fallback host.
 */
#include "ZazerAgent/ZazerAgent.h"

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ZazerAgent/UncaughtExceptionHandler.h"
#include "ZazerAgent/ZARecords.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "ZazerAgent/ZazerAgentSharedUDID.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Timed events that last this long or longer (21,600,000 ms, six hours) are dropped by endEvent
// and endEvent_primarykey.
constexpr double kSixHoursMs = 21600000;

// policy holds the value given by callers or stored from the server. sendMode is the mode
// setReportPolicy derives from it, and it is what the session steps and shouldCommitJob use.
struct AgentState {
    std::recursive_mutex lock;
    std::string appKey;
    std::string channel;
    std::string appVersion;
    std::string sessionId;
    int policy = 1;
    int sendMode = 1;
    bool started = false;
    bool crashReportEnabled = true;
    bool sessionStarted = false;
    bool observersRegistered = false;
    double sessionStart = 0;   // when the running session began (main thread's clock)
    double reportInterval = 10.0;
    std::map<std::string, double> openPages;   // page name -> start time
    ValueArray pageViews;                      // [name, seconds]
    double latitude = 0, longitude = 0;
    std::int64_t locationTime = 0;
    // Timed events keyed by event id plus label, or id plus primary key. Each key holds a stack
    // with the newest at the front, so nested begins of the same key end in reverse order.
    std::map<std::string, std::deque<std::shared_ptr<ZAEvent>>> eventBeginTimes;
    std::map<std::string, std::deque<std::shared_ptr<ZAEkv>>> ekvBeginTimes;
    std::weak_ptr<ZazerAgentDelegate> delegate;
    // Records which optional delegate members were present when setDelegate ran, in the order
    // appKey, channelId, gender, user_id, age and app update. The getters check these flags before
    // asking the delegate.
    bool delegateHas[6] = {};
    std::string wrapperType, wrapperVersion;
    std::string updateTitle = "有可用的新版本", updateCancel = "忽略此版本", updateOK = "访问 Store";
    std::string storeAddress;
    std::weak_ptr<ZazerAgentDelegate> updateDelegate;
    std::function<void(const Value&)> updateCallback;
    ZAServiceHosts hosts;
    std::uint64_t generation = 0;   // bumped by reset: delayed steps of before are dropped
};

AgentState& state() {
    // Made on the heap and never destroyed, so exit-time steps and late threads can still lock it.
    static AgentState& s = *new AgentState;
    return s;
}

std::atomic<bool> gLogEnabled{false};
std::atomic<bool> gLaunchMarked{false};
std::atomic<bool> gCrashed{false};
std::atomic<bool> gInternalMade{false};

void shutdownAtExit() { ZazerAgent::sharedInternal()->shutdown(); }

// Once a request has finished, every object a request makes exists: the exit step is
// registered once more, to run before those go away too.
void registerLateExitStep() {
    // Only the first call registers the handler; later calls find the static already initialised.
    [[maybe_unused]] static const bool late = std::atexit(shutdownAtExit) == 0;
}

std::shared_ptr<ZazerAgentInternal>& internalSlot() {
    // The internal object is made on first use and held in a slot on the heap that is never
    // destroyed.
    static std::shared_ptr<ZazerAgentInternal>& internal = *new std::shared_ptr<ZazerAgentInternal>([] {
        // The process's objects that the queues use are made first, so the exit step below runs
        // before any of them goes away.
        UIDevice::currentDevice();
        UIScreen::mainScreen();
        NSBundle::mainBundle();
        NSUserDefaults::standardUserDefaults();
        NSNotificationCenter::defaultCenter();
        HXHTTPRequest::defaultTimeOutSeconds();
        HXHTTPRequest::sharedQueue();
        NSHTTPCookieStorage::sharedHTTPCookieStorage();
        auto made = std::make_shared<ZazerAgentInternal>();
        // Set once the object exists; shutdown() reads it so that it never creates the object just
        // to shut it down.
        gInternalMade = true;
        return made;
    }());
    // Registered once the holder above is made, so the exit step runs before it goes away.
    [[maybe_unused]] static const bool exitStep = std::atexit(shutdownAtExit) == 0;
    return internal;
}

// Uses the same formula as ZAUtil::sessionId, but takes the key as given instead of calling
// appKey(), which locks the state and may consult the delegate.
std::string newSessionId(const std::string& key) {
    long long seconds = static_cast<long long>(std::floor(Clock::now()));
    return ZAUtil::md5Value(std::to_string(seconds) + key);
}

// Makes a session id on demand. stopSessionWithin clears it, so an event logged between sessions,
// or the next startSession, gets a fresh id.
std::string currentSession(AgentState& s) {
    if (s.sessionId.empty()) s.sessionId = newSessionId(s.appKey);
    return s.sessionId;
}

// On the create queue: the commit decision, and the job when it says yes.
void preparePerformJob(int kind) {
    auto internal = ZazerAgent::sharedInternal();
    // jobRunning blocks a second job while one is uploading; the worker's cleanup step clears it.
    if (internal->jobRunning) return;
    if (ZazerAgent::shouldCommitJob(kind)) internal->beginPerformJob();
}

// What the session start hands to the create queue.
struct SessionStart {
    std::string sessionId;
    int sendMode = 1;
    double start = 0;
    ValueArray pageViews;                 // waiting for the session's terminate record
    std::optional<ValueArray> location;   // [latitude, longitude, milliseconds], when pending
};

// On the create queue: the session-start step.
void markAppLaunchedTime(const SessionStart& session) {
    auto internal = ZazerAgent::sharedInternal();
    // (Lists that hold what the cache file could not take are the file's contents and more.)
    if (session.sendMode == 2 && !internal->listsAheadOfFile()) internal->clearInstanceData();
    // A run that died left its session in the journal: into the cache file first.
    internal->recoverLastRun(std::nullopt);
    internal->loadJobFromFileAndInstance();
    internal->journalBegin(session.sessionId, session.start, session.pageViews, session.location);
    internal->lastLaunchTime = Clock::now();
    internal->lastSessionId = session.sessionId;
    ZALaunch launch;
    launch.session_id = session.sessionId;
    internal->launches.push_back(Value(launch.attributes()));
    internal->journalRecord("launch", internal->launches.back());
    // From here on shouldCommitJob may answer yes; before the first launch it always refuses.
    gLaunchMarked = true;
    preparePerformJob(0);
}

void appendEvent(ValueDictionary record) {
    auto internal = ZazerAgent::sharedInternal();
    // Appending, journaling and the commit check happen together in one create-queue step, so no
    // other step sees the record before it is journaled.
    internal->onCreateQueue([internal, record = std::move(record)]() mutable {
        internal->events.push_back(Value(std::move(record)));
        internal->journalRecord("event", internal->events.back());
        preparePerformJob(2);
    });
}

void appendEkv(ValueDictionary record, std::string sessionId) {
    auto internal = ZazerAgent::sharedInternal();
    // The session id is the one captured when the event was logged, not when this step runs.
    internal->onCreateQueue([internal, record = std::move(record), sessionId = std::move(sessionId)] {
        internal->appendEkv(record, sessionId);
        internal->journalRecord("ekvrec", Value::array({Value(sessionId), Value(record)}));
        preparePerformJob(2);
    });
}

// The session's page views and pending location reach the journal as they are made.
void journal(const char* kind, Value value) {
    auto internal = ZazerAgent::sharedInternal();
    internal->onCreateQueue([internal, kind, value = std::move(value)] { internal->journalRecord(kind, value); });
}

// Invalid ids are dropped before any record is made, and the label is cut to 256 bytes.
void eventJob(const std::string& eventId, const std::string& label, int acc, int du) {
    if (!ZazerAgent::validEventID(eventId)) return;
    ZAEvent e;
    e.event_id = eventId;
    e.label = ZACheckedLabel(label);
    e.acc = acc;
    e.du = du;
    appendEvent(e.attributes());
}

void observe(const std::string& name, void (*fn)()) {
    // The state object's address serves as the observer token, which lets reset remove all three
    // observers with one call.
    NSNotificationCenter::defaultCenter().addObserver(&state(), name, [fn](const NSNotification&) { fn(); });
}

// Posts the form text; the reply's bytes, or nullopt when nothing came back.
std::optional<std::string> postForm(const std::string& url, const std::string& form, const char* what) {
    // Unlike the upload, this post is neither compressed nor given the SDK header. A transport
    // error or missing data gives nullopt, while any received bytes count as a reply.
    if (url.empty()) return std::nullopt;
    auto address = NSURL::URLWithString(url);
    if (!address) return std::nullopt;
    auto request = HXHTTPRequest::requestWithURL(address);
    request->setRequestMethod("POST");
    request->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request->appendPostData(Bytes(form.begin(), form.end()));
    auto internal = ZazerAgent::sharedInternal();
    internal->requestStarted(request);
    request->startSynchronous();
    internal->requestEnded(request);
    registerLateExitStep();
    auto data = request->responseData();
    if (!data || request->error()) {
        if (auto error = request->error()) ZazerAgent::log(std::string("(Error   ") + what + ") " + error->description());
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

std::string formOf(const ValueDictionary& document) {
    // A document that fails to encode is sent as "{}". The JSON text is percent-encoded after
    // "content=".
    return "content=" + ZAUtil::urlEncode(ZAUtil::JSONRepresentation(Value(document)).value_or("{}"));
}

// Returns false only when no reply arrived, and that is what makes the caller try the fallback
// host.
bool getOnlineConfigParams(const std::string& url, const ValueDictionary& document) {
    ZazerAgent::log("(Request  OnlineConfig) content=" + ZAUtil::JSONRepresentation(Value(document)).value_or(""));
    auto reply = postForm(url, formOf(document), "OnlineConfig");
    if (!reply) return false;
    auto parsed = ZAUtil::JSONValue(*reply);
    ZazerAgent::log("(Response OnlineConfig) " + (parsed ? parsed->description() : std::string("(null)")));
    const ValueDictionary* d = parsed ? parsed->asDictionary() : nullptr;
    if (!d) return true;   // a reply that arrives counts, even one that does not parse
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (auto policy = d->get("report_policy")) {
        defaults->setInteger(policy->intValue(), "report_policy");
        ZazerAgent::setReportPolicy(policy->intValue());
    }
    if (auto interval = d->get("report_interval")) {
        long seconds = interval->intValue();
        // Intervals outside the range are replaced by 10, so 5 and 100000 both store 10, while 10
        // and 86400 themselves are kept.
        if (seconds < 10 || seconds > 86400) seconds = 10;
        defaults->setInteger(seconds, "zazer_report_interval");
        ZazerAgent::setLogSendInterval(double(seconds));
    }
    // The stored parameters are replaced only when the server flags an update with exactly "Yes".
    if (auto update = d->get("config_update"); update && update->stringValue() == "Yes") {
        if (auto when = d->get("last_config_time")) defaults->setObject(*when, "last_config_time");
        if (auto params = d->get("online_params")) defaults->setObject(*params, "online_params");
    }
    defaults->synchronize();
    return true;
}

// Only an https address on the store host is opened.
bool isStoreAddress(const std::string& path) {
    // Compares scheme, host and port, with 443 when no port is given. For example, an address on
    // port 8443 is refused when the store address has no port.
    auto url = NSURL::URLWithString(path);
    auto store = NSURL::URLWithString(ZazerAgent::serviceURL(ZazerAgent::serviceHosts().store, ""));
    if (!url || !store || url->scheme() != "https") return false;
    auto host = url->host(), storeHost = store->host();
    if (!host || !storeHost || *host != *storeHost) return false;
    int port = url->port().value_or(443), storePort = store->port().value_or(443);
    return port == storePort;
}

void appUpdateWithAlert(const Value& reply) {
    std::string log = reply["update_log"].stringValue();
    std::string path = reply["path"].stringValue();
    std::string version = reply["version"].stringValue();
    // Runs on the main thread. An accepted path is kept as storeAddress for
    // alertView_clickedButtonAtIndex, and the alert title is the configured title followed by the
    // version text.
    if (!isStoreAddress(path)) {
        NSLog("Zazer: update path refused (not https on the store host): %@", path);
        return;
    }
    std::string title, cancel, ok;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.storeAddress = path;
        title = s.updateTitle;
        cancel = s.updateCancel;
        ok = s.updateOK;
    }
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(title + version, log, ZazerAgent::sharedInstance(), cancel, {ok});
    alert->show();
}

bool checkAppUpdate(const std::string& url, const ValueDictionary& document) {
    ZazerAgent::log("(Request  checkAppUpdate) content=" + ZAUtil::JSONRepresentation(Value(document)).value_or(""));
    auto reply = postForm(url, formOf(document), "checkAppUpdate");
    if (!reply) return false;
    ZazerAgent::log("(Response checkAppUpdate) " + *reply);
    auto parsed = ZAUtil::JSONValue(*reply);
    // An unparsable or non-dictionary reply becomes an empty dictionary, and current_version is
    // always added. A delegate that handles app updates wins, then the callback. Only when there
    // is neither does an "update" of exactly "YES" show the built-in alert.
    Value answer = parsed && parsed->isDictionary() ? *parsed : Value(ValueDictionary{});
    answer.asDictionary()->set("current_version", ZAUtil::appVersionString());
    std::shared_ptr<ZazerAgentDelegate> delegate;
    std::function<void(const Value&)> callback;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        delegate = s.delegate.lock();
        // A delegate without the app-update member is ignored here and treated as absent.
        if (delegate && !s.delegateHas[5]) delegate.reset();
        callback = s.updateCallback;
    }
    if (delegate) {
        delegate->appUpdate(answer);
    } else if (callback) {
        NSThread::performOnMainThread([callback, answer] { callback(answer); }, false);
    } else if (answer["update"].stringValue() == "YES") {
        NSThread::performOnMainThread([answer] { appUpdateWithAlert(answer); }, false);
    }
    return true;
}

// Update requests carry current_version and channel, and online-config requests carry sdk_version
// and channel. Any other type gets sdk_version and no channel.
ValueDictionary requestDocument(const char* type) {
    ValueDictionary d;
    d.set("package", ZAUtil::appPackageNameString());
    if (std::string(type) == "update") d.set("current_version", ZAUtil::appVersionString());
    else d.set("sdk_version", ZAUtil::sdkVersionString());
    d.set("appkey", ZazerAgent::appKey());
    d.set("sdk_type", ZAUtil::sdkTypeString());
    d.set("type", type);
    if (std::string(type) == "online_config") d.set("channel", ZazerAgent::channelId());
    d.set("time", ZAUtil::timeString());
    if (std::string(type) == "update") d.set("channel", ZazerAgent::channelId());
    return d;
}

}  // namespace

// ---------------------------------------------------------------------------- instance

std::shared_ptr<ZazerAgent> ZazerAgent::sharedInstance() {
    // On first use, the alert texts are replaced by the bundle's localized strings, and the
    // built-in texts serve as the fallback.
    static std::shared_ptr<ZazerAgent>& instance = *new std::shared_ptr<ZazerAgent>([] {
        auto agent = std::make_shared<ZazerAgent>();
        auto bundle = NSBundle::mainBundle();
        auto& s = state();
        std::lock_guard g(s.lock);
        s.updateTitle = bundle->localizedStringForKey("zaUpdateTitle", s.updateTitle);
        s.updateCancel = bundle->localizedStringForKey("zaUpdateCancel", s.updateCancel);
        s.updateOK = bundle->localizedStringForKey("zaUpdateOK", s.updateOK);
        return agent;
    }());
    return instance;
}

std::shared_ptr<ZazerAgentInternal> ZazerAgent::sharedInternal() { return internalSlot(); }

void ZazerAgent::shutdown() {
    if (gInternalMade) shutdownAtExit();
}

// ---------------------------------------------------------------------------- settings

void ZazerAgent::setAppVersion(const std::string& version) {
    if (version.empty()) return;
    auto& s = state();
    std::lock_guard g(s.lock);
    s.appVersion = version;
}

std::string ZazerAgent::appVersion() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.appVersion;
}

// An empty key or channel keeps the previous value, while a non-empty key also starts a fresh
// session id. A stored report policy then overrides the argument. After that, the observers and
// crash handler are set up once per process, and finally the delayed first session is scheduled.
void ZazerAgent::startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    sharedInstance();
    log("analytics agent version " + getAgentVersion() + " and app version " + appVersion());
    std::uint64_t generation;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        if (!appKey.empty()) {
            s.appKey = appKey;
            s.sessionId = newSessionId(appKey);
        }
        if (!channelId.empty()) s.channel = channelId;
        s.started = true;
        // The generation is captured so that the delayed start below does nothing once reset has
        // run.
        generation = s.generation;
    }
    auto stored = NSUserDefaults::standardUserDefaults()->objectForKey("report_policy");
    // A policy saved from online config wins over the argument, so the server's choice lasts
    // across relaunches.
    if (!stored.isNull()) reportPolicy = stored.intValue();
    setReportPolicy(reportPolicy);
    // The session observers, once per process, and the crash handler after them.
    bool registerNow = false;
    bool crashEnabled = true;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        registerNow = !s.observersRegistered;
        s.observersRegistered = true;
        crashEnabled = s.crashReportEnabled;
    }
    if (registerNow) {
        observe(UIApplicationDidBecomeActiveNotification, &ZazerAgent::startSession);
        observe(UIApplicationWillResignActiveNotification, &ZazerAgent::stopSession);
        observe(UIApplicationWillTerminateNotification, &ZazerAgent::stopSession);
        setCrashReportEnabled(crashEnabled);
    }
    // The first session starts 1 s later unless an activation started one before.
    RunLoop::main().performAfterDelay(1.0, [generation] {
        bool start = false;
        {
            auto& s = state();
            std::lock_guard g(s.lock);
            // Skips when reset has run since or when an activation notification already started a
            // session.
            start = s.generation == generation && !s.sessionStarted;
        }
        if (start) startSession();
    });
}

void ZazerAgent::startWithAppkey(const std::string& appKey) { startWithAppkey(appKey, 1, ""); }

// Like startWithAppkey, this registers the observers once per process, but it never installs the
// crash handler.
void ZazerAgent::setDelegate(std::weak_ptr<ZazerAgentDelegate> delegate, int reportPolicy) {
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.delegate = delegate;
        auto d = delegate.lock();
        // The presence flags are sampled only here, so a delegate whose members change later keeps
        // the earlier flags.
        s.delegateHas[0] = d && d->appKey().has_value();
        s.delegateHas[1] = d && d->channelId().has_value();
        s.delegateHas[2] = d && d->gender().has_value();
        s.delegateHas[3] = d && d->user_id().has_value();
        s.delegateHas[4] = d && d->age().has_value();
        s.delegateHas[5] = d && d->respondsToAppUpdate();
    }
    setReportPolicy(reportPolicy);
    bool registerNow = false;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        registerNow = !s.observersRegistered;
        s.observersRegistered = true;
    }
    if (registerNow) {
        observe(UIApplicationDidBecomeActiveNotification, &ZazerAgent::startSession);
        observe(UIApplicationWillResignActiveNotification, &ZazerAgent::stopSession);
        observe(UIApplicationWillTerminateNotification, &ZazerAgent::stopSession);
    }
}

// Maps policy to send mode: 4 gives 3, 6 gives 6, and 7 gives 2 on system versions 4 and up and 1
// below. For example, policy 7 on "17.2" parses to 17.2 and gives mode 2.
void ZazerAgent::setReportPolicy(int policy) {
    int mode = 1;
    switch (policy) {
    case 4: mode = 3; break;
    case 6: mode = 6; break;
    case 7: mode = std::atof(UIDevice::currentDevice()->systemVersion().c_str()) < 4 ? 1 : 2; break;
    default: mode = 1; break;   // 0 and 5 too: the device is never being debugged
    }
    auto& s = state();
    std::lock_guard g(s.lock);
    s.policy = policy;
    s.sendMode = mode;
}

int ZazerAgent::reportPolicy() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.sendMode;
}

int ZazerAgent::publicPolicy() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.policy;
}

void ZazerAgent::setLatitude(double latitude, double longitude) {
    // Zero in either coordinate is rejected, the same rule the terminate record uses for "no fix".
    // The fix time is kept in milliseconds.
    if (latitude == 0 || longitude == 0) {
        log("Latitude or longitude may be wrong.");
        return;
    }
    auto& s = state();
    std::lock_guard g(s.lock);
    s.latitude = latitude;
    s.longitude = longitude;
    s.locationTime = static_cast<std::int64_t>(Clock::now() * 1000.0);
    // Called under the state lock, but it only queues a step on the create queue.
    journal("location", Value::array({Value(latitude), Value(longitude), Value(static_cast<long long>(s.locationTime))}));
}

void ZazerAgent::setCrashReportEnabled(bool enabled) {
    std::uint64_t generation;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.crashReportEnabled = enabled;
        generation = s.generation;
    }
    // Disabling only clears the flag and stops a pending install below. A handler already
    // installed stays until reset uninstalls it.
    if (!enabled) return;
    // A crash of the last run becomes a record in the cache file now, ahead of any session start
    // on the create queue; the handlers follow 0.01 s later.
    UncaughtExceptionHandler::recordMarkerOfLastRun();
    RunLoop::main().performAfterDelay(0.01, [generation] {
        {
            auto& s = state();
            std::lock_guard g(s.lock);
            // The delayed install is dropped after reset, or when crash reporting was turned off
            // during the 0.01 s gap.
            if (s.generation != generation || !s.crashReportEnabled) return;
        }
        UncaughtExceptionHandler::installUncaughtExceptionHandler();
    });
}

// Logging through log() stays off until this is called with true, and reset turns it off again.
void ZazerAgent::setLogEnabled(bool enabled) { gLogEnabled = enabled; }
bool ZazerAgent::zazerLogEnabled() { return gLogEnabled; }

void ZazerAgent::log(const std::string& text) {
    if (gLogEnabled) NSLogText("Zazer: " + text);
}

void ZazerAgent::setLogSendInterval(double seconds) {
    // Uses the same clamp as online config: anything outside 10 to 86400 seconds becomes 10.
    if (seconds < 10 || seconds > 86400) seconds = 10;
    auto& s = state();
    std::lock_guard g(s.lock);
    s.reportInterval = seconds;
}

double ZazerAgent::logSendInterval() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.reportInterval;
}

bool ZazerAgent::isJailbroken() { return ZAUtil::isDeviceJailBreak(); }
std::string ZazerAgent::getAgentVersion() { return kZazerSdkVersion; }

void ZazerAgent::setWrapperType(const std::string& type, const std::string& version) {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (!type.empty()) s.wrapperType = type;
    if (!version.empty()) s.wrapperVersion = version;
}

std::string ZazerAgent::wrapperType() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.wrapperType;
}

std::string ZazerAgent::wrapperVersion() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.wrapperVersion;
}

std::string ZazerAgent::appKey() {
    auto& s = state();
    std::lock_guard g(s.lock);
    // An explicit key wins; otherwise the delegate's key is used, and "" when neither exists.
    if (!s.appKey.empty()) return s.appKey;
    if (auto d = s.delegate.lock(); d && s.delegateHas[0]) return d->appKey().value_or("");
    return "";
}

std::string ZazerAgent::channelId() {
    auto& s = state();
    std::lock_guard g(s.lock);
    if (!s.channel.empty()) return s.channel;
    if (auto d = s.delegate.lock(); d && s.delegateHas[1]) {
        auto c = d->channelId();
        if (c && !c->empty()) return *c;
    }
    // The built-in channel name is used when there is neither an explicit channel nor a non-empty
    // delegate channel.
    return "App Store";
}

std::optional<int> ZazerAgent::gender() {
    auto& s = state();
    std::lock_guard g(s.lock);
    auto d = s.delegate.lock();
    if (!d || !s.delegateHas[2]) return std::nullopt;
    int v = d->gender().value_or(0);
    // Values outside 0 to 2 become 0, so gender 5 gives 0; a delegate that has the member but
    // returns nothing also gives 0.
    return (v >= 0 && v <= 2) ? v : 0;
}

std::optional<int> ZazerAgent::age() {
    auto& s = state();
    std::lock_guard g(s.lock);
    auto d = s.delegate.lock();
    if (!d || !s.delegateHas[4]) return std::nullopt;
    int v = d->age().value_or(0);
    // Valid ages are 1 to 200, so 0, 250 or a negative age gives 0.
    return (v >= 1 && v <= 200) ? v : 0;
}

std::optional<std::string> ZazerAgent::user_id() {
    auto& s = state();
    std::lock_guard g(s.lock);
    auto d = s.delegate.lock();
    if (!d || !s.delegateHas[3]) return std::nullopt;
    return d->user_id().value_or("");
}

std::string ZazerAgent::sessionID() {
    auto& s = state();
    std::lock_guard g(s.lock);
    // May create a session id even when no session is running.
    return currentSession(s);
}

bool ZazerAgent::isStarted() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.started;
}

bool ZazerAgent::hasZazerJobRunning() { return sharedInternal()->jobRunning; }
void ZazerAgent::setZazerJobRunning(bool running) { sharedInternal()->jobRunning = running; }
void ZazerAgent::setAppCrashed() { gCrashed = true; }
bool ZazerAgent::appCrashed() { return gCrashed; }

void ZazerAgent::setServiceHosts(const ZAServiceHosts& hosts) {
    auto& s = state();
    std::lock_guard g(s.lock);
    s.hosts = hosts;
}

ZAServiceHosts ZazerAgent::serviceHosts() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.hosts;
}

// Called by the uploader after each request; the registration inside happens only once.
void ZazerAgent::requestFinished() { registerLateExitStep(); }

std::string ZazerAgent::serviceURL(const std::string& host, const std::string& path) {
    if (host.empty()) return "";
    std::string base = host.find("://") == std::string::npos ? "https://" + host : host;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

// ---------------------------------------------------------------------------- sessions

void ZazerAgent::startSession() {
    SessionStart session;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        // Everything the create-queue step needs is copied under the lock, so the step never
        // touches AgentState. Page views and a location collected before the start are carried
        // into the new journal.
        session.sessionId = currentSession(s);
        s.sessionStarted = true;
        s.sessionStart = Clock::now();
        session.start = s.sessionStart;
        session.sendMode = s.sendMode;
        session.pageViews = s.pageViews;
        // A location is passed on only when both coordinates are nonzero.
        if (s.latitude != 0 && s.longitude != 0)
            session.location = ValueArray{Value(s.latitude), Value(s.longitude), Value(static_cast<long long>(s.locationTime))};
    }
    sharedInternal()->onCreateQueue([session = std::move(session)] { markAppLaunchedTime(session); });
}

void ZazerAgent::stopSession() { stopSessionWithin(1.0); }

void ZazerAgent::stopSessionWithin(double seconds) {
    // The terminate record is built under the lock, and page views and location move into it, so
    // the next session starts empty. The append and save are handed to the create queue with
    // `seconds` as the wait limit.
    ZATerminate terminate;
    int mode;
    std::string sessionId;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        // The store address is cleared on every stop, even a repeated one, so tapping an alert
        // shown earlier finds an empty address and opens nothing.
        s.storeAddress.clear();
        // A session ends once: termination after the resignation that ended it records nothing.
        if (!s.sessionStarted) return;
        terminate.pageViews = std::move(s.pageViews);
        // Clearing after the move puts the moved-from array into a known empty state.
        s.pageViews.clear();
        double now = Clock::now();
        double start = s.sessionStart > 0 ? s.sessionStart : now;
        // Whole seconds are subtracted, so a start at 100.9 and an end at 102.1 give 2. Sessions
        // longer than 7200 s are recorded as 60.
        double duration = std::floor(now) - std::floor(start);
        terminate.duration = duration > 7200 ? 60 : duration;
        sessionId = currentSession(s);
        terminate.session_id = sessionId;
        if (s.latitude != 0 && s.longitude != 0) {
            terminate.latitude = s.latitude;
            terminate.longitude = s.longitude;
            terminate.gps_time = s.locationTime;
            s.latitude = s.longitude = 0;
            s.locationTime = 0;
        }
        mode = s.sendMode;
    }
    auto record = terminate.attributes();
    auto internal = sharedInternal();
    // The crash flag is read now; when it is set, the terminate record is still saved but no
    // upload job is considered.
    bool crashed = gCrashed;
    internal->onCreateQueueWaiting(
        [internal, record, mode, crashed] {
            internal->terminates.push_back(Value(record));
            // At session end, the session's pending ekv records are closed into the ekv list.
            if (!internal->ekvSession.empty()) {
                internal->ekv.push_back(Value(internal->ekvSession));
                internal->ekvSession.clear();
                internal->currentEkvArray.clear();
            }
            // The cache file first, so that a job made now carries a journal that the full disk
            // kept. With other modes than 2 memory is emptied once the file holds it; what it could
            // not take stays in the lists.
            bool saved = internal->sessionEndToFile();
            if (!crashed) preparePerformJob(1);
            if (mode != 2 && saved) internal->clearInstanceData();
        },
        seconds);
    // Cleared after the step is queued, so the next startSession or event gets a new session id.
    auto& s = state();
    std::lock_guard g(s.lock);
    s.sessionId.clear();
    s.sessionStarted = false;
    s.sessionStart = 0;
}

// kind is 0 for a launch, 1 for a terminate and 2 for an event, going by the callers in this file.
bool ZazerAgent::shouldCommitJob(int kind) {
    // An event never commits with the modes 1, 2 and 3: answered before the network is asked.
    int sendMode = reportPolicy();
    if (kind == 2 && sendMode >= 1 && sendMode <= 3) return false;
    std::string access = ZAUtil::accessString();
    // Nothing commits while offline or before the first launch record.
    if (access.empty() || !gLaunchMarked) return false;
    auto defaults = NSUserDefaults::standardUserDefaults();
    // A stored interval, already clamped by getOnlineConfigParams when it was saved, refreshes
    // reportInterval.
    if (auto interval = defaults->objectForKey("zazer_report_interval"); !interval.isNull()) {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.reportInterval = interval.intValue();
    }
    int mode = reportPolicy();
    // Mode 6 ignores kind. It commits when no post time is stored, or when more than
    // reportInterval seconds have passed; for example, a last post at 1000, now at 1015 and an
    // interval of 10 commits.
    if (mode == 6) {
        auto last = defaults->objectForKey("lastPostInterval");
        if (last.isNull()) return true;
        return Clock::now() - last.doubleValue() > logSendInterval();
    }
    if (mode == 4 && access != "WiFi") return false;
    if (mode < 0 || mode > 4 || kind < 0 || kind > 4) return false;
    // Rows are kinds and columns are send modes. A terminate commits only in mode 2. A launch
    // commits in modes 0, 1 and 4, and in mode 3 once a day. An event commits in modes 0 and 4,
    // but the check at the top already refused it for modes 1 to 3.
    static const bool table[5][5] = {
        {true, true, false, true, true},     // launch (mode 3: once a day, below)
        {false, false, true, false, false},  // terminate
        {true, false, false, false, true},   // event
        {true, true, false, true, true},
        {false, false, false, false, false},
    };
    // A mode-3 launch commits when lastPostDate differs from today's yyyy-MM-dd text, so the first
    // launch of each day commits.
    if (kind == 0 && mode == 3) return defaults->stringForKey("lastPostDate").value_or("") != ZAUtil::dateString();
    return table[kind][mode];
}

// ---------------------------------------------------------------------------- pages and events

void ZazerAgent::beginLogPageView(const std::string& pageName) {
    if (pageName.empty()) return;
    auto& s = state();
    std::lock_guard g(s.lock);
    // A second begin for the same page restarts its timer.
    s.openPages[pageName] = Clock::now();
}

void ZazerAgent::endLogPageView(const std::string& pageName) {
    double start = 0;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        auto it = s.openPages.find(pageName);
        if (it == s.openPages.end()) return;
        start = it->second;
        s.openPages.erase(it);
    }
    // Each time is truncated separately, so a begin at 10.9 and an end at 12.1 give 2. A view that
    // spans no whole-second boundary gives 0 and is dropped by logPageView.
    long long seconds = static_cast<long long>(Clock::now()) - static_cast<long long>(start);
    logPageView(pageName, static_cast<int>(seconds));
}

void ZazerAgent::logPageView(const std::string& pageName, int seconds) {
    log("(logPageView) " + pageName + " " + std::to_string(seconds) + " seconds");
    // The log line comes before this check, so rejected views still appear in the console when
    // logging is on.
    if (pageName.empty() || seconds <= 0) return;
    Value view = Value::array({Value(pageName), Value(seconds)});
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.pageViews.push_back(view);
    }
    journal("page", std::move(view));
}

bool ZazerAgent::validEventID(const std::string& eventId) {
    // Only spaces and tabs count as blank, and an empty id is blank too. Length is counted in
    // bytes, so 128 bytes pass and 129 fail. A blank id gets the same length warning.
    bool blank = eventId.find_first_not_of(" \t") == std::string::npos;
    if (blank || eventId.size() > 128) {
        NSLog("(Warning) Zazer event_id (%@) max bytes length > %d", eventId, 128);
        return false;
    }
    return true;
}

// Without a label the id serves as the label. The acc-only form sends an empty label, which
// attributes() leaves out.
void ZazerAgent::event(const std::string& eventId) { eventJob(eventId, eventId, 1, 0); }
void ZazerAgent::event(const std::string& eventId, const std::string& label) { eventJob(eventId, label, 1, 0); }
void ZazerAgent::event(const std::string& eventId, int acc) { eventJob(eventId, "", acc, 0); }
void ZazerAgent::event(const std::string& eventId, const std::string& label, int acc) { eventJob(eventId, label, acc, 0); }
void ZazerAgent::event_durations(const std::string& eventId, int durationMs) { eventJob(eventId, eventId, 1, durationMs); }
void ZazerAgent::event_label_durations(const std::string& eventId, const std::string& label, int durationMs) {
    eventJob(eventId, label, 1, durationMs);
}

void ZazerAgent::beginEvent(const std::string& eventId) { beginEvent(eventId, eventId); }
void ZazerAgent::endEvent(const std::string& eventId) { endEvent(eventId, eventId); }

void ZazerAgent::beginEvent(const std::string& eventId, const std::string& label) {
    if (!validEventID(eventId)) return;
    auto e = std::make_shared<ZAEvent>();
    e->event_id = eventId;
    // The stored label falls back to the id, but the stack key uses the label exactly as passed,
    // so beginEvent(id, "") pairs with endEvent(id, "").
    e->label = ZACheckedLabel(label.empty() ? eventId : label);
    e->acc = 0;
    auto& s = state();
    std::lock_guard g(s.lock);
    e->session_id = currentSession(s);
    s.eventBeginTimes[eventId + label].push_front(e);
}

void ZazerAgent::endEvent(const std::string& eventId, const std::string& label) {
    if (!validEventID(eventId)) return;
    std::shared_ptr<ZAEvent> e;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        auto it = s.eventBeginTimes.find(eventId + label);
        if (it == s.eventBeginTimes.end() || it->second.empty()) return;
        e = it->second.front();
        it->second.pop_front();
        if (it->second.empty()) s.eventBeginTimes.erase(it);
    }
    e->updateDu();
    // du counts from the record's construction in beginEvent, because the base constructor set ts
    // then.
    if (e->du < kSixHoursMs) appendEvent(e->attributes());
}

void ZazerAgent::event(const std::string& eventId, const ValueDictionary& attributes, int durationMs) {
    // Empty attribute dictionaries are rejected, and a positive durationMs is sent as du.
    if (!validEventID(eventId) || attributes.empty()) return;
    ZAEkv record;
    record.initWithId(eventId, "", attributes);
    if (durationMs > 0) record.du = durationMs;
    appendEkv(record.attributes(), sessionID());
}

void ZazerAgent::beginEvent_primarykey_attributes(const std::string& eventId, const std::string& primaryKey,
                                                  const ValueDictionary& attributes) {
    if (!validEventID(eventId) || primaryKey.empty() || attributes.empty()) return;
    auto record = std::make_shared<ZAEkv>();
    record->initWithId(eventId, primaryKey, attributes);
    auto& s = state();
    std::lock_guard g(s.lock);
    s.ekvBeginTimes[eventId + primaryKey].push_front(record);
}

void ZazerAgent::endEvent_primarykey(const std::string& eventId, const std::string& primaryKey) {
    if (!validEventID(eventId) || primaryKey.empty()) return;
    std::shared_ptr<ZAEkv> record;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        auto it = s.ekvBeginTimes.find(eventId + primaryKey);
        if (it == s.ekvBeginTimes.end() || it->second.empty()) return;
        record = it->second.front();
        it->second.pop_front();
        if (it->second.empty()) s.ekvBeginTimes.erase(it);
    }
    record->updateDu();
    // du of 21,599,999 ms or less is the same cut-off as endEvent's check against kSixHoursMs.
    if (record->du <= kSixHoursMs - 1) appendEkv(record->attributes(), sessionID());
}

// ---------------------------------------------------------------------------- online

void ZazerAgent::updateOnlineConfig() {
    // operationsBegun counts each online operation that is queued, and activity() reports it.
    ++sharedInternal()->operationsBegun;
    sharedInternal()->onlineQueue()->addOperationWithBlock([] { updateOnlineConfigSync(); });
}

void ZazerAgent::updateOnlineConfigSync() {
    ValueDictionary document = requestDocument("online_config");
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The stored policy and last_config_time are sent back when present.
    if (auto policy = defaults->objectForKey("report_policy"); !policy.isNull()) document.set("report_policy", policy);
    if (auto when = defaults->objectForKey("last_config_time"); !when.isNull()) document.set("last_config_time", when);
    auto hosts = serviceHosts();
    // The fallback is tried only when the primary gave no reply at all.
    if (!getOnlineConfigParams(serviceURL(hosts.config, "/check_config_update"), document))
        getOnlineConfigParams(serviceURL(hosts.configFallback, "/check_config_update"), document);
    // Posted whether or not a host answered.
    NSThread::performOnMainThread(
        [] {
            // Posts the stored parameters, which may still be the earlier ones, or null when none
            // were ever received.
            Value params = NSUserDefaults::standardUserDefaults()->objectForKey("online_params");
            NSNotificationCenter::defaultCenter().postNotificationName(OnlineConfigDidFinishedNotification, nullptr, params);
        },
        false);
}

std::optional<ValueDictionary> ZazerAgent::getConfigParams() {
    auto params = NSUserDefaults::standardUserDefaults()->dictionaryForKey("online_params");
    if (params) log("(online_params) " + Value(*params).description());
    return params;
}

std::optional<std::string> ZazerAgent::getConfigParams(const std::string& key) {
    auto params = NSUserDefaults::standardUserDefaults()->dictionaryForKey("online_params");
    if (!params) return std::nullopt;
    auto v = params->get(key);
    if (!v) return std::nullopt;
    // Non-string values are returned as their description text.
    return v->isString() ? v->stringValue() : v->description();
}

void ZazerAgent::checkUpdate() {
    std::string title, cancel, ok;
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        title = s.updateTitle;
        cancel = s.updateCancel;
        ok = s.updateOK;
    }
    // Reuses the stored texts, which may already be the localized ones.
    checkUpdate(title, cancel, ok);
}

// The texts given here replace the stored ones and are kept for later alerts.
void ZazerAgent::checkUpdate(const std::string& title, const std::string& cancelTitle, const std::string& okTitle) {
    sharedInstance();
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.updateTitle = title;
        s.updateCancel = cancelTitle;
        s.updateOK = okTitle;
    }
    ++sharedInternal()->operationsBegun;
    sharedInternal()->onlineQueue()->addOperationWithBlock([] {
        ValueDictionary document = requestDocument("update");
        auto hosts = serviceHosts();
        if (!checkAppUpdate(serviceURL(hosts.update, "/api/check_app_update"), document))
            checkAppUpdate(serviceURL(hosts.updateFallback, "/api/check_app_update"), document);
    });
}

void ZazerAgent::checkUpdateWithDelegate(std::weak_ptr<ZazerAgentDelegate> delegate, const std::string& selector,
                                         std::function<void(const Value&)> callback) {
    std::size_t colons = std::count(selector.begin(), selector.end(), ':');
    // The selector is checked only for exactly one colon at the end, and a log line is written if
    // it fails. The callback is stored either way.
    if (colons != 1 || selector.back() != ':')
        NSLog("[ZazerAgent checkUpdate:selector] selector must have one parameter of NSDictionary * !");
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        s.updateDelegate = std::move(delegate);
        s.updateCallback = std::move(callback);
    }
    checkUpdate();
}

std::string ZazerAgent::updateStoreAddress() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.storeAddress;
}

void ZazerAgent::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long buttonIndex) {
    // Index 1 is the first button after cancel, that is, the OK button given to the alert.
    if (buttonIndex != 1) return;
    std::string address = updateStoreAddress();
    // The address is empty after a session stop, or when no update reply has been accepted.
    if (address.empty()) return;
    if (auto url = NSURL::URLWithString(address)) UIApplication::sharedApplication()->openURL(url);
}

// ---------------------------------------------------------------------------- records (tests)

ValueArray ZazerAgent::zazerPageViews() {
    // Returns the running session's page views that have not yet moved into a terminate record.
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.pageViews;
}

namespace {
ValueArray listCopy(ValueArray ZazerAgentInternal::*list) {
    auto internal = ZazerAgent::sharedInternal();
    ValueArray out;
    // Reads the list inside a create-queue step, so it sees the list in queue order. The
    // near-unbounded wait keeps the local `out` alive until the step has run.
    internal->onCreateQueueWaiting([&] { out = (*internal).*list; }, 1e9);
    return out;
}
}  // namespace

ValueArray ZazerAgent::events() { return listCopy(&ZazerAgentInternal::events); }
ValueArray ZazerAgent::launches() { return listCopy(&ZazerAgentInternal::launches); }
ValueArray ZazerAgent::terminates() { return listCopy(&ZazerAgentInternal::terminates); }
ValueArray ZazerAgent::errors() { return listCopy(&ZazerAgentInternal::errors); }
ValueArray ZazerAgent::ekv() { return listCopy(&ZazerAgentInternal::ekv); }

std::pair<int, unsigned long long> ZazerAgent::activity() {
    auto internal = sharedInternal();
    // The busy count is the queued send and online operations plus the create-queue steps not yet
    // run.
    int inFlight = int(internal->sendQueue()->operationCount() + internal->onlineQueue()->operationCount()) +
                   internal->createStepsPending.load();
    return {inFlight, internal->operationsBegun.load()};
}

void ZazerAgent::waitUntilIdle() {
    auto internal = sharedInternal();
    // Repeated three times because one queue's work can queue more work elsewhere; for example, an
    // upload's cleanup step returns to the create queue.
    for (int round = 0; round < 3; ++round) {
        internal->drainCreateQueue();
        internal->onlineQueue()->waitUntilAllOperationsAreFinished();
        internal->sendQueue()->waitUntilAllOperationsAreFinished();
    }
    internal->drainCreateQueue();
}

void ZazerAgent::reset() {
    // Queues are drained first, then the handler and observers are removed, then the journal is
    // finished and internal data cleared on the create queue, then the flags are reset, and
    // finally AgentState. The generation bump comes last, so delayed starts and crash-handler
    // installs scheduled earlier see a mismatch and do nothing.
    waitUntilIdle();
    UncaughtExceptionHandler::uninstallUncaughtExceptionHandler();
    NSNotificationCenter::defaultCenter().removeObserver(&state());
    auto internal = sharedInternal();
    internal->onCreateQueueWaiting(
        [internal] {
            internal->journalEnd(false);   // as a process that ends: the file stays
            internal->forgetLastRun();
            internal->clearInstanceAndJobData();
            internal->lastLaunchTime = 0;
            internal->lastSessionId.clear();
            internal->error_support_info.clear();
            internal->jobRunning = false;
        },
        1e9);
    gLaunchMarked = false;
    gCrashed = false;
    gLogEnabled = false;
    ZazerAgentSharedUDID::forgetCachedValue();
    auto& s = state();
    std::lock_guard g(s.lock);
    std::uint64_t generation = s.generation + 1;
    s.appKey.clear();
    s.channel.clear();
    s.appVersion.clear();
    s.sessionId.clear();
    s.policy = 1;
    s.sendMode = 1;
    s.started = false;
    s.crashReportEnabled = true;
    s.sessionStarted = false;
    s.observersRegistered = false;
    s.sessionStart = 0;
    s.reportInterval = 10.0;
    s.openPages.clear();
    s.pageViews.clear();
    s.latitude = s.longitude = 0;
    s.locationTime = 0;
    s.eventBeginTimes.clear();
    s.ekvBeginTimes.clear();
    s.delegate.reset();
    for (bool& b : s.delegateHas) b = false;
    s.wrapperType.clear();
    s.wrapperVersion.clear();
    s.updateTitle = "有可用的新版本";
    s.updateCancel = "忽略此版本";
    s.updateOK = "访问 Store";
    s.storeAddress.clear();
    s.updateDelegate.reset();
    s.updateCallback = nullptr;
    s.hosts = ZAServiceHosts{};
    s.generation = generation;
}
