#pragma once
// The analytics client's facade: class methods only, called on the main thread.
//
// It keeps one session at a time (from the application's did-become-active to its
// will-resign-active), records launches, terminates with their page views, events, keyed-value
// events and crashes, keeps them in a cache file across launches and uploads them in compressed
// batches as the report policy says. See ZazerAgentInternal for the lists and the queues.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIAlertView.h"

class ZazerAgentInternal;

inline const std::string& OnlineConfigDidFinishedNotification = *new std::string("OnlineConfigDidFinishedNotification");
inline const std::string& ZazerAgentCrashCatchNotification = *new std::string("ZazerAgentCrashCatch");

// The delegate: every operation is optional. A getter that answers nullopt does not answer.
class ZazerAgentDelegate {
public:
    virtual ~ZazerAgentDelegate() = default;
    virtual std::optional<std::string> appKey() { return std::nullopt; }
    virtual std::optional<std::string> channelId() { return std::nullopt; }
    virtual std::optional<int> gender() { return std::nullopt; }
    virtual std::optional<std::string> user_id() { return std::nullopt; }
    virtual std::optional<int> age() { return std::nullopt; }
    // Whether appUpdate is answered; the update reply then goes to it (on the online queue).
    virtual bool respondsToAppUpdate() const { return false; }
    virtual void appUpdate(const Value& /*reply*/) {}
};

// Where the analytics service lives: the log, configuration and update services (primary and
// fallback each) and the application store. A value is a base address ("http://127.0.0.5:8420");
// one without a scheme means https. An empty value is not asked.
struct ZAServiceHosts {
    std::string log, logFallback;
    std::string config, configFallback;
    std::string update, updateFallback;
    std::string store;
};

class ZazerAgent : public NSObject, public UIAlertViewDelegate {
public:
    static std::shared_ptr<ZazerAgent> sharedInstance();
    static std::shared_ptr<ZazerAgentInternal> sharedInternal();
    // Before the process exits (the application calls it before main returns): the uploads in
    // flight cancelled, the client's queues waited for and its threads ended. Nothing when the
    // client never started its threads.
    static void shutdown();

    // Keeps a non-empty version text for the reports.
    static void setAppVersion(const std::string& version);
    static std::string appVersion();

    // Keeps a non-empty key (starting a new session id) and a non-empty channel; a stored
    // "report_policy" replaces the given one; registers the session observers; the first
    // session starts on the next activation or 1 s later.
    static void startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId);
    static void startWithAppkey(const std::string& appKey);   // policy 1, no channel
    static void setDelegate(std::weak_ptr<ZazerAgentDelegate> delegate, int reportPolicy = 1);

    // Public policy in, internal send mode kept (0->1, 4->3, 5->1, 6->6, 7->2 from system 4 on,
    // others->1).
    static void setReportPolicy(int policy);
    static int reportPolicy();                    // the internal send mode
    static int publicPolicy();

    static void appLaunched() {}
    static void appTerminated() {}

    // Page timing: begin notes the start of a non-empty name; end, when a start is noted,
    // records [name, whole seconds] and forgets the start.
    static void beginLogPageView(const std::string& pageName);
    static void endLogPageView(const std::string& pageName);
    static void logPageView(const std::string& pageName, int seconds);

    // Events. The label defaults to the id; the accumulation to 1; durations in milliseconds.
    static void event(const std::string& eventId);
    static void event(const std::string& eventId, const std::string& label);
    static void event(const std::string& eventId, int acc);
    static void event(const std::string& eventId, const std::string& label, int acc);
    static void event_durations(const std::string& eventId, int durationMs);
    static void event_label_durations(const std::string& eventId, const std::string& label, int durationMs);
    // Timed events: nested begins of one id and label end last in first out; an event longer
    // than six hours is dropped.
    static void beginEvent(const std::string& eventId);
    static void endEvent(const std::string& eventId);
    static void beginEvent(const std::string& eventId, const std::string& label);
    static void endEvent(const std::string& eventId, const std::string& label);
    // Keyed-value events (up to ten pairs are sent).
    static void event(const std::string& eventId, const ValueDictionary& attributes, int durationMs = 0);
    static void beginEvent_primarykey_attributes(const std::string& eventId, const std::string& primaryKey,
                                                 const ValueDictionary& attributes);
    static void endEvent_primarykey(const std::string& eventId, const std::string& primaryKey);
    // Accepts an id that is non-blank and at most 128 bytes of UTF-8; otherwise warns.
    static bool validEventID(const std::string& eventId);

    // A pending location for the next terminate record; a zero coordinate is refused.
    static void setLatitude(double latitude, double longitude);
    static void setCrashReportEnabled(bool enabled);
    static void setLogEnabled(bool enabled);
    static bool zazerLogEnabled();
    // Writes "Zazer: <text>" while logging is on.
    static void log(const std::string& text);
    static void setLogSendInterval(double seconds);   // below 10 or above 86400 -> 10
    static double logSendInterval();
    static bool isJailbroken();
    static std::string getAgentVersion();
    static void setWrapperType(const std::string& type, const std::string& version);
    static std::string wrapperType();
    static std::string wrapperVersion();

    static std::string appKey();
    static std::string channelId();               // "App Store" when none was given
    static std::string sessionID();               // made on demand when there is none
    static bool isStarted();
    static bool hasZazerJobRunning();
    static void setZazerJobRunning(bool running);
    static void setAppCrashed();
    static bool appCrashed();
    static std::optional<int> gender();
    static std::optional<int> age();
    static std::optional<std::string> user_id();

    // Sessions (the application's notifications call these).
    static void startSession();
    static void stopSession();                    // waits at most 1 s for the cache file
    static void stopSessionWithin(double seconds);

    // The commit decision for a record kind (0 launch, 1 terminate, 2 event or ekv).
    static bool shouldCommitJob(int kind);

    // Online configuration and the update check, each on the online queue.
    static void updateOnlineConfig();
    static void updateOnlineConfigSync();
    static std::optional<ValueDictionary> getConfigParams();
    static std::optional<std::string> getConfigParams(const std::string& key);
    static void checkUpdate();
    static void checkUpdate(const std::string& title, const std::string& cancelTitle, const std::string& okTitle);
    // The reply goes to `callback` on the main thread instead of the alert; a selector name
    // without exactly one parameter is logged.
    static void checkUpdateWithDelegate(std::weak_ptr<ZazerAgentDelegate> delegate, const std::string& selector,
                                        std::function<void(const Value&)> callback);
    // The store address of the alert on show ("" when none).
    static std::string updateStoreAddress();
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;

    // Where the service lives; the URL of a path on a host ("" for an empty host).
    static void setServiceHosts(const ZAServiceHosts& hosts);
    static ZAServiceHosts serviceHosts();
    static std::string serviceURL(const std::string& host, const std::string& path);
    // Told by the client's requests when one has finished (the exit step, see ZazerAgentInternal).
    static void requestFinished();

    // The records kept so far: page views as [name, seconds]; events, launches and terminates
    // as their dictionaries (waits for the steps asked for so far).
    static ValueArray zazerPageViews();
    static ValueArray events();
    static ValueArray launches();
    static ValueArray terminates();
    static ValueArray errors();
    static ValueArray ekv();
    // Uploads and online requests queued or running now, and how many were ever queued.
    static std::pair<int, unsigned long long> activity();
    // Waits for every queued step and upload (tests, the harness).
    static void waitUntilIdle();

    // Forgets every record and setting, removes the crash handlers and the observers (tests).
    static void reset();
};
