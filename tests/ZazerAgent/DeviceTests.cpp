// Device facts, text helpers and the shared device identifier.
#include "ZazerFixture.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgentSharedUDID.h"
#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIPasteboard.h"

namespace {

class ZazerDeviceTest : public ZazerFixture {
protected:
    // The first test changes the default time zone, so TearDown restores it before the fixture's
    // own teardown.
    void TearDown() override {
        NSTimeZone::resetDefaultTimeZone();
        ZazerFixture::TearDown();
    }
    // Writes a persistent named pasteboard for slot n, archiving an identifier and an application
    // id under the pasteboard type the shared-identifier tests rely on.
    static void putSlot(int slot, const std::string& id, const std::string& appUID) {
        ValueDictionary d;
        d.set("SharedUDID", id);
        d.set("SharedUDID_appUID", appUID);
        auto board = UIPasteboard::pasteboardWithName("org.SharedUDID.slot." + std::to_string(slot), true);
        board->setPersistent(true);
        board->setData(*NSKeyedArchiver::archivedDataWithRootObject(Value(d)), "org.SharedUDID");
    }
};

TEST_F(ZazerDeviceTest, FactsFollowTheSettings) {
    const std::pair<const char*, const char*> zones[] = {
        {"Asia/Shanghai", "8"}, {"Asia/Kolkata", "5"}, {"America/St_Johns", "-3"}, {"UTC", "0"}};
    for (auto [zone, hours] : zones) {
        ASSERT_TRUE(NSTimeZone::setDefaultTimeZone(zone));
        // Only whole hours are kept, so Kolkata's +5:30 gives "5".
        EXPECT_EQ(ZAUtil::timezoneString(), hours) << zone;
    }
    const std::pair<ZANetwork, const char*> networks[] = {
        {ZANetwork::None, ""}, {ZANetwork::Mobile, "CellNetwork"}, {ZANetwork::WiFi, "WiFi"}};
    for (auto [network, access] : networks) {
        setNetwork(network);
        EXPECT_EQ(ZAUtil::accessString(), access);
    }
    EXPECT_EQ(ZAUtil::deviceJailBreakString(), "NO");
    EXPECT_FALSE(ZAUtil::deviceMacAddressString());
    EXPECT_EQ(ZAUtil::carrierString(), "");
    // The separator at index 3 means the width has three digits.
    EXPECT_EQ(ZAUtil::resolutionString().find(" x "), 3u);
    EXPECT_EQ(ZAUtil::deviceIDAdverString(), "") << "tracking limited by default";
    DeviceFacts::setAdvertisingTrackingEnabled(true);
    // Once tracking is allowed, the advertising id is a 36-character UUID string.
    EXPECT_EQ(ZAUtil::deviceIDAdverString().size(), 36u);
    std::string vendor = ZAUtil::deviceIDVendorString();
    EXPECT_EQ(vendor.size(), 36u);
    EXPECT_EQ(ZAUtil::deviceIDVendorString(), vendor) << "kept per install";
}

TEST_F(ZazerDeviceTest, TextHelpers) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "浦";
    // Each character here is three UTF-8 bytes. A 256-byte limit keeps 85 whole characters, 255
    // bytes, rather than cutting the 86th in half.
    EXPECT_EQ(ZAUtil::getString(hundred, 256), hundred.substr(0, 85 * 3));
    EXPECT_EQ(ZAUtil::getString("short", 256), "short");
    // Each character moves up by one, and decoding reverses it; the round trip below holds for
    // non-ASCII text too.
    EXPECT_EQ(ZAUtil::zaStringEncode("abc"), "bcd");
    EXPECT_EQ(ZAUtil::zaStringDecode("bcd"), "abc");
    EXPECT_EQ(ZAUtil::zaStringEncode(""), "");
    EXPECT_EQ(ZAUtil::zaStringDecode(ZAUtil::zaStringEncode("/System/框架")), "/System/框架");
    // Space and the reserved punctuation become %XX and é its two UTF-8 bytes, while ~ is left as
    // it is.
    EXPECT_EQ(ZAUtil::urlEncode("a b!*'\"();:@&=+$,/?%#[]~é"),
              "a%20b%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D~%C3%A9");
    EXPECT_EQ(ZAUtil::md5Value("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(ZazerDeviceTest, SharedIdentifierSlots) {
    // A device with no other application: slot 0 is taken and remembered.
    std::shared_ptr<NSError> error;
    std::string id = ZazerAgentSharedUDID::valueWithError(&error);
    // A fresh identifier is 40 lowercase hex digits. Error code 0 marks a first call that found
    // nothing to disagree with.
    EXPECT_EQ(id.size(), 40u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(error->code(), 0);
    auto local = NSUserDefaults::standardUserDefaults()->dictionaryForKey("SharedUDID");
    ASSERT_TRUE(local);
    // The slot taken is recorded in the defaults, so later calls find the pasteboard again.
    EXPECT_EQ((*local->get("SharedUDID_slot")).stringValue(), "org.SharedUDID.slot.0");
    EXPECT_TRUE(UIPasteboard::pasteboardWithName("org.SharedUDID.slot.0", false));
    EXPECT_EQ(ZazerAgentSharedUDID::valueWithError(&error), id);
    // The second call answers from the in-process cache without reading the slots.
    EXPECT_EQ(error->userInfo()["description"].stringValue(), "SharedUDID in cache from first call");

    // Two other applications agree on another identifier: a discrepancy, the local one stays.
    putSlot(1, std::string(40, 'b'), "other-1");
    putSlot(2, std::string(40, 'b'), "other-2");
    // Clears the cache so the next call reads the slots again, where two agreeing slots now differ
    // from the local copy; code 2 reports that.
    ZazerAgentSharedUDID::forgetCachedValue();
    EXPECT_EQ(ZazerAgentSharedUDID::valueWithError(&error), id);
    EXPECT_EQ(error->code(), 2);

    // A new installation without a local copy takes the most reliable identifier.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("SharedUDID");
    ZazerAgentSharedUDID::forgetCachedValue();
    // Without the local copy, the identifier two slots agree on is taken.
    EXPECT_EQ(ZazerAgentSharedUDID::value(), std::string(40, 'b'));

    // An installation that opted out before it ever took a slot: forty zeros.
    std::filesystem::remove_all(home_ / "pasteboards");
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("SharedUDID");
    ZazerAgentSharedUDID::setOptOut(true);
    // With no slots and no local copy, opting out gives forty zeros and code 1.
    EXPECT_EQ(ZazerAgentSharedUDID::valueWithError(&error), std::string(40, '0'));
    EXPECT_EQ(error->code(), 1);
    ZazerAgentSharedUDID::setOptOut(false);
    EXPECT_EQ(ZazerAgentSharedUDID::value().size(), 40u);
    EXPECT_NE(ZazerAgentSharedUDID::value(), std::string(40, '0'));
}

}  // namespace
