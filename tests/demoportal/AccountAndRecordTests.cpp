// Accounts, comments and votes as the screens drive them, the record, and the portal's own controls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/graphics/CGImage.h"
#include "tests/demoportal/PortalTestSupport.h"
#include "tests/support/Patience.h"

namespace {

// Wraps brace-listed key/value pairs in a dictionary Value, which is the parameter object that
// every call and result below sends.
Value params(std::initializer_list<ValueDictionary::Entry> entries) { return Value(ValueDictionary(entries)); }

TEST_F(PortalTest, LoginAndPasswordChange) {
    // Refusals are texts; success is a dictionary of more than 3 entries that echoes the password sent.
    EXPECT_EQ(result(kBlog, "login", params({{"username", "13800138000"}, {"password", "wrong"}})), Value("用户名或密码错误"));
    EXPECT_EQ(result(kBlog, "login", params({{"username", "nobody"}, {"password", "demo123456"}})), Value("用户名或密码错误"));
    // The right pair returns the user dictionary for uid 1001. The password in it is the one just
    // sent, which is what lets the later checks see that a change took effect.
    Value user = result(kBlog, "login", params({{"username", "13800138000"}, {"password", "demo123456"}}));
    ASSERT_TRUE(user.isDictionary());
    EXPECT_GT(user.count(), 3u);
    EXPECT_EQ(user["uid"], Value("1001"));
    EXPECT_EQ(user["password"], Value("demo123456"));

    // Only the three password fields vary between cases. The uid and username stay fixed on the
    // seeded account, so every refusal below comes from the password rules alone.
    auto change = [&](const char* old, const char* fresh, const char* repeat) {
        return result(kBlog, "updatePassword", params({{"uid", "1001"}, {"username", "13800138000"}, {"oldpassword", old},
                                                       {"newpassword", fresh}, {"repeatPassword", repeat}}));
    };
    // Each refusal case breaks exactly one rule: first the old password, then the match of the two
    // new ones, then the 6 to 16 length ("short" has 5 characters). The valid change comes last,
    // so the earlier refusals run against the original password.
    EXPECT_EQ(change("wrong", "newpass1", "newpass1"), Value("原密码错误"));
    EXPECT_EQ(change("demo123456", "newpass1", "newpass2"), Value("两次密码不一致"));
    EXPECT_EQ(change("demo123456", "short", "short"), Value("密码应在6-16位之间"));
    Value changed = change("demo123456", "newpass1", "newpass1");
    ASSERT_TRUE(changed.isDictionary());
    EXPECT_EQ(changed["password"], Value("newpass1"));
    // After the change, the old password no longer logs in and the new one does. This shows the
    // portal keeps the change for the calls that follow in the same test.
    EXPECT_EQ(result(kBlog, "login", params({{"username", "13800138000"}, {"password", "demo123456"}})), Value("用户名或密码错误"));
    EXPECT_TRUE(result(kBlog, "login", params({{"username", "13800138000"}, {"password", "newpass1"}})).isDictionary());
}

TEST_F(PortalTest, RegistrationNeedsTheCodeSent) {
    auto reg = [&](const char* phone, const char* code, const char* pw, const char* repeat) {
        return result(kBlog, "reg", params({{"username", phone}, {"checkCode", code}, {"password", pw}, {"repeatPassword", repeat}}));
    };
    // The seeded number is refused at the code-sending step, before any code exists for it.
    EXPECT_EQ(result(kBlog, "sendPhoneCode", params({{"phone", "13800138000"}})), Value("该手机号帐号已经存在"));
    EXPECT_EQ(reg("13700137000", "123456", "secret99", "secret99"), Value("验证码错误"));   // no code sent yet
    EXPECT_EQ(result(kBlog, "sendPhoneCode", params({{"phone", "13700137000"}})), Value("验证码已发送"));
    // Sending a code is not enough on its own: only 123456 passes, so a wrong code for a number
    // that has one is refused the same way as no code at all.
    EXPECT_EQ(reg("13700137000", "654321", "secret99", "secret99"), Value("验证码错误"));
    EXPECT_EQ(reg("13700137000", "123456", "secret99", "secret98"), Value("两次密码不一致"));
    Value made = reg("13700137000", "123456", "secret99", "secret99");
    ASSERT_TRUE(made.isDictionary());
    EXPECT_GT(made.count(), 3u);
    EXPECT_EQ(made["password"], Value("secret99"));
    // A second registration with the same number and the same valid code is refused as an existing
    // account, so one code cannot make two accounts.
    EXPECT_EQ(reg("13700137000", "123456", "secret99", "secret99"), Value("该手机号帐号已经存在"));
    EXPECT_TRUE(result(kBlog, "login", params({{"username", "13700137000"}, {"password", "secret99"}})).isDictionary());
    // The code sent is in the record; the passwords are not.
    std::string record = portal.recordText();
    // recordText with a method name narrows the record to that method's entries. The password
    // checks below search the whole record, so no entry of any method may hold either password.
    EXPECT_NE(portal.recordText("sendPhoneCode").find("check code 123456"), std::string::npos);
    EXPECT_EQ(record.find("secret99"), std::string::npos);
    EXPECT_EQ(record.find("demo123456"), std::string::npos);
}

TEST_F(PortalTest, PostBlogRecordsThePicturesSize) {
    // A 32 by 18 blank image goes through PNG and base64, as a screen would send it. The "picture
    // 32x18" in the record can only come from the picture field itself.
    auto image = CGImage::createBlank(32, 18);
    auto png = CGImageEncodePNG(image);
    ASSERT_TRUE(png);
    std::string b64 = demoportal::base64Encode(std::string(png->begin(), png->end()));
    Value posted = result(kBlog, "postBlog", params({{"content", "标题,链接"}, {"uid", "1001"}, {"nickname", "岚屿读者"},
                                                     {"platform", 15}, {"picture", b64}}));
    ASSERT_TRUE(posted.isDictionary());
    EXPECT_FALSE(posted["id"].stringValue().empty());
    // A refused post is an error: any result reads as a post taken.
    Value refused = call(kBlog, "postBlog", params({{"content", "x"}, {"picture", "not base64"}}));
    EXPECT_EQ(refused["error"]["message"], Value("图片无效"));
    EXPECT_FALSE(refused.asDictionary()->contains("result"));
    std::string posts = portal.recordText("postBlog");
    EXPECT_NE(posts.find("picture 32x18"), std::string::npos);
    // The content is kept as sent, comma and all, in the postBlog entries.
    EXPECT_NE(posts.find("标题,链接"), std::string::npos);
}

TEST_F(PortalTest, CommentsAndCountsKeepTheirForm) {
    // The counts keep the type each content was seeded with: a string for sh001 and sh003, a
    // number for sh002. A change that converts them to one type fails here and again after the
    // comments below.
    EXPECT_EQ(result(kComment, "getCommentCount", params({{"contentIndexId", "sh001"}})), Value("12"));
    EXPECT_EQ(result(kComment, "getCommentCount", params({{"contentIndexId", "sh002"}})), Value(3));
    EXPECT_EQ(result(kComment, "getCommentCount", params({{"contentIndexId", "sh003"}})), Value("0"));
    // sh001 starts with 12 comments, so page 1 at 10 per page is full.
    Value first = result(kComment, "getCommentList", params({{"contentIndexId", "sh001"}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", 1}}));
    EXPECT_EQ(first["record"].count(), 10u);
    // Content of blanks only is refused. The later count of 13, not 14, shows that this refusal
    // added nothing.
    EXPECT_EQ(result(kComment, "comment", params({{"contentIndexId", "sh001"}, {"content", "   "}})), Value("评论不能为空"));
    EXPECT_EQ(result(kComment, "comment", params({{"contentIndexId", "sh001"}, {"username", "岚屿网网友"}, {"nickname", "岚屿网网友"},
                                                  {"content", "好消息"}, {"from", "iphone"}})),
              Value("评论成功"));
    // A comment with no username or nickname is still taken.
    EXPECT_EQ(result(kComment, "comment", params({{"contentIndexId", "sh002"}, {"content", "赞"}})), Value("评论成功"));
    // 12 becomes 13 and stays a string, and 3 becomes 4 and stays a number.
    EXPECT_EQ(result(kComment, "getCommentCount", params({{"contentIndexId", "sh001"}})), Value("13"));
    EXPECT_EQ(result(kComment, "getCommentCount", params({{"contentIndexId", "sh002"}})), Value(4));
    Value page1 = result(kComment, "getCommentList", params({{"contentIndexId", "sh001"}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", 1}}));
    // The new comment is first on page 1, so lists run newest first.
    EXPECT_EQ(page1["record"][0]["content"], Value("好消息"));
    // 17 matches the 13 comments of sh001 plus the 4 of sh002 counted above.
    EXPECT_EQ(result(kComment, "getLastComment", params({{"paging", false}}))["record"].count(), 17u);
}

TEST_F(PortalTest, VotingRaisesCountsOnce) {
    Value polls = result(kVote, "getVoteList", params({{"paging", false}}))["record"];
    ASSERT_EQ(polls.count(), 12u);
    // The list is fetched again on each call, so the count read is the current one. `option` here
    // is a 0-based index, while vote takes 1-based positions. The lambda gives -1 when no poll has
    // that id.
    auto count = [&](const char* id, std::size_t option) {
        Value all = result(kVote, "getVoteList", params({{"paging", false}}))["record"];
        for (std::size_t i = 0; i < all.count(); ++i)
            if (all[i]["id"] == Value(id)) return all[i]["options"][option]["count"].longLongValue();
        return -1LL;
    };
    // Index 1 is the option that the vote "2" below raises.
    long long before = count("9", 1);
    // The options are 1-based positions; a refusal is an error reply with the reason.
    auto vote = [&](const char* id, Value options) {
        Value reply = call(kVote, "vote", params({{"voteId", id}, {"options", options}}));
        return reply["error"].isNull() ? reply["result"]["message"] : reply["error"]["message"];
    };
    EXPECT_EQ(vote("9", Value::array({"2"})), Value("投票成功"));
    EXPECT_EQ(count("9", 1), before + 1);
    // The repeat vote on poll 9 is refused. The next two lines check that the refusal carries no
    // result and leaves the count at before + 1.
    EXPECT_EQ(vote("9", Value::array({"2"})), Value("已投过"));
    EXPECT_TRUE(call(kVote, "vote", params({{"voteId", "9"}, {"options", Value::array({"2"})}}))["result"].isNull());
    EXPECT_EQ(count("9", 1), before + 1);
    // Poll 7 is closed, and poll 2 takes only one option, so both are refused whatever options are
    // sent.
    EXPECT_EQ(vote("7", Value::array({"1"})), Value("投票已结束"));
    EXPECT_EQ(vote("2", Value::array({"1", "2"})), Value("只能选择一项"));
    // Poll 10 takes several options. Position 1 is index 0, whose count must then read 67.
    EXPECT_EQ(vote("10", Value::array({"3", "1"})), Value("投票成功"));
    EXPECT_EQ(count("10", 0), 67);
    // Option 9 on poll 5 and the unknown poll 99 each get their own refusal text.
    EXPECT_EQ(vote("5", Value::array({"9"})), Value("至少选择一项"));
    EXPECT_EQ(vote("99", Value::array({"1"})), Value("投票不存在"));
}

TEST_F(PortalTest, RecordAndExpect) {
    // The county parameter appears only in the first call. The record check below relies on this
    // to tell the two entries apart by order.
    call(kNews, "getContentList", params({{"channel", "shanghai"}, {"currentPage", 1}, {"county", "12"}}));
    call(kNews, "getContentList", params({{"channel", "shanghai"}, {"currentPage", 2}}));
    // Both faults on getAqi are single-use. The recorded fault "empty" confirms that the second
    // one added is the one applied.
    ASSERT_TRUE(portal.control("fault getAqi silent times=1").ok);
    ASSERT_TRUE(portal.control("fault getAqi empty times=1").ok);
    call(kNews, "getAqi", params({{"area", "上海"}}));   // the newest fault wins
    get("/wmaps/xml/hangzhou.xml");

    std::string lists = portal.recordText("getContentList");
    // The record is one JSON document per line, so exactly two newlines mean exactly two
    // getContentList entries.
    EXPECT_EQ(std::count(lists.begin(), lists.end(), '\n'), 2);
    // Each entry holds the host name the request came in on, its params, the headers sent and the
    // reply size.
    auto first = fakeportal::parseJSON(lists.substr(0, lists.find('\n')));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["host"], Value("api"));
    EXPECT_EQ((*first)["params"]["county"], Value("12"));
    EXPECT_EQ((*first)["headers"]["Content-Type"], Value("application/json"));
    EXPECT_GT((*first)["size"].longLongValue(), 0);
    auto aqi = fakeportal::parseJSON(portal.recordText("getAqi"));
    ASSERT_TRUE(aqi);
    EXPECT_EQ((*aqi)["fault"], Value("empty"));
    EXPECT_NE(portal.recordText("weather").find("/wmaps/xml/hangzhou.xml"), std::string::npos);
    // The request line keeps the address's query, never a form-encoded body, and headers are
    // only those sent.
    get("/maps/api/geocode/xml?latlng=31.2,121.5&language=zh-CN");
    // The body is a JSON envelope even though the content type claims a form. The recorded request
    // line still holds only method and path.
    portalClient(portal.baseURL()).Post(kPush, R"({"method":"addDeviceToken","params":[{"status":1}],"id":1})",
                                        "application/x-www-form-urlencoded");
    auto geo = fakeportal::parseJSON(portal.recordText("geocode"));
    ASSERT_TRUE(geo);
    // The query was sent as latlng then language. The record holds it with language first, so the
    // recorded line is not a verbatim copy of what was sent.
    EXPECT_EQ((*geo)["request"], Value("GET /maps/api/geocode/xml?language=zh-CN&latlng=31.2,121.5"));
    // No REMOTE_ADDR was sent, so none appears, even though the server knows the peer address.
    EXPECT_TRUE((*geo)["headers"]["REMOTE_ADDR"].isNull());
    auto token = fakeportal::parseJSON(portal.recordText("addDeviceToken"));
    ASSERT_TRUE(token);
    EXPECT_EQ((*token)["request"], Value("POST /push/apns/service/jsonrpc"));

    struct Case { const char* command; bool ok; const char* text; };
    // Each case gives a control command, whether it must succeed, and a fragment that its text
    // must contain. An expect command succeeds only when a recorded request matches every
    // key=value filter. Malformed or unknown commands fail with a message naming the problem.
    const Case cases[] = {
        {"expect getContentList channel=shanghai county=12", true, "\"county\":\"12\""},
        {"expect getContentList currentPage=2", true, "\"currentPage\":2"},
        {"expect getContentList county=5", false, "expected getContentList county=5; received:"},
        {"expect getVoteList", false, "no such request was received"},
        {"expect /wmaps/xml/hangzhou.xml", true, "hangzhou"},
        {"expect getAqi area", false, "is not key=value"},
        {"fault getAqi", false, "usage: fault TARGET KIND"},
        {"fault getAqi explode", false, "unknown fault kind \"explode\""},
        {"fault getAqi status abc", false, "three-digit HTTP status"},
        {"fault getAqi cut many", false, "byte count"},
        {"fault getAqi silent times=0", false, "at least 1"},
        {"fault picture:lane.jpg variant ../x", false, "variant name"},
        {"rewind", false, "unknown command"},
        {"", false, "empty command"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the command into any failure from this iteration.
        SCOPED_TRACE(c.command);
        auto r = portal.control(c.command);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
    }

    // The record file goes under LANYU_HOME, which the test environment provides.
    std::string file = std::string(std::getenv("LANYU_HOME")) + "/portal-record.jsonl";
    ASSERT_TRUE(portal.writeRecord(file));
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    // The written file and the print command both give exactly the same text as recordText with no
    // method name.
    EXPECT_EQ(written.str(), portal.recordText());
    EXPECT_EQ(portal.control("print").text, portal.recordText());
}

TEST_F(PortalTest, ControlRouteAndHosts) {
    auto client = portalClient(portal.baseURL());
    // Control commands also arrive over HTTP as a text/plain body, and success answers 200.
    auto added = client.Post("/_portal/control", "fault getAqi status 418", "text/plain");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 200);
    // With the 418 fault in force, result reports the reply as not JSON.
    EXPECT_EQ(call(kNews, "getAqi", params({{"area", "上海"}})), Value("not JSON: "));
    // The GET form takes the command as a query parameter; %20 is the space between "print" and
    // its target.
    auto printed = client.Get("/_portal/control?command=print%20getAqi");
    EXPECT_NE(printed->body.find("status 418"), std::string::npos);
    EXPECT_EQ(client.Post("/_portal/control", "nonsense", "text/plain")->status, 400);

    auto hosts = portal.hosts();
    // These four service names all share the one base listener.
    for (const char* name : {"api", "blog", "weather", "geocode"}) EXPECT_EQ(hosts[name], portal.baseURL()) << name;
    EXPECT_EQ(get("/no/such/service")->status, 404);
    // A body nested far deeper than any envelope is refused, and the portal answers on.
    std::string deep = R"({"method":"getAqi","params":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    auto refused = client.Post(kNews, deep, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // clear drops the 418 fault, which has no times limit and is still in force, so a normal
    // getAqi reply shows the portal survived the deep body.
    ASSERT_TRUE(portal.control("clear").ok);
    EXPECT_EQ(result(kNews, "getAqi", params({{"area", "杭州"}}))["api"], Value(100));
}

// A peer slower than the library's own 5 s read timeout (a loaded machine, where a client's TLS
// handshake alone took longer) is still answered: here the request line comes in two pieces.
TEST_F(PortalTest, ASlowPeerIsStillAnswered) {
    // A raw socket is used instead of the HTTP client so that the request line can be split across
    // two writes with a pause between them.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(portal.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval limit{time_t(testsupport::waitLimit(2)), 0};   // a reply that never comes fails the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // MSG_NOSIGNAL makes a closed connection a failed send rather than a SIGPIPE that would end
    // the test process.
    auto send = [fd](const std::string& part) {
        return ::send(fd, part.data(), part.size(), MSG_NOSIGNAL) == ssize_t(part.size());
    };
    EXPECT_TRUE(send("GET /wmaps/xml/sh"));
    // The pause lasts 6 seconds, past the library's 5 second read timeout, so a server that kept
    // that timeout would drop the connection here.
    std::this_thread::sleep_until(testsupport::after(6));   // the slow peer's pause
    EXPECT_TRUE(send("anghai.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    std::string reply;
    char buffer[4096];
    // Reading stops at the end of the headers, at close, or when the receive timeout set above
    // expires. Only the status line is checked.
    for (ssize_t n; reply.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, std::size_t(n));
    ::close(fd);
    // rfind at position 0 equal to 0 means the reply begins with the 200 status line.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
}

TEST_F(PortalTest, ABusyPortIsAClearErrorAndStopDoesNotWaitForSilence) {
    // A second portal asks for the port the fixture's portal already holds; its empty data folder
    // is not reached because listening fails first.
    demoportal::DemoPortal second(demoportal::DemoPortal::Options{portal.port(), ""});
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(portal.port())), std::string::npos) << error;

    // Data that cannot be read is named in the error.
    std::string broken = std::string(std::getenv("LANYU_HOME")) + "/broken-data";
    std::filesystem::create_directories(broken);
    // The JSON is cut off after its first key, so the file exists but cannot be parsed.
    std::ofstream(broken + "/news.json") << "{\"lists\":";
    const std::pair<std::string, std::string> badData[] = {
        {"/nonexistent/portal-data", "/nonexistent/portal-data"},
        {broken, "news.json is not a JSON object"},
    };
    // Each bad folder must make start fail, with the error naming either the folder or the file at
    // fault.
    for (const auto& [folder, named] : badData) {
        EXPECT_FALSE(demoportal::DemoPortal(demoportal::DemoPortal::Options{0, folder}).start(&error));
        EXPECT_NE(error.find(named), std::string::npos) << error;
    }

    // The silent fault has no times limit, so the getAqi request below never gets an answer.
    ASSERT_TRUE(portal.control("fault getAqi silent").ok);
    // The late reply would take an hour: a stop that waited for it would hang the test.
    ASSERT_TRUE(portal.control("fault /wmaps/xml/shanghai.xml delay 3600").ok);
    std::thread silent([&] { call(kNews, "getAqi", params({{"area", "上海"}})); });
    std::thread late([&] { get("/wmaps/xml/shanghai.xml"); });
    // The loop polls every 5 ms until both requests are in flight or the 2 second deadline passes.
    for (auto until = testsupport::waitDeadline(2); portal.inFlight() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(portal.inFlight(), 2);
    // Both joins return only if stop ends the pending requests instead of waiting out the silence
    // and the hour's delay. A count of 0 afterwards shows nothing was left in flight.
    portal.stop();
    silent.join();
    late.join();
    EXPECT_EQ(portal.inFlight(), 0);
}

}  // namespace
