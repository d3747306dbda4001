// Where the reader is: location passes, geocoding replies, push registration, the weather and
// air-quality strip and the district choice screen, against the demo portal on a free port.
#include <cstring>

#include "Class/App/AppDelegate.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/District/SelectDistrictViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Weather/WeatherView.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "Class/Database/TSDatabase.h"
#include "ShellFixture.h"
#include "tests/support/FullDisk.h"
#include "platform/device/CLLocation.h"
#include "platform/graphics/UIImage.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

// Each test gets its own demo portal on a free port, with every portal host pointed at it. An
// observer records the userInfo of each location notification into posted, and TearDown removes
// that observer before anything else.
class LocationTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The location manager's state is reset both here and in TearDown, so one test's device
        // state never carries into the next.
        CLLocationManager::resetForTesting();
        portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
        std::string error;
        ASSERT_TRUE(portal->start(&error)) << error;
        for (const auto& [name, url] : portal->hosts()) PortalHosts::setHost(name, url);
        // The portal's stop waits for a listener that has served: one request makes sure it has.
        auto probe = HXHTTPRequest::requestWithURL(NSURL::URLWithString(portal->baseURL() + "/"));
        probe->startSynchronous();
        // The observer is keyed by this, and its lambda captures this. TearDown must remove it
        // before the fixture goes away.
        NSNotificationCenter::defaultCenter().addObserver(this, kLocationSuccess, [this](const NSNotification& n) {
            posted.push_back(n.userInfo);
        });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        // The delegate and strip are released and their requests settled while the portal still
        // listens, and only then is the portal stopped.
        delegate.reset();
        strip.reset();
        settle();
        portal->stop();
        PortalHosts::clearSetHosts();
        CLLocationManager::resetForTesting();
        // District tests touch the home screen singleton by setting its page, so it is released
        // here.
        HotThemeViewController::attemptDealloc();
        ShellFixture::TearDown();
    }
    bool settle() {
        // Waits until the summed in-flight count on both sides and the count of started requests
        // stop changing; it returns false if that does not happen within the limit.
        return UIHarness::settle(10, [this] {
            return UIHarness::Activity{HXHTTPRequest::inFlightCount() + portal->inFlight(), HXHTTPRequest::startedCount()};
        });
    }
    // One location pass of the delegate at a position (or state) and its replies.
    void locate(const std::string& where) {
        // An empty string back means the text was accepted as a position or state.
        ASSERT_EQ(CLLocationManager::setDeviceLocationStateFromText(where), "");
        delegate->startLocation();
        ASSERT_TRUE(settle());
    }
    void fault(const std::string& command) { ASSERT_TRUE(portal->control("fault " + command).ok) << command; }
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        // The codes come in posting order; "1" marks a success and "0" a failure.
        for (auto& p : posted) out.push_back(p["code"].stringValue());
        return out;
    }
    ValueArray chosen() const {
        // An absent key reads as an empty choice, so a test can compare it against {}.
        return NSUserDefaults::standardUserDefaults()->arrayForKey("LYSelectedDistrict").value_or(ValueArray{});
    }
    std::size_t outsideAlerts() const {
        std::size_t n = 0;
        // Counts only alerts titled "定位"; each bool comparison adds 0 or 1.
        for (auto& a : UIAlertView::shownAlerts()) n += a->title() == std::optional<std::string>("定位");
        return n;
    }
    std::shared_ptr<WeatherView> makeStrip() {
        host = std::make_shared<UIView>();
        host->initWithFrame(CGRectMake(0, 0, 320, 100));
        // The strip is placed in a 320-by-100 host view at the given frame.
        return WeatherView::getWeatherInforShanghaiOnView(host, CGRectMake(150, 43, 170, 36));
    }

    std::unique_ptr<demoportal::DemoPortal> portal;
    // A fresh AppDelegate, distinct from the application's own delegate.
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<UIView> host;
    std::shared_ptr<WeatherView> strip;
    std::vector<Value> posted;
};

TEST_F(LocationTest, GeocodedPositionsGiveCityAreaAndTheShanghaiDistrictOnce) {
    struct Case { const char* where; const char* fault; std::string code; std::optional<std::string> city, area; ValueArray chosen; };
    const Case cases[] = {
        {"31.2304 121.5066", nullptr, "1", "上海市", "浦东新区", {Value(12)}},
        {"31.2304 121.5066", "/maps/api/geocode/xml nocharset", "1", "上海市", "浦东新区", {Value(12)}},
        {"31.2304 121.5066", "/maps/api/geocode/xml gb2312", "1", "上海市", "浦东新区", {Value(12)}},
        {"31.18 121.44", nullptr, "1", "上海市", "徐汇区", {Value(12), Value(2)}},
        {"31.6 122.2", "/maps/api/geocode/xml variant three", "0", std::nullopt, std::nullopt, {}},   // 3 children
        {"31.2304 121.5066", "/maps/api/geocode/xml status 500", "0", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + (c.fault ? c.fault : ""));
        portal->control("clear");
        // "times=1" makes the fault apply to a single request, so later passes get the normal
        // reply.
        if (c.fault) fault(std::string(c.fault) + " times=1");
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("LYSelectedDistrict");
        // Only the Xuhui case pre-stores [12], so its expected [12, 2] shows the located district
        // being appended after an existing choice.
        if (c.code == "1" && c.chosen.size() == 2) NSUserDefaults::standardUserDefaults()->setObject(Value(ValueArray{Value(12)}), "LYSelectedDistrict");
        posted.clear();
        locate(c.where);
        // Each pass posts exactly one notification, whether it succeeds or fails.
        ASSERT_EQ(codes(), std::vector<std::string>{c.code});
        if (c.code == "1") {
            EXPECT_EQ(posted[0]["CurrentLocationCity"].stringValue(), *c.city);
            EXPECT_EQ(posted[0]["CurrentLocationArea"].stringValue(), *c.area);
            EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("CurrentLocationArea"), c.area);
        }
        // Failed passes leave the choice empty, since it was cleared before the pass.
        EXPECT_EQ(chosen(), c.chosen);
    }
    // A second pass in Pudong adds 12 no second time.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("LYSelectedDistrict");
    // Two passes in Pudong starting from an empty choice must end with a single 12.
    locate("31.2304 121.5066");
    locate("31.2304 121.5066");
    EXPECT_EQ(chosen(), ValueArray{Value(12)});
    auto key = NSUserDefaults::standardUserDefaults()->dictionaryForKey("LocationKey");
    ASSERT_TRUE(key);
    // The latitude is stored as text and keeps all four decimals.
    EXPECT_EQ((*key->get("currentLatitude")).stringValue(), "31.2304");
    EXPECT_EQ((*key->get("")).stringValue(), "121.507");
    EXPECT_EQ(outsideAlerts(), 0u);
}

TEST_F(LocationTest, OutsideShanghaiTheReaderIsToldOnceAndTheDistrictsStay) {
    NSUserDefaults::standardUserDefaults()->setObject(Value(ValueArray{Value(3)}), "LYSelectedDistrict");
    locate("30.25 120.17");
    locate("30.25 120.17");
    // Both passes post a success even though the city lies outside Shanghai.
    EXPECT_EQ(codes(), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(posted[0]["CurrentLocationCity"].stringValue(), "杭州市");
    // Two passes give only one alert; the delegate's onceLocation flag records that the reader was
    // already told.
    EXPECT_EQ(outsideAlerts(), 1u);
    EXPECT_EQ(UIAlertView::shownAlerts().front()->message(), "对不起，您不在上海，无法定位到当前上海区县");
    EXPECT_TRUE(delegate->onceLocation());
    // The stored choice of 3 is left as it was.
    EXPECT_EQ(chosen(), ValueArray{Value(3)});
}

TEST_F(LocationTest, DeniedOffAndUnknownPostFailureOrNothing) {
    struct Case { const char* state; std::vector<std::string> codes; };
    const Case cases[] = {{"denied", {"0"}}, {"off", {"0"}}, {"unknown", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        posted.clear();
        locate(c.state);
        // Advancing the run loop lets any delayed post arrive before the codes are compared.
        RunLoop::main().advanceAndRun(1);
        EXPECT_EQ(codes(), c.codes);
    }
    // None of the three states led to a geocoding request.
    EXPECT_EQ(portal->recordText().find("geocode"), std::string::npos);
}

TEST_F(LocationTest, TheStripShowsTheLocatedDistrictsWeatherAndTheAirQuality) {
    CLLocationManager::setDeviceLocationStateFromText("31.2304 121.5066");
    // The device state is set before the strip is made.
    strip = makeStrip();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->tag(), WeatherView::kTag);
    EXPECT_EQ(strip->tempretureLabel()->text(), "实时天气");
    ASSERT_TRUE(settle());   // the strip asked the application delegate, which is not this one
    delegate->startLocation();
    ASSERT_TRUE(settle());
    // 浦东 in shanghai.xml: 雷阵雨, tem1 12 and tem2 5, in that order.
    EXPECT_EQ(strip->tempretureLabel()->text(), "12℃~5℃");
    EXPECT_EQ(strip->weatherImgView()->image(), UIImage::imageNamed("雷阵雨.png"));
    EXPECT_EQ(strip->aqiLabel()->text(), "75良");
    EXPECT_EQ(strip->faceLabel()->image(), UIImage::imageNamed("良(AQI-51~100).png"));
    // The air-quality request carried 上海 for a located Shanghai.
    EXPECT_NE(portal->recordText("getAqi").find("上海"), std::string::npos);
}

// The air quality is asked again whenever the area changes, and only then.
TEST_F(LocationTest, TheAirQualityFollowsTheArea) {
    strip = makeStrip();
    ASSERT_TRUE(settle());
    portal->control("clear");
    // Builds the success notification a location pass would post, with just a code and a city.
    auto located = [](const char* city) {
        return NSNotification{kLocationSuccess, nullptr, Value::dictionary({{"code", Value("1")}, {"CurrentLocationCity", Value(city)}})};
    };
    // Counts recorded getAqi requests, one per line of the record.
    auto asked = [this] {
        std::string record = portal->recordText("getAqi");
        return std::count(record.begin(), record.end(), '\n');
    };
    strip->getLocationInfor(located("杭州市"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(strip->aqiLabel()->text(), "100良");
    // The same city a second time must not ask again, so the count stays at 1.
    strip->getLocationInfor(located("杭州市"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(asked(), 1);
    // A different city does ask again: the label changes to Shanghai's value and the count reaches
    // 2.
    strip->getLocationInfor(located("上海市"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(strip->aqiLabel()->text(), "75良");
    EXPECT_EQ(asked(), 2);
    EXPECT_NE(portal->recordText("getAqi").find("上海"), std::string::npos);
}

TEST_F(LocationTest, TheStripFallsBackToShanghaiAndSkipsElementsItCannotShow) {
    strip = makeStrip();
    portal->control("clear");
    // The stored area 静安区 picks the element that falls-back weather is matched against.
    NSUserDefaults::standardUserDefaults()->setObject(Value("静安区"), "CurrentLocationArea");
    struct Case { const char* variant; std::string text; };
    const Case cases[] = {
        {nullptr, "16℃~5℃"},             // 市中心 stands for 静安; the later 静安 (16, 5) overwrites it
        {"nomatch", "5℃~12℃"},           // no match: the first element (12, 5), tem2 first
        {"few", "5℃~12℃"},               // fewer than five elements: unchanged
    };
    // A failed location (code "0") makes the strip fall back to Shanghai's weather document and
    // Shanghai's air quality.
    NSNotification failure{kLocationSuccess, nullptr, Value::dictionary({{"code", Value("0")}})};
    strip->getLocationInfor(failure);
    ASSERT_TRUE(settle());
    EXPECT_EQ(strip->tempretureLabel()->text(), cases[0].text);
    EXPECT_NE(portal->recordText().find("/wmaps/xml/shanghai.xml"), std::string::npos);
    EXPECT_NE(portal->recordText("getAqi").find("上海"), std::string::npos);
    for (const auto& c : cases) {
        // The case without a variant was already checked against the first reply.
        if (!c.variant) continue;
        fault(std::string("/wmaps/xml/shanghai.xml variant ") + c.variant + " times=1");
        strip->getLocationInfor(failure);
        ASSERT_TRUE(settle());
        EXPECT_EQ(strip->tempretureLabel()->text(), c.text) << c.variant;
    }
}

TEST_F(LocationTest, WeatherDocumentsAreReadFromTheirBytes) {
    strip = makeStrip();
    NSUserDefaults::standardUserDefaults()->setObject(Value("浦东新区"), "CurrentLocationArea");
    NSNotification pudong{kLocationSuccess, nullptr,
                          Value::dictionary({{"code", Value("1")}, {"CurrentLocationCity", Value("上海市")}})};
    for (const char* kind : {"nocharset", "gb2312"}) {
        // The label is reset to its placeholder so a stale result cannot satisfy the check.
        strip->tempretureLabel()->setText("实时天气");
        fault(std::string("/wmaps/xml/shanghai.xml ") + kind + " times=1");
        strip->getLocationInfor(pudong);
        ASSERT_TRUE(settle());
        EXPECT_EQ(strip->tempretureLabel()->text(), "12℃~5℃") << kind;
    }
}

// Weather replies handed straight to the strip.
void finishWeather(WeatherView& view, const std::string& xml) {
    // The URL is never contacted: the raw reply is set on the request and handed straight to
    // requestFinished.
    auto request = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:9/wmaps/xml/shanghai.xml"));
    request->setRawResponseData(Bytes(xml.begin(), xml.end()));
    view.requestFinished(request);
}

TEST_F(LocationTest, CitiesWithoutANameOrATemperatureAreSkipped) {
    strip = makeStrip();
    NSUserDefaults::standardUserDefaults()->setObject(Value("浦东新区"), "CurrentLocationArea");
    // Walking the elements with area 浦东新区: 'x' does not match, the next has no name, the third an
    // empty name, and the fourth no tem1. The fifth gives 8 and 3, and its 晴转多云 picks 多云.png.
    finishWeather(*strip,
                  "<s><city cityname='x' tem1='1' tem2='2'/><city tem1='30' tem2='20'/><city cityname='' tem1='31' tem2='21'/>"
                  "<city cityname='浦东' tem2='9'/><city cityname='浦东' tem1='8' tem2='3' stateDetailed='晴转多云'/></s>");
    EXPECT_EQ(strip->tempretureLabel()->text(), "8℃~3℃");
    EXPECT_EQ(strip->weatherImgView()->image(), UIImage::imageNamed("多云.png"));
}

// A geocoding reply handed straight to the delegate.
TEST_F(LocationTest, RepliesWithoutACityPostFailure) {
    // Every one of these replies must post a failure; none may raise the outside-Shanghai alert.
    const char* replies[] = {
        "<r><status/><result><a><n>中国</n></a></result><x/><y/></r>",                    // "中国" first
        "<r><status/><result><a><n>1</n></a><a><n>中国</n></a></result><x/><y/></r>",     // "中国" second
        "<r><status/><result><a><n>1</n></a><a><n>2</n></a></result><x/><y/></r>",       // two, no "中国"
        "<r><status/><result/><x/></r>",                                                 // three root children
        "not xml",
    };
    for (const char* reply : replies) {
        posted.clear();
        auto request = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:9/maps/api/geocode/xml"));
        request->setRawResponseData(Bytes(reply, reply + std::strlen(reply)));
        delegate->requestFinished(request);
        EXPECT_EQ(codes(), std::vector<std::string>{"0"}) << reply;
    }
    EXPECT_EQ(outsideAlerts(), 0u);
}

TEST(WeatherRulesTest, IconsBandsAndPaths) {
    const std::pair<const char*, const char*> icons[] = {
        {"雷阵雨转晴", "雷阵雨.png"}, {"晴转多云", "多云.png"}, {"小雨转阴", "雨.png"}, {"阴", "阴.png"},
        {"冰雹", "冰雹.png"}, {"晚上小雨", "晚上雨.png"}, {"阴转多云", "阴天.png"}, {"台风", "台风.png"}};
    // Each state maps to one icon. A state like 沙尘 that matches no rule gives no image at all.
    for (auto [state, image] : icons) EXPECT_EQ(WeatherView::weatherImageName(state), image) << state;
    EXPECT_FALSE(WeatherView::weatherImageName("沙尘"));

    const std::pair<double, const char*> bands[] = {
        {0, "优(AQI-0~50).png"}, {50, "优(AQI-0~50).png"}, {50.5, "良(AQI-51~100).png"}, {100, "良(AQI-51~100).png"},
        {101, "轻度污染(AQI-101~150).png"}, {150, "轻度污染(AQI-101~150).png"}, {200, "中度污染(AQI-151~200).png"},
        {300, "重度污染(AQI-201~300).png"}, {300.5, "严重污染(AQI-301~500).png"}, {500, "严重污染(AQI-301~500).png"},
        {800, "严重污染(AQI-301~500).png"}};
    // The band limits are inclusive: 50 is still 优, 50.5 is already 良, and 300.5 is 严重. Anything
    // above 500 stays 严重, and a negative value gives no image.
    for (auto [x, image] : bands) EXPECT_EQ(WeatherView::aqiImageName(x), image) << x;
    EXPECT_FALSE(WeatherView::aqiImageName(-1));

    EXPECT_EQ(WeatherView::weatherPath("上海市"), "/wmaps/xml/shanghai.xml");
    EXPECT_EQ(WeatherView::weatherPath("浙江省杭州市"), "/wmaps/xml/zhejianghangzhou.xml");
    // Only letters survive from the name, so "../a/b?c#d" becomes abcd. A name left empty, like
    // "/../", or no name at all falls back to shanghai.
    EXPECT_EQ(WeatherView::weatherPath("../a/b?c#d"), "/wmaps/xml/abcd.xml");
    EXPECT_EQ(WeatherView::weatherPath("/../"), "/wmaps/xml/shanghai.xml");
    EXPECT_EQ(WeatherView::weatherPath(std::nullopt), "/wmaps/xml/shanghai.xml");
}

TEST_F(LocationTest, AirQualityRepliesSetTextAndIconAndBadRepliesAlertOnce) {
    strip = makeStrip();
    // An empty client pointer is enough, as the handlers are called directly here.
    auto client = std::shared_ptr<RequestData>();
    strip->requestSuccess(Value::dictionary({{"result", Value::dictionary({{"api", Value(101)}, {"quality", Value("轻度")}})}}), client);
    EXPECT_EQ(strip->aqiLabel()->text(), "101轻度");
    EXPECT_EQ(strip->faceLabel()->image(), UIImage::imageNamed("轻度污染(AQI-101~150).png"));
    // An "api" value that is not a number leaves the previous icon in place.
    strip->requestSuccess(Value::dictionary({{"result", Value::dictionary({{"api", Value("n/a")}, {"quality", Value("")}})}}), client);
    EXPECT_EQ(strip->faceLabel()->image(), UIImage::imageNamed("轻度污染(AQI-101~150).png"));   // no number: kept
    // A result without its keys shows nothing, not even the icon of the last reply.
    for (const Value& empty : {Value::dictionary({}), Value::dictionary({{"api", Value()}, {"quality", Value()}})}) {
        // Each empty result is preceded by a good reply, which shows that the empty one clears the
        // text and the icon the good reply set.
        strip->requestSuccess(Value::dictionary({{"result", Value::dictionary({{"api", Value(101)}, {"quality", Value("轻度")}})}}), client);
        strip->requestSuccess(Value::dictionary({{"result", empty}}), client);
        EXPECT_EQ(strip->aqiLabel()->text().value_or(""), "") << empty.description();
        EXPECT_FALSE(strip->faceLabel()->image()) << empty.description();
    }
    // A quality without a number shows the quality alone.
    strip->requestSuccess(Value::dictionary({{"result", Value::dictionary({{"quality", Value("良")}})}}), client);
    EXPECT_EQ(strip->aqiLabel()->text(), "良");
    strip->requestSuccess(Value::dictionary({{"result", Value("oops")}}), client);
    strip->requestSuccess(Value::dictionary({{"error", Value("x")}}), client);
    strip->requestFailed(Value(), client);
    std::vector<std::string> titles;
    for (auto& a : UIAlertView::shownAlerts()) titles.push_back(a->title().value_or(""));
    // Across the whole test, exactly two alerts with this title were shown.
    EXPECT_EQ(titles, (std::vector<std::string>{"空气质量获取失败", "空气质量获取失败"}));
}

// ------------------------------------------------------------------ push

TEST_F(LocationTest, TokensAreReportedAsBareHexWithThePushSwitch) {
    // Bytes are written as lowercase hex with no separators.
    EXPECT_EQ(AppDelegate::tokenText(Bytes{0x5a, 0x1e, 0x00, 0x7c, 0x3b}), "5a1e007c3b");
    // A bracketed, spaced token string is reduced to its bare hex digits.
    EXPECT_EQ(AppDelegate::tokenText(std::string("<5a1e007c 3b91d248>")), "5a1e007c3b91d248");
    EXPECT_EQ(AppDelegate::tokenText(std::string("abc")), "abc");
    auto defaults = NSUserDefaults::standardUserDefaults();
    std::string expected;
    // 32 bytes of 0xab give "ab" 32 times, a 64-character token.
    for (int i = 0; i < 32; ++i) expected += "ab";
    for (bool push : {true, false}) {
        defaults->setBool(push, "kPushTimeState");
        delegate->sendTockenTread(Bytes(32, 0xab));
        ASSERT_TRUE(settle());
        // The portal checks the recorded addDeviceToken parameters: status 1 when the push switch
        // is on, 2 when it is off.
        auto check = portal->control("expect addDeviceToken deviceToken=" + expected + " status=" + (push ? "1" : "2") +
                                     " osName=0 appId=");
        EXPECT_TRUE(check.ok) << check.text;
        portal->control("clear");
    }
    // The hex token is also kept in defaults.
    EXPECT_EQ(defaults->stringForKey("deviceToken"), expected);
    // No token, or an empty one: nothing is sent.
    std::string before = portal->recordText("addDeviceToken");
    delegate->sendTockenTread(std::optional<std::string>(""));
    delegate->sendTockenTread(std::optional<std::string>());
    delegate->sendTockenTread(Bytes{});
    ASSERT_TRUE(settle());
    EXPECT_EQ(portal->recordText("addDeviceToken"), before);
}

TEST_F(LocationTest, OnlyAReplyWithAResultAndNoErrorIsASuccess) {
    struct Case { Value reply; bool success; };
    const Case cases[] = {
        {Value::dictionary({{"result", Value("ok")}}), true},
        {Value::dictionary({{"result", Value("ok")}, {"error", Value()}}), true},
        {Value::dictionary({{"error", Value::dictionary({{"code", Value(500)}})}}), false},
        {Value::dictionary({{"result", Value("ok")}, {"error", Value("bad")}}), false},
        {Value::dictionary({}), false},
    };
    for (const auto& c : cases) {
        // The success is observed only through the log line on stderr.
        testing::internal::CaptureStderr();
        delegate->requestSuccess(c.reply, nullptr);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("send tocken success !") != std::string::npos, c.success);
    }
}

// ------------------------------------------------------------------ district choice

class DistrictTest : public LocationTest {
protected:
    // The screen is pushed over a bottom controller so back has somewhere to pop to. The view is
    // loaded and the run loop left idle before returning.
    std::shared_ptr<SelectDistrictViewController> open() {
        auto screen = std::make_shared<SelectDistrictViewController>();
        screen->init();
        nav = std::make_shared<UINavigationController>();
        auto bottom = std::make_shared<UIViewController>();
        bottom->init();
        nav->initWithRootViewController(bottom);
        nav->pushViewController(screen, false);
        screen->view();
        RunLoop::main().runUntilIdle();
        return screen;
    }
    std::shared_ptr<UIButton> toggle(const std::shared_ptr<SelectDistrictViewController>& s, long tag) {
        // Each district button is tagged with its district number; its check mark carries that tag
        // plus 100.
        return std::dynamic_pointer_cast<UIButton>(UIHarness::findByTag(tag, s->scrollView()));
    }
    std::shared_ptr<UIButton> save(const std::shared_ptr<SelectDistrictViewController>& s) {
        return std::dynamic_pointer_cast<UIButton>(UIHarness::findByAccessibilityLabel("保存", s->scrollView()));
    }
    std::shared_ptr<UINavigationController> nav;
};

TEST_F(DistrictTest, SavesStoreTheChoiceAndTheHomeStartsAgainFromPageOne) {
    struct Case { std::vector<long> tags; ValueArray districts; };
    const Case cases[] = {{{2, 12}, {Value(2), Value(12)}}, {{}, {}}};
    for (const auto& c : cases) {
        UIAlertView::clearRecordedAlerts();
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("LYSelectedResult");
        auto screen = open();
        for (long t : c.tags) screen->btnDistrictClicked(toggle(screen, t));
        // The screen counts as changed only when a district was toggled.
        EXPECT_EQ(screen->isChange(), !c.tags.empty());
        // Page 3 is set so that the reset to page 1 on save can be seen.
        HotThemeViewController::shareController()->setPage(3);
        screen->btnConfirmClicked(save(screen));
        EXPECT_EQ(chosen(), c.districts);
        auto result = NSUserDefaults::standardUserDefaults()->arrayForKey("LYSelectedResult").value_or(ValueArray{});
        ASSERT_EQ(result.size(), 17u);
        // Seventeen bools are stored, and index i stands for district tag i + 1.
        for (long i = 0; i < 17; ++i)
            EXPECT_EQ(result[i].boolValue(), std::find(c.tags.begin(), c.tags.end(), i + 1) != c.tags.end());
        EXPECT_EQ(HotThemeViewController::shareController()->page(), 1);
        EXPECT_FALSE(screen->isChange());
        auto alert = UIAlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "保存成功");
        // Answering the success alert pops the screen off the navigation stack.
        UIHarness::answerAlert(0);
        RunLoop::main().advanceAndRun(1);
        EXPECT_NE(nav->topViewController(), screen);
        // The check marks follow the stored choice when the screen opens again.
        for (long t : c.tags) {
            auto again = open();
            auto mark = UIHarness::findByTag(t + 100, again->scrollView(), true);
            ASSERT_TRUE(mark);
            EXPECT_FALSE(mark->isHidden());
            EXPECT_TRUE(toggle(again, t)->isSelected());
        }
    }
}

// A choice the disk could not take holds for this run, and the notice says it was not kept.
TEST_F(DistrictTest, AChoiceNotStoredSaysSo) {
    UIAlertView::clearRecordedAlerts();
    auto screen = open();
    screen->btnDistrictClicked(toggle(screen, 2));
    {
        // Writes fail for as long as this object lives, so only the save inside the braces hits a
        // full disk.
        FullDisk full;
        screen->btnConfirmClicked(save(screen));
    }
    // The choice still holds in memory for this run.
    EXPECT_EQ(chosen(), ValueArray{Value(2)});
    ASSERT_TRUE(UIAlertView::topAlert());
    EXPECT_EQ(UIAlertView::topAlert()->message(), std::string("区县选择") + kNotStoredMessage);
    // After reloading from disk, the choice turns out never to have been written.
    NSUserDefaults::standardUserDefaults()->reloadFromDisk();
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->arrayForKey("LYSelectedDistrict"));
}

TEST_F(DistrictTest, BackAsksAboutUnsavedChanges) {
    auto screen = open();
    screen->btnDistrictClicked(toggle(screen, 5));
    screen->back();
    ASSERT_TRUE(UIAlertView::topAlert());
    EXPECT_EQ(UIAlertView::topAlert()->message(), "数据已经修改,是否放弃修改?");
    // Declining keeps the screen open with its edits.
    UIHarness::answerAlert(0);   // 否
    RunLoop::main().advanceAndRun(1);
    EXPECT_EQ(nav->topViewController(), screen);
    screen->back();
    UIHarness::answerAlert(1);   // 是
    RunLoop::main().advanceAndRun(1);
    EXPECT_NE(nav->topViewController(), screen);
    // Leaving without saving stores nothing.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->arrayForKey("LYSelectedResult"));
}

TEST_F(DistrictTest, TheLocatedDistrictIsPreselectedAndLongStoredListsStopAtSeventeen) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value("上海市"), "CurrentLocationCity");
    defaults->setObject(Value("浦东新区"), "CurrentLocationArea");
    // Twenty stored trues, three more than the screen has districts.
    ValueArray stored(20, Value(true));
    defaults->setObject(Value(stored), "LYSelectedResult");
    auto screen = open();
    // The located Pudong district (tag 12) is preselected, yet the screen does not count that as a
    // change.
    EXPECT_TRUE(toggle(screen, 12)->isSelected());
    EXPECT_FALSE(screen->isChange());
    EXPECT_TRUE(toggle(screen, 17)->isSelected());
    // The three extra stored entries create no mark and no button.
    EXPECT_FALSE(UIHarness::findByTag(118, screen->scrollView(), true));   // nothing past the last district
    EXPECT_FALSE(UIHarness::findByTag(18, screen->scrollView(), true));
}

}  // namespace
