// The share tour with the fake Chirp and Xinghe applications, its re-run on the same home, the
// tour without them, and a second process reading what the first left on the shared pasteboards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Class/Request/PortalHosts.h"
#include "tests/support/RunCommand.h"

namespace {

CommandRun runShareTour(const std::string& pasteboards, const std::string& arguments) {
    std::string command = "env";
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    command += " LANYU_PASTEBOARD_DIR=" + pasteboards;
    return runCommand(command + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments + " 2>&1");
}

bool has(const CommandRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

TEST(ShareTour, SharesThroughThePeersThenPostsAtOnceAndWithoutPeersSignsInOnTheWeb) {
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-share-tour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string boards = (dir / "pasteboards").string();
    std::string home = " --portal-port 0 --home " + (dir / "home").string();

    CommandRun first = runShareTour(boards, "--tour share --peers chirp,xinghe" + home + " --screenshots " + (dir / "a").string());
    ASSERT_EQ(first.status, 0) << first.output;
    for (const char* seen : {"chirp: took command 1010", "title=\"分享啾啾好友\" message=\"发送消息成功\"",
                             "xingheweibosso.3915047268://", "title=\"星河微博\" message=\"发送图片成功!\"", "pasteboard general: 1 item(s)\n  0 content = <>"})
        EXPECT_TRUE(has(first, seen)) << seen;
    EXPECT_FALSE(has(first, "消息来自啾啾"));   // the foreign application's URL showed nothing

    // the same home keeps the Xinghe login: no single sign-on this time
    CommandRun again = runShareTour(boards, "--tour share --peers chirp,xinghe" + home);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(has(again, "xingheweibosso.3915047268://"));
    EXPECT_TRUE(has(again, "message=\"发送图片成功!\""));

    // before system 7 the exchange goes through "chirp_data" and leaves the clipboard alone
    CommandRun older = runShareTour((dir / "older-pasteboards").string(),
                                "--tour share --peers chirp,xinghe --system-version 6.1 --portal-port 0 --home " + (dir / "older").string());
    ASSERT_EQ(older.status, 0) << older.output;
    EXPECT_TRUE(has(older, "chirp: took command 1010")) << older.output;
    EXPECT_TRUE(has(older, "title=\"分享啾啾好友\" message=\"发送消息成功\"")) << older.output;
    EXPECT_TRUE(has(older, "pasteboard general: 0 item(s)")) << older.output;

    // another process on the same pasteboard folder reads the record Chirp kept
    CommandRun reader = runShareTour(boards, "--portal none --home " + (dir / "other").string() + " --steps 'pasteboard chirp_inbox'");
    ASSERT_EQ(reader.status, 0) << reader.output;
    EXPECT_TRUE(has(reader, "command = 1010;")) << reader.output;
    EXPECT_TRUE(has(reader, "objectType = 5;")) << reader.output;

    CommandRun bare = runShareTour(boards, "--tour share --portal-port 0 --home " + (dir / "bare").string());
    ASSERT_EQ(bare.status, 0) << bare.output;
    EXPECT_TRUE(has(bare, "message=\"您还没安装啾啾！\""));
    EXPECT_TRUE(has(bare, "XingheWeiboAuthorizeView"));
    EXPECT_TRUE(has(bare, "message=\"发送图片成功!\""));
    std::filesystem::remove_all(dir);
}

// Every mode --peers offers ends well, showing what the reader sees in it.
TEST(ShareTour, EachPeerModeEndsWithWhatTheReaderSees) {
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-share-modes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    struct Case { const char* peers; const char* seen; const char* screenshot; };
    const Case cases[] = {
        {"chirp:refuse,xinghe:cancel", "message=\"发送消息失败\"", "03-xinghe-cancelled.png"},
        {"chirp:show,xinghe:error", "title=\"消息来自啾啾\"", "03-xinghe-sign-in-failed.png"},
        {"xinghe", "message=\"发送图片成功!\"", "05-recommend-picture-sent.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peers);
        auto shots = dir / c.peers;
        CommandRun run = runShareTour((dir / "boards").string(), std::string("--tour share --peers ") + c.peers +
                                                                 " --portal-port 0 --home " + (shots / "home").string() +
                                                                 " --screenshots " + shots.string());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(has(run, c.seen)) << run.output;
        EXPECT_TRUE(std::filesystem::exists(shots / c.screenshot));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
