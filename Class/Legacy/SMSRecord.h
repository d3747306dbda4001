/*
 * Holds one row of the MDA_SMS table as getters and setters with no other logic. The text fields
 * are optional so that a SQL NULL stays apart from an empty string. pushtime holds text that
 * recordsOf has already formatted, not the stored number.
 */
#pragma once
// One pushed message record of the older "MDA.db" store.
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

class SMSRecord : public NSObject {
public:
    using Text = std::optional<std::string>;
    long long index() const { return index_; }
    void setIndex(long long v) { index_ = v; }
    const Text& from() const { return from_; }
    void setFrom(Text v) { from_ = std::move(v); }
    const Text& to() const { return to_; }
    void setTo(Text v) { to_ = std::move(v); }
    // "MM/dd HH:mm" of the stored seconds since 1970.
    const Text& pushtime() const { return pushtime_; }
    void setPushtime(Text v) { pushtime_ = std::move(v); }
    const Text& content() const { return content_; }
    void setContent(Text v) { content_ = std::move(v); }
    long type() const { return type_; }
    void setType(long v) { type_ = v; }
    long state() const { return state_; }
    void setState(long v) { state_ = v; }
    const Text& title() const { return title_; }
    void setTitle(Text v) { title_ = std::move(v); }

private:
    // index_ is the row id. The numeric fields stay zero until they are set.
    long long index_ = 0;
    Text from_, to_, pushtime_, content_;
    long type_ = 0, state_ = 0;
    Text title_;
};
