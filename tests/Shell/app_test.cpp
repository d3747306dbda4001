// The lanyu executable: the tour on a fresh home, and scripts given inline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/RunCommand.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

using LanyuRun = CommandRun;

LanyuRun runLanyu(const std::string& arguments) {
    return runCommand(std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments + " 2>/dev/null");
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
    LanyuRun run = runLanyu("--home " + (dir_ / "home").string() + " --screenshots " + shots.string());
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
}

TEST_F(AppTest, InlineStepsRunOnTheGivenHomeAndAFailingStepFails) {
    std::string home = "--home " + (dir_ / "home").string() + " --network mobile ";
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

// The portal accepts the calls and never answers, so the process ends with its requests in flight.
TEST_F(AppTest, ExitWithRequestsInFlightIsClean) {
    testhttp::TestHTTPServer portal([](const testhttp::RecordedRequest&) {
        testhttp::Response silent;
        silent.neverAnswer = true;
        return silent;
    });
    ASSERT_TRUE(portal.start());
    ::setenv("LANYU_API_HOST", portal.baseURL().c_str(), 1);
    std::string arguments = "--home " + (dir_ / "home").string() + " --network wifi --steps 'wait 1; print'";
    int failedRun = -1;
    for (int run = 0; run < 20 && failedRun < 0; ++run)
        if (runLanyu(arguments).status != 0) failedRun = run;
    ::unsetenv("LANYU_API_HOST");
    EXPECT_EQ(failedRun, -1);
    EXPECT_GE(portal.requestCount(), 20u);
}

}  // namespace
