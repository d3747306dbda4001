#pragma once
// The operations on the table "MDA_SMS". Every value is bound, never formatted into the SQL.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Legacy/BaseDao.h"
#include "Class/Legacy/SMSRecord.h"

inline const std::string kSMSTableName = "MDA_SMS";

class RecordDao : public BaseDao {
public:
    static std::shared_ptr<RecordDao> shareRecordDao();

    bool createTable();
    void insertSMS(const std::string& from, const std::string& to, double pushtime, const std::string& content,
                   long state, long type, const std::string& title);
    void updateMessage(long long index, const std::string& from, const std::string& to, double pushtime,
                       const std::string& content, long state, long type, const std::string& title);
    // Deletes the rows sent to any of the phone numbers of a comma-separated list.
    bool deleteAtIndex(const std::string& phoneList);
    bool deleteAtId(long long index);
    bool deleteTable(const std::string& table);
    long getcount(const std::string& table);
    std::vector<std::shared_ptr<SMSRecord>> getAllSms();
    std::vector<std::shared_ptr<SMSRecord>> getAllSms(const std::string& phone, long state);
    std::vector<std::shared_ptr<SMSRecord>> getWeekSms();
    // The distinct to_phone texts; with a start (seconds since 1970 as text) and an empty end,
    // only those pushed after the start.
    std::vector<std::string> getAllPhone(const std::string& start, const std::string& end);
    std::shared_ptr<SMSRecord> getMessage(long long index);
};
