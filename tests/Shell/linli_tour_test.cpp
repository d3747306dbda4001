// The Linli tour, then a share on the same home: it posts at once with the stored session, and
// fails with the alert when the REST host refuses connections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Class/Request/PortalHosts.h"
#include "tests/support/RunCommand.h"

namespace {

// Runs the built app with every portal host's environment variable removed through "env -u", so
// hosts come only from the arguments. stderr is merged into the captured output.
CommandRun runLinliTour(const std::string& arguments) {
    std::string command = "env";
    for (const auto& name : PortalHosts::names()) command += " -u " + PortalHosts::environmentKey(name);
    return runCommand(command + " " + std::string(LANYU_BINARY_DIR) + "/app/lanyu " + arguments + " 2>&1");
}

TEST(LinliTourTest, SharesSignsInAndShowsTheDemoScreens) {
    // A directory per process id keeps parallel runs apart; it is cleared first so old screenshots
    // cannot pass the existence checks.
    auto dir = std::filesystem::temp_directory_path() / ("lanyu-linli-tour-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string home = " --home " + (dir / "home").string();
    CommandRun tour = runLinliTour("--tour linli --portal-port 0" + home + " --screenshots " + (dir / "shots").string());
    ASSERT_EQ(tour.status, 0) << tour.output;
    for (const char* seen : {"message=\"分享成功\"", "linli-pay: paid order", "status 102", "linli-pay: failed 401",
                             "linli-repair: repaired order", "linli-feed: posted 1", "text=\"邻里小岚\""})
        EXPECT_NE(tour.output.find(seen), std::string::npos) << seen;
    // No token, key or secret reaches the log.
    EXPECT_EQ(tour.output.find("access_token=580462"), std::string::npos);
    // Looks for the opening of a session_secret JSON field: finding the key at all would mean a
    // secret was logged.
    EXPECT_EQ(tour.output.find("\"session_secret\":\"") , std::string::npos);
    for (const char* shot : {"02-linli-sign-in.png", "03-linli-shared.png", "08-linli-orders.png", "10-linli-publish.png"})
        EXPECT_TRUE(std::filesystem::exists(dir / "shots" / shot)) << shot;

    // A scripted share: open article sh001, tap the share button, choose 邻里网, send, then print the
    // screen so the alert message reaches the output.
    const std::string share =
        " --steps 'settle; article sh001; settle; tap label=分享; wait 0.5; tap label=邻里网; wait 0.5; tap text=\"发送\"; settle; wait 0.5; print'";
    // A second run with the same home and no tour. The session stored by the tour must let the
    // share post without another /oauth/authorize.
    CommandRun again = runLinliTour("--portal-port 0" + home + share);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("message=\"分享成功\""), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("/oauth/authorize"), std::string::npos);

    // The REST host is pointed at an address that refuses connections. The app must still exit 0
    // and show the share-failure alert.
    CommandRun refused = runLinliTour("--portal-port 0 --host linliRest=http://127.0.0.1:9" + home + share);
    ASSERT_EQ(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("message=\"分享失败\""), std::string::npos) << refused.output;
    // Reached only when every ASSERT passed; a failed run leaves the directory for inspection.
    std::filesystem::remove_all(dir);
}

}  // namespace
