#pragma once
// A cursor over the rows of a query. Reading every row until next() answers NO closes it; a
// result set that goes away closes itself.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class LDDatabase;
class LDStatement;

// Key-value coding target of kvcMagic().
class LDKeyValueCoding {
public:
    virtual ~LDKeyValueCoding() = default;
    virtual void setValueForKey(const Value& value, const std::string& key) = 0;
};

class LDResultSet : public NSObject {
public:
    static std::shared_ptr<LDResultSet> resultSetWithStatement(const std::shared_ptr<LDStatement>& statement,
                                                               const std::shared_ptr<LDDatabase>& parentDB);
    LDResultSet() = default;
    ~LDResultSet() override;

    // Resets and releases the statement and forgets the connection.
    void close();
    // Steps to the next row: YES for a row; NO at the end or on an error, which close the set.
    bool next();
    bool hasAnotherRow() const;

    const std::string& query() const { return query_; }
    void setQuery(std::string q) { query_ = std::move(q); }
    const std::shared_ptr<LDStatement>& statement() const { return statement_; }
    std::shared_ptr<LDDatabase> parentDB() const { return parentDB_.lock(); }
    bool columnNamesSetup() const { return columnNamesSetup_; }

    // Index of the column named so (any letter case); -1 and a warning when none is.
    int columnIndexForName(std::string_view name);
    std::string columnNameForIndex(int index) const;
    int columnCount() const;

    int intForColumn(std::string_view name) { return intForColumnIndex(columnIndexForName(name)); }
    int intForColumnIndex(int index) const;
    long longForColumn(std::string_view name) { return longForColumnIndex(columnIndexForName(name)); }
    long longForColumnIndex(int index) const;
    long long longLongIntForColumn(std::string_view name) { return longLongIntForColumnIndex(columnIndexForName(name)); }
    long long longLongIntForColumnIndex(int index) const;
    bool boolForColumn(std::string_view name) { return boolForColumnIndex(columnIndexForName(name)); }
    bool boolForColumnIndex(int index) const;
    double doubleForColumn(std::string_view name) { return doubleForColumnIndex(columnIndexForName(name)); }
    double doubleForColumnIndex(int index) const;
    // nullopt for SQL NULL or a missing column.
    std::optional<std::string> stringForColumn(std::string_view name) { return stringForColumnIndex(columnIndexForName(name)); }
    std::optional<std::string> stringForColumnIndex(int index) const;
    // Seconds since 1970; nullopt for SQL NULL or a missing column.
    std::optional<double> dateForColumn(std::string_view name) { return dateForColumnIndex(columnIndexForName(name)); }
    std::optional<double> dateForColumnIndex(int index) const;
    // A copy of the blob; nullopt for SQL NULL or a missing column.
    std::optional<Bytes> dataForColumn(std::string_view name) { return dataForColumnIndex(columnIndexForName(name)); }
    std::optional<Bytes> dataForColumnIndex(int index) const;
    // The blob in SQLite's buffer, valid until the next step.
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumn(std::string_view name) {
        return dataNoCopyForColumnIndex(columnIndexForName(name));
    }
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumnIndex(int index) const;
    // SQLite's text buffer; nullptr for SQL NULL or a missing column.
    const char* UTF8StringForColumnName(std::string_view name) { return UTF8StringForColumnIndex(columnIndexForName(name)); }
    const char* UTF8StringForColumnIndex(int index) const;
    bool columnIsNull(std::string_view name) { return columnIndexIsNull(columnIndexForName(name)); }
    bool columnIndexIsNull(int index) const;

    // The current row as column name -> value (NULL columns left out); nullopt with no columns.
    std::optional<Value> resultDict() const;
    // Sets each non-NULL column's text on the object under the column's name.
    void kvcMagic(LDKeyValueCoding& object) const;

private:
    sqlite3_stmt* stmt() const;
    void setupColumnNames();

    std::weak_ptr<LDDatabase> parentDB_;
    std::shared_ptr<LDStatement> statement_;
    std::string query_;
    std::unordered_map<std::string, int> columnNameToIndexMap_;
    bool columnNamesSetup_ = false;
};
