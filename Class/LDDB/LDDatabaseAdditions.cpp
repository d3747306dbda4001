#include "Class/LDDB/LDDatabaseAdditions.h"

#include "platform/foundation/NSString.h"

namespace {
// Answers fallback when the query fails to prepare (null result set) or yields no row, otherwise
// read's value from the first row; for example, a failed count(*) query gives 0, the same as a
// real zero.
template <class T, class Read>
T firstValue(LDDatabase& db, const std::string& sql, const ValueArray& args, T fallback, Read read) {
    auto rs = db.executeQuery(sql, args);
    if (!rs) return fallback;
    T out = fallback;
    if (rs->next()) out = read(*rs);
    // Closing here discards any further rows and unregisters the set now, not when rs is released.
    rs->close();
    return out;
}
}  // namespace

std::optional<std::string> LDDatabase::stringForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    // nullopt both for no row and for a NULL in column 0.
    return firstValue<std::optional<std::string>>(*this, sql, args, std::nullopt,
                                                  [](LDResultSet& rs) { return rs.stringForColumnIndex(0); });
}

int LDDatabase::intForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    return firstValue<int>(*this, sql, args, 0, [](LDResultSet& rs) { return rs.intForColumnIndex(0); });
}

long LDDatabase::longForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    return firstValue<long>(*this, sql, args, 0, [](LDResultSet& rs) { return rs.longForColumnIndex(0); });
}

bool LDDatabase::boolForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    return firstValue<bool>(*this, sql, args, false, [](LDResultSet& rs) { return rs.boolForColumnIndex(0); });
}

double LDDatabase::doubleForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    return firstValue<double>(*this, sql, args, 0.0, [](LDResultSet& rs) { return rs.doubleForColumnIndex(0); });
}

std::optional<Bytes> LDDatabase::dataForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    return firstValue<std::optional<Bytes>>(*this, sql, args, std::nullopt,
                                            [](LDResultSet& rs) { return rs.dataForColumnIndex(0); });
}

std::optional<double> LDDatabase::dateForQueryWithArguments(const std::string& sql, const ValueArray& args) {
    return firstValue<std::optional<double>>(*this, sql, args, std::nullopt,
                                             [](LDResultSet& rs) { return rs.dateForColumnIndex(0); });
}

bool LDDatabase::tableExists(const std::string& tableName) {
    // Lowercasing both sides makes 'News' and 'news' match; only entries of type 'table' count,
    // not views or indexes.
    auto rs = executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                           lowercaseString(tableName));
    if (!rs) return false;
    bool found = rs->next();
    rs->close();
    return found;
}

// The returned set stays open until the caller closes it or steps past its last row.
std::shared_ptr<LDResultSet> LDDatabase::getSchema() {
    return executeQuery(
        "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM "
        "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::shared_ptr<LDResultSet> LDDatabase::getTableSchema(const std::string& tableName) {
    // The name goes in as a quoted identifier.
    std::string sql = "PRAGMA table_info(\"";
    // Doubling embedded quotes keeps the name one identifier: a"b becomes "a""b".
    sql.append(stringByReplacingOccurrencesOfString(tableName, "\"", "\"\""));
    sql.append("\")");
    return executeQuery(sql);
}

bool LDDatabase::columnExists(const std::string& tableName, const std::string& columnName) {
    std::string wanted = lowercaseString(columnName);
    auto rs = getTableSchema(tableName);
    if (!rs) return false;
    bool found = false;
    // Stops at the first name that matches case-insensitively; a missing table gives no rows, so
    // false.
    while (rs->next()) {
        auto name = rs->stringForColumn("name");
        if (name && lowercaseString(*name) == wanted) {
            found = true;
            break;
        }
    }
    rs->close();
    return found;
}
