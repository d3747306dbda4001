/*
 * Builds the analytics records' dictionaries. Each record type starts from the base dictionary of
 * date, time and an optional session id, then adds its own keys and leaves out fields that are
 * zero or empty. A record is dated when it is constructed, through setTs, which fills date and
 * time from the shared per-second formatter cache. ZAEkv stands outside the base chain: it keeps
 * its own id and ts, and when it becomes a dictionary it caps how many attribute pairs it emits
 * and how many bytes each may hold. description() wraps the dictionary's text for logs.
 */
#include "ZazerAgent/ZARecords.h"

#include <cmath>
#include <cstdio>

#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Byte limits go through ZAUtil::getString, so every cut falls on a UTF-8 character boundary.
// kMaxPairs caps how many attribute pairs one ekv record emits.
constexpr std::size_t kLabelBytes = 256;
constexpr std::size_t kKeyBytes = 128;
constexpr std::size_t kValueBytes = 256;
constexpr std::size_t kMaxPairs = 10;

// Console warnings are written whether or not the client's logging is on.
void consoleWarning(const std::string& text) { NSLogText(text); }

std::string describe(const ValueDictionary& attributes) {
    return "<1," + Value(attributes).description() + ">";
}

}  // namespace

// A label of 256 bytes or fewer comes back unchanged, with no warning. A 300-byte label yields at
// most 256 bytes, or fewer when byte 256 falls inside a multibyte character.
std::string ZACheckedLabel(const std::string& label) {
    if (label.size() <= kLabelBytes) return label;
    consoleWarning(stringWithFormat("(Warning) Zazer event label (%@) max bytes length > %d", label, int(kLabelBytes)));
    return ZAUtil::getString(label, kLabelBytes);
}

ZABaseEvent::ZABaseEvent() { setTs(Clock::now()); }

// date and time are derived from the same moment as ts, so the three fields never disagree.
void ZABaseEvent::setTs(double when) {
    ts = when;
    ZAUtil::dateAndTimeStrings(ts, date, time);
}

ValueDictionary ZABaseEvent::attributes() const {
    ValueDictionary d;
    d.set("date", date);
    d.set("time", time);
    if (!session_id.empty()) d.set("session_id", session_id);
    return d;
}

std::string ZABaseEvent::description() const { return describe(attributes()); }

ValueDictionary ZATerminate::attributes() const {
    ValueDictionary d = ZABaseEvent::attributes();
    d.set("duration", duration);
    if (!pageViews.empty()) d.set("activities", pageViews);
    // Location is sent only when both coordinates are nonzero, so a point exactly on the equator
    // or the prime meridian counts as having no fix.
    if (latitude != 0 && longitude != 0) {
        d.set("lat", latitude);
        d.set("lng", longitude);
    }
    if (gps_time > 0) d.set("gps_time", static_cast<long long>(gps_time));
    return d;
}

// Elapsed milliseconds since ts. For example, ts 100.0 and now 102.5 give du 2500.
void ZAEvent::updateDu() { du = static_cast<std::int32_t>((Clock::now() - ts) * 1000.0); }

ValueDictionary ZAEvent::attributes() const {
    ValueDictionary d = ZABaseEvent::attributes();
    if (!label.empty()) d.set("label", label);
    if (!values.empty()) d.set("values", values);
    if (ts != 0) d.set("ts", ts);
    d.set("tag", event_id);
    if (acc > 0) d.set("acc", acc);
    if (du > 0) d.set("du", du);
    // session_id is always overwritten with the facade's current session, which replaces any id
    // the base dictionary set, such as the one beginEvent stores.
    d.set("session_id", ZazerAgent::sessionID());
    return d;
}

ValueDictionary ZAError::attributes() const {
    ValueDictionary d = ZABaseEvent::attributes();
    d.set("message_type", "error");
    d.set("context", context);
    // An id already set on the record wins; otherwise the facade's current session is used.
    d.set("session_id", session_id.empty() ? ZazerAgent::sessionID() : session_id);
    return d;
}

// ts is set directly here, so updateDu later measures from the moment of this call.
void ZAEkv::initWithId(const std::string& eventId, const std::string& primaryKey, const ValueDictionary& attributes) {
    id = eventId;
    key = primaryKey;
    values = attributes;
    ts = Clock::now();
}

void ZAEkv::updateDu() { du = static_cast<std::int32_t>((Clock::now() - ts) * 1000.0); }

ValueDictionary ZAEkv::attributes() const {
    ValueDictionary d;
    d.set("id", id);
    d.set("ts", ts);
    std::size_t pairs = 0;
    // Pairs are taken in the dictionary's iteration order. The counter lets pairs 0 through 9
    // through and breaks on the eleventh, so at most ten are emitted.
    for (const auto& [k, v] : values) {
        if (pairs++ >= kMaxPairs) break;
        // For a string value, the key is cut to 128 bytes and the value to 256. Any other value is
        // kept as it is under its full key, after a log warning.
        if (v.isString()) {
            d.set(ZAUtil::getString(k, kKeyBytes), ZAUtil::getString(v.stringValue(), kValueBytes));
        } else {
            ZazerAgent::log("(Warning) Zazer event's keys and values must be string ,key's max length 64 and value's max length 256");
            d.set(k, v);
        }
    }
    if (du > 0) d.set("du", du);
    return d;
}

std::string ZAEkv::description() const { return describe(attributes()); }
