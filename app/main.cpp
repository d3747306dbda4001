// The process entry: runs the application headless under the platform's application loop,
// drives it with a script of harness steps (the built-in tour by default), prints its screens
// as view trees and saves screenshots; then terminates the application and exits. Every host
// not set by an option or the environment is played by the demo portal, started inside this
// process and stopped before it exits.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Class/App/AppDelegate.h"
#include "Class/App/LibraryThreads.h"
#include "Class/App/AppSettings.h"
#include "Class/Request/PortalHosts.h"
#include "app/AnalyticsTour.h"
#include "app/ArticleTour.h"
#include "app/LinliTour.h"
#include "app/LocationTour.h"
#include "app/NewsTour.h"
#include "app/UserTour.h"
#include "app/PicturesTour.h"
#include "app/ShareTour.h"
#include "tools/peers/Peers.h"
#include "app/PollsViewsTour.h"
#include "app/ProxyTour.h"
#include "app/VideoTour.h"
#include "app/ScannerTour.h"
#include "platform/device/AVCapture.h"
#include "HXHTTPRequest/HXAuthenticationDialog.h"
#include "platform/device/CLLocation.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/ProxySettings.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/harness/UIHarness.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "app/ComponentsTour.h"
#include "tools/demoportal/DemoPortal.h"
#include "tools/demoportal/DemoProxy.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSError.h"

namespace {

// Printed for --help, and after an unknown option or a missing value; it lists the options `main`
// parses and the harness steps a script may use.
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
    "                      the network the application sees (default: wifi for the tour,\n"
    "                      the machine's own otherwise)\n"
    "  --host NAME=URL     where a service lives (repeatable); stronger than LANYU_<NAME>_HOST and\n"
    "                      the bundle's settings. Names: api, blog, weather, geocode, xinghe,\n"
    "                      linliGraph, linliGraphSecure, linliWidget, linliRest, linliPay,\n"
    "                      analytics, analyticsFallback, analyticsConfig,\n"
    "                      analyticsConfigFallback, analyticsUpdate, analyticsUpdateFallback, store\n"
    "  --portal-port N     the demo portal's port (default: the settings' address, 8410;\n"
    "                      0 picks a free one)\n"
    "  --portal none       start no demo portal; hosts keep their addresses\n"
    "  --portal-https      the demo portal's own listener speaks https (its authority trusted)\n"
    "  --tour NAME         the built-in tour to run: short (the default), components (a sampler\n"
    "                      of the pictures, pull-to-refresh, labels, bars, page controls, grids,\n"
    "                      the month picker and the switch), location, news, user (the\n"
    "                      settings hub, the account screens, favourites, feedback and\n"
    "                      recommendation), article, share (an article to Chirp and Xinghe\n"
    "                      Weibo; with --peers through the fake applications), polls-views,\n"
    "                      linli (a share to Linli, its sign-in and failures, and the client's\n"
    "                      payment, order list, repair, publish-photo and feed dialogs),\n"
    "                      analytics (the update offer, a visit and\n"
    "                      the session's upload as the portal decoded it), proxy (the demo proxy\n"
    "                      and its sign-in dialog; --proxy demo unless --proxy or --pac is given),\n"
    "                      video (the video lists, the player, a picture saved, a recording),\n"
    "                      pictures (the pictures tab by date and a picture set full screen)\n"
    "                      or scanner (the QR scanner on the demo portal's camera frames: a page\n"
    "                      in the in-app browser, a video, refused addresses, the torch)\n"
    "                      (with --network none and --home of an earlier run, the article and\n"
    "                      polls-views tours play their offline halves)\n"
    "  --peers LIST        fake peer applications: chirp, xinghe (modes chirp:refuse, chirp:show,\n"
    "                      xinghe:cancel, xinghe:error), comma-separated\n"
    "  --location WHERE    the device's location: LAT,LON, denied, off or unknown (default for\n"
    "                      a tour: a point in Pudong; otherwise unknown)\n"
    "  --push-token HEX    the push token the platform hands out (hexadecimal digits)\n"
    "  --push-error        push registration fails\n"
    "  --date 'YYYY-MM-DD [HH:MM]'  the clock's start, a local time (the pictures tour:\n"
    "                      2014-03-01 10:00; otherwise now)\n"
    "  --proxy URL|demo    send http and https requests through this proxy (host:port); demo: a\n"
    "                      local proxy asking for the user \"demo\", password \"lanyu\"\n"
    "  --pac URL|demo|demo-loop\n"
    "                      take the proxy from this proxy script (file, http or https URL);\n"
    "                      demo: a script naming the demo proxy; demo-loop: one that never ends\n"
    "  --camera DIR        the camera shows the PNG and JPEG pictures of DIR in name order, one\n"
    "                      a frame, looping, to the scanner's preview and the recording picker\n"
    "                      (also LANYU_CAMERA_FRAMES; the tour scanner feeds it the demo\n"
    "                      portal's frames; default: black frames)\n"
    "  --end-after N       run only the first N lines of the script or tour, then end as at the\n"
    "                      end of the steps (to end the process at a chosen moment)\n"
    "  --help              this text\n"
    "\n"
    "The demo portal plays every host that neither --host nor the environment sets.\n"
    "\n"
    "Steps: tap <selector>, longpress <selector> [s], drag <selector> dx dy [vx vy],\n"
    "scroll <selector> x y (x, y: points, or end, end+N, end-N: N points from the end),\n"
    "pinch <selector> scale [steps=N] [spread=D],\n"
    "rotate <selector> radians [steps=N], pan2 <selector> dx dy [steps=N] [lift=K],\n"
    "pick <selector> component row|+n|-n, type \"text\", return, alert <index>,\n"
    "event <becomeActive|resignActive|enterBackground|enterForeground|terminate|memoryWarning>,\n"
    "wait <seconds>, settle [seconds], print, screenshot <name>, expect <selector>,\n"
    "location <LAT LON|denied|off|unknown>,\n"
    "portal fault TARGET KIND [ARG] [times=N], portal clear, portal print [METHOD],\n"
    "portal expect METHOD [key=value...], openurl URL [from=BUNDLE], pasteboard NAME,\n"
    "webtap link|field|button TEXT, link TEXT (TEXT: the rest of the line, quoted or not),\n"
    "crash <SIGSEGV|SIGABRT|SIGBUS|SIGFPE|SIGILL|exception>, camera <FILE|NAME|DIR|none|torch yes|no>,\n"
    "demo <scan-widget|linli-pay|linli-orders|linli-repair|linli-publish|linli-feed>.\n"
    "Selectors: tag=100, text=\"确定\", class=UIButton,\n"
    "label=设置, path=UIView/UIButton[2], at=160,110 (the view a touch there lands on).\n";

// Most options are kept as raw text and checked after the argument loop; --host and --screen are
// checked as they are read.
struct Options {
    std::optional<std::string> home, script, steps, screenshots, network, systemVersion, portal, portalPort;
    std::optional<std::string> tourName, location, pushToken, proxy, pac, camera;
    std::optional<std::string> date;
    std::optional<std::string> endAfter;   // --end-after N: lines of the script to run
    std::optional<std::string> peers;   // --peers chirp,xinghe
    bool pushError = false;
    bool portalHttps = false;
    std::vector<std::pair<std::string, std::string>> hosts;   // --host NAME=URL, in order
    // In points; only 480 and 568 pass the check in `main`.
    double screenHeight = 568;
};

// Reads the whole file in binary mode, so line endings stay as they are; returns nullopt only when
// the file cannot be opened.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each screen is shown once its requests have been answered ("settle").
const char* const kTour = R"TOUR(# The short tour: the first-run guide, the root tab screen, each tab, the settings hub and back.
settle
print
screenshot 01-guide-first-page
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
screenshot 02-guide-last-page
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
print
screenshot 03-news
tap label=民调
wait 0.5
settle
print
screenshot 04-polls-with-guide
tap label=民调提示
wait 0.5
screenshot 05-polls
tap label=视频
wait 0.5
settle
print
screenshot 06-video
tap label=图片
wait 0.5
settle
print
screenshot 07-pictures
tap label=观点
wait 0.5
settle
print
screenshot 08-views
tap label=新闻
wait 0.5
settle
screenshot 09-news-again
tap label=设置
wait 1
print
screenshot 10-settings
tap label=返回
wait 1
settle
print
screenshot 11-back-to-news
)TOUR";

// "5a1e00..." as bytes; nullopt unless it is a non-empty even number of hexadecimal digits.
std::optional<Bytes> bytesFromHex(const std::string& hex) {
    // Empty text or an odd length fails before any digit is read. Each pair becomes one byte: "5a"
    // gives 5 × 16 + 10 = 90.
    if (hex.empty() || hex.size() % 2) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Upper- and lower-case digits both count; any other character makes the whole result
        // nullopt.
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(std::uint8_t(hi * 16 + lo));
    }
    return out;
}


// The crash step: the process ends as a real crash would (a signal, or an exception that nothing
// catches), once start-up's timers have run.
std::string crashStep(const std::string& kind) {
    // Only these five names map to signals; "exception" is the one other kind accepted.
    static const std::pair<const char*, int> signals[] = {
        {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS}, {"SIGFPE", SIGFPE}, {"SIGILL", SIGILL}};
    int number = 0;
    for (auto [name, n] : signals)
        if (kind == name) number = n;
    if (!number && kind != "exception") return "crash takes SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL or exception";
    // The short wait lets start-up's timers run first, and flushing stdout keeps the steps'
    // printed lines from being lost when the process ends.
    UIHarness::wait(0.05);
    std::fflush(stdout);
    // If raise returns, because the signal was handled or ignored, control falls through to the
    // exception below.
    if (number) raise(number);
    // The exception is caught only so that std::terminate can end the process, as it does for an
    // exception nothing catches.
    try {
        NSException::raise("NSRangeException", "crash step: index 3 beyond bounds [0 .. 2]");
    } catch (...) {
        std::terminate();
    }
    return "the process did not end";
}

// The port of the settings' address for the hosts left to the portal (8410 when it names none).
int settingsPortalPort(const std::vector<std::string>& leftToPortal) {
    // The first host left to the portal whose settings address names a port decides. Hosts without
    // a port are passed over, so an address without a port followed by one ending in :9000 gives
    // 9000.
    for (const auto& name : leftToPortal) {
        auto url = NSURL::URLWithString(PortalHosts::host(name));
        if (url && url->port()) return int(*url->port());
    }
    return 8410;
}

// "NAME=URL" with a known name and an http(s) URL that names a host; else the error.
std::string parseHostOption(const std::string& text, std::pair<std::string, std::string>& into) {
    // Splits on the first '=', so a URL that itself contains '=' stays whole in the value.
    auto eq = text.find('=');
    if (eq == std::string::npos) return "--host takes NAME=URL";
    into = {text.substr(0, eq), text.substr(eq + 1)};
    if (!PortalHosts::isName(into.first)) {
        std::string names;
        // The error lists every known name, separated by commas.
        for (const auto& n : PortalHosts::names()) names += (names.empty() ? "" : ", ") + n;
        return "--host: unknown host name \"" + into.first + "\" (names: " + names + ")";
    }
    auto url = NSURL::URLWithString(into.second);
    std::string scheme = url ? lowercaseString(url->scheme().value_or("")) : "";
    if ((scheme != "http" && scheme != "https") || url->host().value_or("").empty())
        return "--host " + into.first + ": \"" + into.second + "\" is no http or https address";
    return "";
}

// The portal's port as given: a whole number from 0 to 65535.
std::optional<int> parsePort(const std::string& text) {
    // At most five digits keeps stoi from overflowing; 0 is accepted, and the usage text says it
    // picks a free port.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int port = std::stoi(text);
    if (port > 65535) return std::nullopt;
    return port;
}

void setNetwork(const std::string& kind) {
    // Replaces how reachability answers for every target. "none" reports nothing reachable.
    // "mobile" reports WWAN, except for the link-local addresses, which get nothing. Any other
    // kind reports reachable, marked direct for link-local addresses.
    SCNetworkReachability::setFlagsProvider([kind](const ReachabilityTarget& target)
                                                -> std::optional<SCNetworkReachabilityFlags> {
        // An address target counts as link-local here when its upper 16 bits equal 0xA9FE;
        // host-name targets never do.
        bool linkLocal = target.kind == ReachabilityTarget::Kind::Address && (target.address >> 16) == 0xA9FE;
        if (kind == "none") return 0;
        if (kind == "mobile")
            return linkLocal ? 0 : kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
        return kSCNetworkReachabilityFlagsReachable | (linkLocal ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsIsDirect) : 0u);
    });
}

// The first `lines` lines of the script.
std::string firstLines(const std::string& script, long lines) {
    // Advances past one new line per counted line, and a last line without a new line counts too.
    // So "a\nb\nc" with 2 gives "a\nb\n", and asking for more lines than exist returns the whole
    // script.
    std::size_t at = 0;
    for (long n = 0; n < lines && at < script.size(); ++n) {
        auto end = script.find('\n', at);
        at = end == std::string::npos ? script.size() : end + 1;
    }
    return script.substr(0, at);
}

std::string makeTemporaryFolder() {
    // mkdtemp replaces the XXXXXX in place, which is why the pattern's writable data is passed; an
    // empty string signals failure.
    std::string pattern = (std::filesystem::temp_directory_path() / "lanyu-tour-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this option's value and skips past it; a missing value prints
        // the usage and exits with status 2.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "lanyu: %s needs a value\n%s", arg.c_str(), kUsage);
                std::exit(2);
            }
            into = argv[++i];
        };
        // Arguments are read strictly in order; anything not listed here is an error with status
        // 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--home") value(options.home);
        else if (arg == "--script") value(options.script);
        else if (arg == "--steps") value(options.steps);
        else if (arg == "--tour") value(options.tourName);
        else if (arg == "--screenshots") value(options.screenshots);
        else if (arg == "--network") value(options.network);
        else if (arg == "--system-version") value(options.systemVersion);
        else if (arg == "--portal") value(options.portal);
        else if (arg == "--camera") value(options.camera);
        else if (arg == "--portal-port") value(options.portalPort);
        else if (arg == "--tour") value(options.tourName);
        else if (arg == "--location") value(options.location);
        else if (arg == "--peers") value(options.peers);
        else if (arg == "--push-token") value(options.pushToken);
        else if (arg == "--push-error") options.pushError = true;
        else if (arg == "--portal-https") options.portalHttps = true;
        else if (arg == "--date") value(options.date);
        else if (arg == "--end-after") value(options.endAfter);
        else if (arg == "--host") {
            std::optional<std::string> text;
            value(text);
            std::pair<std::string, std::string> host;
            // Each --host is checked as it is read and kept in order, so a later --host for the
            // same name is applied after an earlier one.
            if (std::string error = parseHostOption(*text, host); !error.empty()) {
                std::fprintf(stderr, "lanyu: %s\n", error.c_str());
                return 2;
            }
            options.hosts.push_back(std::move(host));
        }
        else if (arg == "--proxy") value(options.proxy);
        else if (arg == "--pac") value(options.pac);
        else if (arg == "--screen") {
            std::optional<std::string> h;
            value(h);
            // atof gives 0 for text it cannot read, which then fails the check below like any
            // other height.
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
    // These checks stop the run with status 2 before anything is started.
    if (options.network && *options.network != "none" && *options.network != "mobile" && *options.network != "wifi") {
        std::fprintf(stderr, "lanyu: --network takes none, mobile or wifi\n");
        return 2;
    }
    // --portal accepts only the word none.
    if (options.portal && *options.portal != "none") {
        std::fprintf(stderr, "lanyu: --portal takes none\n");
        return 2;
    }
    std::optional<int> portalPort;
    if (options.portalPort) {
        portalPort = parsePort(*options.portalPort);
        if (!portalPort) {
            std::fprintf(stderr, "lanyu: --portal-port takes a port from 0 to 65535\n");
            return 2;
        }
        // A portal port makes no sense without a portal, so the two options are refused together.
        if (options.portal) {
            std::fprintf(stderr, "lanyu: --portal-port and --portal none exclude each other\n");
            return 2;
        }
    }

    // The built-in tours by name, each giving its script (two have an offline half).
    const bool offline = options.network == std::optional<std::string>("none");
    // Each entry builds its script only when it is chosen. The entries that capture by reference
    // read the options as they stand when the script is built, after all parsing. The first entry
    // is the default.
    const std::vector<std::pair<std::string, std::function<std::string()>>> tours = {
        {"short", [] { return std::string(kTour); }},
        {"components", [&] { return components_tour::script(!options.portal); }},
        {"location", [] { return std::string(kLocationTour); }},
        {"news", [] { return std::string(kNewsTour); }},
        {"user", [] { return user_tour::script(); }},
        {"article", [&] { return article_tour::script(offline); }},
        {"polls-views", [&] { return std::string(offline ? kPollsViewsOfflineTour : kPollsViewsTour); }},
        {"analytics", [] { return std::string(kAnalyticsTour); }},
        {"linli", [] { return linli_tour::script(); }},
        {"video", [] { return video_tour::script(); }},
        {"pictures", [] { return std::string(kPicturesTour); }},
        {"scanner", [] { return scanner_tour::script(); }},
        {"share", [&] { return share_tour::script(options.peers); }},
        {"proxy", [&] {
             // The proxy tour turns on the demo proxy when neither --proxy nor --pac was given;
             // the script is built before the proxy setup below, so that setup sees "demo".
             if (!options.proxy && !options.pac) options.proxy = "demo";
             return proxyTour(options.pac == "demo-loop");
         }},
    };
    auto chosenTour = tours.begin();
    if (options.tourName) {
        // An unknown name lists every tour name and exits with status 2.
        chosenTour = std::find_if(tours.begin(), tours.end(), [&](const auto& t) { return t.first == *options.tourName; });
        if (chosenTour == tours.end()) {
            std::string names;
            for (const auto& t : tours) names += (names.empty() ? "" : ", ") + t.first;
            std::fprintf(stderr, "lanyu: --tour takes one of %s\n", names.c_str());
            return 2;
        }
    }
    // This check comes after the lookup, so an unknown tour name is reported first, even together
    // with --script.
    if (options.tourName && (options.script || options.steps)) {
        std::fprintf(stderr, "lanyu: --tour excludes --script and --steps\n");
        return 2;
    }
    std::optional<Bytes> pushToken;
    if (options.pushToken) {
        pushToken = bytesFromHex(*options.pushToken);
        if (!pushToken) {
            std::fprintf(stderr, "lanyu: --push-token takes an even number of hexadecimal digits\n");
            return 2;
        }
    }

    // The script: a file, inline steps, or the tour.
    std::string script;
    // With neither --script nor --steps the run is a tour, even without --tour, in which case the
    // short tour runs.
    bool tour = !options.script && !options.steps;
    bool analyticsTour = options.tourName == std::optional<std::string>("analytics");
    if (options.script) {
        auto text = readFile(*options.script);
        if (!text) {
            std::fprintf(stderr, "lanyu: cannot read the script %s\n", options.script->c_str());
            return 2;
        }
        script = *text;
    } else if (options.steps) {
        script = *options.steps;
        // Semicolons become new lines, so a ';' cannot appear inside the text of an inline step.
        for (char& c : script)
            if (c == ';') c = '\n';
    } else {
        script = chosenTour->second();
    }
    if (options.endAfter) {
        const std::string& text = *options.endAfter;
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "lanyu: --end-after takes a number of lines\n");
            return 2;
        }
        long lines = std::stol(text);
        // A last line without a trailing new line still counts, so "a\nb" has a total of 2.
        long total = long(std::count(script.begin(), script.end(), '\n')) + (!script.empty() && script.back() != '\n');
        // Asking for more lines than the script has keeps all of it, and the printed line number
        // is capped at the total.
        script = firstLines(script, lines);
        std::cout << "lanyu: the steps end after line " << std::min(lines, total) << " of " << total << std::endl;
    }

    // The home folder; the tour always starts on a fresh one.
    std::string tourFolder;
    if (tour) {
        // A tour always gets a new temporary folder, which holds the default home and screenshots
        // and, at the end, the portal record.
        tourFolder = makeTemporaryFolder();
        if (tourFolder.empty()) {
            std::fprintf(stderr, "lanyu: cannot make a temporary folder\n");
            return 1;
        }
        if (!options.home) options.home = tourFolder + "/home";
        if (!options.screenshots) options.screenshots = tourFolder + "/screenshots";
        // On Wi-Fi the start-up's offline download asks the portal for the latest follow-ups.
        if (!options.network) options.network = "wifi";
    }
    if (options.home) {
        std::error_code ec;
        // The home folder is created if needed and then set as the application's home.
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
    // Without --network, and outside a tour, reachability is left to the machine's own.
    if (options.network) setNetwork(*options.network);
    std::unique_ptr<demoportal::DemoProxy> demoProxy;
    if (options.proxy || options.pac) {
        // The application's own proxy settings, in place of the environment's.
        SystemProxySettings proxies;
        // One --proxy value serves both http and https; --pac is stored next to it.
        proxies.httpProxy = proxies.httpsProxy = options.proxy;
        proxies.pacURL = options.pac;
        // Any "demo" choice starts the local demo proxy, whose own address or script URL then
        // takes the place of the word in the settings.
        if (options.proxy == "demo" || options.pac == "demo" || options.pac == "demo-loop") {
            demoProxy = std::make_unique<demoportal::DemoProxy>();
            std::string error;
            if (!demoProxy->start(&error)) {
                std::fprintf(stderr, "lanyu: %s\n", error.c_str());
                return 1;
            }
            std::cout << "lanyu: demo proxy at " << demoProxy->proxyAddress() << " (user \""
                      << demoProxy->options().user << "\")" << std::endl;
            if (options.proxy == "demo") proxies.httpProxy = proxies.httpsProxy = demoProxy->proxyAddress();
            if (options.pac == "demo" || options.pac == "demo-loop") proxies.pacURL = demoProxy->scriptURL(*options.pac == "demo-loop");
        }
        // Checked after the demo substitution, so the word "demo" is never parsed as host:port.
        if (proxies.httpProxy && !proxyEntryFromSetting(*proxies.httpProxy, kCFProxyTypeHTTP)) {
            std::fprintf(stderr, "lanyu: --proxy takes host:port or http://host:port\n");
            return 2;
        }
        if (proxies.pacURL) {
            auto url = NSURL::URLWithString(*proxies.pacURL);
            std::string scheme = url && url->scheme() ? *url->scheme() : "";
            // Only file, http and https proxy scripts are accepted; an address without a scheme
            // counts as none of these.
            if (scheme != "file" && scheme != "http" && scheme != "https") {
                std::fprintf(stderr, "lanyu: --pac takes a file, http or https URL\n");
                return 2;
            }
        }
        // The application's proxy settings are replaced only when --proxy or --pac was given.
        setSystemProxySettings(proxies);
    }
    UIScreen::setMainScreenHeight(options.screenHeight);
    if (options.systemVersion) UIDevice::setSystemVersion(*options.systemVersion);
    // A tour without --location gets this fixed point; a script without it leaves the location
    // unknown.
    if (!options.location && tour) options.location = "31.2304,121.5066";   // Pudong
    if (options.location) {
        std::string words = *options.location;
        // Commas become spaces, so "LAT,LON" reads like the `location` step's "LAT LON"; both go
        // through the same parser.
        for (char& c : words)
            if (c == ',') c = ' ';
        if (std::string error = CLLocationManager::setDeviceLocationStateFromText(words); !error.empty()) {
            std::fprintf(stderr, "lanyu: --location: %s\n", error.c_str());
            return 2;
        }
    }
    // Both push options can be given; each is handed to the platform before the application
    // starts.
    if (pushToken) UIApplication::setRemoteNotificationDeviceToken(*pushToken);
    if (options.pushError)
        UIApplication::setRemoteNotificationError(NSError::errorWithDomain("NSCocoaErrorDomain", 3010));

    // Hosts: the options above the environment and the settings; the rest go to the portal.
    for (const auto& [name, url] : options.hosts) PortalHosts::setHost(name, url);
    // Hosts whose address comes from the settings or from nowhere are the portal's; those set by
    // --host or the environment keep their own.
    std::vector<std::string> leftToPortal;
    for (const auto& name : PortalHosts::names()) {
        auto source = PortalHosts::sourceOf(name);
        if (source == PortalHosts::Source::Settings || source == PortalHosts::Source::None) leftToPortal.push_back(name);
    }
    std::unique_ptr<demoportal::DemoPortal> portal;
    // No portal starts when every host is set elsewhere or with --portal none; the `portal` step
    // then says so.
    if (!leftToPortal.empty() && !options.portal) {
        // An explicit --portal-port wins; otherwise the port in the settings' address is used, or
        // 8410.
        int port = portalPort.value_or(settingsPortalPort(leftToPortal));
        portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{port, {}, options.portalHttps});
        std::string error;
        if (!portal->start(&error)) {
            std::fprintf(stderr,
                         "lanyu: cannot start the demo portal on 127.0.0.1:%d: %s\n"
                         "(--portal-port 0 picks a free port; --portal none starts no portal)\n",
                         port, error.c_str());
            return 1;
        }
        auto played = portal->hosts();
        for (const auto& name : leftToPortal) {
            auto it = played.find(name);
            // Each host goes to the portal's own address for that name when the portal plays one,
            // and to its base address otherwise.
            PortalHosts::setHost(name, it != played.end() ? it->second : portal->baseURL());
        }
        // The portal's CA certificate becomes the trusted one only when no trusted certificate
        // file is set already.
        if (PortalHosts::trustedCertificateFile().empty())
            PortalHosts::setTrustedCertificateFile(portal->caCertificatePath());
        std::cout << "lanyu: demo portal at " << portal->baseURL() << std::endl;
    }
    if (tour)
        std::cout << "lanyu: the tour runs against "
                  << (portal ? "the demo portal at " + portal->baseURL() : "api " + PortalHosts::apiHost()) << std::endl;

    // Time moves only when a step waits, so every run of a script is the same.
    // The pictures tour runs on its own day, on a device that has not yet been asked for photo access.
    bool picturesTour = options.tourName == std::optional<std::string>("pictures");
    if (picturesTour) {
        if (!options.date) options.date = kPicturesTourDate;
        ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatusNotDetermined);
    }
    std::optional<double> startDate;
    // A date that fails to parse stops the run with status 2; without a date the test clock starts
    // at the real current time.
    if (options.date && !(startDate = UIHarness::parseLocalDate(*options.date))) {
        std::fprintf(stderr, "lanyu: --date takes YYYY-MM-DD or 'YYYY-MM-DD HH:MM'\n");
        return 2;
    }
    Clock::useTestClock(startDate.value_or(Clock::now()));

    std::cout << "lanyu: home " << NSHomeDirectory() << std::endl;
    auto print = [](const std::string& text) { std::cout << text << std::endl; };
    UIScriptRunner runner(print);
    runner.setScreenshotDirectory(options.screenshots);
    runner.addActivity([] {
        // Requests waiting for the person to sign in are the screen's business, not the network's.
        int signingIn = HXAuthenticationDialog::currentDialog() ? 1 + int(HXAuthenticationDialog::waitingRequests().size()) : 0;
        // max(0, …) keeps the count from going negative. For example, with 3 requests in flight, a
        // dialog open and 1 request waiting, 3 − (1 + 1) leaves 1 request for settle to wait on.
        return UIHarness::Activity{std::max(0, HXHTTPRequest::inFlightCount() - signingIn), HXHTTPRequest::startedCount()};
    });
    runner.addActivity([] {
        auto cache = WIImageCache::sharedImageCache();
        return UIHarness::Activity{int(cache->pendingDiskWork()), cache->diskWorkBegun()};
    });
    // Captures `portal` by reference; the pointer lives in `main`, which outlasts the application
    // loop.
    if (portal) runner.addActivity([&portal] { return UIHarness::Activity{portal->inFlight(), 0}; });
    // The components steps are added only for that tour, while the user, Linli and video steps are
    // added for every run.
    if (options.tourName == std::optional<std::string>("components")) components_tour::registerSteps(runner);
    user_tour::registerSteps(runner);
    // The article, share, Linli and video tours open an article (the video tour its picture), as scripts may.
    for (const char* name : {"article", "share", "linli", "video"})
        if (options.tourName == std::optional<std::string>(name)) article_tour::registerSteps(runner);
    // Scripts and inline steps get the article steps as well; among the tours, only the four named
    // above do.
    if (options.script || options.steps) article_tour::registerSteps(runner);
    // The Linli steps (`linli-form`, `linli-logout`, `demo NAME`) serve the Linli tour and scripts.
    linli_tour::registerSteps(runner);
    // Every script has the camera, picker and photo steps.
    video_tour::registerSteps(runner);
    // Peer applications are configured from the settings' bundle identifiers and the xinghe host,
    // after the hosts above have their final addresses.
    if (options.peers) {
        peers::Config config{AppSettings::stringForKey("ChirpBundleId").value_or(""),
                             AppSettings::stringForKey("XingheBundleId").value_or(""), PortalHosts::host("xinghe")};
        if (std::string error = peers::install(*options.peers, config); !error.empty()) {
            std::fprintf(stderr, "lanyu: --peers: %s\n", error.c_str());
            return 1;
        }
    }
    runner.addActivity([] {
        auto [inFlight, begun] = ZazerAgent::activity();
        return UIHarness::Activity{inFlight, begun};
    });
    // Applied after video_tour's `registerSteps`, which resets the camera source, so the chosen
    // folder is not reset afterwards.
    if (options.camera) {
        std::string error;
        if (!CameraFrameSource::showFolder(*options.camera, &error)) {
            std::fprintf(stderr, "lanyu: --camera: %s\n", error.c_str());
            return 2;
        }
    }
    // The Linli `demo` step is captured before scanner_tour registers its own; the combined step
    // below then dispatches to either one.
    auto linliDemo = runner.step("demo");
    scanner_tour::registerSteps(runner, [&portal] { return portal ? portal->scannerFramesDir() : std::string(); });
    // One `demo` step for the Linli screens and the scanner widget.
    runner.addStep("demo", [linliDemo, scannerDemo = runner.step("demo")](const std::string& rest,
                                                                          const std::function<void(const std::string&)>& out) {
        // Arguments that start with "linli-" go to the Linli step, and all others, such as
        // "scan-widget", go to the scanner's.
        return rest.rfind("linli-", 0) == 0 ? linliDemo(rest, out) : scannerDemo(rest, out);
    });
    runner.addStep("crash", [](const std::string& kind, const std::function<void(const std::string&)>&) {
        return crashStep(kind);
    });
    // The analytics tour's portal offers version 1.1.
    if (portal && analyticsTour) portal->control("fault /api/check_app_update variant yes");
    runner.addStep("portal", [&portal](const std::string& command, const std::function<void(const std::string&)>& out) {
        // `portal` is captured by reference, so the step sees whether a portal was started.
        if (!portal) return std::string("no demo portal runs in this process (--portal none, or every host is set)");
        if (command.empty()) return std::string("portal needs a command: fault, clear, print or expect");
        auto result = portal->control(command);
        if (!result.ok) return "portal " + command + ": " + result.text;
        // Only `print` shows its text; the other commands say nothing when they succeed.
        std::string text = result.text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // Only a command starting with "print" writes its text, with one trailing new line removed
        // first.
        if (command.rfind("print", 0) == 0 && !text.empty()) out(text);
        return std::string();
    });
    runner.addStep("location", [](const std::string& where, const std::function<void(const std::string&)>&) {
        return CLLocationManager::setDeviceLocationStateFromText(where);
    });
    // The script runs inside the application's main loop; a failed step prints its line and error,
    // and the hook returns 1.
    UIApplicationSetMainHook([&runner, &script]() {
        auto result = runner.run(script);
        if (!result.ok) {
            std::fprintf(stderr, "lanyu: step %d failed: %s\n", result.line, result.error.c_str());
            return 1;
        }
        return 0;
    });

    AppDelegate::registerClass();
    // AppDelegate is registered first so that UIApplicationMain can create it by its class name;
    // the code after this line runs once that call returns.
    int rc = UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
    // Library threads are ended before the portal and the demo proxy are stopped below.
    endLibraryThreads();
    if (options.screenshots) std::cout << "lanyu: screenshots in " << *options.screenshots << std::endl;
    if (portal) {
        if (tour) {
            // Only tours write the portal record, into the tour folder beside the home and
            // screenshots.
            std::string record = tourFolder + "/portal-record.txt";
            if (portal->writeRecord(record)) std::cout << "lanyu: portal record in " << record << std::endl;
            else std::fprintf(stderr, "lanyu: cannot write the portal record %s\n", record.c_str());
        }
        portal->stop();
    }
    if (demoProxy) {
        std::cout << "lanyu: demo proxy record:" << std::endl;
        // The demo proxy's record is printed one indented line at a time, before the proxy stops.
        for (const auto& line : demoProxy->recordLines()) std::cout << "  " << line << std::endl;
        demoProxy->stop();
    }
    // The process exits with the value UIApplicationMain returned.
    return rc;
}
