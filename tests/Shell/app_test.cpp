// The lanyu executable: the tour on a fresh home, scripts given inline, the hosts and the
// embedded demo portal (always on a free port here: tests run in parallel).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "Class/Request/PortalHosts.h"
#include "tests/support/RunCommand.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace app_test {

using LanyuRun = CommandRun;

// Runs lanyu with the hosts' environment variables cleared, unless `environment` sets them
// ("NAME=value ..." before the command); `errors` joins the error output to the output, else it
// goes to `errorFile` (kept apart, so that a failed run can still show why) or nowhere.
LanyuRun runLanyu(const std::string& arguments, const std::string& environment = "", bool errors = false,
                  const std::filesystem::path& errorFile = {}) {
    std::string command = "env";
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    command += " " + environment + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments +
               (errors ? " 2>&1" : " 2>" + (errorFile.empty() ? std::string("/dev/null") : errorFile.string()));
    return runCommand(command);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("lanyu-app-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(AppTest, TheTourPrintsEveryScreenAndSavesItsScreenshots) {
    auto shots = dir_ / "shots";
    LanyuRun run = runLanyu("--portal-port 0 --home " + (dir_ / "home").string() + " --screenshots " + shots.string());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* title : {"text=\"岚屿网\"", "text=\"民调\"", "text=\"视频\"", "text=\"图片\"", "text=\"观点\"",
                              "text=\"设置\""})
        EXPECT_NE(run.output.find(title), std::string::npos) << title;
    // The guide's first page, and each tab shown selected in turn.
    EXPECT_NE(run.output.find("image=\"p5岚屿网-1.png\""), std::string::npos);
    for (const char* tab : {"新闻", "民调", "视频", "图片", "观点"})
        EXPECT_NE(run.output.find(std::string(tab) + "_press.png\" selected"), std::string::npos) << tab;
    int pngs = 0;
    for (auto& entry : std::filesystem::directory_iterator(shots)) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 11);
    EXPECT_NE(run.output.find("screenshots in " + shots.string()), std::string::npos);
    // It names the portal it runs against and leaves the portal's record in the tour folder.
    std::smatch portal, record;
    ASSERT_TRUE(std::regex_search(run.output, portal, std::regex("the tour runs against the demo portal at (http://127\\.0\\.0\\.1:[0-9]+)")))
        << run.output;
    ASSERT_TRUE(std::regex_search(run.output, record, std::regex("portal record in (\\S+/portal-record\\.txt)"))) << run.output;
    std::filesystem::path recordFile = record[1].str();
    std::ifstream recorded(recordFile);
    std::string recordText((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
    EXPECT_NE(recordText.find("getLastComment"), std::string::npos) << recordText;   // the offline download's call
    std::filesystem::remove_all(recordFile.parent_path());
}

TEST_F(AppTest, InlineStepsRunOnTheGivenHomeAndAFailingStepFails) {
    std::string home = "--portal-port 0 --home " + (dir_ / "home").string() + " --network mobile ";
    // The first start shows the guide, which hides the tabs.
    EXPECT_EQ(runLanyu(home + "--steps 'expect class=UIScrollView'").status, 0);
    LanyuRun second = runLanyu(home + "--steps 'tap tag=103; wait 0.5; expect text=\"图片\"; print'");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(runLanyu(home + "--steps 'tap tag=999'").status, 1);
    EXPECT_EQ(runLanyu("--screen 600").status, 2);
}

// A copy of the executable outside the source and build folders still finds its bundle (artwork,
// and the preferences file named by the bundle identifier); a bundle without Info values stops
// the application with a message.
TEST_F(AppTest, ACopyOutsideTheTreeFindsItsBundle) {
    const auto copy = dir_ / "bin" / "lanyu";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(std::string(LANYU_BINARY_DIR) + "/app/lanyu", copy);
    const auto home = dir_ / "home";
    LanyuRun run = runCommand("env -u LANYU_RESOURCES " + copy.string() + " --home " + home.string() +
                              " --portal none --steps print 2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("image=\"p5岚屿网-1.png\""), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(home / "Library/Preferences/com.lanyu.news.plist"));

    std::filesystem::create_directories(dir_ / "empty");
    LanyuRun bare = runCommand("LANYU_RESOURCES=" + (dir_ / "empty").string() + " " + copy.string() + " --home " +
                               home.string() + " --portal none --steps print 2>&1");
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.output.find("has no Info values"), std::string::npos) << bare.output;
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Preferences/lanyu.plist"));
}

// Every host is a server that accepts the calls and never answers (so no demo portal starts), and
// the process ends with its requests in flight.
TEST_F(AppTest, ExitWithRequestsInFlightIsClean) {
    testhttp::TestHTTPServer portal([](const testhttp::RecordedRequest&) {
        testhttp::Response silent;
        silent.neverAnswer = true;
        return silent;
    });
    ASSERT_TRUE(portal.start());
    std::string arguments = "--home " + (dir_ / "home").string() + " --network wifi --steps 'wait 1; print'";
    std::string environment;
    for (const auto& name : PortalHosts::names()) environment += PortalHosts::environmentKey(name) + "=" + portal.baseURL() + " ";
    int failedRun = -1;
    LanyuRun failed;
    for (int run = 0; run < 20 && failedRun < 0; ++run)
        if (LanyuRun r = runLanyu(arguments, environment, true); r.status != 0) failedRun = run, failed = r;
    EXPECT_EQ(failedRun, -1) << "status " << failed.status << "\n" << failed.output;
    EXPECT_GE(portal.requestCount(), 20u);
}

// The port of "lanyu: demo portal at http://127.0.0.1:N", 0 when no portal was started.
int portalPort(const std::string& output) {
    std::smatch m;
    if (!std::regex_search(output, m, std::regex("lanyu: demo portal at http://127\\.0\\.0\\.1:([0-9]+)\n"))) return 0;
    return std::stoi(m[1].str());
}

// The portal starts on a free port, its address is printed, the portal steps reach it, and the
// process exits cleanly; a failed expectation fails the script with the portal's reason.
TEST_F(AppTest, TheEmbeddedPortalAnswersThePortalSteps) {
    std::string base = "--portal-port 0 --home " + (dir_ / "home").string() + " --network wifi ";
    // On Wi-Fi the start-up's offline download asks for the latest follow-ups: settle waits for it.
    LanyuRun run = runLanyu(base + "--steps 'settle; portal expect getLastComment perPageCount=10; "
                                   "portal fault getAqi status 503 times=1; portal clear; portal print getLastComment'",
                            "", true);
    ASSERT_EQ(run.status, 0) << run.output;
    int port = portalPort(run.output);
    EXPECT_GT(port, 0) << run.output;
    EXPECT_NE(port, 8410);
    EXPECT_NE(run.output.find("\"method\":\"getLastComment\""), std::string::npos) << run.output;

    LanyuRun failed = runLanyu(base + "--steps 'portal expect noSuchMethodEver'", "", true);
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("step 1 failed: portal expect noSuchMethodEver: "), std::string::npos) << failed.output;

    LanyuRun bad = runLanyu(base + "--steps 'portal'", "", true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("portal needs a command"), std::string::npos) << bad.output;

    LanyuRun none = runLanyu("--portal none --home " + (dir_ / "home").string() + " --steps 'portal print'", "", true);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(portalPort(none.output), 0);
    EXPECT_NE(none.output.find("no demo portal runs in this process"), std::string::npos) << none.output;
}

// The portal starts when any host is left to it, and only then; a host set elsewhere is not its.
// (On Wi-Fi the start-up asks the api host for the latest follow-ups; port 9 refuses at once.)
TEST_F(AppTest, ThePortalPlaysTheHostsLeftToIt) {
    std::string allByOption, allByEnvironment, allButWeather;
    for (const auto& name : PortalHosts::names()) {
        allByOption += " --host " + name + "=http://127.0.0.1:9/";
        allByEnvironment += " " + PortalHosts::environmentKey(name) + "=http://127.0.0.1:9";
        if (name != "weather") allButWeather += " --host " + name + "=http://127.0.0.1:9";
    }
    struct Case { std::string arguments, environment; bool portal, apiAtPortal; };
    const Case cases[] = {
        {"", "", true, true},
        {allByOption, "", false, false},
        {"", allByEnvironment, false, false},
        {allButWeather, "", true, false},
        {"", "LANYU_API_HOST=http://127.0.0.1:9", true, false},
        {"", "LANYU_BLOG_HOST=http://127.0.0.1:9", true, true},
        {" --host api=http://127.0.0.1:9", "LANYU_API_HOST=", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments + " | " + c.environment);
        std::filesystem::remove_all(dir_ / "home");
        std::string steps = c.portal ? "settle; portal print getLastComment" : "settle";
        LanyuRun run = runLanyu("--portal-port 0 --home " + (dir_ / "home").string() + " --network wifi" + c.arguments +
                                    " --steps '" + steps + "'",
                                c.environment);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(portalPort(run.output) > 0, c.portal) << run.output;
        EXPECT_EQ(run.output.find("\"method\":\"getLastComment\"") != std::string::npos, c.apiAtPortal) << run.output;
    }
}

TEST_F(AppTest, BadOptionsAndABusyPortAreClearErrors) {
    for (const char* arguments : {"--host api", "--host nosuch=http://127.0.0.1:1", "--host api=ftp://127.0.0.1/",
                                  "--host api=", "--portal-port 70000", "--portal-port x", "--portal all",
                                  "--portal none --portal-port 0", "--location nowhere", "--location 95,10",
                                  "--push-token abc", "--push-token zz", "--tour nope", "--tour location"}) {
        LanyuRun run = runLanyu(std::string(arguments) + " --steps print", "", true);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
        EXPECT_EQ(run.output.rfind("lanyu: ", 0), 0u) << arguments << "\n" << run.output;
    }

    // A port some other program listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string port = std::to_string(ntohs(address.sin_port));
    LanyuRun busy = runLanyu("--portal-port " + port + " --home " + (dir_ / "home").string() + " --steps print", "", true);
    ::close(fd);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.output.find("lanyu: cannot start the demo portal on 127.0.0.1:" + port + ": "), std::string::npos)
        << busy.output;
    EXPECT_EQ(busy.output.find("lanyu: home"), std::string::npos);   // nothing ran
}

// Every tour the application takes is named by --help and by the README's list of options.
TEST_F(AppTest, EveryTourIsNamedByTheHelpAndTheReadme) {
    LanyuRun refused = runLanyu("--tour nosuch --steps print", "", true);
    ASSERT_EQ(refused.status, 2) << refused.output;
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(refused.output, listed, std::regex("--tour takes one of ([a-z, -]+)"))) << refused.output;
    std::set<std::string> tours;
    const std::regex name("[a-z-]+");
    std::string names = listed[1].str();
    for (std::sregex_iterator it(names.begin(), names.end(), name), end; it != end; ++it) tours.insert(it->str());
    ASSERT_GE(tours.size(), 10u) << names;

    LanyuRun help = runLanyu("--help");
    ASSERT_EQ(help.status, 0);
    auto from = help.output.find("--tour NAME"), to = help.output.find("\n  --peers");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << help.output;
    std::string paragraph = help.output.substr(from, to - from);
    for (const auto& tour : tours)
        EXPECT_TRUE(std::regex_search(paragraph, std::regex("(^|[^a-z-])" + tour + "([^a-z-]|$)"))) << tour << " not in --help";

    std::smatch readmeLine;
    std::string readme = fileText(std::string(LANYU_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(std::regex_search(readme, readmeLine, std::regex("`--tour ([a-z|-]+)`"))) << "no --tour line in the README";
    std::set<std::string> documented;
    std::string options = readmeLine[1].str();
    for (std::sregex_iterator it(options.begin(), options.end(), name), end; it != end; ++it)
        documented.insert(it->str());
    EXPECT_EQ(documented, tours);

    // CI plays every tour on both screens: the build's list of tours is the same.
    std::smatch listLine;
    std::string build = fileText(std::string(LANYU_SOURCE_DIR) + "/app/CMakeLists.txt");
    ASSERT_TRUE(std::regex_search(build, listLine, std::regex("set\\(LANYU_TOURS ([a-z\\s-]+)\\)"))) << "no LANYU_TOURS";
    std::set<std::string> played;
    std::string list = listLine[1].str();
    for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) played.insert(it->str());
    EXPECT_EQ(played, tours);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(AppTest, TheComponentsTourLoadsEachPictureOnceAndShowsItAgainFromDisk) {
    std::string home = " --home " + (dir_ / "home").string();
    LanyuRun online = runLanyu("--tour components --portal-port 0" + home + " --screenshots " + (dir_ / "a").string(),
                               "", false, dir_ / "online.err");
    ASSERT_EQ(online.status, 0) << online.output << fileText(dir_ / "online.err");
    std::smatch portal;
    ASSERT_TRUE(std::regex_search(online.output, portal, std::regex("demo portal at (http://127\\.0\\.0\\.1:[0-9]+)")));
    // One GET per address and size: the two museum views share theirs; the metro map's first
    // answer is the scripted 503, and the refresh asks again.
    EXPECT_EQ(occurrences(online.output, "\"note\":\"museum.jpg 200x150\""), 1u);
    EXPECT_EQ(occurrences(online.output, "\"note\":\"豫园灯会.jpg 200x150\""), 1u);
    EXPECT_EQ(occurrences(online.output, "\"note\":\"bund-night.jpg 300x226\""), 1u);
    EXPECT_EQ(occurrences(online.output, "\"note\":\"metro-map.png 200x150\""), 1u);
    EXPECT_EQ(occurrences(online.output, "\"status\":503"), 1u);
    EXPECT_NE(online.output.find("最后更新: "), std::string::npos);

    // Without the portal, the same home shows the pictures from the disk cache.
    LanyuRun offline = runLanyu("--tour components --portal none --host api=" + portal[1].str() + home +
                                    " --screenshots " + (dir_ / "b").string(),
                                "", false, dir_ / "offline.err");
    ASSERT_EQ(offline.status, 0) << offline.output << fileText(dir_ / "offline.err");
    int pngs = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir_ / "b")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 45);   // 7 of the pictures, labels and bars, 16 of the grids, picker and switch, 22 of the
                           // photo browser, progress HUD, block tables and picker sheet
    // Every picture view of the sampler but the empty one shows a downloaded image (no bundle
    // placeholder); only the news rows below it without a picture of their own show one.
    std::istringstream printed(offline.output);
    for (std::string line; std::getline(printed, line);) {
        if (line.find("xinwen_defaltIMG") != std::string::npos) {
            EXPECT_NE(line.find("UIImageView (218 32; 92 56) image=\"xinwen_defaltIMG2.png\""), std::string::npos) << line;
        }
    }
    // The grid's item opens at full size; the picker lands on March 2013; the switch reports a
    // change only once its slide has ended, once per change.
    EXPECT_EQ(occurrences(offline.output, "第 27 项"), 1u);
    EXPECT_NE(offline.output.find("date = 2013-03-01 00:00"), std::string::npos);
    auto zero = offline.output.find("value changed: 0"), one = offline.output.find("value changed: 1");
    EXPECT_TRUE(zero != std::string::npos && one != std::string::npos && zero < one);
    EXPECT_EQ(occurrences(offline.output, "value changed: 2"), 1u);
}


TEST_F(AppTest, PushTokensAreReportedAndAChangedOneAgainOnTheNextRun) {
    const std::string home = " --portal-port 0 --network wifi --home " + (dir_ / "home").string();
    const std::string first(64, 'a'), second = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    LanyuRun run = runLanyu(home + " --push-token " + first +
                            " --steps 'settle; portal expect addDeviceToken deviceToken=" + first + " status=1'", "", true);
    EXPECT_EQ(run.status, 0) << run.output;
    run = runLanyu(home + " --push-token " + std::string("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef") +
                   " --steps 'settle; portal expect addDeviceToken deviceToken=" + second + "'", "", true);
    EXPECT_EQ(run.status, 0) << run.output;

    // A failed registration reports nothing.
    run = runLanyu(" --portal-port 0 --network wifi --push-error --home " + (dir_ / "failed").string() +
                       " --steps 'settle; wait 1; settle; portal print addDeviceToken'", "", true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("addDeviceToken\""), std::string::npos) << run.output;

    // Without a network the token is neither reported nor stored.
    const std::string offline = " --portal-port 0 --network none --home " + (dir_ / "offline").string();
    run = runLanyu(offline + " --push-token " + first + " --steps 'settle; wait 1; settle; portal print addDeviceToken'", "", true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("addDeviceToken\""), std::string::npos) << run.output;
    std::string stored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "offline"))
        if (entry.path().extension() == ".plist") {
            std::ifstream in(entry.path(), std::ios::binary);
            stored.append(std::istreambuf_iterator<char>(in), {});
        }
    EXPECT_EQ(stored.find("deviceToken"), std::string::npos);
}

TEST_F(AppTest, TheLocationTourShowsTheStripAndTheDistrictScreen) {
    LanyuRun run = runLanyu("--tour location --portal-port 0 --home " + (dir_ / "home").string() + " --screenshots " +
                            (dir_ / "shots").string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "UIAlertView title=\"定位\""), 1u);   // told once, though every later screen prints
    EXPECT_NE(run.output.find("text=\"100良\""), std::string::npos);
    EXPECT_NE(run.output.find("image=\"良(AQI-51~100).png\""), std::string::npos);
    EXPECT_NE(run.output.find("message=\"保存成功\""), std::string::npos);
    EXPECT_NE(run.output.find("message=\"数据已经修改,是否放弃修改?\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shots" / "07-districts-pudong-ticked.png"));
}

TEST_F(AppTest, TheNewsTourPagesReadsAndFailsAndASecondRunReadsTheStoredLists) {
    std::string home = " --home " + (dir_ / "home").string();
    LanyuRun online = runLanyu("--tour news --portal-port 0" + home + " --screenshots " + (dir_ / "a").string());
    ASSERT_EQ(online.status, 0) << online.output;
    std::smatch portal;
    ASSERT_TRUE(std::regex_search(online.output, portal, std::regex("demo portal at (http://127\\.0\\.0\\.1:[0-9]+)")));
    int pngs = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir_ / "a")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 14);
    // The hot list and its carousel were asked for and shown (the tour's own checks fail the
    // run when a page, the carousel caption or the failure alert is missing).
    EXPECT_NE(online.output.find("\"channel\":\"shouye\",\"perPageCount\":\"10\",\"paging\":true,\"currentPage\":1,\"top\":\"1\""),
              std::string::npos);
    EXPECT_NE(online.output.find("UILabel (10 153; 300 22) text=\"全市两会今日开幕\""), std::string::npos);

    // Without portal and network, the same home shows the stored rows, the stored carousel and
    // the pictures from the disk cache.
    LanyuRun offline = runLanyu("--portal none --network none --host api=" + portal[1].str() + home +
                                " --steps 'wait 0.5; alert 0; settle; print'");
    ASSERT_EQ(offline.status, 0) << offline.output;
    for (const char* shown : {"text=\"市政府发布今年民生实事项目清单\"", "text=\"地铁新线路段开始空载试运行\"",
                              "UILabel (10 153; 300 22) text=\"春日外滩\"", "tag=100 image=(640x360)",
                              "UIImageView (218 32; 92 56) image=(184x112)"})
        EXPECT_NE(offline.output.find(shown), std::string::npos) << shown;
}

// The polls and views tour, then its offline half on the same home (the api host refusing, so
// that the weather strip always reports its failure): every step passes (its
// `expect` steps check the alerts and the portal's record) and each half saves its pictures.
TEST_F(AppTest, ThePollsAndViewsTourRunsOnlineAndThenOffline) {
    std::string home = (dir_ / "home").string();
    LanyuRun online = runLanyu("--portal-port 0 --tour polls-views --home " + home + " --screenshots " +
                               (dir_ / "online").string(), "", true);
    ASSERT_EQ(online.status, 0) << online.output;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "online/07-vote-refused.png"));
    EXPECT_NE(online.output.find("\"options\":[\"3\",\"1\"]"), std::string::npos);
    LanyuRun offline = runLanyu("--portal none --host api=http://127.0.0.1:1 --network none --tour polls-views --home " + home + " --screenshots " +
                                (dir_ / "offline").string(), "", true);
    ASSERT_EQ(offline.status, 0) << offline.output;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "offline/22-offline-answered-question.png"));
    EXPECT_NE(offline.output.find("长三角一体化示范区新政发布"), std::string::npos);   // shared with the hot list
}

// The proxy tour: the demo proxy asks for its password, the sign-in dialog shows the proxy's
// question, the typed account goes on in Proxy-Authorization and nothing of it is printed; a proxy
// script that never ends leaves the requests direct; bad proxy options are clear errors.
TEST_F(AppTest, TheProxyTourSignsInThroughTheDemoProxy) {
    LanyuRun run = runLanyu("--portal-port 0 --tour proxy --home " + (dir_ / "home").string() +
                            " --screenshots " + (dir_ / "shots").string());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* text : {"text=\"Login to this secure proxy server.\"", "text=\"Password will be sent in the clear.\"",
                             "text=\"Lanyu demo proxy\"", "-> 407\n", "jsonrpc with Proxy-Authorization\n"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_EQ(run.output.find("lanyu\""), std::string::npos);   // the password is never printed
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shots" / "03-after-sign-in.png"));

    // Over https the proxy's 407 answers the CONNECT: the same dialog signs in, and the tunnels
    // that follow carry the account.
    LanyuRun https = runLanyu("--portal-port 0 --portal-https --tour proxy --home " + (dir_ / "https").string() +
                              " --screenshots " + (dir_ / "https-shots").string());
    ASSERT_EQ(https.status, 0) << https.output;
    for (const char* text : {"lanyu: demo portal at https://127.0.0.1:", "text=\"Login to this secure proxy server.\"",
                             "text=\"Password will be sent in the clear.\""})
        EXPECT_NE(https.output.find(text), std::string::npos) << text << "\n" << https.output;
    bool refused = false, signedIn = false;
    std::istringstream lines(https.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  CONNECT 127.0.0.1:", 0) != 0) continue;
        refused |= line.size() > 7 && line.compare(line.size() - 7, 7, " -> 407") == 0;
        signedIn |= line.find(" with Proxy-Authorization") != std::string::npos && line.find("->") == std::string::npos;
    }
    EXPECT_TRUE(refused && signedIn) << https.output;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "https-shots" / "03-after-sign-in.png"));

    // The tour with that script shows no sign-in and the lists loaded directly.
    LanyuRun loop = runLanyu("--portal-port 0 --tour proxy --pac demo-loop --home " + (dir_ / "loop").string() +
                             " --screenshots " + (dir_ / "loop-shots").string(), "", true);
    ASSERT_EQ(loop.status, 0) << loop.output;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "loop-shots" / "02-lists-loaded-directly.png"));
    EXPECT_EQ(loop.output.find("Login to this secure proxy server."), std::string::npos);
    EXPECT_NE(loop.output.find("Proxy script not used (the script ran past its deadline): connecting directly"),
              std::string::npos) << loop.output;
    EXPECT_NE(loop.output.find("lanyu: demo proxy record:\n"), std::string::npos);
    EXPECT_EQ(loop.output.find("jsonrpc ->"), std::string::npos) << loop.output;   // nothing went through the proxy

    for (const char* arguments : {"--proxy 'no such host'", "--proxy http://u:p@127.0.0.1:1", "--pac ftp://x/p.pac",
                                  "--tour nosuch"}) {
        LanyuRun bad = runLanyu("--portal-port 0 " + std::string(arguments) + " --steps print", "", true);
        EXPECT_EQ(bad.status, 2) << arguments << "\n" << bad.output;
    }
}

TEST_F(AppTest, TheAnalyticsTourACrashAndAnOfflineRunReachTheAnalyticsService) {
    LanyuRun tour = runLanyu("--tour analytics --portal-port 0");
    ASSERT_EQ(tour.status, 0) << tour.output;
    EXPECT_NE(tour.output.find("title=\"有可用的新版本1.1\""), std::string::npos) << tour.output;
    ASSERT_EQ(occurrences(tour.output, "\"request\":\"POST /app_logs\""), 1u) << tour.output;
    EXPECT_NE(tour.output.find("\"mc\":\"\""), std::string::npos);
    EXPECT_EQ(tour.output.find("\"idfa\""), std::string::npos);
    EXPECT_NE(tour.output.find("[\"MyMoreViewController\",2]"), std::string::npos) << tour.output;   // the settings hub, 2 s
    EXPECT_NE(tour.output.find("\"tag\":\"PictureViewController\""), std::string::npos);
    EXPECT_NE(tour.output.find("\"NEWS_DETAIL_TIME_CLICK\""), std::string::npos) << "the article's event";

    // A crash, then the next run on the same home uploads its record once.
    std::string home = "--portal-port 0 --network wifi --home " + (dir_ / "crash").string();
    EXPECT_EQ(runLanyu(home + " --steps 'settle; crash SIGSEGV'").status, 128 + SIGSEGV);   // as the shell reports a signal
    std::string upload = "settle; event resignActive; settle; portal print /app_logs";
    LanyuRun next = runLanyu(home + " --steps '" + upload + "'");
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(occurrences(next.output, "Application received signal SIGSEGV"), 1u) << next.output;
    EXPECT_NE(next.output.find("CPU Type: x86_64"), std::string::npos);

    // Without a network nothing is sent; the next run with one sends both sessions once.
    std::string offline = " --portal-port 0 --home " + (dir_ / "offline").string();
    LanyuRun none = runLanyu(offline + " --network none --steps '" + upload + "'");
    ASSERT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(occurrences(none.output, "POST /app_logs"), 0u);
    LanyuRun online = runLanyu(offline + " --network wifi --steps '" + upload + "'");
    ASSERT_EQ(occurrences(online.output, "POST /app_logs"), 1u) << online.output;
    auto line = online.output.substr(online.output.find("POST /app_logs"));
    line = line.substr(0, line.find('\n'));
    EXPECT_EQ(occurrences(line, "\"duration\""), 2u) << line;
}

// The scanner tour: frames of the portal's codes open the page, the video and the error page; a
// file address reads nothing; the widget's demo prints a parsed card.
TEST_F(AppTest, TheScannerTourRoutesEachScannedCode) {
    std::string shots = (dir_ / "scanner-shots").string();
    LanyuRun tour = runLanyu("--tour scanner --portal-port 0 --screenshots " + shots);
    ASSERT_EQ(tour.status, 0) << tour.output;
    // The error page is HTML of the screen's own, shown without an address.
    // The page's link, tapped, leads to its second page.
    for (const char* seen : {"UIWebView (0 44; 320 484) text=\"岚屿网 扫码页面\"", "UIWebView (0 44; 320 484) text=\"第二页\"",
                             "\"request\":\"GET /pictures/bund-night.jpg\"",
                             "UIWebView (0 44; 320 484) page=\"about:blank\"", "title=\"您的设备没有闪光灯\" [0]\"关闭\"",
                             "scan-widget: BusinessCardParsedResult (名片)", "\"request\":\"GET /qr/page.html\""})
        EXPECT_NE(tour.output.find(seen), std::string::npos) << seen << "\n" << tour.output;
    EXPECT_EQ(occurrences(tour.output, "com.lanyu.news.plist"), 0u) << "no page shows the preferences file";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shots), std::filesystem::directory_iterator()), 11);
    std::set<std::string> numbers;  // each screenshot has a number of its own, in the tour's order
    for (auto& entry : std::filesystem::directory_iterator(shots)) numbers.insert(entry.path().filename().string().substr(0, 2));
    EXPECT_EQ(numbers.size(), 11u);
    LanyuRun bad = runLanyu("--portal-port 0 --camera " + (dir_ / "no-such-folder").string() + " --steps print", "", true);
    EXPECT_EQ(bad.status, 2) << bad.output;
}

// The pictures tour on its own day, then the same home offline: the days it saw show their sets,
// a day it never saw shows an empty page rather than a black one.
TEST_F(AppTest, ThePicturesTourAndItsDaysOffline) {
    std::string home = " --home " + (dir_ / "home").string();
    LanyuRun online = runLanyu("--tour pictures --portal-port 0" + home + " --screenshots " + (dir_ / "a").string());
    ASSERT_EQ(online.status, 0) << online.output;
    std::smatch portal;
    ASSERT_TRUE(std::regex_search(online.output, portal, std::regex("demo portal at (http://127\\.0\\.0\\.1:[0-9]+)")));
    int pngs = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir_ / "a")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 15);
    EXPECT_NE(online.output.find("UIAlertView title=\"澜汀坊微博分享成功\""), std::string::npos);
    EXPECT_NE(online.output.find("picture 320x180"), std::string::npos);

    LanyuRun offline = runLanyu("--date '2014-03-01 10:00' --portal none --network none --host api=" + portal[1].str() + home +
                                " --steps 'wait 0.5; tap label=图片; wait 0.5; settle; print; drag label=日期条 0 450; wait 2; print'");
    ASSERT_EQ(offline.status, 0) << offline.output;
    auto second = offline.output.rfind("UIWindow");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(offline.output.find("text=\"陆家嘴天际线\""), std::string::npos);
    EXPECT_NE(offline.output.find("UILabel (0 95; 45 18) text=\"13\"", second), std::string::npos);
    EXPECT_EQ(offline.output.find("tag=3443534 hidden"), std::string::npos);
}

}  // namespace app_test
