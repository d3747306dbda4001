/*
 * Runs LDDatabase against a real SQLite file in a fresh temporary directory per test, covering
 * binding by type code, reading rows by column name, error reporting, close and busy handling, the
 * statement cache, single-value helpers and re-entry on one connection. The fixture opens the
 * database, creates one table t, and sends the log sink into logs_, so tests can assert on logged
 * text. TearDown restores the sink, drops the connection and then deletes the directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Class/LDDB/LDDatabaseAdditions.h"
#include "Class/LDDB/LDStatement.h"
#include "platform/foundation/NSLog.h"

namespace fs = std::filesystem;

namespace {

class LDDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Joining the process id and the test name keeps concurrent processes and successive tests
        // from sharing a file. remove_all clears anything left by an earlier run that died.
        dir_ = fs::temp_directory_path() / ("lddb-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "t.db").string();
        db_ = LDDatabase::databaseWithPath(path_);
        ASSERT_TRUE(db_->open());
        // Column n has no declared type, so SQLite keeps each bound value in its own storage
        // class, which is what typeof(n) reports in the binding test.
        ASSERT_TRUE(db_->executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, name text, flag bool, n, blob)"));
        // The sink is installed only after setup, so logs_ holds just the lines written by the
        // test body. The previous sink is kept so TearDown can put it back.
        oldSink_ = setLogSink([this](const std::string& line) { logs_.push_back(line); });
    }
    void TearDown() override {
        // The sink is restored first because the lambda captures this fixture. The connection is
        // then released before its file is deleted.
        setLogSink(oldSink_);
        db_.reset();
        fs::remove_all(dir_);
    }
    // Any captured line that contains part as a substring counts as a match.
    bool logged(const std::string& part) const {
        for (auto& l : logs_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    fs::path dir_;
    std::string path_;
    std::shared_ptr<LDDatabase> db_;
    std::vector<std::string> logs_;
    LogSink oldSink_;
};

// Each value is inserted alone, and the storage class SQLite recorded is compared. A char number
// binds as a boolean, so 7 is stored as 1. A whole decimal binds as an integer and a fractional
// one as a real. 18446744073709551615 does not fit a signed 64-bit integer, so it is stored as
// text. A date binds as its seconds, as a real.
TEST_F(LDDatabaseTest, BindsEachValueKindByItsTypeCode) {
    struct Case {
        Value value;
        const char* sqlType;
        const char* text;
    };
    const Case cases[] = {
        {Value(true), "integer", "1"},
        {Value::charNumber(7), "integer", "1"},
        {Value(42), "integer", "42"},
        {Value(1LL << 40), "integer", "1099511627776"},
        {Value(2.5f), "real", "2.5"},
        {Value(0.25), "real", "0.25"},
        {*Value::decimal("12345678901234567"), "integer", "12345678901234567"},
        {*Value::decimal("0.5"), "real", "0.5"},
        {Value(18446744073709551615ULL), "text", "18446744073709551615"},
        {Value("文字"), "text", "文字"},
        {Value(), "null", nullptr},
        {Value::date(86400.5), "real", "86400.5"},
        {Value::data({0x00, 0xFF}), "blob", nullptr},
        {Value::data({}), "blob", nullptr},   // empty data is an empty blob, not NULL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.description());
        ASSERT_TRUE(db_->executeUpdate("DELETE FROM t"));
        ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (n) VALUES (?)", c.value));
        EXPECT_EQ(*db_->stringForQuery("SELECT typeof(n) FROM t"), c.sqlType);
        if (c.text) {
            EXPECT_EQ(db_->stringForQuery("SELECT n FROM t"), std::optional<std::string>(c.text));
        }
    }
    // The first SELECT yields no rows because of WHERE 0, so the only row is the bound blob, and
    // dataForQuery must return exactly those bytes.
    EXPECT_EQ(*db_->dataForQuery("SELECT blob FROM t WHERE 0 UNION ALL SELECT ?", Value::data({1, 2})), (Bytes{1, 2}));
    // An empty optional binds NULL, a present one its value.
    std::optional<std::string> none, some("x");
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name, n) VALUES (?, ?)", none, some));
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t WHERE name IS NULL AND n = 'x'"), 1);
}

// Column names are matched case-insensitively. An unknown name logs a warning and yields nullopt
// instead of failing the set.
TEST_F(LDDatabaseTest, ReadsColumnsByNameInAnyCase) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name, flag, n) VALUES (?, ?, ?)", "a", "1", 3000000000LL));
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name, flag, n) VALUES (?, ?, ?)", Value(), Value(), 1.5));
    auto rs = db_->executeQuery("SELECT * FROM t ORDER BY id");
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(*rs->stringForColumn("NAME"), "a");
    EXPECT_TRUE(rs->boolForColumn("Flag"));
    // 3000000000 exceeds the 32-bit maximum of 2147483647, so only a 64-bit read returns it
    // intact.
    EXPECT_EQ(rs->longLongIntForColumn("n"), 3000000000LL);
    EXPECT_EQ(rs->columnNameForIndex(1), "name");
    EXPECT_EQ(rs->stringForColumn("missing"), std::nullopt);
    EXPECT_TRUE(logged("Warning: I could not find the column named 'missing'."));
    auto row = rs->resultDict();
    ASSERT_TRUE(row);
    // The value above 32 bits is held in the row dictionary as a signed 64-bit number, type code
    // 'q'.
    EXPECT_EQ((*row)["n"].typeCode(), 'q');
    EXPECT_FALSE(row->asDictionary()->contains("blob"));   // NULL columns are left out
    ASSERT_TRUE(rs->next());
    EXPECT_FALSE(rs->boolForColumn("flag"));
    EXPECT_TRUE(rs->columnIsNull("name"));
    EXPECT_EQ(rs->stringForColumn("name"), std::nullopt);
    // The real 1.5 stored in n reads back as a date of 1.5 seconds.
    EXPECT_EQ(rs->dateForColumn("n"), 1.5);
    EXPECT_FALSE(rs->next());
    // Reading to the end closed the set: its statement is gone.
    EXPECT_EQ(rs->statement(), nullptr);
    EXPECT_FALSE(rs->next());

    // A text column holding "1" reads as YES.
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name) VALUES (?)", "1"));
    auto text = db_->executeQuery("SELECT name, typeof(name) AS kind FROM t WHERE name = '1'");
    ASSERT_TRUE(text && text->next());
    EXPECT_EQ(*text->stringForColumn("kind"), "text");
    EXPECT_TRUE(text->boolForColumn("name"));
    text->close();
}

TEST_F(LDDatabaseTest, FailedStatementsAnswerNoAndChangeNothing) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name) VALUES (?)", "keep"));
    // An unknown column fails at prepare. While logsErrors is off, that failure answers false
    // without logging.
    EXPECT_FALSE(db_->executeUpdate("UPDATE t SET nosuch = ? WHERE name = ?", "x", "keep"));
    EXPECT_FALSE(logged("DB Error"));   // prepare errors are quiet unless asked for
    db_->setLogsErrors(true);
    EXPECT_EQ(db_->executeQuery("SELECT nosuch FROM t"), nullptr);
    EXPECT_TRUE(logged("DB Error: 1 \"no such column: nosuch\""));
    EXPECT_TRUE(logged("DB Query: SELECT nosuch FROM t"));
    std::shared_ptr<NSError> error;
    // With an error out-parameter, the SQLite result code becomes the error's code and SQLite's
    // message its domain.
    EXPECT_FALSE(db_->update("INSERT INTO nosuch VALUES (?)", &error, 1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), SQLITE_ERROR);
    EXPECT_EQ(error->domain(), "no such table: nosuch");
    // One argument per placeholder: too few or too many is refused rather than bound as NULL.
    EXPECT_FALSE(db_->executeUpdate("UPDATE t SET name = ? WHERE name = ?", "lost"));
    EXPECT_FALSE(db_->executeUpdate("UPDATE t SET name = ?", "a", "b"));
    EXPECT_EQ(*db_->stringForQuery("SELECT name FROM t"), "keep");
    // A step error (constraint) is logged and answers NO.
    ASSERT_TRUE(db_->executeUpdate("CREATE TABLE u (k text UNIQUE)"));
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO u VALUES (?)", "k"));
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO u VALUES (?)", "k"));
    // Inserting "k" a second time breaks the UNIQUE constraint at step time. The logged line
    // carries SQLite's result code 19 and its message, and hadError then reports the failure.
    EXPECT_TRUE(logged("Unknown error calling sqlite3_step (19: UNIQUE constraint failed: u.k) eu"));
    EXPECT_TRUE(db_->hadError());
}

TEST_F(LDDatabaseTest, CloseNeverHangsOnAnOpenResultSet) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name) VALUES ('a'), ('b')"));
    auto rs = db_->executeQuery("SELECT name FROM t");
    ASSERT_TRUE(rs && rs->next());
    // With a retry timeout of 0 and a result set still open, close must succeed at the first
    // attempt by closing that set along with the connection.
    ASSERT_EQ(db_->busyRetryTimeout(), 0);
    EXPECT_TRUE(db_->close());
    EXPECT_FALSE(logged("Database busy"));   // closed at the first attempt, never waited on
    EXPECT_EQ(db_->sqliteHandle(), nullptr);
    EXPECT_FALSE(rs->next());   // the set was closed with its connection
    EXPECT_TRUE(db_->close());  // nothing open: still YES

    // A set that outlives its connection object stays harmless.
    auto db2 = LDDatabase::databaseWithPath(path_);
    ASSERT_TRUE(db2->open());
    auto rs2 = db2->executeQuery("SELECT name FROM t");
    db2.reset();
    EXPECT_FALSE(rs2->next());
    EXPECT_EQ(rs2->stringForColumnIndex(0), std::nullopt);
}

// other holds a write transaction, so db_ with a retry limit of 5 gives up and logs "Database
// busy". After the rollback, other's 'locked' row is gone, so only 'mine' is counted.
TEST_F(LDDatabaseTest, BusyRetriesStopAtTheLimit) {
    auto other = LDDatabase::databaseWithPath(path_);
    ASSERT_TRUE(other->open());
    ASSERT_TRUE(other->beginTransaction());
    EXPECT_TRUE(other->inTransaction());
    EXPECT_TRUE(other->inUse());
    ASSERT_TRUE(other->executeUpdate("INSERT INTO t (name) VALUES ('locked')"));
    db_->setBusyRetryTimeout(5);
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (name) VALUES ('mine')"));
    EXPECT_TRUE(logged("Database busy"));
    ASSERT_TRUE(other->rollback());
    EXPECT_FALSE(other->inTransaction());
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO t (name) VALUES ('mine')"));
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t"), 1);
}

// Without a retry limit a wait on a database that stays busy still ends (a wait that did not would
// hang the test): two connections of one thread (a reader left open, a writer) would otherwise
// spin for ever.
TEST_F(LDDatabaseTest, BusyWaitsWithoutALimitStillEnd) {
    auto other = LDDatabase::databaseWithPath(path_);
    ASSERT_TRUE(other->open());
    ASSERT_TRUE(other->beginTransaction());   // holds the file until rollback
    ASSERT_EQ(db_->busyRetryTimeout(), 0);

    // With no retry limit, the write still returns false, and the log names the method that
    // waited, executeUpdate:.
    EXPECT_FALSE(db_->executeUpdate("INSERT INTO t (name) VALUES ('mine')"));
    EXPECT_TRUE(logged("executeUpdate:"));
    EXPECT_TRUE(logged("Database busy"));

    // The query itself comes back as a set, but its first step meets the held file, so next
    // answers false and the wait is logged under next:.
    auto rs = db_->executeQuery("SELECT name FROM t");
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    EXPECT_TRUE(logged("next:"));

    ASSERT_TRUE(other->rollback());
    EXPECT_TRUE(db_->executeUpdate("INSERT INTO t (name) VALUES ('mine')"));
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t"), 1);
}

// A statement the layer does not know of keeps the connection busy: close gives up (a close that
// did not would hang the test), keeps the handle, and succeeds once the statement is gone.
TEST_F(LDDatabaseTest, CloseGivesUpOnAForeignStatement) {
    sqlite3_stmt* foreign = nullptr;
    // A statement prepared straight through the SQLite API is unknown to the layer, so close
    // cannot finalize it. SQLite reports the connection busy, close answers false and the handle
    // is kept. Once the statement is finalized, close succeeds and clears the handle.
    ASSERT_EQ(sqlite3_prepare_v2(db_->sqliteHandle(), "SELECT 1", -1, &foreign, nullptr), SQLITE_OK);
    EXPECT_FALSE(db_->close());
    EXPECT_TRUE(logged("Database busy, unable to close"));
    EXPECT_NE(db_->sqliteHandle(), nullptr);
    sqlite3_finalize(foreign);
    EXPECT_TRUE(db_->close());
    EXPECT_EQ(db_->sqliteHandle(), nullptr);
}

TEST_F(LDDatabaseTest, StatementCacheReusesPreparedStatements) {
    // With caching on, the three inserts of the same SQL reuse one prepared statement, so its use
    // count is 3, and its description reports the hits.
    db_->setShouldCacheStatements(true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (n) VALUES (?)", i));
    auto cached = db_->cachedStatementForQuery("INSERT INTO t (n) VALUES (?)");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->useCount(), 3);
    EXPECT_NE(cached->description().find(" 3 hit(s) for query INSERT INTO t (n) VALUES (?)"), std::string::npos);
    // Two sets of the same query at once do not share one statement.
    auto a = db_->executeQuery("SELECT n FROM t ORDER BY n");
    auto b = db_->executeQuery("SELECT n FROM t ORDER BY n");
    // a has stepped twice, to n=1, and b once, to n=0, so each set has its own cursor even though
    // they run the same query.
    ASSERT_TRUE(a->next() && a->next());
    ASSERT_TRUE(b->next());
    EXPECT_EQ(a->intForColumnIndex(0), 1);
    EXPECT_EQ(b->intForColumnIndex(0), 0);
    a->close();
    b->close();
    // Turning caching off empties the cache, so the earlier statement is no longer found.
    db_->setShouldCacheStatements(false);
    EXPECT_EQ(db_->cachedStatementForQuery("INSERT INTO t (n) VALUES (?)"), nullptr);
}

// Each helper answers the first column of the first row. With no matching row, stringForQuery
// gives nullopt and longForQuery gives 0. Table and column names are matched case-insensitively.
TEST_F(LDDatabaseTest, AdditionsAnswerSingleValuesAndSchema) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name, n, flag) VALUES (?, ?, ?)", "x", 2.5, true));
    EXPECT_EQ(*db_->stringForQuery("SELECT name FROM t WHERE n > ?", 1), "x");
    EXPECT_EQ(db_->stringForQuery("SELECT name FROM t WHERE n > ?", 9), std::nullopt);
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t"), 1);
    EXPECT_DOUBLE_EQ(db_->doubleForQuery("SELECT n FROM t"), 2.5);
    EXPECT_TRUE(db_->boolForQuery("SELECT flag FROM t"));
    EXPECT_EQ(db_->longForQuery("SELECT n FROM t WHERE 0"), 0);
    EXPECT_TRUE(db_->tableExists("T"));
    EXPECT_FALSE(db_->tableExists("nosuch"));
    EXPECT_TRUE(db_->columnExists("t", "NAME"));
    EXPECT_FALSE(db_->columnExists("t", "nosuch"));
    auto schema = db_->getSchema();
    ASSERT_TRUE(schema && schema->next());
    EXPECT_EQ(*schema->stringForColumn("tbl_name"), "t");
    schema->close();
    EXPECT_TRUE(db_->goodConnection());
    // One row was inserted into an empty table with an INTEGER PRIMARY KEY, so its rowid is 1.
    EXPECT_EQ(db_->lastInsertRowId(), 1);
    EXPECT_FALSE(db_->rekey("k"));

    // With tracing on, each query logs its SQL and then each bound argument.
    db_->setTraceExecution(true);
    EXPECT_EQ(db_->intForQuery("SELECT count(*) FROM t WHERE name = ?", "x"), 1);
    EXPECT_TRUE(logged(" executeQuery: SELECT count(*) FROM t WHERE name = ?"));
    EXPECT_TRUE(logged("obj: x"));
}

// A bound object whose description runs a query on the same connection.
class Reentrant : public NSObject {
public:
    explicit Reentrant(std::shared_ptr<LDDatabase> db) : db_(std::move(db)) {}
    // Binding this object makes the layer ask for its description while the connection is running
    // the insert. The nested query must be refused, so the stored name becomes "refused".
    std::string description() const override {
        auto rs = db_->executeQuery("SELECT 1");
        return rs ? "reentered" : "refused";
    }
    std::shared_ptr<LDDatabase> db_;
};

TEST_F(LDDatabaseTest, ReentryOnTheSameConnectionIsRefused) {
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO t (name) VALUES (?)", Value(std::make_shared<Reentrant>(db_))));
    EXPECT_EQ(*db_->stringForQuery("SELECT name FROM t"), "refused");
    EXPECT_TRUE(logged("is currently in use."));
}

TEST_F(LDDatabaseTest, AnUnopenableFileAnswersNo) {
    // The parent directory does not exist, so SQLite cannot open the file and returns 14, which is
    // logged. Every later call fails without a handle, and close still answers true.
    auto db = LDDatabase::databaseWithPath((dir_ / "missing" / "x.db").string());
    EXPECT_FALSE(db->open());
    EXPECT_TRUE(logged("error opening!: 14"));
    EXPECT_FALSE(db->executeUpdate("CREATE TABLE x (a)"));
    EXPECT_EQ(db->executeQuery("SELECT 1"), nullptr);
    EXPECT_FALSE(db->goodConnection());
    EXPECT_TRUE(db->close());
}

}  // namespace
