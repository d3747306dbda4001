/*
 * Gives each shell test a fresh environment: a home folder named after the process and the test,
 * the pasteboards under it, the real resource bundle, empty preferences, a fixed clock, reset
 * analytics and API state, no leftover screen singletons and a Wi-Fi network. TearDown undoes the
 * same settings, restores the real clock and deletes the home folder. setNetwork swaps the
 * reachability flags provider, so tests can change the network in the middle.
 */
#include "ShellFixture.h"

#include <unistd.h>

#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Picture/PictureViewController.h"
#include "Class/Share/CommenShare.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioViewController.h"
#include "JJApi/JJApi.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

void ShellFixture::SetUp() {
    home_ = std::filesystem::temp_directory_path() /
            ("lanyu-shell-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed earlier run of the same test left in the folder.
    std::filesystem::remove_all(home_);
    setApplicationHomeDirectory(home_.string());
    UIPasteboard::setStorageDirectory((home_ / "pasteboards").string());
    NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
    NSUserDefaults::resetStandardUserDefaults();
    UIApplication::resetForTesting();
    UIAlertView::clearRecordedAlerts();
    Clock::useTestClock(1'700'000'000.0);
    // Analytics and API state are reset after the test clock is set, so any times they record
    // start from the fixed clock.
    ZazerAgent::reset();
    JJApi::reset();
    // Screen singletons from an earlier test would keep its state, so they are released before
    // each test as well as after.
    releaseSingletons();
    setNetwork(Network::WiFi);
}

void ShellFixture::TearDown() {
    ZazerAgent::reset();                      // waits for its queues, removes its crash handlers
    NSSetUncaughtExceptionHandler(nullptr);   // start-up installs the crash reporter
    releaseSingletons();
    UIApplication::resetForTesting();
    UIAlertView::clearRecordedAlerts();
    // An empty provider stops the fake flags from reaching later tests.
    SCNetworkReachability::setFlagsProvider({});
    Clock::useRealClock();
    NSUserDefaults::resetStandardUserDefaults();
    setApplicationHomeDirectory("");
    UIPasteboard::setStorageDirectory("");
    std::filesystem::remove_all(home_);
}

void ShellFixture::setNetwork(Network network) {
    SCNetworkReachability::setFlagsProvider([network](const ReachabilityTarget& target)
                                                -> std::optional<SCNetworkReachabilityFlags> {
        // Link-local targets are recognised only for address targets, by the top 16 bits of the
        // address.
        bool linkLocal = target.kind == ReachabilityTarget::Kind::Address && (target.address >> 16) == 0xA9FE;
        switch (network) {
        case Network::None:
            // No network: every target reports no flags.
            return 0;
        case Network::Mobile:
            // Mobile: link-local addresses are unreachable and everything else is reachable over
            // WWAN.
            return linkLocal ? 0 : kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
        case Network::WiFi:
            // Wi-Fi: everything is reachable, and link-local addresses are also marked direct.
            return kSCNetworkReachabilityFlagsReachable | (linkLocal ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsIsDirect) : 0u);
        }
        // Reached only for a value outside the enum's three cases.
        return 0;
    });
}

void ShellFixture::releaseSingletons() {
    HotThemeViewController::attemptDealloc();
    ShanghaiViewController::attemptDealloc();
    OpinionViewController::attemptDealloc();
    NetEvaluationViewController::attemptDealloc();
    NewsPictureContentViewController::attemptDealloc();
    FollowPostView::attemptDealloc();
    VedioViewController::attemptDealloc();
    Neighborhood_ViewController::attemptDealloc();
    PictureViewController::attemptDealloc();
    MyPictureViewController::attemptDealloc();
    CommenShare::attemptDealloc();
    // The picture cell's shared cache is released along with the screens.
    MyPictureCell::AttemptDeallocMyPictureCache();
}
