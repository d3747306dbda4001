// The stores a device keeps from older runs, read back: the message store "MDA.db" and the content
// cache "TS.db" with rows of any types (or files of any bytes), and keyed archives of the
// application's records. Every reader answers without failing, whatever the file holds.
#include <fstream>

#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/Legacy/DB.h"
#include "Class/Legacy/RecordDao.h"
#include "Class/Model/PictureBean.h"
#include "Class/Picture/GroupPictureRecords.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "fuzz/FuzzSupport.h"


namespace {
// A column value of the type the provider picks, as a file written by any program may hold.
Value anyColumn(FuzzedDataProvider& fdp) {
    // Picks the column's type from the provider: 0 null, 1 a 64-bit integer, 2 a real, 3 text of
    // up to 64 bytes, and 4 a blob of 0 to 64 bytes.
    switch (fdp.ConsumeIntegralInRange(0, 4)) {
    case 0: return Value();
    case 1: return Value(fdp.ConsumeIntegral<long long>());
    case 2: return Value(fdp.ConsumeFloatingPoint<double>());
    case 3: return Value(fdp.ConsumeRandomLengthString(64));
    default: {
        auto bytes = fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange(0, 64));
        return Value::data(Bytes(bytes.begin(), bytes.end()));
    }
    }
}

// Each column is drawn on its own, so one row can mix types freely; once the provider runs dry
// every pick falls to the minimum, so the remaining columns are null.
ValueArray anyRow(FuzzedDataProvider& fdp, int columns) {
    ValueArray row;
    for (int i = 0; i < columns; ++i) row.push_back(anyColumn(fdp));
    return row;
}

// The parent directories are made first so the write lands in a fresh temporary home; trunc
// replaces the whole file, so nothing from an earlier input stays behind.
void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs the message store's queries, with parameters drawn from the provider; when init leaves no
// database, nothing is read.
void readMessages(FuzzedDataProvider& fdp) {
    auto dao = std::make_shared<RecordDao>();
    dao->init();
    if (!dao->db()) return;
    std::string phone = fdp.ConsumeRandomLengthString(16);
    // Reads two fields of each row, so values of whatever type the column holds go through the
    // record's accessors.
    for (const auto& r : dao->getAllSms()) (void)r->pushtime(), (void)r->title();
    (void)dao->getAllSms(phone, fdp.ConsumeIntegralInRange(-1, 3));
    (void)dao->getWeekSms();
    (void)dao->getAllPhone(fdp.ConsumeBool() ? std::to_string(fdp.ConsumeIntegral<int>()) : "", "");
    (void)dao->getMessage(fdp.ConsumeIntegralInRange(0, 8));
    (void)dao->getcount(kSMSTableName);
}

void readContent(FuzzedDataProvider& fdp, const std::string& style) {
    for (const auto& bean : storedNewsRecords(style)) (void)bean->newsID(), (void)bean->date();
    (void)isNewsRecordCollected(fdp.ConsumeRandomLengthString(16));
}

// Both stores are removed first, so the tables are made anew and the only rows are the ones
// inserted here.
void rowsOfAnyType(FuzzedDataProvider& fdp) {
    std::filesystem::remove(DB::databasePath());
    std::filesystem::remove(TSDatabasePath());
    {
        auto dao = std::make_shared<RecordDao>();
        dao->init();
        FUZZ_CHECK(dao->db() && dao->createTable(), "no message store");
        int rows = fdp.ConsumeIntegralInRange(0, 6);
        for (int i = 0; i < rows; ++i)
            dao->db()->executeUpdate("INSERT INTO MDA_SMS (from_phone,to_phone,pushtime,content,state,type,title) "
                                     "VALUES (?,?,?,?,?,?,?)", anyRow(fdp, 7));
    }
    createTSDatabaseTables();
    std::string style = fdp.ConsumeRandomLengthString(8);
    {
        auto db = LDDatabase::databaseWithPath(TSDatabasePath());
        FUZZ_CHECK(db->open(), "no content cache");
        int rows = fdp.ConsumeIntegralInRange(0, 6);
        for (int i = 0; i < rows; ++i) {
            ValueArray row = anyRow(fdp, 12);
            // The twelve random values fill every column but newStyle, which goes in at index 9 so
            // the rows carry the style that readContent later asks for.
            row.insert(row.begin() + 9, Value(style));
            db->executeUpdate("INSERT INTO News (newsID,title,description,content,date,image,videoMp4,link,nodeId,"
                              "newStyle,images,collection,isseen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", row);
        }
        // Closed before the readers open the file.
        db->close();
    }
    readMessages(fdp);
    readContent(fdp, style);
}

void filesOfAnyBytes(FuzzedDataProvider& fdp) {
    std::string bytes = fdp.ConsumeRemainingBytesAsString();
    writeFile(DB::databasePath(), bytes);
    writeFile(TSDatabasePath(), bytes);
    // An empty provider gives the minimum of each range and empty strings, so the bytes written to
    // the files are this case's only input.
    FuzzedDataProvider nothing(nullptr, 0);
    readMessages(nothing);
    readContent(nothing, "");
}

void archives(FuzzedDataProvider& fdp) {
    auto bytes = fdp.ConsumeRemainingBytes<std::uint8_t>();
    Value root = NSKeyedUnarchiver::unarchiveObjectWithData(Bytes(bytes.begin(), bytes.end()));
    if (root.isNull()) return;
    // What was read archives again and reads back.
    auto again = NSKeyedArchiver::archivedDataWithRootObject(root);
    // An archive that cannot be written again is let pass, but one that was written must read
    // back.
    if (again) FUZZ_CHECK(!NSKeyedUnarchiver::unarchiveObjectWithData(*again).isNull(), std::string(again->begin(), again->end()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process: the stores go to a temporary home, no bundled resources are found,
    // and the archivable classes are registered before any archive is read.
    static bool once = [] {
        fuzzsupport::useTemporaryHome();
        NSBundle::setMainBundleResourcePath("/nonexistent");
        registerArchivableBeans();
        registerGroupPictureRecords();
        return true;
    }();
    (void)once;
    FuzzedDataProvider fdp(data, size);
    // One value from the provider picks which of the three cases gets the rest of the input.
    switch (fdp.ConsumeIntegralInRange(0, 2)) {
    case 0: rowsOfAnyType(fdp); break;
    case 1: filesOfAnyBytes(fdp); break;
    default: archives(fdp); break;
    }
    return 0;
}
