#pragma once
// The base of the table access classes of "MDA.db".
#include <memory>
#include <string>
#include <string_view>

#include "Class/Legacy/DB.h"
#include "platform/foundation/NSObject.h"

class LDDatabase;

class BaseDao : public NSObject {
public:
    // Makes a DB and keeps its connection.
    void init();
    const std::shared_ptr<LDDatabase>& db() const { return db_; }
    void setDb(std::shared_ptr<LDDatabase> db) { db_ = std::move(db); }
    // The statement text with the table name put in for its "%@" (the name is quoted as an identifier).
    static std::string SQL(std::string_view format, std::string_view table);

protected:
    std::shared_ptr<DB> dbOwner_;
    std::shared_ptr<LDDatabase> db_;
};
