#pragma once
// A connection to one SQLite database file.
//
//   auto db = LDDatabase::databaseWithPath(path);
//   if (db->open()) {
//       db->executeUpdate("INSERT INTO News (newsID, title) VALUES (?, ?)", id, title);
//       auto rs = db->executeQuery("SELECT title FROM News WHERE newsID = ?", id);
//       while (rs && rs->next()) use(rs->stringForColumn("title"));
//       db->close();
//   }
//
// Arguments bind to the "?" placeholders in order (one argument per placeholder):
//   null -> SQL NULL; data -> blob; date -> double (seconds since 1970);
//   numbers by type code: 'c' (BOOL) -> integer 0/1, 'i' 'l' 'q' -> 64-bit integer, 'f' 'd' -> double;
//   an exact decimal -> 64-bit integer when it is a whole number that fits, else double;
//   any other number, and everything else -> its description as text.
// An empty std::optional binds NULL; an object binds its description.
//
// Failures never throw: they answer nil / NO and log.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class LDStatement;
class LDResultSet;

namespace lddb_detail {
template <class T>
struct IsValueArray : std::is_same<std::decay_t<T>, ValueArray> {};
template <class T>
Value toValue(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Value>) {
        return std::forward<T>(v);
    } else if constexpr (requires { v.has_value(); *v; }) {   // std::optional<...>
        return v.has_value() ? toValue(*v) : Value();
    } else {
        return Value(std::forward<T>(v));
    }
}
}  // namespace lddb_detail

// Arguments of the variadic forms: anything Value can be made from, or an optional of it.
template <class... Args>
concept LDVariadicArgs = !(sizeof...(Args) == 1 && (lddb_detail::IsValueArray<Args>::value && ...));

class LDDatabase : public NSObject {
public:
    // Not open yet.
    static std::shared_ptr<LDDatabase> databaseWithPath(std::string path);
    LDDatabase() = default;
    ~LDDatabase() override;   // closes
    void initWithPath(std::string path) { databasePath_ = std::move(path); }

    static std::string sqliteLibVersion();

    const std::string& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }

    // Opens (creating the file when missing); logs "error opening!: %d" and answers NO on failure.
    bool open();
    bool openWithFlags(int flags);
    // Closes the open result sets and cached statements, then the connection. YES when closed or
    // when nothing was open. A connection that stays busy answers NO and keeps its handle.
    bool close();
    // A handle exists and the schema can be read.
    bool goodConnection();

    // ---- statements
    template <class... Args>
        requires LDVariadicArgs<Args...>
    std::shared_ptr<LDResultSet> executeQuery(const std::string& sql, Args&&... args) {
        return executeQuery(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    std::shared_ptr<LDResultSet> executeQuery(const std::string& sql, const ValueArray& arguments);

    template <class... Args>
        requires LDVariadicArgs<Args...>
    bool executeUpdate(const std::string& sql, Args&&... args) {
        return executeUpdate(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    bool executeUpdate(const std::string& sql, const ValueArray& arguments);
    // As executeUpdate; a statement that fails to prepare also fills `error` (domain: SQLite's
    // message, code: SQLite's code) when one is given.
    template <class... Args>
    bool update(const std::string& sql, std::shared_ptr<NSError>* error, Args&&... args) {
        return updateWithArguments(sql, error, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    bool updateWithArguments(const std::string& sql, std::shared_ptr<NSError>* error, const ValueArray& arguments);

    // Binds one value to a placeholder (counted from 1) by the rules above.
    void bindObject(const Value& value, int column, sqlite3_stmt* statement);

    // ---- transactions
    bool beginTransaction();           // BEGIN EXCLUSIVE TRANSACTION;
    bool beginDeferredTransaction();   // BEGIN DEFERRED TRANSACTION;
    bool commit();
    bool rollback();
    bool inTransaction() const { return inTransaction_; }

    // ---- state and errors
    std::string lastErrorMessage() const;
    int lastErrorCode() const;
    bool hadError() const;             // last code between 1 and 99
    sqlite_int64 lastInsertRowId();
    int changes();
    bool inUse() const { return inUse_ || inTransaction_; }
    void setInUse(bool value) { inUse_ = value; }

    // No encryption in this layer: both answer NO.
    bool rekey(const std::string& key);
    bool setKey(const std::string& key);

    // ---- switches
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool v) { logsErrors_ = v; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool v) { crashOnErrors_ = v; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool v) { traceExecution_ = v; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool v) { checkedOut_ = v; }
    // Limit of busy retries (20 µs apart). 0 means no count limit; the wait then still ends
    // after kBusyWaitLimitSeconds, since a database kept busy that long is held by something
    // that will not let go (a connection of the same thread with a statement still running).
    int busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int v) { busyRetryTimeout_ = v; }
    static constexpr double kBusyWaitLimitSeconds = 2.0;

    // One busy wait: the retries so far and when the first busy answer came.
    struct BusyWait {
        int retries = 0;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };
    // Called after a busy answer: pauses and answers YES to try again, or logs the give-up
    // lines and answers NO once the retry limit or the time limit is passed.
    bool waitBusy(BusyWait& wait, const char* operation, int line, const char* giveUpMessage = "Database busy");

    // ---- statement cache
    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    void setShouldCacheStatements(bool value);
    void clearCachedStatements();
    std::shared_ptr<LDStatement> cachedStatementForQuery(const std::string& query) const;
    void setCachedStatement(const std::shared_ptr<LDStatement>& statement, const std::string& query);
    const std::unordered_map<std::string, std::shared_ptr<LDStatement>>* cachedStatements() const {
        return shouldCacheStatements_ ? &cachedStatements_ : nullptr;
    }

    // ---- single-value queries and schema questions (LDDatabaseAdditions.cpp)
    // Column 0 of the first row; nullopt / 0 without a row.
    template <class... Args>
    std::optional<std::string> stringForQuery(const std::string& sql, Args&&... args) {
        return stringForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    int intForQuery(const std::string& sql, Args&&... args) {
        return intForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    long longForQuery(const std::string& sql, Args&&... args) {
        return longForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    bool boolForQuery(const std::string& sql, Args&&... args) {
        return boolForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    double doubleForQuery(const std::string& sql, Args&&... args) {
        return doubleForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    template <class... Args>
    std::optional<Bytes> dataForQuery(const std::string& sql, Args&&... args) {
        return dataForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    // A date as seconds since 1970.
    template <class... Args>
    std::optional<double> dateForQuery(const std::string& sql, Args&&... args) {
        return dateForQueryWithArguments(sql, ValueArray{lddb_detail::toValue(std::forward<Args>(args))...});
    }
    std::optional<std::string> stringForQueryWithArguments(const std::string& sql, const ValueArray& args);
    int intForQueryWithArguments(const std::string& sql, const ValueArray& args);
    long longForQueryWithArguments(const std::string& sql, const ValueArray& args);
    bool boolForQueryWithArguments(const std::string& sql, const ValueArray& args);
    double doubleForQueryWithArguments(const std::string& sql, const ValueArray& args);
    std::optional<Bytes> dataForQueryWithArguments(const std::string& sql, const ValueArray& args);
    std::optional<double> dateForQueryWithArguments(const std::string& sql, const ValueArray& args);

    bool tableExists(const std::string& tableName);
    std::shared_ptr<LDResultSet> getSchema();
    std::shared_ptr<LDResultSet> getTableSchema(const std::string& tableName);
    bool columnExists(const std::string& tableName, const std::string& columnName);

    // internal: result sets register while open so that close() can end them first.
    void resultSetDidOpen(const std::shared_ptr<LDResultSet>& rs);
    void resultSetDidClose(const LDResultSet* rs);

private:
    bool beginStatement(const std::string& sql, const char* trace, sqlite3_stmt** out,
                        std::shared_ptr<LDStatement>* cached, std::shared_ptr<NSError>* error);
    bool bindArguments(sqlite3_stmt* statement, const ValueArray& arguments);
    void closeOpenResultSets();

    std::string databasePath_;
    sqlite3* db_ = nullptr;
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    bool traceExecution_ = false;
    bool inUse_ = false;
    bool inTransaction_ = false;
    bool checkedOut_ = false;
    int busyRetryTimeout_ = 0;
    bool shouldCacheStatements_ = false;
    std::unordered_map<std::string, std::shared_ptr<LDStatement>> cachedStatements_;
    std::vector<std::weak_ptr<LDResultSet>> openResultSets_;
};
