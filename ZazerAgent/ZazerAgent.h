#pragma once
// The analytics client's facade: class methods only, called on the main thread.
//
// The client keeps the session, the page views and the events in memory only: it neither
// stores nor uploads them.
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

inline const std::string OnlineConfigDidFinishedNotification = "OnlineConfigDidFinishedNotification";

class ZazerAgent : public NSObject {
public:
    // Keeps a non-empty version text for the reports.
    static void setAppVersion(const std::string& version);
    static std::string appVersion();

    // Keeps a non-empty key (starting a new session id) and a non-empty channel, applies the
    // report policy and starts the session.
    static void startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId);
    static void startWithAppkey(const std::string& appKey);   // policy 1, no channel

    // Public policy in, internal send mode kept (0->1, 4->3, 5->1, 6->6, 7->2, others->1).
    static void setReportPolicy(int policy);
    static int reportPolicy();                    // the internal send mode

    static void updateOnlineConfig();
    static void checkUpdate();
    static void appLaunched() {}
    static void appTerminated() {}

    // Page timing: begin notes the start of a non-empty name; end, when a start is noted,
    // records [name, whole seconds] and forgets the start.
    static void beginLogPageView(const std::string& pageName);
    static void endLogPageView(const std::string& pageName);
    static void logPageView(const std::string& pageName, int seconds);

    // One event whose label is the event id itself.
    static void event(const std::string& eventId);
    static void event(const std::string& eventId, const std::string& label);
    // Accepts an id that is non-blank and at most 128 bytes of UTF-8; otherwise warns.
    static bool validEventID(const std::string& eventId);

    static std::string appKey();
    static std::string channelId();               // "App Store" when none was given
    static std::string sessionID();               // made on demand when there is none
    static bool isStarted();

    // The records kept so far: page views as [name, seconds]; events as dictionaries with
    // "tag", "label", "acc", "date", "time" and "session_id".
    static ValueArray zazerPageViews();
    static ValueArray events();

    // Forgets every record and setting (tests).
    static void reset();
};
