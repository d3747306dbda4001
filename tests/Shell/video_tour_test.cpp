// The video tour against the embedded demo portal, then the same home offline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "Class/Request/PortalHosts.h"
#include "tests/support/RunCommand.h"

namespace {

// Each portal host override is removed from the environment with env -u, so the binary sees none
// of them even if the test shell has them set. Stderr is merged into the output, so the assertions
// and the failure messages see both streams.
CommandRun runVideoTour(const std::string& arguments) {
    std::string command = "env";
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    return runCommand(command + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments + " 2>&1");
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so two
// missing screenshots would compare equal.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VideoTourTest, PlaysSavesAndRecordsThenShowsTheKeptRowsOffline) {
    // The process id keeps concurrent runs apart. The remove_all call then clears leftovers from
    // an earlier run that had the same id.
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-video-tour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto home = dir / "home", shots = dir / "shots";
    // Port 0 lets the embedded portal take any free port, which is why its address is parsed back
    // out of the output below.
    auto run = runVideoTour("--tour video --portal-port 0 --home " + home.string() + " --screenshots " + shots.string());
    ASSERT_EQ(run.status, 0) << run.output;
    // The player at 0.1 s and a second later, on its real duration and size; then back.
    std::smatch portal;
    ASSERT_TRUE(std::regex_search(run.output, portal, std::regex("demo portal at (http://127\\.0\\.0\\.1:[0-9]+)")));
    std::string base = portal[1];
    EXPECT_NE(run.output.find("movie " + base + "/media/shipin-1.mp4 playing 0.10/4.00 s 320x180"), std::string::npos);
    EXPECT_NE(run.output.find("movie " + base + "/media/shipin-1.mp4 playing 1.10/4.00 s 320x180"), std::string::npos);
    EXPECT_NE(run.output.find("message=\"保存成功\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(run.output, std::regex("album movie \\S+\\.mp4 3\\.00 s 480x360")));
    for (const char* name : {"01-video-list", "04-second-list", "05-player-start", "08-not-a-movie-returns", "10-picture-saved",
                             "13-recorded"})
        EXPECT_TRUE(std::filesystem::exists(shots / (std::string(name) + ".png"))) << name;
    // The frames taken at 0.1 s and 1.1 s must differ byte for byte, so playback has to advance in
    // the picture and not only in the printed time.
    EXPECT_NE(readBytes(shots / "05-player-start.png"), readBytes(shots / "06-player-one-second.png"));

    // Offline on the same home: the kept rows, and playing asks for a network.
    auto offline = runVideoTour("--portal none --network none --host api=" + base + " --home " + home.string() +
                            " --steps 'wait 0.5; alert 0; tap label=视频; wait 0.5; print; tap label=播放; wait 0.5; print'");
    // The api host points at the first run's address, whose portal ended with that process, while
    // --portal none and --network none keep this run offline.
    ASSERT_EQ(offline.status, 0) << offline.output;
    EXPECT_NE(offline.output.find("text=\"外滩灯光秀彩排\""), std::string::npos);
    EXPECT_NE(offline.output.find("title=\"请检查您的网络!\""), std::string::npos) << offline.output;
    // Cleanup is reached only when no ASSERT failed; an early return leaves the directory behind.
    std::filesystem::remove_all(dir);
}

}  // namespace
