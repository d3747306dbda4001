// The user tour end to end, and a re-run on its home without a network.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Class/Request/PortalHosts.h"
#include "tests/support/RunCommand.h"

namespace {

// lanyu with every host left to its demo portal (or to the settings with --portal none).
CommandRun runUserTour(const std::string& arguments) {
    std::string unset;
    for (const auto& name : PortalHosts::names()) unset += " -u " + PortalHosts::environmentKey(name);
    return runCommand("env" + unset + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments + " 2>&1");
}

// Whether any file below `dir` holds `text`.
bool anyFileHolds(const std::filesystem::path& dir, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (bytes.str().find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(UserTour, RunsAgainstThePortalAndKeepsNoPasswordOnTheDevice) {
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-user-tour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string home = " --home " + (dir / "home").string();
    CommandRun run = runUserTour("--tour user --portal-port 0" + home + " --screenshots " + (dir / "shots").string());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* shown : {"title=\"推送设置修改失败\"", "title=\"注册成功\"", "title=\"字数不能超过140字\"",
                              "\"method\":\"postBlog\""})
        EXPECT_NE(run.output.find(shown), std::string::npos) << shown;
    EXPECT_TRUE(std::filesystem::exists(dir / "shots" / "22-sns-accounts.png"));
    EXPECT_NE(run.output.find("text=\"地铁新线路段开始空载试运行\""), std::string::npos);

    // The tour ends logged in. Logged out and without a network, the login sends nothing and says so.
    CommandRun offline = runUserTour("--portal none --network none" + home +
                                  " --steps 'tap label=设置; wait 1; tap text=\"我的账号\"; wait 1; tap text=\"退出\"; wait 1; "
                                  "tap text=\"我的账号\"; wait 1; tap label=用户名输入框; "
                                  "type 13700137000; tap label=密码输入框; type abcdef; tap tag=8489750; print; "
                                  "tap text=\"确定\"; tap label=返回; wait 1; scroll label=设置列表 0 300; wait 0.5; "
                                  "tap text=\"收藏夹\"; wait 1; print'");
    ASSERT_EQ(offline.status, 0) << offline.output;
    EXPECT_NE(offline.output.find("title=\"网络不通，请检查您的网络!\""), std::string::npos) << offline.output;
    // Of the two articles the tour starred it un-starred the first; clearing kept the other.
    std::string favourites = offline.output.substr(offline.output.rfind("text=\"收藏夹\""));
    EXPECT_NE(favourites.find("text=\"地铁新线路段开始空载试运行\""), std::string::npos) << favourites;
    EXPECT_EQ(favourites.find("text=\"市政府发布今年民生实事项目清单\""), std::string::npos) << favourites;
    EXPECT_TRUE(anyFileHolds(dir / "home" / "Library", "Kusername"));   // the preferences are there
    for (const char* secret : {"Kpassword", "Kmobile", "secret99", "abcdef"})
        EXPECT_FALSE(anyFileHolds(dir / "home" / "Library", secret)) << secret;
    std::filesystem::remove_all(dir);
}

}  // namespace
