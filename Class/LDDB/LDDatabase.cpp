/*
 * Wraps one SQLite connection: opening and closing it, preparing and caching statements, binding
 * arguments, stepping updates and handing queries to result sets. beginStatement is the shared
 * entry for queries and updates. It refuses re-entry through inUse_, then reuses a cached
 * statement or prepares a new one, retrying while SQLite reports busy. resultSetDidOpen and
 * resultSetDidClose keep a weak list of open result sets, which beginStatement and close()
 * consult. close() closes cached statements and open result sets before closing the handle.
 */
#include "Class/LDDB/LDDatabase.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "Class/LDDB/LDResultSet.h"
#include "Class/LDDB/LDStatement.h"
#include "platform/foundation/NSLog.h"

namespace {
constexpr auto kBusyPause = std::chrono::microseconds(20);

bool isBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// An exact decimal that is a whole number within 64 bits.
bool decimalAsInteger(const Value::Number& n, sqlite3_int64& out) {
    // Only integer spellings qualify; any '.', 'e' or 'E' sends the value to the double path.
    const std::string& t = n.decimalText;
    if (t.empty() || t.find_first_of(".eE") != std::string::npos) return false;
    std::size_t digits = t.size() - (t[0] == '-' ? 1 : 0);
    // Nineteen digits can still overflow, in which case strtoll sets ERANGE; "9223372036854775808"
    // is rejected here and bound as a double.
    if (digits > 19) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // The whole text must be consumed, so any stray character also fails.
    if (errno == ERANGE || !end || *end) return false;
    out = v;
    return true;
}
}  // namespace

std::shared_ptr<LDDatabase> LDDatabase::databaseWithPath(std::string path) {
    auto db = std::make_shared<LDDatabase>();
    db->initWithPath(std::move(path));
    return db;
}

LDDatabase::~LDDatabase() { close(); }

std::string LDDatabase::sqliteLibVersion() { return sqlite3_libversion(); }

bool LDDatabase::open() { return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool LDDatabase::openWithFlags(int flags) {
    // A connection that is already open is kept as it is and counts as success.
    if (db_) return true;
    int rc = sqlite3_open_v2(databasePath_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        NSLog("error opening!: %d", rc);
        // SQLite can hand back a handle even when opening fails, and that handle must still be
        // closed.
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

void LDDatabase::closeOpenResultSets() {
    // The loop walks a moved-out copy, so openResultSets_ can change while each result set closes
    // without disturbing the loop. clear() leaves the member empty whatever state the move left it
    // in.
    auto open = std::move(openResultSets_);
    openResultSets_.clear();
    for (auto& weak : open)
        if (auto rs = weak.lock()) rs->close();
}

bool LDDatabase::waitBusy(BusyWait& wait, const char* operation, int line, const char* giveUpMessage) {
    ++wait.retries;
    // A positive busyRetryTimeout_ is a retry count: with 3, the first three busy results sleep
    // and retry and the fourth gives up. Zero or less switches to a time limit of
    // kBusyWaitLimitSeconds measured from wait.started.
    bool overLimit = busyRetryTimeout_ > 0 && wait.retries > busyRetryTimeout_;
    bool overTime = busyRetryTimeout_ <= 0 && std::chrono::steady_clock::now() - wait.started >
                                                  std::chrono::duration<double>(kBusyWaitLimitSeconds);
    if (overLimit || overTime) {
        NSLog("%s:%d Database busy (%@)", operation, line, databasePath_);
        NSLog("%s", giveUpMessage);
        return false;
    }
    // Each retry sleeps kBusyPause, which is 20 microseconds.
    std::this_thread::sleep_for(kBusyPause);
    return true;
}

bool LDDatabase::close() {
    // Cached statements and open result sets are closed first, because SQLite will not close a
    // connection whose statements are still alive.
    clearCachedStatements();
    closeOpenResultSets();
    if (!db_) return true;
    BusyWait wait;
    while (true) {
        int rc = sqlite3_close(db_);
        if (rc == SQLITE_OK) break;
        if (isBusy(rc)) {
            // A statement left unfinalized elsewhere keeps the connection busy for good.
            if (waitBusy(wait, "close", __LINE__, "Database busy, unable to close")) continue;
            return false;
        }
        NSLog("error closing!: %d", rc);
        break;
    }
    db_ = nullptr;
    return true;
}

bool LDDatabase::goodConnection() {
    if (!db_) return false;
    // The connection counts as good when a read of sqlite_master succeeds.
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs) return false;
    rs->close();
    return true;
}

// ---------------------------------------------------------------- statement cache

void LDDatabase::setShouldCacheStatements(bool value) {
    shouldCacheStatements_ = value;
    // Turning caching off also closes and drops every cached statement.
    if (!value) clearCachedStatements();
}

void LDDatabase::clearCachedStatements() {
    for (auto& [query, statement] : cachedStatements_) statement->close();
    cachedStatements_.clear();
}

std::shared_ptr<LDStatement> LDDatabase::cachedStatementForQuery(const std::string& query) const {
    auto it = cachedStatements_.find(query);
    return it == cachedStatements_.end() ? nullptr : it->second;
}

void LDDatabase::setCachedStatement(const std::shared_ptr<LDStatement>& statement, const std::string& query) {
    if (!statement) return;
    // Statements are keyed by their query text, so a second statement for the same text replaces
    // the first in the map.
    statement->setQuery(query);
    cachedStatements_[query] = statement;
}

// ---------------------------------------------------------------- running statements

void LDDatabase::bindObject(const Value& value, int column, sqlite3_stmt* statement) {
    switch (value.type()) {
        case Value::Type::Null:
            sqlite3_bind_null(statement, column);
            return;
        case Value::Type::Data: {
            const Bytes& bytes = *value.asData();
            static const std::uint8_t empty = 0;
            // An empty blob still gets a non-null pointer, because SQLite binds NULL instead of a
            // zero-length blob when the pointer is null.
            sqlite3_bind_blob(statement, column, bytes.empty() ? &empty : bytes.data(), int(bytes.size()),
                              SQLITE_TRANSIENT);
            return;
        }
        case Value::Type::Date:
            sqlite3_bind_double(statement, column, *value.asDate());
            return;
        case Value::Type::Bool:
            sqlite3_bind_int(statement, column, value.boolValue() ? 1 : 0);
            return;
        case Value::Type::Number: {
            const Value::Number& n = *value.asNumber();
            // Decimals bind as 64-bit integers when they are whole and in range, such as "42", and
            // as their double otherwise, such as "1.5".
            if (n.decimal) {
                sqlite3_int64 whole = 0;
                if (decimalAsInteger(n, whole))
                    sqlite3_bind_int64(statement, column, whole);
                else
                    sqlite3_bind_double(statement, column, n.d);
                return;
            }
            switch (n.typeCode) {
                case 'c': sqlite3_bind_int(statement, column, n.i ? 1 : 0); return;
                case 'i':
                case 'l':
                case 'q': sqlite3_bind_int64(statement, column, n.i); return;
                // 'f' values are narrowed to float before being bound as a double.
                case 'f': sqlite3_bind_double(statement, column, double(float(n.d))); return;
                case 'd': sqlite3_bind_double(statement, column, n.d); return;
                default: break;
            }
            break;
        }
        case Value::Type::String: {
            const std::string& s = *value.asString();
            // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the
            // statement runs.
            sqlite3_bind_text(statement, column, s.data(), int(s.size()), SQLITE_TRANSIENT);
            return;
        }
        default:
            break;
    }
    // Anything not bound above, such as a number with another type code, is bound as text: numbers
    // by stringValue, other types by description.
    std::string text = value.type() == Value::Type::Number ? value.stringValue() : value.description();
    sqlite3_bind_text(statement, column, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

bool LDDatabase::bindArguments(sqlite3_stmt* statement, const ValueArray& arguments) {
    int placeholders = sqlite3_bind_parameter_count(statement);
    // Placeholders and arguments must match in count. SQLite's parameter indexes start at 1, hence
    // i + 1 below.
    if (placeholders != int(arguments.size())) {
        NSLog("Error: the bind count is not correct for the # of variables (%d placeholders, %d arguments)",
              placeholders, int(arguments.size()));
        return false;
    }
    for (int i = 0; i < placeholders; ++i) {
        if (traceExecution_) NSLog("obj: %@", arguments[std::size_t(i)]);
        bindObject(arguments[std::size_t(i)], i + 1, statement);
    }
    return true;
}

// Shared first steps of queries and updates: the in-use guard, the trace, the cached or newly
// prepared statement. On success inUse_ is set and *out holds the statement.
bool LDDatabase::beginStatement(const std::string& sql, const char* trace, sqlite3_stmt** out,
                                std::shared_ptr<LDStatement>* cached, std::shared_ptr<NSError>* error) {
    // inUse_ refuses a second statement while one is being prepared, bound or stepped, and every
    // failure path below clears it again.
    if (inUse_) {
        NSLog("The LDDatabase %@ is currently in use.", self());
        return false;
    }
    if (!db_) {
        NSLog("The LDDatabase %@ is not open.", self());
        if (error) *error = NSError::errorWithDomain("The database is not open", SQLITE_MISUSE);
        return false;
    }
    inUse_ = true;
    if (traceExecution_) NSLog(trace, self(), sql);

    sqlite3_stmt* statement = nullptr;
    if (shouldCacheStatements_) {
        if (auto c = cachedStatementForQuery(sql)) {
            // A cached statement still stepping under an open result set is not taken over.
            bool busyElsewhere = std::any_of(openResultSets_.begin(), openResultSets_.end(), [&](auto& w) {
                auto rs = w.lock();
                return rs && rs->statement() == c;
            });
            // A cached entry with no statement is skipped as well, and a fresh statement is
            // prepared instead.
            if (!busyElsewhere && c->statement()) {
                *cached = c;
                statement = c->statement();
                // Reset rewinds the reused statement. Reset keeps old bindings, but bindArguments
                // rebinds every placeholder because the counts must match.
                sqlite3_reset(statement);
            }
        }
    }
    if (!statement) {
        BusyWait wait;
        while (true) {
            int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &statement, nullptr);
            if (rc == SQLITE_OK) break;
            if (isBusy(rc)) {
                // A statement half-made by a busy prepare is finalized before the next attempt.
                if (statement) sqlite3_finalize(statement), statement = nullptr;
                if (waitBusy(wait, "prepare", __LINE__)) continue;
                inUse_ = false;
                return false;
            }
            if (logsErrors_) {
                NSLog("DB Error: %d \"%@\"", lastErrorCode(), lastErrorMessage());
                NSLog("DB Query: %@", sql);
            }
            if (error) *error = NSError::errorWithDomain(lastErrorMessage(), lastErrorCode());
            sqlite3_finalize(statement);
            inUse_ = false;
            return false;
        }
    }
    *out = statement;
    return true;
}

std::shared_ptr<LDResultSet> LDDatabase::executeQuery(const std::string& sql, const ValueArray& arguments) {
    sqlite3_stmt* statement = nullptr;
    std::shared_ptr<LDStatement> cached;
    if (!beginStatement(sql, "%@ executeQuery: %@", &statement, &cached, nullptr)) return nullptr;
    if (!bindArguments(statement, arguments)) {
        // A reused cached statement is only reset so it stays usable in the cache; a fresh one is
        // finalized.
        if (cached) sqlite3_reset(statement);
        else sqlite3_finalize(statement);
        inUse_ = false;
        return nullptr;
    }
    std::shared_ptr<LDStatement> holder = cached;
    if (!holder) {
        holder = std::make_shared<LDStatement>();
        holder->setStatement(statement);
        holder->setQuery(sql);
        // A fresh statement is cached only when caching is on and no entry exists yet, so one
        // still held by an open result set is not displaced.
        if (shouldCacheStatements_ && !cachedStatementForQuery(sql)) setCachedStatement(holder, sql);
    }
    auto rs = LDResultSet::resultSetWithStatement(holder, self<LDDatabase>());
    rs->setQuery(sql);
    holder->setUseCount(holder->useCount() + 1);
    // inUse_ is cleared before the result set steps, so stepping happens outside this guard.
    inUse_ = false;
    return rs;
}

bool LDDatabase::executeUpdate(const std::string& sql, const ValueArray& arguments) {
    return updateWithArguments(sql, nullptr, arguments);
}

bool LDDatabase::updateWithArguments(const std::string& sql, std::shared_ptr<NSError>* error,
                                     const ValueArray& arguments) {
    sqlite3_stmt* statement = nullptr;
    std::shared_ptr<LDStatement> cached;
    if (!beginStatement(sql, "%@ executeUpdate: %@", &statement, &cached, error)) return false;
    if (!bindArguments(statement, arguments)) {
        if (cached) sqlite3_reset(statement);
        else sqlite3_finalize(statement);
        inUse_ = false;
        return false;
    }
    int rc = SQLITE_OK;
    BusyWait wait;
    while (true) {
        rc = sqlite3_step(statement);
        // A busy step resets the statement and tries again within the same wait budget. Giving up
        // leaves rc busy, so the update returns false.
        if (isBusy(rc)) {
            if (waitBusy(wait, "executeUpdate", __LINE__)) {
                sqlite3_reset(statement);
                continue;
            }
            break;
        }
        // SQLITE_ROW also counts as success, so a statement that yields rows can run here; only
        // its first row is stepped.
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) break;
        if (rc == SQLITE_ERROR)
            NSLog("Error calling sqlite3_step (%d: %s) SQLITE_ERROR", rc, sqlite3_errmsg(db_));
        else if (rc == SQLITE_MISUSE)
            NSLog("Error calling sqlite3_step (%d: %s) SQLITE_MISUSE", rc, sqlite3_errmsg(db_));
        else
            NSLog("Unknown error calling sqlite3_step (%d: %s) eu", rc, sqlite3_errmsg(db_));
        NSLog("DB Query: %@", sql);
        break;
    }
    int closeRc;
    // With caching on, the statement is kept and reset when it came from the cache or no entry
    // exists yet. Otherwise, for example when the cached entry is held by an open result set, this
    // statement is finalized.
    if (shouldCacheStatements_ && (cached || !cachedStatementForQuery(sql))) {
        if (!cached) {
            cached = std::make_shared<LDStatement>();
            cached->setStatement(statement);
            setCachedStatement(cached, sql);
        }
        cached->setUseCount(cached->useCount() + 1);
        closeRc = sqlite3_reset(statement);
    } else {
        closeRc = sqlite3_finalize(statement);
    }
    inUse_ = false;
    // True only when the step ended with DONE or ROW and the reset or finalize also succeeded.
    return closeRc == SQLITE_OK && (rc == SQLITE_DONE || rc == SQLITE_ROW);
}

// ---------------------------------------------------------------- transactions

bool LDDatabase::beginTransaction() {
    bool ok = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    // inTransaction_ changes only when the statement succeeded.
    if (ok) inTransaction_ = true;
    return ok;
}

bool LDDatabase::beginDeferredTransaction() {
    bool ok = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (ok) inTransaction_ = true;
    return ok;
}

bool LDDatabase::commit() {
    bool ok = executeUpdate("COMMIT TRANSACTION;");
    if (ok) inTransaction_ = false;
    return ok;
}

bool LDDatabase::rollback() {
    bool ok = executeUpdate("ROLLBACK TRANSACTION;");
    if (ok) inTransaction_ = false;
    return ok;
}

// ---------------------------------------------------------------- state

std::string LDDatabase::lastErrorMessage() const {
    if (!db_) return "not an error";
    return sqlite3_errmsg(db_);
}

int LDDatabase::lastErrorCode() const { return db_ ? sqlite3_errcode(db_) : SQLITE_OK; }

bool LDDatabase::hadError() const {
    int code = lastErrorCode();
    // Codes 1 to 99 count as errors; SQLITE_ROW (100) and SQLITE_DONE (101) do not.
    return code > SQLITE_OK && code < SQLITE_ROW;
}

sqlite_int64 LDDatabase::lastInsertRowId() {
    if (inUse_) {
        NSLog("The LDDatabase %@ is currently in use.", self());
        return 0;
    }
    if (!db_) return 0;
    inUse_ = true;
    sqlite_int64 id = sqlite3_last_insert_rowid(db_);
    inUse_ = false;
    return id;
}

int LDDatabase::changes() {
    if (inUse_) {
        NSLog("The LDDatabase %@ is currently in use.", self());
        return 0;
    }
    if (!db_) return 0;
    return sqlite3_changes(db_);
}

bool LDDatabase::rekey(const std::string&) { return false; }
bool LDDatabase::setKey(const std::string&) { return false; }

void LDDatabase::resultSetDidOpen(const std::shared_ptr<LDResultSet>& rs) {
    // Expired entries are pruned on each open, so the list does not keep growing with result sets
    // destroyed without closing.
    std::erase_if(openResultSets_, [](auto& w) { return w.expired(); });
    openResultSets_.push_back(rs);
}

void LDDatabase::resultSetDidClose(const LDResultSet* rs) {
    // Removes the closing result set and any expired entries in one pass.
    std::erase_if(openResultSets_, [rs](auto& w) {
        auto p = w.lock();
        return !p || p.get() == rs;
    });
}
