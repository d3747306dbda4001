#pragma once
// The payment part's data: the order record, the payment error, and the local order store
// ("LinliPayRecord.db" in Documents, table "ORDERS").
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/LDDB/LDDatabase.h"
#include "platform/foundation/NSError.h"

using OptText = std::optional<std::string>;

class LOPayOrderInfo : public NSObject {
public:
    OptText appID, tradingVolume, orderNum, orderTime, serialNum, userID, localOrderStatus, serverOrderStatus, description,
        payment, payEncode, orderCheckCode, isTestOrder, payStatusCode;
};

class LOPayError : public NSError {
public:
    LOPayError() : NSError("", 0, Value()) {}
    LOPayError(OptText code, OptText text) : NSError("", 0, Value()), errorCode(std::move(code)), description(std::move(text)) {}
    OptText errorCode, description;
};

class LOPayDB : public NSObject {
public:
    ~LOPayDB() override { closeDatabase(); }
    bool initDatabase();
    std::shared_ptr<LDDatabase> getDatabase() const { return db_; }
    void closeDatabase();
    static constexpr const char* kCreateOrders =
        "CREATE TABLE IF NOT EXISTS ORDERS (ORDERNUM TEXT PRIMARY KEY,APPID TEXT,TRADINGVOLUME TEXT,ORDERTIME TEXT,SERIALNUM TEXT,"
        "USERID TEXT,LOCALORDERSTATUS TEXT,SERVERORDERSTATUS TEXT,PAYENCODE TEXT,DESCRIPTION TEXT,CHECKCODE TEXT,ISTESTORDER TEXT,"
        "PAYSTATUSCODE TEXT,PAYMENT TEXT);";

private:
    std::shared_ptr<LDDatabase> db_;
};

class LOPayOrderDao : public NSObject {
public:
    void init();
    ~LOPayOrderDao() override;
    std::vector<std::shared_ptr<LOPayOrderInfo>> queryOrderWithUserID(const OptText& userID);
    // Never nil: a record with nil fields when the store holds no such order.
    std::shared_ptr<LOPayOrderInfo> getOrderWithOrderNum(const OptText& orderNum);
    bool hasOrderWithOrderNum(const std::string& orderNum);
    void insertWithPayRecord(const std::shared_ptr<LOPayOrderInfo>& order);
    bool updateOrderWithRecord(const std::shared_ptr<LOPayOrderInfo>& order);
    bool deleteOrderWithUserID(const OptText& userID);
    // The statement with the table's name put in for "%@".
    static std::string SQL_inTable(const std::string& format, const std::string& table);
    std::shared_ptr<LOPayDB> dbManager;

private:
    bool logError();
};
