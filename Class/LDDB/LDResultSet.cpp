/*
 * Wraps one prepared LDStatement as a forward-only cursor. A result set registers with its
 * database on creation and unregisters on close, and holds the database only weakly. next() steps
 * the statement, retrying busy answers through the database's waitBusy, and closes the set once
 * rows run out or an error occurs. Column readers take a 0-based index and answer 0, nullopt or
 * null when the set is closed or the index is negative; lookups by name go through a lowercase
 * name map built on first use.
 */
#include "Class/LDDB/LDResultSet.h"

#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDStatement.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"

namespace {
// Pure ASCII names are folded here, so "NewsID" becomes "newsid"; any byte at or above 0x80 hands
// the whole name to lowercaseString instead.
std::string lowerName(std::string_view name) {
    bool ascii = true;
    for (char ch : name) ascii &= static_cast<unsigned char>(ch) < 0x80;
    if (!ascii) return lowercaseString(name);
    std::string out(name);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return out;
}
}  // namespace

std::shared_ptr<LDResultSet> LDResultSet::resultSetWithStatement(const std::shared_ptr<LDStatement>& statement,
                                                                 const std::shared_ptr<LDDatabase>& parentDB) {
    auto rs = std::make_shared<LDResultSet>();
    rs->statement_ = statement;
    rs->parentDB_ = parentDB;
    if (statement) rs->query_ = statement->query();
    if (parentDB) parentDB->resultSetDidOpen(rs);
    return rs;
}

LDResultSet::~LDResultSet() { close(); }

void LDResultSet::close() {
    // close runs from the destructor and from next() as well; once statement_ is cleared, a second
    // call skips this block.
    if (statement_) {
        statement_->reset();
        statement_.reset();   // a statement that no cache keeps is finalized here
    }
    if (auto db = parentDB_.lock()) db->resultSetDidClose(this);
    parentDB_.reset();
}

sqlite3_stmt* LDResultSet::stmt() const { return statement_ ? statement_->statement() : nullptr; }

bool LDResultSet::next() {
    sqlite3_stmt* s = stmt();
    if (!s) return false;
    auto db = parentDB_.lock();
    LDDatabase::BusyWait wait;
    int rc;
    while (true) {
        rc = sqlite3_step(s);
        // SQLITE_LOCKED is retried like SQLITE_BUSY, and one BusyWait spans the whole call so the
        // retry and time limits count across all retries; without a database a busy answer ends
        // the loop at once.
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        if (!db || !db->waitBusy(wait, "next", __LINE__)) break;
    }
    // SQLITE_ERROR and SQLITE_MISUSE get the plain message; any other code, including a busy code
    // after giving up, gets the "Unknown error" one.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3* handle = sqlite3_db_handle(s);
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
            NSLog("Error calling sqlite3_step (%d: %s) rs", rc, sqlite3_errmsg(handle));
        else
            NSLog("Unknown error calling sqlite3_step (%d: %s) rs", rc, sqlite3_errmsg(handle));
    }
    // Done, errors and abandoned busy waits all close the set, so a loop on next() releases the
    // statement by itself; later calls answer NO because stmt() is null.
    if (rc != SQLITE_ROW) close();
    return rc == SQLITE_ROW;
}

bool LDResultSet::hasAnotherRow() const {
    sqlite3_stmt* s = stmt();
    // sqlite3_errcode reports the connection's most recent result, which may come from another
    // statement on the same connection.
    return s && sqlite3_errcode(sqlite3_db_handle(s)) == SQLITE_ROW;
}

void LDResultSet::setupColumnNames() {
    sqlite3_stmt* s = stmt();
    int count = s ? sqlite3_column_count(s) : 0;
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(s, i);
        // emplace keeps the first index per name, so when two columns share a name (say id from
        // two joined tables) lookups find the leftmost.
        columnNameToIndexMap_.emplace(lowerName(name ? name : ""), i);
    }
    columnNamesSetup_ = true;
}

int LDResultSet::columnIndexForName(std::string_view name) {
    // Built on a closed set, the map stays empty, and the flag keeps it from being rebuilt.
    if (!columnNamesSetup_) setupColumnNames();
    std::string key = lowerName(name);
    auto it = columnNameToIndexMap_.find(key);
    if (it != columnNameToIndexMap_.end()) return it->second;
    NSLog("Warning: I could not find the column named '%@'.", key);
    return -1;
}

std::string LDResultSet::columnNameForIndex(int index) const {
    sqlite3_stmt* s = stmt();
    const char* name = s && index >= 0 ? sqlite3_column_name(s, index) : nullptr;
    return name ? name : "";
}

int LDResultSet::columnCount() const {
    sqlite3_stmt* s = stmt();
    return s ? sqlite3_column_count(s) : 0;
}

int LDResultSet::intForColumnIndex(int index) const {
    sqlite3_stmt* s = stmt();
    return s && index >= 0 ? sqlite3_column_int(s, index) : 0;
}

long LDResultSet::longForColumnIndex(int index) const {
    sqlite3_stmt* s = stmt();
    return s && index >= 0 ? long(sqlite3_column_int64(s, index)) : 0;
}

long long LDResultSet::longLongIntForColumnIndex(int index) const {
    sqlite3_stmt* s = stmt();
    return s && index >= 0 ? sqlite3_column_int64(s, index) : 0;
}

bool LDResultSet::boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }

double LDResultSet::doubleForColumnIndex(int index) const {
    sqlite3_stmt* s = stmt();
    return s && index >= 0 ? sqlite3_column_double(s, index) : 0.0;
}

bool LDResultSet::columnIndexIsNull(int index) const {
    sqlite3_stmt* s = stmt();
    // A closed set or a negative index (such as -1 from a failed name lookup) counts as NULL, so
    // the text, date and data readers answer nullopt.
    return !s || index < 0 || sqlite3_column_type(s, index) == SQLITE_NULL;
}

std::optional<std::string> LDResultSet::stringForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    sqlite3_stmt* s = stmt();
    const unsigned char* text = sqlite3_column_text(s, index);
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(s, index)));
}

std::optional<double> LDResultSet::dateForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    return doubleForColumnIndex(index);
}

std::optional<Bytes> LDResultSet::dataForColumnIndex(int index) const {
    auto view = dataNoCopyForColumnIndex(index);
    if (!view) return std::nullopt;
    return Bytes(view->begin(), view->end());
}

std::optional<std::span<const std::uint8_t>> LDResultSet::dataNoCopyForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    sqlite3_stmt* s = stmt();
    auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, index));
    int size = sqlite3_column_bytes(s, index);
    // An empty non-NULL blob gives an empty span, keeping zero-length data distinct from NULL.
    if (!bytes || size <= 0) return std::span<const std::uint8_t>();
    return std::span<const std::uint8_t>(bytes, std::size_t(size));
}

const char* LDResultSet::UTF8StringForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt(), index));
}

std::optional<Value> LDResultSet::resultDict() const {
    sqlite3_stmt* s = stmt();
    // sqlite3_data_count is 0 when no row is current, so a call before next() or after the last
    // row logs and answers nullopt.
    int count = s ? sqlite3_data_count(s) : 0;
    if (count <= 0) {
        NSLog("Warning: There seem to be no columns in this set.");
        return std::nullopt;
    }
    ValueDictionary dict;
    for (int i = 0; i < count; ++i) {
        std::string name = columnNameForIndex(i);
        switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: dict.set(name, Value(static_cast<long long>(sqlite3_column_int64(s, i)))); break;
            case SQLITE_FLOAT: dict.set(name, Value(sqlite3_column_double(s, i))); break;
            case SQLITE_TEXT: dict.set(name, Value(*stringForColumnIndex(i))); break;
            case SQLITE_BLOB: dict.set(name, Value::data(*dataForColumnIndex(i))); break;
            default: break;   // NULL columns are left out
        }
    }
    return Value(std::move(dict));
}

// Only non-NULL columns are set, each passed as text whatever its stored type; an integer 5
// arrives as "5".
void LDResultSet::kvcMagic(LDKeyValueCoding& object) const {
    int count = columnCount();
    for (int i = 0; i < count; ++i) {
        auto text = stringForColumnIndex(i);
        if (text) object.setValueForKey(Value(*text), columnNameForIndex(i));
    }
}
