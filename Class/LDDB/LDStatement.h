#pragma once
// A prepared statement kept for reuse (by the statement cache or by a result set).
#include <sqlite3.h>

#include <string>

#include "platform/foundation/NSObject.h"

class LDStatement : public NSObject {
public:
    LDStatement() = default;
    ~LDStatement() override;

    sqlite3_stmt* statement() const { return statement_; }
    void setStatement(sqlite3_stmt* statement) { statement_ = statement; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }
    long useCount() const { return useCount_; }
    void setUseCount(long count) { useCount_ = count; }

    // Finalizes the statement and forgets the handle.
    void close();
    // Resets the statement so that it can run again.
    void reset();

    // "<LDStatement: 0x...> 3 hit(s) for query select ..."
    std::string description() const override;

private:
    sqlite3_stmt* statement_ = nullptr;
    std::string query_;
    long useCount_ = 0;
};
