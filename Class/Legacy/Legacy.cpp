/*
 * Opens the older SQLite message store and runs every query on its MDA_SMS table. DB finds the
 * file in the documents directory, copies the bundled copy there when it is missing, and opens it
 * with statement caching. BaseDao::init builds a DB and keeps its connection. RecordDao is reached
 * through one shared instance; it builds each statement with BaseDao::SQL and binds the row
 * values. Each RecordDao method first checks for a connection and returns an empty or failing
 * result when opening failed, and query results pass through recordsOf, which turns each row into
 * an SMSRecord.
 */
#include <mutex>

#include "Class/LDDB/LDDatabaseAdditions.h"
#include "Class/Legacy/BaseDao.h"
#include "Class/Legacy/DB.h"
#include "Class/Legacy/RecordDao.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"

// ---------------------------------------------------------------- DB

DB::~DB() { closeDatabase(); }

// Uses the last documents directory the search returns; when the search returns none, it falls
// back to the home directory's "Documents".
std::string DB::databasePath() {
    auto dirs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    return stringByAppendingPathComponent(dirs.empty() ? NSHomeDirectory() + "/Documents" : dirs.back(), "MDA.db");
}

bool DB::initDatabase() {
    // A connection that still has a SQLite handle is reused, so repeated getDatabase calls do not
    // reopen or recopy the file.
    if (database_ && database_->sqliteHandle()) return true;
    std::string path = databasePath();
    auto files = NSFileManager::defaultManager();
    // The bundled file is copied only when no file exists at the path. When there is no bundled
    // copy, or the copy fails, the method still goes on to open the path.
    if (!files->fileExistsAtPath(path)) {
        if (auto bundled = NSBundle::mainBundle()->pathForResource("MDA", "db")) {
            NSLog("defaultDBPath%@--", *bundled);
            std::shared_ptr<NSError> error;
            if (!files->copyItemAtPath(*bundled, path, &error))
                NSLog("error initDatabase: %@", error ? error->localizedDescription() : std::string());
        }
    }
    NSLog("db-path: %@", path);
    // Each pass that gets here makes a new connection object and drops the old one. Caching is
    // switched on before open.
    database_ = LDDatabase::databaseWithPath(path);
    database_->setShouldCacheStatements(true);
    if (!database_->open()) {
        NSLog("Failed to open database.");
        return false;
    }
    return true;
}

// nullptr whenever the open fails, and every RecordDao method tests for that.
std::shared_ptr<LDDatabase> DB::getDatabase() { return initDatabase() ? database_ : nullptr; }

void DB::closeDatabase() {
    if (database_) database_->close();
}

// ---------------------------------------------------------------- BaseDao

void BaseDao::init() {
    // The DB is kept in dbOwner_ so that its destructor, which closes the connection, runs only
    // when the dao itself goes away.
    dbOwner_ = std::make_shared<DB>();
    db_ = dbOwner_->getDatabase();
}

// Quotes the table name as an SQL identifier by doubling each double quote inside it and wrapping
// it in double quotes. For example, MDA_SMS becomes "MDA_SMS" and a"b becomes "a""b".
std::string BaseDao::SQL(std::string_view format, std::string_view table) {
    std::string quoted(1, '"');
    quoted.append(stringByReplacingOccurrencesOfString(table, "\"", "\"\""));
    quoted.push_back('"');
    // Every "%@" in the format is replaced, so text already added to the format must not contain
    // that mark.
    return stringByReplacingOccurrencesOfString(format, "%@", quoted);
}

// ---------------------------------------------------------------- RecordDao

namespace {
// Turns each remaining row into an SMSRecord by reading the columns by name. A null result set
// gives an empty list.
std::vector<std::shared_ptr<SMSRecord>> recordsOf(const std::shared_ptr<LDResultSet>& rs) {
    std::vector<std::shared_ptr<SMSRecord>> out;
    if (!rs) return out;
    NSDateFormatter formatter;
    // One formatter serves the whole result set. It turns the stored seconds into text such as
    // "03/07 14:05".
    formatter.setDateFormat("MM/dd HH:mm");
    while (rs->next()) {
        auto r = std::make_shared<SMSRecord>();
        // A name lookup that finds no column gives -1, and the typed reads then yield their empty
        // or zero values.
        r->setIndex(rs->longLongIntForColumn("id"));
        r->setFrom(rs->stringForColumn("from_phone"));
        r->setTo(rs->stringForColumn("to_phone"));
        // A NULL pushtime leaves the record's pushtime as nullopt instead of formatting time zero.
        if (!rs->columnIsNull("pushtime")) r->setPushtime(formatter.stringFromDate(rs->doubleForColumn("pushtime")));
        r->setContent(rs->stringForColumn("content"));
        r->setType(rs->longForColumn("type"));
        r->setState(rs->longForColumn("state"));
        r->setTitle(rs->stringForColumn("title"));
        out.push_back(std::move(r));
    }
    return out;
}

// An empty title is stored as a fixed placeholder text, both on insert and on update.
std::string titleOrDefault(const std::string& title) { return title.empty() ? "(无标题)" : title; }

// "'138', '139'" or "138,139": the phone numbers of a list text.
std::vector<std::string> phoneNumbers(const std::string& list) {
    std::vector<std::string> out;
    for (auto& piece : componentsSeparatedByString(list, ",")) {
        std::string p = trimWhitespaceAndNewlines(piece);
        // The quotes are stripped only when the same quote mark opens and closes the piece. For
        // example, "'138', '139'" splits, trims and unquotes to 138 and 139, while "'138" stays as
        // it is.
        if (p.size() >= 2 && (p.front() == '\'' || p.front() == '"') && p.back() == p.front())
            p = p.substr(1, p.size() - 2);
        if (!p.empty()) out.push_back(p);
    }
    return out;
}
}  // namespace

std::shared_ptr<RecordDao> RecordDao::shareRecordDao() {
    // The function-local mutex keeps two first callers from both creating and opening an instance.
    static std::mutex lock;
    static std::shared_ptr<RecordDao> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        shared = std::make_shared<RecordDao>();
        shared->init();
    }
    return shared;
}

bool RecordDao::createTable() {
    // With no connection the result is still true, and a failed CREATE is only logged.
    if (!db_) return true;
    if (!db_->executeUpdate(SQL("CREATE TABLE IF NOT EXISTS %@ (id INTEGER PRIMARY KEY AUTOINCREMENT,from_phone "
                                "TEXT,to_phone TEXT,pushtime REAL,content TEXT,state INTEGER, type INTEGER, title TEXT);",
                                kSMSTableName)))
        NSLog("Err initDatabase %d: %@", db_->lastErrorCode(), db_->lastErrorMessage());
    return true;
}

void RecordDao::insertSMS(const std::string& from, const std::string& to, double pushtime, const std::string& content,
                          long state, long type, const std::string& title) {
    if (!db_) return;
    // type and state are bound as decimal text. Because their columns have INTEGER affinity,
    // SQLite stores them as integers.
    if (!db_->executeUpdate(SQL("INSERT INTO %@ (from_phone,to_phone,pushtime,content,type,state,title) VALUES "
                                "(?,?,?,?,?,?,?)",
                                kSMSTableName),
                            from, to, pushtime, content, std::to_string(type), std::to_string(state),
                            titleOrDefault(title)))
        NSLog("Err insertSMS %d: %@", db_->lastErrorCode(), db_->lastErrorMessage());
}

void RecordDao::updateMessage(long long index, const std::string& from, const std::string& to, double pushtime,
                              const std::string& content, long state, long type, const std::string& title) {
    if (!db_) return;
    // The row id is bound last to match the final "?", and the bind order follows the SET list.
    if (!db_->executeUpdate(SQL("UPDATE %@ SET from_phone = ?, to_phone = ?, pushtime = ?, content = ?, state = ?, "
                                "type = ?, title = ? WHERE id = ?",
                                kSMSTableName),
                            from, to, pushtime, content, state, type, titleOrDefault(title), index))
        NSLog("Err updateMessage %d: %@", db_->lastErrorCode(), db_->lastErrorMessage());
}

bool RecordDao::deleteAtIndex(const std::string& phoneList) {
    if (!db_) return false;
    auto phones = phoneNumbers(phoneList);
    // A list with no usable numbers succeeds without running a statement, which also avoids an
    // empty "in ()".
    if (phones.empty()) return true;
    std::string marks;
    ValueArray args;
    for (auto& p : phones) {
        // Builds one placeholder per number. For example, three numbers give "?,?,?" and args
        // holds them in the same order.
        marks += marks.empty() ? "?" : ",?";
        args.emplace_back(p);
    }
    if (!db_->executeUpdate(SQL("DELETE FROM %@ WHERE to_phone in (" + marks + ")", kSMSTableName), args)) {
        NSLog("Err deleteAtIndex %d: %@", db_->lastErrorCode(), db_->lastErrorMessage());
        return false;
    }
    return true;
}

bool RecordDao::deleteAtId(long long index) {
    if (!db_) return false;
    if (!db_->executeUpdate(SQL("DELETE FROM %@ WHERE id = ?", kSMSTableName), index)) {
        NSLog("Err deleteAtIndex %d: %@", db_->lastErrorCode(), db_->lastErrorMessage());
        return false;
    }
    return true;
}

bool RecordDao::deleteTable(const std::string& table) {
    if (!db_) return false;
    // Removes every row but keeps the table. The name is taken from the caller and quoted by SQL.
    if (!db_->executeUpdate(SQL("delete from %@", table))) {
        NSLog("Err deleteAtIndex %d: %@", db_->lastErrorCode(), db_->lastErrorMessage());
        return false;
    }
    return true;
}

long RecordDao::getcount(const std::string& table) {
    if (!db_) return 0;
    // Reads the count from the single-value query. It is 0 without a connection.
    return db_->longForQuery(SQL("select count(0) from %@", table));
}

std::vector<std::shared_ptr<SMSRecord>> RecordDao::getAllSms() {
    if (!db_) return {};
    // Grouping by to_phone gives one row per recipient. For columns outside the grouping, SQLite
    // takes the values from some row of each group.
    return recordsOf(db_->executeQuery(SQL("SELECT * FROM %@  group by to_phone order by pushtime desc limit 3600", kSMSTableName)));
}

std::vector<std::shared_ptr<SMSRecord>> RecordDao::getAllSms(const std::string& phone, long state) {
    if (!db_) return {};
    // A nonzero state matches exactly and is bound. State 0 matches rows in state 0 or 1 and adds
    // no argument.
    std::string stateTest = state != 0 ? "state = ?" : "(state = 0 or state = 1)";
    ValueArray args;
    if (state != 0) args.emplace_back(state);
    std::string sql;
    // Without a phone the query returns one row per recipient. With a phone it returns every
    // matching row of that recipient, and the phone is bound after the state.
    if (phone.empty()) {
        sql = "SELECT * FROM %@ where " + stateTest + " group by to_phone order by pushtime desc limit 3600";
    } else {
        sql = "SELECT * FROM %@ where " + stateTest + " and to_phone = ?  order by pushtime desc limit 3600";
        args.emplace_back(phone);
    }
    return recordsOf(db_->executeQuery(SQL(sql, kSMSTableName), args));
}

std::vector<std::shared_ptr<SMSRecord>> RecordDao::getWeekSms() {
    if (!db_) return {};
    // The window runs from now + (2 − w) days to now + (8 − w) days, where w is the calendar
    // weekday. For example, w = 4 gives two days back to four days ahead, and both bounds are
    // exclusive.
    double now = NSDateNow();
    int weekday = NSCalendar::currentCalendar().weekday(now);
    double from = now + (2 - weekday) * 86400.0;
    double to = now + (8 - weekday) * 86400.0;
    std::string sql = SQL("SELECT * FROM %@ WHERE (pushtime > ? AND pushtime < ?) group by to_phone order by pushtime "
                          "desc limit 3600",
                          kSMSTableName);
    NSLog("+++++%@+++++", sql);
    auto records = recordsOf(db_->executeQuery(sql, from, to));
    NSLog("+++++%@++++++++===============", stringWithFormat("%lu records", (unsigned long)records.size()));
    return records;
}

std::vector<std::string> RecordDao::getAllPhone(const std::string& start, const std::string& end) {
    std::vector<std::string> out;
    if (!db_) return out;
    // The time window applies only to a start without an end; every other call lists each
    // distinct phone.
    std::string where;
    ValueArray args;
    if (!start.empty() && end.empty()) {
        where = " where pushtime > ?";
        // The start text is converted to a number so that it compares with the REAL pushtime
        // column.
        args.emplace_back(stringDoubleValue(start));
    }
    auto rs = db_->executeQuery(SQL("select to_phone from %@" + where + " group by to_phone", kSMSTableName), args);
    // A NULL to_phone is skipped rather than listed.
    while (rs && rs->next())
        if (auto phone = rs->stringForColumnIndex(0)) out.push_back(*phone);
    return out;
}

std::shared_ptr<SMSRecord> RecordDao::getMessage(long long index) {
    if (!db_) return nullptr;
    // The id is the primary key, so the list holds at most one record.
    auto records = recordsOf(db_->executeQuery(SQL("SELECT * FROM %@ WHERE id = ?", kSMSTableName), index));
    return records.empty() ? nullptr : records.front();
}
