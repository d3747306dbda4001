#include "ZazerAgent/ZazerAgent.h"

#include <openssl/evp.h>

#include <cmath>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"

namespace {

struct AgentState {
    std::mutex lock;
    std::string appKey;
    std::string channel;
    std::string appVersion;
    std::string sessionId;
    int policy = 1;
    int sendMode = 1;
    bool started = false;
    std::map<std::string, double> openPages;   // page name -> start time
    ValueArray pageViews;                      // [name, seconds]
    ValueArray events;
};

AgentState& state() {
    static AgentState s;
    return s;
}

std::string md5Upper(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// MD5 of the current whole seconds followed by the key, as 32 upper-case hex digits.
std::string newSessionId(const std::string& key) {
    long long seconds = static_cast<long long>(std::floor(Clock::now()));
    return md5Upper(std::to_string(seconds) + key);
}

std::string localText(const char* format) {
    std::time_t t = static_cast<std::time_t>(Clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

std::string currentSession(AgentState& s) {
    if (s.sessionId.empty()) s.sessionId = newSessionId(s.appKey);
    return s.sessionId;
}

}  // namespace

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

void ZazerAgent::startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    {
        auto& s = state();
        std::lock_guard g(s.lock);
        if (!appKey.empty()) {
            s.appKey = appKey;
            s.sessionId = newSessionId(appKey);
        }
        if (!channelId.empty()) s.channel = channelId;
        s.started = true;
    }
    setReportPolicy(reportPolicy);
}

void ZazerAgent::startWithAppkey(const std::string& appKey) { startWithAppkey(appKey, 1, ""); }

void ZazerAgent::setReportPolicy(int policy) {
    int mode = 1;
    switch (policy) {
    case 4: mode = 3; break;
    case 6: mode = 6; break;
    case 7: mode = 2; break;   // every supported system version is 4 or later
    default: mode = 1; break;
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

// Online configuration and the update check need the analytics service, which the client
// does not talk to: both do nothing.
void ZazerAgent::updateOnlineConfig() {}
void ZazerAgent::checkUpdate() {}

void ZazerAgent::beginLogPageView(const std::string& pageName) {
    if (pageName.empty()) return;
    auto& s = state();
    std::lock_guard g(s.lock);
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
    long long seconds = static_cast<long long>(Clock::now()) - static_cast<long long>(start);
    logPageView(pageName, static_cast<int>(seconds));
}

void ZazerAgent::logPageView(const std::string& pageName, int seconds) {
    if (pageName.empty() || seconds <= 0) return;
    auto& s = state();
    std::lock_guard g(s.lock);
    s.pageViews.push_back(Value::array({Value(pageName), Value(seconds)}));
}

bool ZazerAgent::validEventID(const std::string& eventId) {
    bool blank = eventId.find_first_not_of(" \t") == std::string::npos;
    if (blank || eventId.size() > 128) {
        NSLog("(Warning) Zazer event_id (%@) max bytes length > %d", eventId, 128);
        return false;
    }
    return true;
}

void ZazerAgent::event(const std::string& eventId) { event(eventId, eventId); }

void ZazerAgent::event(const std::string& eventId, const std::string& label) {
    if (!validEventID(eventId)) return;
    std::string cut = label;
    if (cut.size() > 256) {
        NSLog("(Warning) Zazer event label (%@) max bytes length > %d", label, 256);
        std::size_t n = 256;
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;   // whole characters only
        cut.resize(n);
    }
    auto& s = state();
    std::lock_guard g(s.lock);
    ValueDictionary record;
    record.set("date", localText("%Y-%m-%d"));
    record.set("time", localText("%H:%M:%S"));
    if (!cut.empty()) record.set("label", cut);
    record.set("ts", Clock::now());
    record.set("tag", eventId);
    record.set("acc", 1);
    record.set("session_id", currentSession(s));
    s.events.push_back(Value(std::move(record)));
}

std::string ZazerAgent::appKey() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.appKey;
}

std::string ZazerAgent::channelId() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.channel.empty() ? std::string("App Store") : s.channel;
}

std::string ZazerAgent::sessionID() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return currentSession(s);
}

bool ZazerAgent::isStarted() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.started;
}

ValueArray ZazerAgent::zazerPageViews() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.pageViews;
}

ValueArray ZazerAgent::events() {
    auto& s = state();
    std::lock_guard g(s.lock);
    return s.events;
}

void ZazerAgent::reset() {
    auto& s = state();
    std::lock_guard g(s.lock);
    s.appKey.clear();
    s.channel.clear();
    s.appVersion.clear();
    s.sessionId.clear();
    s.policy = 1;
    s.sendMode = 1;
    s.started = false;
    s.openPages.clear();
    s.pageViews.clear();
    s.events.clear();
}
