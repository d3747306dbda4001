#include <gtest/gtest.h>

#include <filesystem>

#include "Class/Legacy/RecordDao.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace {

class LegacyStore : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("mda-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        oldHome_ = setApplicationHomeDirectory(home_.string());
        NSTimeZone::setDefaultTimeZone("Asia/Shanghai");
        dao_ = std::make_shared<RecordDao>();
        dao_->init();
        ASSERT_TRUE(dao_->db());
        ASSERT_TRUE(dao_->createTable());
    }
    void TearDown() override {
        dao_.reset();
        NSTimeZone::resetDefaultTimeZone();
        setApplicationHomeDirectory(oldHome_);
        fs::remove_all(home_);
    }
    fs::path home_;
    std::string oldHome_;
    std::shared_ptr<RecordDao> dao_;
};

TEST_F(LegacyStore, ValuesAreBoundNeverSpliced) {
    EXPECT_TRUE(fs::exists(home_ / "Documents" / "MDA.db"));
    const std::string hostile = "x'); DROP TABLE MDA_SMS; --";
    dao_->insertSMS("1001", "138", 1419955200, hostile, 1, 2, "");
    dao_->insertSMS("1001", "139", 1419955260, "second", 0, 0, "标题");
    dao_->insertSMS("1001", "140", 1419955320, "third", 1, 0, "t");
    EXPECT_EQ(dao_->getcount(kSMSTableName), 3);

    auto first = dao_->getMessage(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->content(), hostile);
    EXPECT_EQ(first->title(), "(无标题)");
    EXPECT_EQ(first->pushtime(), "12/31 00:00");
    EXPECT_EQ(first->state(), 1);
    EXPECT_EQ(first->type(), 2);

    // A list that tries to widen the statement matches nothing.
    EXPECT_TRUE(dao_->deleteAtIndex("0) OR (1=1"));
    EXPECT_EQ(dao_->getcount(kSMSTableName), 3);
    EXPECT_TRUE(dao_->deleteAtIndex("'138', 139"));
    EXPECT_EQ(dao_->getcount(kSMSTableName), 1);

    dao_->updateMessage(3, "1002", "141", 1419955400, "it's edited", 0, 1, "");
    auto edited = dao_->getMessage(3);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->content(), "it's edited");
    EXPECT_EQ(edited->to(), "141");
    EXPECT_EQ(edited->title(), "(无标题)");
    EXPECT_EQ(dao_->getMessage(99), nullptr);
    // A table name is an identifier, never a piece of SQL.
    EXPECT_FALSE(dao_->deleteTable("MDA_SMS; DROP TABLE MDA_SMS"));
    EXPECT_EQ(dao_->getcount(kSMSTableName), 1);
}

TEST_F(LegacyStore, ListsByStatePhoneWeekAndTime) {
    // Wednesday 31 December 2014, 12:00 in Shanghai: the week runs from Monday to Sunday noon.
    Clock::useTestClock(1419998400);
    double now = NSDateNow();
    dao_->insertSMS("a", "137", now - 3 * 86400, "last week", 1, 0, "");
    dao_->insertSMS("a", "138", now - 10, "one", 1, 0, "");
    dao_->insertSMS("a", "138", now - 5, "two", 2, 0, "");
    dao_->insertSMS("a", "139", now - 40 * 86400, "old", 0, 0, "");
    EXPECT_EQ(dao_->getAllSms().size(), 3u);
    EXPECT_EQ(dao_->getAllSms("138", 2).size(), 1u);
    EXPECT_EQ(dao_->getAllSms("", 0).size(), 3u);   // state 0 or 1, one per phone
    EXPECT_EQ(dao_->getAllSms("139", 0).size(), 1u);
    auto week = dao_->getWeekSms();
    Clock::useRealClock();
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0]->to(), "138");
    EXPECT_EQ(dao_->getAllPhone("", "").size(), 3u);
    EXPECT_EQ(dao_->getAllPhone(std::to_string(now - 86400), ""), (std::vector<std::string>{"138"}));
    // Only a start without an end limits the list; an end lists every phone.
    EXPECT_EQ(dao_->getAllPhone("", std::to_string(now - 86400)).size(), 3u);
    EXPECT_EQ(dao_->getAllPhone(std::to_string(now - 86400), std::to_string(now)).size(), 3u);
    EXPECT_TRUE(dao_->deleteAtId(4));
    EXPECT_TRUE(dao_->deleteTable(kSMSTableName));
    EXPECT_EQ(dao_->getcount(kSMSTableName), 0);
}

}  // namespace
