#include <gtest/gtest.h>

#include "JJApi/AppCommunicate.h"
#include "JJApi/JJApi.h"

namespace {

const std::string kAppId = "jj5e0a7c13b9f2d846";

struct RecordingDelegate : JJApiDelegate {
    std::vector<std::shared_ptr<BaseReq>> reqs;
    std::vector<std::shared_ptr<BaseResp>> resps;
    void onReq(const std::shared_ptr<BaseReq>& r) override { reqs.push_back(r); }
    void onResp(const std::shared_ptr<BaseResp>& r) override { resps.push_back(r); }
};

class ChirpTest : public ::testing::Test {
protected:
    void SetUp() override {
        JJApi::reset();
        ASSERT_TRUE(JJApi::registerApp(kAppId));
    }
    void TearDown() override { JJApi::reset(); }
    std::shared_ptr<NSURL> appURL() { return NSURL::URLWithString(kAppId + "://platformId=chirp"); }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ChirpTest, RegistrationKeepsTheIdAndTheFirstLaunchTime) {
    EXPECT_FALSE(JJApi::registerApp(std::nullopt));
    EXPECT_EQ(JJApi::registeredAppId(), kAppId);
    auto first = AppCommunicate::registrationForAppID(kAppId);
    ASSERT_TRUE(first);
    std::string tooLong(1025, 'x');
    EXPECT_TRUE(JJApi::registerApp(kAppId, tooLong));
    auto second = AppCommunicate::registrationForAppID(kAppId);
    EXPECT_EQ(*second->get("firstLaunchTime"), *first->get("firstLaunchTime"));
    EXPECT_FALSE(second->contains("appDescriptionSDK"));
}

TEST_F(ChirpTest, RefusesMissingDelegateAndForeignSchemesWithoutConsumingTheRecord) {
    AppCommunicate::setPropertyList(ValueDictionary{{"command", "2020"}, {"result", "0"}}, kAppId);
    EXPECT_FALSE(JJApi::handleOpenURL(appURL(), nullptr));
    EXPECT_FALSE(JJApi::handleOpenURL(NSURL::URLWithString("xinghe://response"), delegate));
    EXPECT_TRUE(delegate->resps.empty());
    EXPECT_TRUE(JJApi::handleOpenURL(appURL(), delegate));   // the record is still there
    ASSERT_EQ(delegate->resps.size(), 1u);
}

TEST_F(ChirpTest, RecordsReachTheDelegateOnceByCommand) {
    struct Case { ValueDictionary record; bool answer; int reqs, resps, errCode; };
    const Case cases[] = {
        {{{"command", "2010"}, {"result", "0"}}, true, 0, 1, 0},
        {{{"command", "2020"}, {"result", "-2"}}, true, 0, 1, -2},
        {{{"command", "2010"}}, true, 0, 1, 0},                       // no result: 0
        {{{"command", "2000"}}, true, 1, 0, 0},
        {{{"command", "2040"}, {"account", "acc-1"}}, true, 1, 0, 0},
        {{{"command", "1010"}, {"objectType", "5"}}, false, 0, 0, 0},  // a web page shows nothing
        {{{"command", "9999"}}, true, 0, 0, 0},
        {{{"title", "no command"}}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = std::make_shared<RecordingDelegate>();
        AppCommunicate::setPropertyList(c.record, kAppId);
        EXPECT_EQ(JJApi::handleOpenURL(appURL(), d), c.answer) << Value(c.record).description();
        EXPECT_EQ(int(d->reqs.size()), c.reqs);
        ASSERT_EQ(int(d->resps.size()), c.resps);
        if (c.resps) {
            EXPECT_EQ(d->resps[0]->errCode(), c.errCode);
        }
        // consumed: the same URL again finds nothing
        EXPECT_FALSE(JJApi::handleOpenURL(appURL(), d));
    }
    EXPECT_EQ(JJApi::conversationAccount(), "acc-1");
}

}  // namespace
