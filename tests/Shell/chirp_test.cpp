/*
 * Exercises the app's side of the bridge to Chirp. It covers registration records on a named
 * pasteboard, requests and answers written as property-list records for Chirp to read, the size
 * and content limits on messages, and handling of URLs Chirp opens back into the app. It also
 * covers storage that depends on the system version, URL helpers and escaping, archiving of
 * registration records, and the order of lifecycle calls around opening another application. SetUp
 * registers the URL schemes, sets Chirp's bundle identifier and registers this app id. Each test
 * then calls JJApi and reads back what Chirp would find, through chirpReads, which consumes the
 * record, or recordsOn, which does not.
 */
#include <gtest/gtest.h>

#include "JJApi/AppCommunicate.h"
#include "JJApi/JJApi.h"
#include "JJApi/JJApiRegister.h"
#include "ShellFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

namespace {

// Serves both as the registered app id and as the URL scheme Chirp opens back into (see appURL).
const std::string kAppId = "jj5e0a7c13b9f2d846";
const std::string kChirp = "com.jiujiu.chirp";

// Keeps every request and response handed over, so a case can count them and read the answer's
// errCode.
struct RecordingDelegate : JJApiDelegate {
    std::vector<std::shared_ptr<BaseReq>> reqs;
    std::vector<std::shared_ptr<BaseResp>> resps;
    void onReq(const std::shared_ptr<BaseReq>& r) override { reqs.push_back(r); }
    void onResp(const std::shared_ptr<BaseResp>& r) override { resps.push_back(r); }
};

// Draws a filled w × h image and returns its PNG bytes, giving a real image for the thumbnail of
// the page send.
Bytes pngBytes(int w, int h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    UIGraphicsGetCurrentContext()->setRGBFillColor(0.2, 0.5, 0.8, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return *UIImagePNGRepresentation(image);
}

class ChirpTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        UIApplication::registerURLScheme("jiujiu", "Chirp");
        UIApplication::registerURLScheme("chirp", "Chirp");
        JJApi::setChirpBundleIdentifier(kChirp);
        ASSERT_TRUE(JJApi::registerApp(kAppId));
    }
    std::shared_ptr<NSURL> appURL() { return NSURL::URLWithString(kAppId + "://platformId=chirp"); }
    // What Chirp finds for this application (consumed).
    std::shared_ptr<AppCommunicateData> chirpReads() { return AppCommunicate::fetch(kAppId); }
    // What lies on a pasteboard under "content", read as Chirp reads it (not consumed).
    static std::optional<ValueDictionary> recordsOn(const std::shared_ptr<UIPasteboard>& board) {
        // A null board skips the read. No property list, or one whose root is not a dictionary,
        // gives nullopt.
        auto plist = board ? ChirpApiUtil::propertyListFromData(board->dataForPasteboardType("content")) : std::nullopt;
        return plist && plist->isDictionary() ? std::optional<ValueDictionary>(*plist->asDictionary()) : std::nullopt;
    }
    // Text request with scene 1; the record stores the scene as the string "1".
    std::shared_ptr<SendMessageToJJReq> textReq(std::string text) {
        auto r = std::make_shared<SendMessageToJJReq>();
        r->bText = true;
        r->text = std::move(text);
        r->scene = 1;
        return r;
    }
    // Passing nullopt leaves the page without an address, which the limit test expects to be
    // refused.
    std::shared_ptr<SendMessageToJJReq> pageReq(std::optional<std::string> url) {
        auto m = JJMediaMessage::message();
        m->title = "标题";
        auto page = JJWebpageObject::object();
        page->webpageUrl = std::move(url);
        m->mediaObject = page;
        auto r = std::make_shared<SendMessageToJJReq>();
        r->message = m;
        r->scene = 1;
        return r;
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// Registration merges into the dictionary on chirp_register and keeps another app's entry already
// there. A later registration keeps firstLaunchTime but writes a new laststLaunchTime. A
// 1025-character description is dropped while registration still succeeds. A shorter one is stored
// as appDescriptionSDK.
TEST_F(ChirpTest, RegistrationKeepsOtherApplicationsAndTheFirstLaunchTime) {
    auto board = UIPasteboard::pasteboardWithName("chirp_register", true);
    board->setData(*ChirpApiUtil::dataFromPropertyList(Value::dictionary({{"jj0000000000000001", Value::dictionary({{"appID", "x"}})}})),
                   "content");
    // A missing app id is refused.
    EXPECT_FALSE(JJApi::registerApp(std::nullopt));
    ASSERT_TRUE(JJApi::registerApp(kAppId));
    auto first = *JJApiRegister::getRegisterDictionary(board);
    Clock::advance(30);
    EXPECT_TRUE(JJApi::registerApp(kAppId, std::string(1025, 'x')));   // too long: left out, still registered
    auto second = *JJApiRegister::getRegisterDictionary(board);
    EXPECT_TRUE(second.contains("jj0000000000000001"));
    const Value& entry = *second.get(kAppId);
    EXPECT_EQ(entry["firstLaunchTime"], (*first.get(kAppId))["firstLaunchTime"]);
    EXPECT_NE(entry["laststLaunchTime"], entry["firstLaunchTime"]);
    EXPECT_EQ(entry["appName"].stringValue(), "岚屿网");
    EXPECT_EQ(entry["appIdentifier"].stringValue(), "com.lanyu.news");
    EXPECT_FALSE(entry.asDictionary()->contains("appDescriptionSDK"));
    EXPECT_TRUE(board->isPersistent());
    EXPECT_TRUE(JJApi::registerApp(kAppId, std::string("岚屿网新闻")));
    EXPECT_EQ((*JJApiRegister::getRegisterDictionary(board)->get(kAppId))["appDescriptionSDK"].stringValue(), "岚屿网新闻");
}

// From system version 7 the record lies on the general pasteboard, alone, where Chirp looks.
TEST_F(ChirpTest, SendsStoreOneRecordOnTheGeneralPasteboardAndOpenChirp) {
    // Text already on the general pasteboard; after the send the content dictionary must hold this
    // app's entry alone.
    UIPasteboard::generalPasteboard()->setString(std::string("the reader's clipboard"));
    auto app = UIApplication::sharedApplication();

    ASSERT_TRUE(JJApi::sendReq(textReq("岚屿网新闻")));
    // A request opens Chirp's sendreq path for this app id.
    EXPECT_EQ(app->openedURLs().back().url, "jiujiu://app/" + kAppId + "/sendreq/?");
    auto onGeneral = recordsOn(UIPasteboard::generalPasteboard());
    ASSERT_TRUE(onGeneral);
    EXPECT_EQ(onGeneral->keys(), std::vector<std::string>{kAppId});
    EXPECT_EQ((*onGeneral->get(kAppId))["command"].stringValue(), "1020");
    // On this system version nothing is written to chirp_data.
    EXPECT_FALSE(recordsOn(UIPasteboard::pasteboardWithName("chirp_data", false)));
    auto record = chirpReads();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->command(), 1020u);
    EXPECT_EQ(record->textMessage(), "岚屿网新闻");
    EXPECT_EQ((*record->propertList()->get("scene")).stringValue(), "1");
    EXPECT_EQ((*record->propertList()->get("sdkver")).stringValue(), "1.4.2");
    // fetch removes the record, so a second read finds nothing.
    EXPECT_FALSE(chirpReads());   // consumed

    // A web page message maps to command 1010, where plain text mapped to 1020.
    auto page = pageReq(std::string("http://www.example/1.html"));
    page->message->thumbData = pngBytes(16, 9);
    ASSERT_TRUE(JJApi::sendReq(page));
    record = chirpReads();
    auto message = record->mediaMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(record->command(), 1010u);
    EXPECT_EQ(message->title, "标题");
    EXPECT_EQ(std::dynamic_pointer_cast<JJWebpageObject>(message->mediaObject)->webpageUrl, "http://www.example/1.html");

    // Get and launch requests map to 2000 and 2040. A plain BaseReq or null is refused and leaves
    // no record, read here as command 0.
    struct Case { std::shared_ptr<BaseReq> req; bool ok; unsigned command; };
    const Case others[] = {
        {std::make_shared<GetMessageFromJJReq>(), true, 2000},
        {std::make_shared<LaunchFromJJReq>(), true, 2040},
        {std::make_shared<BaseReq>(), false, 0},
        {nullptr, false, 0},
    };
    for (const auto& c : others) {
        EXPECT_EQ(JJApi::sendReq(c.req), c.ok);
        auto r = chirpReads();
        EXPECT_EQ(r ? r->command() : 0u, c.command);
    }
}

// Each case is checked by its return value and by whether exactly one URL was opened. The
// chirpReads at the end of each pass clears any record so it cannot reach the next case.
TEST_F(ChirpTest, MessagesBeyondTheLimitsAreRefusedAndOpenNothing) {
    auto withMessage = [&](auto change) {
        auto r = pageReq(std::string("http://www.example/1.html"));
        change(*r->message);
        return r;
    };
    auto file = [](std::optional<Bytes> data, std::string ext) {
        auto f = JJFileObject::object();
        f->fileData = std::move(data);
        f->fileExtension = std::move(ext);
        return f;
    };
    struct Case { const char* what; std::shared_ptr<SendMessageToJJReq> req; bool ok; };
    // 10240 ASCII characters pass and 10241 fail, while 5120 emoji also pass. The limit therefore
    // counts UTF-16 units (two per emoji, 5120 × 2 = 10240), not UTF-8 bytes, of which the emoji
    // take 20480.
    const Case cases[] = {
        {"empty text", textReq(""), false},
        {"10240 characters", textReq(std::string(10240, 'a')), true},
        {"10241 characters", textReq(std::string(10241, 'a')), false},
        {"5120 emoji are 10240 units", textReq([] { std::string s; for (int i = 0; i < 5120; ++i) s += "😀"; return s; }()), true},
        {"title 512", withMessage([](JJMediaMessage& m) { m.title = std::string(512, 't'); }), true},
        {"title 600", withMessage([](JJMediaMessage& m) { m.title = std::string(600, 't'); }), false},
        {"description 1025", withMessage([](JJMediaMessage& m) { m.description = std::string(1025, 'd'); }), false},
        {"thumbnail not an image", withMessage([](JJMediaMessage& m) { m.thumbData = Bytes(100, 7); }), false},
        {"thumbnail 40000 bytes", withMessage([](JJMediaMessage& m) { m.thumbData = Bytes(40000, 7); }), false},
        {"tag 65", withMessage([](JJMediaMessage& m) { m.mediaTagName = std::string(65, 'g'); }), false},
        {"page without address", pageReq(std::nullopt), false},
        {"address of 10240", pageReq(std::string(10240, 'u')), true},
        {"address of 10241", pageReq(std::string(10241, 'u')), false},
        {"file without data", withMessage([&](JJMediaMessage& m) { m.mediaObject = file(std::nullopt, "txt"); }), false},
        {"file with data", withMessage([&](JJMediaMessage& m) { m.mediaObject = file(Bytes{1, 2}, "txt"); }), true},
        {"extension of 65", withMessage([&](JJMediaMessage& m) { m.mediaObject = file(Bytes{1}, std::string(65, 'e')); }), false},
        {"no media object", withMessage([](JJMediaMessage& m) { m.mediaObject = nullptr; }), false},
        {"foreign object", withMessage([](JJMediaMessage& m) { m.mediaObject = std::make_shared<NSObject>(); }), false},
    };
    auto app = UIApplication::sharedApplication();
    for (const auto& c : cases) {
        size_t opened = app->openedURLs().size();
        EXPECT_EQ(JJApi::sendReq(c.req), c.ok) << c.what;
        EXPECT_EQ(app->openedURLs().size(), opened + (c.ok ? 1 : 0)) << c.what;
        chirpReads();
    }
}

// Each case may first start a send so one is pending, clears any old record, places Chirp's record
// for this app, and calls handleOpenURL with the given source. Answers (2020, 2010) reach onResp
// only while a send is pending; a missing result reads as errCode 0. Get, launch and
// application-message records reach onReq. Records from another or an unknown source are refused
// and left in place.
TEST_F(ChirpTest, AnswersAreTakenOnlyFromChirpAndOnlyForAPendingSend) {
    struct Case {
        const char* what;
        ValueDictionary record;
        std::optional<std::string> source;
        bool pending;
        bool answer;
        int reqs, resps, errCode;
        bool consumed;
    };
    const Case cases[] = {
        {"send answer", {{"command", "2020"}, {"result", "0"}}, kChirp, true, true, 0, 1, 0, true},
        {"refused send", {{"command", "2010"}, {"result", "-2"}}, kChirp, true, true, 0, 1, -2, true},
        {"no result reads 0", {{"command", "2010"}}, kChirp, true, true, 0, 1, 0, true},
        {"answer nobody waits for", {{"command", "2020"}, {"result", "0"}}, kChirp, false, false, 0, 0, 0, true},
        {"another application", {{"command", "2020"}, {"result", "0"}}, std::string("com.evil.app"), true, false, 0, 0, 0, false},
        {"unknown source", {{"command", "2000"}}, std::nullopt, false, false, 0, 0, 0, false},
        {"get request", {{"command", "2000"}}, kChirp, false, true, 1, 0, 0, true},
        {"launch", {{"command", "2040"}, {"account", "acc-1"}}, kChirp, false, true, 1, 0, 0, true},
        {"web page shows nothing", {{"command", "1010"}, {"objectType", "5"}, {"mediaUrl", "http://x"}}, kChirp, false, false, 0, 0, 0, true},
        {"application message", {{"command", "1010"}, {"objectType", "7"}, {"extInfo", "附带"}}, kChirp, false, true, 1, 0, 0, true},
        {"unknown command", {{"command", "9999"}}, kChirp, false, true, 0, 0, 0, true},
        {"no command", {{"title", "no command"}}, kChirp, false, true, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        // A fresh delegate per case keeps the request and response counts separate.
        auto d = std::make_shared<RecordingDelegate>();
        if (c.pending) {
            ASSERT_TRUE(JJApi::sendReq(textReq("x")));
        }
        chirpReads();
        AppCommunicate::setPropertyListForiOS7Plus(c.record, kAppId);
        EXPECT_EQ(JJApi::handleOpenURL(appURL(), d, c.source), c.answer) << c.what;
        EXPECT_EQ(int(d->reqs.size()), c.reqs) << c.what;
        ASSERT_EQ(int(d->resps.size()), c.resps) << c.what;
        if (c.resps) {
            EXPECT_EQ(d->resps[0]->errCode(), c.errCode) << c.what;
        }
        EXPECT_EQ(chirpReads() == nullptr, c.consumed) << c.what;
        // A second call finds the record consumed or still refused, and returns false either way.
        EXPECT_FALSE(JJApi::handleOpenURL(appURL(), d, c.source)) << c.what;   // nothing left
        // The foreign-source case leaves its send pending. A 2020 answer from Chirp clears it so
        // the next case starts without one.
        if (JJApi::isSendPending()) {   // a pending send stays pending only until its answer
            AppCommunicate::setPropertyListForiOS7Plus({{"command", "2020"}}, kAppId);
            JJApi::handleOpenURL(appURL(), d, kChirp);
        }
    }
    // The launch case's account is kept after handling.
    EXPECT_EQ(JJApi::conversationAccount(), "acc-1");
    // the account goes with the next record, once
    ASSERT_TRUE(JJApi::sendReq(std::make_shared<LaunchFromJJReq>()));
    // The kept account rides on the next outgoing record and is cleared once used.
    EXPECT_EQ(chirpReads()->conversationAccount(), "acc-1");
    EXPECT_FALSE(JJApi::conversationAccount());
    // a foreign scheme or no delegate: NO, the record stays
    AppCommunicate::setPropertyListForiOS7Plus({{"command", "2040"}}, kAppId);
    // Another scheme or a null delegate returns false without consuming the record.
    EXPECT_FALSE(JJApi::handleOpenURL(NSURL::URLWithString("xinghe://x"), delegate, kChirp));
    EXPECT_FALSE(JJApi::handleOpenURL(appURL(), nullptr, kChirp));
    EXPECT_TRUE(chirpReads());
}

// Answers to Chirp's own requests: the record Chirp reads is marked as a return with the answer's
// code, keeps the sends' limits, takes the conversation account once, and opens Chirp's answer path.
TEST_F(ChirpTest, AnswersToChirpAreMarkedAsReturnsWithTheirCode) {
    auto app = UIApplication::sharedApplication();
    auto textResp = [](std::string text, int code) {
        auto r = std::make_shared<GetMessageFromJJResp>();
        r->bText = true;
        r->text = std::move(text);
        r->setErrCode(code);
        return r;
    };
    auto pageResp = [&] {
        auto r = std::make_shared<GetMessageFromJJResp>();
        r->message = pageReq(std::string("http://www.example/2.html"))->message;
        return r;
    };
    auto withCode = [](std::shared_ptr<BaseResp> r, int code) {
        r->setErrCode(code);
        return r;
    };
    struct Case { const char* what; std::shared_ptr<BaseResp> resp; bool ok; unsigned command; int result; };
    // Command per answer type: text 1020, page 1010, shown message 1070, send answer 2020. The
    // record's result is the answer's errCode, so -2 and -1 come through unchanged.
    const Case cases[] = {
        {"text", textResp("岚屿网新闻", 0), true, 1020, 0},
        {"web page", pageResp(), true, 1010, 0},
        {"shown message, refused", withCode(std::make_shared<ShowMessageFromJJResp>(), -2), true, 1070, -2},
        {"send answer, failed", withCode(std::make_shared<SendMessageToJJResp>(), -1), true, 2020, -1},
        {"text beyond the limit", textResp(std::string(10241, 'a'), 0), false, 0, 0},
        {"empty text", textResp("", 0), false, 0, 0},
        {"plain answer", std::make_shared<BaseResp>(), false, 0, 0},
        {"nothing", nullptr, false, 0, 0},
    };
    for (const auto& c : cases) {
        size_t opened = app->openedURLs().size();
        EXPECT_EQ(JJApi::sendResp(c.resp), c.ok) << c.what;
        auto record = chirpReads();
        // A refused answer opens nothing and leaves no record.
        if (!c.ok) {
            EXPECT_EQ(app->openedURLs().size(), opened) << c.what;
            EXPECT_FALSE(record) << c.what;
            continue;
        }
        // Answers open the sendresp path rather than sendreq.
        EXPECT_EQ(app->openedURLs().back().url, "jiujiu://app/" + kAppId + "/sendresp/?") << c.what;
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->command(), c.command) << c.what;
        EXPECT_TRUE(record->returnFromApp()) << c.what;
        EXPECT_EQ(record->result(), c.result) << c.what;
        const ValueDictionary& plist = *record->propertList();
        EXPECT_EQ(plist.get("returnFromApp")->stringValue(), "1") << c.what;
        EXPECT_EQ(plist.get("result")->stringValue(), std::to_string(c.result)) << c.what;
        EXPECT_EQ(plist.get("sdkver")->stringValue(), "1.4.2") << c.what;
    }
    // what Chirp reads of the text and of the page
    ASSERT_TRUE(JJApi::sendResp(textResp("岚屿网新闻", 0)));
    EXPECT_EQ(chirpReads()->textMessage(), "岚屿网新闻");
    ASSERT_TRUE(JJApi::sendResp(pageResp()));
    auto message = chirpReads()->mediaMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title, "标题");
    EXPECT_EQ(std::dynamic_pointer_cast<JJWebpageObject>(message->mediaObject)->webpageUrl, "http://www.example/2.html");

    // the account of Chirp's request goes back with the answer, once; an answer waits for nothing
    AppCommunicate::setPropertyListForiOS7Plus({{"command", "2000"}, {"account", "acc-2"}}, kAppId);
    ASSERT_TRUE(JJApi::handleOpenURL(appURL(), delegate, kChirp));
    ASSERT_TRUE(JJApi::sendResp(withCode(std::make_shared<SendMessageToJJResp>(), 0)));
    EXPECT_EQ(chirpReads()->conversationAccount(), "acc-2");
    EXPECT_FALSE(JJApi::conversationAccount());
    EXPECT_FALSE(JJApi::isSendPending());
}

// Before system version 7, file data is kept apart from the record, and records go to chirp_data,
// are read for all apps at once, and are consumed by that read. From 7 on, file data sits inside
// the record under fileData, and the record goes on the general pasteboard, where reading clears
// content. Caches are reset after each version change.
TEST_F(ChirpTest, RecordStoresByTheSystemVersion) {
    UIDevice::setSystemVersion("6.1");
    ChirpApiUtil::resetCaches();
    auto other = AppCommunicateData::initWithPropertList({{"command", "2040"}});
    auto mine = std::make_shared<AppCommunicateData>();
    auto image = JJImageObject::object();
    image->imageData = Bytes{1, 2, 3};
    auto m = JJMediaMessage::message();
    m->mediaObject = image;
    // A send request without a message does not convert, so a fresh record is made for the next
    // attempt.
    ASSERT_TRUE(mine->ReqToData(std::make_shared<SendMessageToJJReq>()) == false);   // no message
    mine = std::make_shared<AppCommunicateData>();
    auto req = std::make_shared<SendMessageToJJReq>();
    req->message = m;
    ASSERT_TRUE(mine->ReqToData(req));
    EXPECT_EQ(mine->fileData(), Bytes({1, 2, 3}));   // before 7: the data apart
    // Two apps' records are stored side by side and come back together in one read.
    ASSERT_TRUE(AppCommunicate::setAppCommunicateData(other, std::string("jj0000000000000001")));
    ASSERT_TRUE(AppCommunicate::setAppCommunicateData(mine, kAppId));
    EXPECT_FALSE(recordsOn(UIPasteboard::generalPasteboard()));   // before 7: on "chirp_data" only
    auto all = AppCommunicate::propertyListForAllApp();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->contains("jj0000000000000001") && all->contains(kAppId));
    EXPECT_FALSE(AppCommunicate::propertyListForAllApp());   // reading consumed it
    EXPECT_EQ(AppCommunicate::fileDataForAppID(kAppId), Bytes({1, 2, 3}));

    UIDevice::setSystemVersion("7.0");
    ChirpApiUtil::resetCaches();
    ASSERT_TRUE(AppCommunicate::setAppCommunicateDataForiOS7Plus(other, std::string("jj0000000000000001")));
    mine = std::make_shared<AppCommunicateData>();
    ASSERT_TRUE(mine->ReqToData(req));
    EXPECT_EQ((*mine->propertList()->get("fileData")), Value::data({1, 2, 3}));   // from 7: inside the record
    ASSERT_TRUE(AppCommunicate::setAppCommunicateDataForiOS7Plus(mine, kAppId));
    auto onGeneral = recordsOn(UIPasteboard::generalPasteboard());
    ASSERT_TRUE(onGeneral);
    EXPECT_EQ((*onGeneral->get(kAppId))["fileData"], Value::data({1, 2, 3}));
    all = AppCommunicate::propertyListForAllAppForiOS7Plus();
    // From 7 on, storing this app's record leaves it alone on the pasteboard, and the other app's
    // earlier entry is gone.
    EXPECT_EQ(all->keys(), std::vector<std::string>{kAppId});
    EXPECT_EQ(UIPasteboard::generalPasteboard()->dataForPasteboardType("content"), Bytes{});   // consumed

    // A record without a command reads as command 0, converts to no request and has no property
    // list.
    auto empty = AppCommunicateData::initWithPropertList({{"title", "x"}});
    EXPECT_EQ(empty->command(), 0u);
    EXPECT_FALSE(empty->DataToReq());
    EXPECT_FALSE(empty->propertList());
}

TEST_F(ChirpTest, UrlHelpersAndArgumentEscaping) {
    EXPECT_EQ(ChirpApiUtil::getChirpUrl(kAppId, "sendreq/?")->absoluteString(), "jiujiu://app/" + kAppId + "/sendreq/?");
    EXPECT_EQ(ChirpApiUtil::getAppUrlWithPlatformId(kAppId)->absoluteString(), kAppId + "://platformId=chirp");
    EXPECT_FALSE(ChirpApiUtil::getChirpUrl(std::nullopt));
    EXPECT_TRUE(JJApi::isJJAppInstalled());
    EXPECT_EQ(ChirpApiUtil::getSDKVersion(), "1.0");
    // Parameters split on '&'. For "a=b=c" only the text between the first and second '=' is kept,
    // giving "b". A bare "flag" maps to the empty string.
    auto params = JJApi::parseURLParams("ret=0&a=b=c&flag");
    EXPECT_EQ(params["ret"], "0");
    EXPECT_EQ(params["a"], "b");
    EXPECT_EQ(params["flag"], "");
    using namespace NSStringURLArgumentsAdditions;
    EXPECT_EQ(ua_stringByEscapingForURLArgument("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(ua_stringByEscapingForURLArgumentOnly("a b&c=d/"), "a%20b&c=d/");
    EXPECT_EQ(ua_stringByUnescapingFromURLArgument("a+b%26c"), "a b&c");
    EXPECT_EQ(ua_stringByEncodeByJsonAndUrlEncode("\\u4e2d+x"), "%u4e2d x");
}

TEST_F(ChirpTest, RegisteredApplicationRecordsArchiveByTheirKeys) {
    // Both classes are registered before the round trips below.
    registerArchivableClass<AppRegisterInfo>();
    registerArchivableClass<AppSettingItem>();
    auto info = std::make_shared<AppRegisterInfo>();
    info->appID = Value(kAppId);
    info->appName = Value("岚屿网");
    info->needUpdateIcon = true;
    info->appInfoFlag = -7;
    info->lastUpdateIconTime = 1700000000;
    // The record archives and unarchives by key with each field intact, including a negative flag.
    // description prints the name and app id.
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData<AppRegisterInfo>(*NSKeyedArchiver::archivedDataWithRootObject(Value(info)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->appID, Value(kAppId));
    EXPECT_TRUE(back->needUpdateIcon);
    EXPECT_EQ(back->appInfoFlag, -7);
    EXPECT_EQ(back->lastUpdateIconTime, 1700000000);
    EXPECT_EQ(back->description(), "{ name:岚屿网 appid:" + kAppId + "}");
    auto item = std::make_shared<AppSettingItem>();
    item->openID = Value("o-1");
    item->flag = 3;
    auto itemBack = NSKeyedUnarchiver::unarchiveObjectWithData<AppSettingItem>(*NSKeyedArchiver::archivedDataWithRootObject(Value(item)));
    ASSERT_TRUE(itemBack);
    EXPECT_EQ(itemBack->openID, Value("o-1"));
    EXPECT_EQ(itemBack->flag, 3);
}

}  // namespace

namespace {

// The platform's stand-in for another application: leaving for it and coming back, in order.
struct LifecycleRecorder : UIApplicationDelegate {
    // Appends one entry per lifecycle call, so a test can compare the full order in one assertion.
    std::vector<std::string> events;
    void applicationWillResignActive(const std::shared_ptr<UIApplication>&) override { events.push_back("resign"); }
    void applicationDidEnterBackground(const std::shared_ptr<UIApplication>&) override { events.push_back("background"); }
    void applicationWillEnterForeground(const std::shared_ptr<UIApplication>&) override { events.push_back("foreground"); }
    void applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) override { events.push_back("active"); }
    // Records the URL with its source, "?" when none is given, and reports the URL as handled.
    std::optional<bool> application_openURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url,
                                            const std::optional<std::string>& source, const Value&) override {
        events.push_back("url " + url->absoluteString() + " from " + source.value_or("?"));
        return true;
    }
};

// openURL on the peer scheme delivers resign and background at once, but the peer's handler runs
// only on the next run-loop turn. The peer's returnFromPeer then brings foreground, the openURL
// delegate call with the peer's bundle id as source, and active, in that order.
TEST_F(ChirpTest, APeerApplicationTakesTheURLOnTheNextTurnAndAnswersInOrder) {
    auto app = UIApplication::sharedApplication();
    auto recorder = std::make_shared<LifecycleRecorder>();
    app->setDelegate(recorder);
    std::vector<std::string> peerSaw;
    UIApplication::registerURLScheme("peer", "com.example.peer", [&](const std::shared_ptr<NSURL>& url) {
        peerSaw.push_back(url->absoluteString());
        app->returnFromPeer(NSURL::URLWithString("back://done"), "com.example.peer");
    });
    ASSERT_TRUE(app->openURL(NSURL::URLWithString("peer://go")));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"resign", "background"}));
    EXPECT_TRUE(peerSaw.empty());   // not before the next turn
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(peerSaw, std::vector<std::string>{"peer://go"});
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"resign", "background", "foreground", "url back://done from com.example.peer",
                                                          "active"}));
}

}  // namespace
