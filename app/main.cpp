// The process entry: runs the application headless under the platform's application loop,
// drives it with a script of harness steps (the built-in tour by default), prints its screens
// as view trees and saves screenshots; then terminates the application and exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "Class/App/AppDelegate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/ProxySettings.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/harness/UIHarness.h"

namespace {

const char* const kUsage =
    "usage: lanyu [options]\n"
    "Runs the news reader headless and drives it with harness steps. Without a script it runs\n"
    "the short tour on a fresh home folder and saves its screenshots.\n"
    "\n"
    "  --home DIR          application home folder (default for a script: the user's data\n"
    "                      folder; for the tour: a new temporary folder)\n"
    "  --script FILE       run the steps in FILE (one step per line)\n"
    "  --steps 'S1; S2'    run inline steps, separated by ';' or new lines\n"
    "  --screenshots DIR   save screenshots there (default for the tour: <tour folder>/screenshots;\n"
    "                      for a script: none)\n"
    "  --screen 480|568    screen height in points (default 568)\n"
    "  --system-version V  the device's system version (default 7.0)\n"
    "  --network none|mobile|wifi\n"
    "                      the network the application sees (default: mobile for the tour,\n"
    "                      the machine's own otherwise)\n"
    "  --proxy URL         send http and https requests through this proxy (host:port)\n"
    "  --pac URL           take the proxy from this proxy script (file, http or https URL)\n"
    "  --help              this text\n"
    "\n"
    "Steps: tap <selector>, longpress <selector> [s], drag <selector> dx dy [vx vy],\n"
    "scroll <selector> x y, pinch <selector> scale, type \"text\", return, alert <index>,\n"
    "event <becomeActive|resignActive|enterBackground|enterForeground|terminate|memoryWarning>,\n"
    "wait <seconds>, print, screenshot <name>, expect <selector>. Selectors: tag=100,\n"
    "text=\"确定\", class=UIButton, label=设置, path=UIView/UIButton[2].\n";

struct Options {
    std::optional<std::string> home, script, steps, screenshots, network, systemVersion, proxy, pac;
    double screenHeight = 568;
};

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const kTour = R"TOUR(# The short tour: the first-run guide, the root tab screen, each tab, the settings hub and back.
print
screenshot 01-guide-first-page
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
screenshot 02-guide-last-page
drag class=UIScrollView -120 0 -800 0
wait 0.5
print
screenshot 03-news
tap tag=101
wait 0.5
print
screenshot 04-polls-with-guide
tap label=民调提示
wait 0.5
screenshot 05-polls
tap tag=102
wait 0.5
print
screenshot 06-video
tap tag=103
wait 0.5
print
screenshot 07-pictures
tap tag=104
wait 0.5
print
screenshot 08-views
tap tag=100
wait 0.5
screenshot 09-news-again
tap label=设置
wait 1
print
screenshot 10-settings
tap label=返回
wait 1
print
screenshot 11-back-to-news
)TOUR";

void setNetwork(const std::string& kind) {
    SCNetworkReachability::setFlagsProvider([kind](const ReachabilityTarget& target)
                                                -> std::optional<SCNetworkReachabilityFlags> {
        bool linkLocal = target.kind == ReachabilityTarget::Kind::Address && (target.address >> 16) == 0xA9FE;
        if (kind == "none") return 0;
        if (kind == "mobile")
            return linkLocal ? 0 : kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
        return kSCNetworkReachabilityFlagsReachable | (linkLocal ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsIsDirect) : 0u);
    });
}

std::string makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lanyu-tour-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "lanyu: %s needs a value\n%s", arg.c_str(), kUsage);
                std::exit(2);
            }
            into = argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--home") value(options.home);
        else if (arg == "--script") value(options.script);
        else if (arg == "--steps") value(options.steps);
        else if (arg == "--screenshots") value(options.screenshots);
        else if (arg == "--network") value(options.network);
        else if (arg == "--system-version") value(options.systemVersion);
        else if (arg == "--proxy") value(options.proxy);
        else if (arg == "--pac") value(options.pac);
        else if (arg == "--screen") {
            std::optional<std::string> h;
            value(h);
            options.screenHeight = std::atof(h->c_str());
            if (options.screenHeight != 480 && options.screenHeight != 568) {
                std::fprintf(stderr, "lanyu: --screen takes 480 or 568\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "lanyu: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (options.network && *options.network != "none" && *options.network != "mobile" && *options.network != "wifi") {
        std::fprintf(stderr, "lanyu: --network takes none, mobile or wifi\n");
        return 2;
    }

    // The script: a file, inline steps, or the tour.
    std::string script;
    bool tour = !options.script && !options.steps;
    if (options.script) {
        auto text = readFile(*options.script);
        if (!text) {
            std::fprintf(stderr, "lanyu: cannot read the script %s\n", options.script->c_str());
            return 2;
        }
        script = *text;
    } else if (options.steps) {
        script = *options.steps;
        for (char& c : script)
            if (c == ';') c = '\n';
    } else {
        script = kTour;
    }

    // The home folder; the tour always starts on a fresh one.
    std::string tourFolder;
    if (tour) {
        tourFolder = makeTemporaryFolder();
        if (tourFolder.empty()) {
            std::fprintf(stderr, "lanyu: cannot make a temporary folder\n");
            return 1;
        }
        if (!options.home) options.home = tourFolder + "/home";
        if (!options.screenshots) options.screenshots = tourFolder + "/screenshots";
        if (!options.network) options.network = "mobile";
    }
    if (options.home) {
        std::error_code ec;
        std::filesystem::create_directories(*options.home, ec);
        setApplicationHomeDirectory(*options.home);
    }
    if (options.screenshots) {
        std::error_code ec;
        std::filesystem::create_directories(*options.screenshots, ec);
        if (ec) {
            std::fprintf(stderr, "lanyu: cannot make the screenshot folder %s\n", options.screenshots->c_str());
            return 2;
        }
    }
    if (options.network) setNetwork(*options.network);
    if (options.proxy || options.pac) {
        // The application's own proxy settings, in place of the environment's.
        SystemProxySettings proxies;
        proxies.httpProxy = proxies.httpsProxy = options.proxy;
        proxies.pacURL = options.pac;
        if (options.proxy == "demo" || options.pac == "demo" || options.pac == "demo-loop") {
            std::fprintf(stderr, "lanyu: the demo proxy and proxy scripts need the demo portal, which this build lacks\n");
            return 2;
        }
        if (options.proxy && !proxyEntryFromSetting(*options.proxy, kCFProxyTypeHTTP)) {
            std::fprintf(stderr, "lanyu: --proxy takes host:port or http://host:port\n");
            return 2;
        }
        if (options.pac) {
            auto url = NSURL::URLWithString(*options.pac);
            std::string scheme = url && url->scheme() ? *url->scheme() : "";
            if (scheme != "file" && scheme != "http" && scheme != "https") {
                std::fprintf(stderr, "lanyu: --pac takes a file, http or https URL\n");
                return 2;
            }
        }
        setSystemProxySettings(proxies);
    }
    UIScreen::setMainScreenHeight(options.screenHeight);
    if (options.systemVersion) UIDevice::setSystemVersion(*options.systemVersion);

    // Time moves only when a step waits, so every run of a script is the same.
    Clock::useTestClock(Clock::now());

    std::cout << "lanyu: home " << NSHomeDirectory() << std::endl;
    UIScriptRunner runner([](const std::string& text) { std::cout << text << std::endl; });
    runner.setScreenshotDirectory(options.screenshots);
    UIApplicationSetMainHook([&runner, &script]() {
        auto result = runner.run(script);
        if (!result.ok) {
            std::fprintf(stderr, "lanyu: step %d failed: %s\n", result.line, result.error.c_str());
            return 1;
        }
        return 0;
    });

    AppDelegate::registerClass();
    int rc = UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
    if (options.screenshots) std::cout << "lanyu: screenshots in " << *options.screenshots << std::endl;
    return rc;
}
