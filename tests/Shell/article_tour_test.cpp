// The article tour, then its offline re-run on the same home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "Class/Request/PortalHosts.h"
#include "tests/support/RunCommand.h"

namespace {

// Builds an env command that unsets the environment key of each name PortalHosts lists, so host
// addresses come only from the arguments. Then it runs the built app binary with stderr folded
// into the output the test searches.
CommandRun runArticleTour(const std::string& arguments) {
    std::string command = "env";
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    return runCommand(command + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments + " 2>&1");
}

TEST(ArticleTourTest, RunsOnlineThenOfflineOnTheSameHome) {
    // The process id in the directory name keeps parallel runs apart. remove_all clears anything
    // an earlier run left under the same name.
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-article-tour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string home = " --home " + (dir / "home").string();
    // Port 0 leaves the demo portal to take any free port. The offline run learns the chosen port
    // from the address printed into the output.
    CommandRun online = runArticleTour("--tour article --portal-port 0" + home + " --screenshots " + (dir / "on").string());
    ASSERT_EQ(online.status, 0) << online.output;
    for (const char* seen : {"tag=23450 text=\"12\"", "title=\"评论成功\"", "tag=23450 text=\"13\"", "title=\"字数不能超过140字\"",
                             "title=\"请先登录岚屿网\"", "text=\"用户名\"", "title=\"登录成功\"", "title=\"澜汀坊微博分享成功\"",
                             "message=\"您还没安装啾啾！\"", "title=\"提交评论失败\"", "text=\"返回\""})
        EXPECT_NE(online.output.find(seen), std::string::npos) << seen;

    std::smatch portal;
    ASSERT_TRUE(std::regex_search(online.output, portal, std::regex("demo portal at (http://127\\.0\\.0\\.1:[0-9]+)")));
    // The offline run has no network and no portal and points the api host at the online run's
    // address, on the same home. Text it still shows must therefore come from what the online run
    // stored in that home.
    CommandRun offline = runArticleTour("--tour article --network none --portal none --host api=" + portal[1].str() + home +
                                  " --screenshots " + (dir / "off").string());
    ASSERT_EQ(offline.status, 0) << offline.output;
    EXPECT_NE(offline.output.find("text=\"市政府发布今年民生实事项目清单\""), std::string::npos);
    EXPECT_NE(offline.output.find("title=\"请检查您的网络\""), std::string::npos);
    EXPECT_NE(offline.output.find("text=\"没有网络时写的评论\""), std::string::npos);
    // The hub's favourites list the starred articles, the carousel one included.
    std::string favourites = offline.output.substr(offline.output.rfind("text=\"收藏夹\""));
    for (const char* title : {"text=\"市政府发布今年民生实事项目清单\"", "text=\"春日外滩\""})
        EXPECT_NE(favourites.find(title), std::string::npos) << title << "\n" << favourites;
    std::filesystem::remove_all(dir);
}

}  // namespace
