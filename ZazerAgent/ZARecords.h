#pragma once
// The analytics records. Each turns itself into a dictionary (attributes()); only that
// dictionary goes into the client's lists.
#include <cstdint>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class ZABaseEvent : public NSObject {
public:
    // date, time and ts are the current local date and time.
    ZABaseEvent();
    // Dates the record at another moment (seconds since 1970): date, time and ts.
    void setTs(double when);
    virtual ValueDictionary attributes() const;
    std::string description() const override;

    std::string type;
    std::string date;         // "yyyy-MM-dd"
    std::string time;         // "HH:mm:ss"
    std::string session_id;
    double ts = 0;            // seconds since 1970
};

class ZALaunch : public ZABaseEvent {
public:
    ZALaunch() { type = "launch"; }
};

class ZATerminate : public ZABaseEvent {
public:
    ZATerminate() : ZATerminate(0) {}
    explicit ZATerminate(double durationSeconds) : duration(durationSeconds) { type = "terminate"; }
    ValueDictionary attributes() const override;

    double duration = 0;      // seconds
    ValueArray pageViews;     // [page name, seconds]
    double latitude = 0;
    double longitude = 0;
    std::int64_t gps_time = 0;   // milliseconds since 1970
};

class ZAEvent : public ZABaseEvent {
public:
    ZAEvent() { type = "event"; }
    ValueDictionary attributes() const override;
    void updateDu();          // milliseconds since ts

    std::string event_id;
    std::string label;
    std::int32_t acc = 0;
    std::int32_t du = 0;      // milliseconds
    ValueDictionary values;
};

// An error record carries the facade's current session id, or the session it was given (the
// crashed session of an earlier run).
class ZAError : public ZABaseEvent {
public:
    ZAError() { type = "error"; }
    ValueDictionary attributes() const override;
    std::string context;
};

class ZAEkv : public NSObject {
public:
    ZAEkv() = default;
    void initWithId(const std::string& eventId, const std::string& primaryKey, const ValueDictionary& attributes);
    ValueDictionary attributes() const;
    void updateDu();
    std::string description() const override;

    std::string id;
    std::string key;
    ValueDictionary values;
    double ts = 0;
    std::int32_t du = 0;
};

// Cuts a label to 256 bytes of UTF-8 (whole characters) after the console warning.
std::string ZACheckedLabel(const std::string& label);
