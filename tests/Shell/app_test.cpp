// The lanyu executable: the tour on a fresh home, scripts given inline, the hosts and the
// embedded demo portal (always on a free port here: tests run in parallel).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "Class/Request/PortalHosts.h"

namespace {

struct LanyuRun {
    int status = -1;
    std::string output;
};

// Runs a shell command line and keeps its standard output.
LanyuRun runCommand(const std::string& command) {
    LanyuRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int rc = ::pclose(pipe);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return run;
}

// Runs lanyu with the hosts' environment variables cleared, unless `environment` sets them
// ("NAME=value ..." before the command); `errors` joins the error output to the output.
LanyuRun runLanyu(const std::string& arguments, const std::string& environment = "", bool errors = false) {
    std::string command = "env";
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    command += " " + environment + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments +
               (errors ? " 2>&1" : " 2>/dev/null");
    return runCommand(command);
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
                              " --steps print 2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("image=\"p5岚屿网-1.png\""), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(home / "Library/Preferences/com.lanyu.news.plist"));

    std::filesystem::create_directories(dir_ / "empty");
    LanyuRun bare = runCommand("LANYU_RESOURCES=" + (dir_ / "empty").string() + " " + copy.string() + " --home " +
                               home.string() + " --steps print 2>&1");
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.output.find("has no Info values"), std::string::npos) << bare.output;
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Preferences/lanyu.plist"));
}

}  // namespace

namespace {

// The port of "lanyu: demo portal at http://127.0.0.1:N", 0 when no portal was started.
int portalPort(const std::string& output) {
    std::smatch m;
    if (!std::regex_search(output, m, std::regex("lanyu: demo portal at http://127\\.0\\.0\\.1:([0-9]+)\n"))) return 0;
    return std::stoi(m[1].str());
}

}  // namespace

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
                                  "--portal none --portal-port 0"}) {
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

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(AppTest, TheAnalyticsTourACrashAndAnOfflineRunReachTheAnalyticsService) {
    LanyuRun tour = runLanyu("--tour analytics --portal-port 0");
    ASSERT_EQ(tour.status, 0) << tour.output;
    EXPECT_NE(tour.output.find("title=\"有可用的新版本1.1\""), std::string::npos) << tour.output;
    ASSERT_EQ(count(tour.output, "\"request\":\"POST /app_logs\""), 1) << tour.output;
    EXPECT_NE(tour.output.find("\"mc\":\"\""), std::string::npos);
    EXPECT_EQ(tour.output.find("\"idfa\""), std::string::npos);
    EXPECT_NE(tour.output.find("[\"MyMoreViewController\",2]"), std::string::npos) << tour.output;   // the settings hub, 2 s
    EXPECT_NE(tour.output.find("\"tag\":\"PictureViewController\""), std::string::npos);

    // A crash, then the next run on the same home uploads its record once.
    std::string home = "--portal-port 0 --network wifi --home " + (dir_ / "crash").string();
    EXPECT_EQ(runLanyu(home + " --steps 'settle; crash SIGSEGV'").status, 128 + SIGSEGV);   // as the shell reports a signal
    std::string upload = "settle; event resignActive; settle; portal print /app_logs";
    LanyuRun next = runLanyu(home + " --steps '" + upload + "'");
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(count(next.output, "Application received signal SIGSEGV"), 1) << next.output;
    EXPECT_NE(next.output.find("CPU Type: x86_64"), std::string::npos);

    // Without a network nothing is sent; the next run with one sends both sessions once.
    std::string offline = " --portal-port 0 --home " + (dir_ / "offline").string();
    LanyuRun none = runLanyu(offline + " --network none --steps '" + upload + "'");
    ASSERT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(count(none.output, "POST /app_logs"), 0);
    LanyuRun online = runLanyu(offline + " --network wifi --steps '" + upload + "'");
    ASSERT_EQ(count(online.output, "POST /app_logs"), 1) << online.output;
    auto line = online.output.substr(online.output.find("POST /app_logs"));
    line = line.substr(0, line.find('\n'));
    EXPECT_EQ(count(line, "\"duration\""), 2) << line;
}

}  // namespace
