#include <gtest/gtest.h>

#include "Class/Utility/DisplayText.h"
#include "Class/Utility/MyMethod.h"
#include "platform/foundation/NSDate.h"

namespace {

class MyMethodDates : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(NSTimeZone::setDefaultTimeZone("Asia/Shanghai")); }
    void TearDown() override { NSTimeZone::resetDefaultTimeZone(); }
};

TEST_F(MyMethodDates, DateTextsUseTheCalendarYearAcrossNewYear) {
    struct Case {
        double seconds;
        const char* full;
        const char* picture;
    };
    const Case cases[] = {
        {1419955200, "2014-12-31 00:00", "12.31"},   // week-based year would say 2015
        {1419868800 + 23 * 3600 + 59 * 60, "2014-12-30 23:59", "12.30"},
        {1451577600, "2016-01-01 00:00", "01.01"},   // week-based year would say 2015
        {0, "1970-01-01 08:00", "01.01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MyMethod::stringFromeFromeTimeInterval(c.seconds), c.full);
        EXPECT_EQ(MyMethod::stringFromeFromeTimeIntervalForPicture(c.seconds), c.picture);
    }
    // Seconds come from the current date, the default for fields the pattern lacks.
    auto parsed = MyMethod::dateFromSelfString("2014-12-31 00:00");
    ASSERT_TRUE(parsed);
    EXPECT_GE(*parsed, 1419955200.0);
    EXPECT_LT(*parsed, 1419955260.0);
    EXPECT_EQ(MyMethod::dateFromSelfString("not a date"), std::nullopt);
    EXPECT_FALSE(MyMethod::isOutOfDate(0));
}

TEST(MyMethod, TruncatesByCharacters) {
    std::string t26 = "一二三四五六七八九十abcdefghijklmnop";   // 26 characters
    EXPECT_EQ(MyMethod::sixTeenHeadString(t26, 26), t26);
    EXPECT_EQ(MyMethod::sixTeenHeadString(t26 + "q", 26), t26 + "...");
    EXPECT_EQ(MyMethod::sixTeenHeadString("ab\xF0\x9F\x98\x80", 3), "ab...");   // never half an emoji
    EXPECT_EQ(MyMethod::sixTeenHeadString("", 0), "");
}

// A shown summary loses the line breaks and indent spaces it starts with, never a character of
// its text; breaks inside it stay (without their carriage returns).
TEST(DisplayText, SummariesLoseTheirLeadingBreaksAndIndentButNoText) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"\r\n\u3000\u3000共享单车乱停何时休", "共享单车乱停何时休"},
        {"\n\u3000\u3000共享单车乱停何时休", "共享单车乱停何时休"},
        {"\n共享单车乱停何时休", "共享单车乱停何时休"},
        {"共享单车乱停何时休", "共享单车乱停何时休"},
        {"\r\n\r\n共享单车乱停何时休", "共享单车乱停何时休"},
        {"\r\n\u3000\u3000\r\n  \t新开放段", "新开放段"},
        {"新\r\n\u3000\u3000开放段", "新\n\u3000\u3000开放段"},
        {"\u3001顿号", "\u3001顿号"},   // punctuation next to the ideographic space is text
        {"\r\n", ""},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(displaySummary(stored), shown) << testing::PrintToString(stored);
}

TEST(MyMethod, URLEncoding) {
    EXPECT_EQ(MyMethod::URLEncodedString(std::string("a b&c=1")), "a%20b%26c%3D1");
    EXPECT_EQ(MyMethod::URLEncodedString(std::string("AZaz09-_.~")), "AZaz09-_.~");
    EXPECT_EQ(MyMethod::URLEncodedString(std::string("!*'();:@&=+$,/?%#[]")),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(MyMethod::URLEncodedString(std::string("浦东")), "%E6%B5%A6%E4%B8%9C");
    EXPECT_EQ(MyMethod::URLEncodedString(std::nullopt), "");
    EXPECT_EQ(MyMethod::URLDecodedString("%E6%B5%A6%E4%B8%9C%20x"), "浦东 x");
}

TEST(MyMethod, PinyinOfShanghaiAndItsDistricts) {
    const std::pair<const char*, const char*> names[] = {
        {"黄浦", "huangpu"}, {"徐汇", "xuhui"},     {"长宁", "changning"}, {"静安", "jingan"},
        {"普陀", "putuo"},   {"闸北", "zhabei"},    {"虹口", "hongkou"},   {"杨浦", "yangpu"},
        {"闵行", "minhang"}, {"宝山", "baoshan"},   {"嘉定", "jiading"},   {"浦东", "pudong"},
        {"金山", "jinshan"}, {"松江", "songjiang"}, {"青浦", "qingpu"},    {"奉贤", "fengxian"},
        {"崇明", "chongming"}, {"上海", "shanghai"}, {"长宁区", "changningqu"},
    };
    for (auto [han, latin] : names) EXPECT_EQ(MyMethod::pinyinLatter(han), latin) << han;
}

}  // namespace

#include "platform/foundation/NSUserDefaults.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIAlertView.h"

namespace {

class MyMethodChecks : public ::testing::Test {
protected:
    void SetUp() override { UIAlertView::clearRecordedAlerts(); }
    void TearDown() override {
        SCNetworkReachability::setFlagsProvider({});
        UIAlertView::clearRecordedAlerts();
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("kLoginSuccess");
    }
    static void setReachable(bool reachable) {
        SCNetworkReachability::setFlagsProvider([reachable](const ReachabilityTarget&) {
            return std::optional<SCNetworkReachabilityFlags>(reachable ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsReachable) : SCNetworkReachabilityFlags(0));
        });
    }
};

TEST_F(MyMethodChecks, NetworkCheckAlertsOnceWhenOffline) {
    setReachable(false);
    EXPECT_FALSE(MyMethod::isNetConnectionOK());
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    auto alert = UIAlertView::shownAlerts()[0];
    EXPECT_EQ(alert->title(), "请检查您的网络!");
    EXPECT_EQ(alert->message(), std::nullopt);
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
    EXPECT_EQ(alert->cancelButtonIndex(), -1);

    setReachable(true);
    EXPECT_TRUE(MyMethod::isNetConnectionOK());
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
}

TEST_F(MyMethodChecks, LoginCheckReadsThePreference) {
    NSUserDefaults::standardUserDefaults()->setBool(false, "kLoginSuccess");
    EXPECT_FALSE(MyMethod::isLoginSuccess());
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "请先在设置内登录账号!");
    NSUserDefaults::standardUserDefaults()->setBool(true, "kLoginSuccess");
    EXPECT_TRUE(MyMethod::isLoginSuccess());
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
}

}  // namespace
