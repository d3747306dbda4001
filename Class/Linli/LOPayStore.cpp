/*
 * Stores pay orders in a SQLite file in the Documents folder and reads them back as
 * LOPayOrderInfo. LOPayDB opens the file and runs kCreateOrders. LOPayOrderDao owns one LOPayDB,
 * created in init and closed in the destructor, and each query or update first checks that a
 * database is there. SQL_inTable splices the table name into the statement text, while all values
 * are bound as parameters. After each update, logError reports and logs the database's last error.
 */
#include "Class/Linli/LOPayStore.h"

#include <sqlite3.h>

#include "Class/LDDB/LDResultSet.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"

bool LOPayDB::initDatabase() {
    auto folders = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    // If no Documents folder is found, the empty string is used as the folder.
    std::string path = stringByAppendingPathComponent(folders.empty() ? std::string() : folders.front(), "LinliPayRecord.db");
    db_ = LDDatabase::databaseWithPath(path);
    if (!db_->open()) {
        NSLog("Failed to open database.");
        return false;
    }
    // Statements are cached because the dao reuses the same few statement texts.
    db_->setShouldCacheStatements(true);
    char* error = nullptr;
    // kCreateOrders runs on every open, so it has to be repeatable. On failure, the error text is
    // freed and the database closed.
    if (sqlite3_exec(db_->sqliteHandle(), kCreateOrders, nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);
        db_->close();
        NSLog("Failed to Create table.");
        return false;
    }
    return true;
}

void LOPayDB::closeDatabase() {
    if (db_) db_->close();
}

void LOPayOrderDao::init() {
    dbManager = std::make_shared<LOPayDB>();
    dbManager->initDatabase();
}

LOPayOrderDao::~LOPayOrderDao() {
    if (dbManager) dbManager->closeDatabase();
}

std::string LOPayOrderDao::SQL_inTable(const std::string& format, const std::string& table) {
    std::string out = format;
    // Each "%@" is replaced, and the search resumes after the inserted name, so a name containing
    // "%@" is not expanded again. For example, "SELECT * FROM %@" with "ORDERS" gives "SELECT *
    // FROM ORDERS".
    for (auto at = out.find("%@"); at != std::string::npos; at = out.find("%@", at + table.size())) out.replace(at, 2, table);
    return out;
}

namespace {
// Reads columns by name, so the column order of SELECT * does not matter.
std::shared_ptr<LOPayOrderInfo> readRow(LDResultSet& rs) {
    auto o = std::make_shared<LOPayOrderInfo>();
    o->appID = rs.stringForColumn("APPID");
    o->tradingVolume = rs.stringForColumn("TRADINGVOLUME");
    o->orderNum = rs.stringForColumn("ORDERNUM");
    o->orderTime = rs.stringForColumn("ORDERTIME");
    o->serialNum = rs.stringForColumn("SERIALNUM");
    o->userID = rs.stringForColumn("USERID");
    o->localOrderStatus = rs.stringForColumn("LOCALORDERSTATUS");
    o->serverOrderStatus = rs.stringForColumn("SERVERORDERSTATUS");
    o->description = rs.stringForColumn("DESCRIPTION");
    o->payment = rs.stringForColumn("PAYMENT");
    o->payEncode = rs.stringForColumn("PAYENCODE");
    o->orderCheckCode = rs.stringForColumn("CHECKCODE");
    o->isTestOrder = rs.stringForColumn("ISTESTORDER");
    o->payStatusCode = rs.stringForColumn("PAYSTATUSCODE");
    return o;
}
}  // namespace

// The user id and order number are bound, never written into the statement's text.
std::vector<std::shared_ptr<LOPayOrderInfo>> LOPayOrderDao::queryOrderWithUserID(const OptText& userID) {
    std::vector<std::shared_ptr<LOPayOrderInfo>> out;
    auto db = dbManager ? dbManager->getDatabase() : nullptr;
    if (!db) return out;
    // Every matching row is read. An empty list also results when there is no database or no
    // result set.
    auto rs = db->executeQuery(SQL_inTable("SELECT * FROM %@ WHERE USERID=?", "ORDERS"), userID);
    while (rs && rs->next()) out.push_back(readRow(*rs));
    if (rs) rs->close();
    return out;
}

std::shared_ptr<LOPayOrderInfo> LOPayOrderDao::getOrderWithOrderNum(const OptText& orderNum) {
    auto db = dbManager ? dbManager->getDatabase() : nullptr;
    // No database or no matching row yields an empty order rather than null, which
    // hasOrderWithOrderNum relies on by testing orderNum.
    if (!db) return std::make_shared<LOPayOrderInfo>();
    auto rs = db->executeQuery(SQL_inTable("SELECT * FROM %@ WHERE ORDERNUM=?", "ORDERS"), orderNum);
    auto order = rs && rs->next() ? readRow(*rs) : std::make_shared<LOPayOrderInfo>();
    if (rs) rs->close();
    return order;
}

bool LOPayOrderDao::hasOrderWithOrderNum(const std::string& orderNum) {
    // An order counts as present only when the row read back has an order number.
    return getOrderWithOrderNum(orderNum)->orderNum.has_value();
}

bool LOPayOrderDao::logError() {
    auto db = dbManager ? dbManager->getDatabase() : nullptr;
    // Returns true only when the last statement failed, after logging its code and message.
    if (!db || !db->hadError()) return false;
    NSLog("Err %d: %@", db->lastErrorCode(), db->lastErrorMessage());
    return true;
}

void LOPayOrderDao::insertWithPayRecord(const std::shared_ptr<LOPayOrderInfo>& o) {
    auto db = dbManager ? dbManager->getDatabase() : nullptr;
    if (!db || !o) return;
    // With INSERT OR REPLACE, an existing row with the same unique key is replaced rather than
    // making the insert fail.
    db->executeUpdate(SQL_inTable("INSERT OR REPLACE INTO %@ (APPID, TRADINGVOLUME, ORDERNUM, ORDERTIME, SERIALNUM, USERID, "
                                  "LOCALORDERSTATUS, SERVERORDERSTATUS,PAYENCODE,DESCRIPTION,ISTESTORDER,CHECKCODE,PAYMENT) "
                                  "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                  "ORDERS"),
                      o->appID, o->tradingVolume, o->orderNum, o->orderTime, o->serialNum, o->userID, o->localOrderStatus,
                      o->serverOrderStatus, o->payEncode, o->description, o->isTestOrder, o->orderCheckCode, o->payment);
    logError();
}

bool LOPayOrderDao::updateOrderWithRecord(const std::shared_ptr<LOPayOrderInfo>& o) {
    auto db = dbManager ? dbManager->getDatabase() : nullptr;
    if (!db || !o) return false;
    // Changes only the row matched by ORDERNUM. APPID, USERID, LOCALORDERSTATUS, DESCRIPTION,
    // ISTESTORDER and CHECKCODE keep their stored values.
    db->executeUpdate(SQL_inTable("UPDATE %@ SET TRADINGVOLUME=?, SERIALNUM=?,SERVERORDERSTATUS=?, ORDERTIME=?, PAYENCODE=?, "
                                  "PAYMENT=?, PAYSTATUSCODE=? WHERE ORDERNUM=?",
                                  "ORDERS"),
                      o->tradingVolume, o->serialNum, o->serverOrderStatus, o->orderTime, o->payEncode, o->payment, o->payStatusCode,
                      o->orderNum);
    // Success means only that no database error was reported; an update that matches no row still
    // returns true.
    return !logError();
}

bool LOPayOrderDao::deleteOrderWithUserID(const OptText& userID) {
    auto db = dbManager ? dbManager->getDatabase() : nullptr;
    if (!db) return false;
    db->executeUpdate(SQL_inTable("DELETE FROM %@ WHERE USERID = ?", "ORDERS"), userID);
    return !logError();
}
