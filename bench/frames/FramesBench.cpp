// Time per frame while a list is flicked: the application runs in this process against an
// embedded demo portal and shows, one after the other, the news list, the video list, the
// pictures tab's day page and the components' vertical grid of 10,000 items. Each is loaded
// first (its pages fetched and its pictures in the cache), then scrolled frame by frame as a
// flick moves it: the offset goes 50 points a frame (3,000 points a second at 60 frames a
// second), turning back at the end of the content or after 5,000 points (lists that page on
// without end would otherwise fetch during the timing), and again at the top. A frame is what
// the main thread does for one display refresh: the new offset, the run loop's work that fell
// due in the 1/60 s, the layout pass and the whole window drawn into a surface of the screen's
// size at the screen's scale. Prints the median and the 99th percentile of the main thread's
// CPU time per frame of each screen against the goal: the machine is shared, and a preempted
// frame's wall time says more about the other processes than about the frame; the wall times'
// 99th percentile is shown beside it for information.
//
//   frames_bench [FRAMES [ROUNDS]]     (200 frames, 3 rounds by default; bench/frames/run.sh)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "Class/App/AppDelegate.h"
#include "Class/App/LibraryThreads.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "Class/Request/PortalHosts.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ZazerAgent/ZazerAgent.h"
#include "app/GridComponentsTour.h"
#include "app/PicturesTour.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIRender.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

constexpr double kGoalMs = 8.0;          // half of a 60 Hz frame
constexpr double kFrame = 1.0 / 60;      // seconds of the clock a frame moves
constexpr double kStep = 50;             // points a frame: a flick's 3,000 points a second
constexpr double kSpan = 5000;           // points the flick goes at most before it turns back

int gFrames = 200;
int gRounds = 3;

// The screens shown, each followed by a `frames` step that scrolls it. The day page is the
// pictures pager's visible table; the grid is the components' sampler of 10,000 numbered items.
const char* const kScript = R"STEPS(settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
frames news class=UITableView
tap label=视频
wait 0.5
settle
frames video class=UITableView
tap label=图片
wait 0.5
settle
frames pictures class=PictureableView
grids vertical
frames grid class=GVGridView
)STEPS";

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    double at = p * double(v.size() - 1);
    auto lo = std::size_t(std::floor(at)), hi = std::size_t(std::ceil(at));
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// The offset of every frame of a flick through the scroll view's content: kStep points a frame
// down, back up at the end (or kSpan), down again at the top.
class Flick {
public:
    explicit Flick(const std::shared_ptr<UIScrollView>& view) : view_(view) {}
    CGPoint next() {
        CGFloat end = std::clamp<CGFloat>(view_->contentSize().height - view_->bounds().size.height, 0, kSpan);
        y_ += direction_ * kStep;
        if (y_ >= end) { y_ = end; direction_ = -1; }
        if (y_ <= 0) { y_ = 0; direction_ = 1; }
        return {view_->contentOffset().x, y_};
    }
private:
    std::shared_ptr<UIScrollView> view_;
    CGFloat y_ = 0;
    CGFloat direction_ = 1;
};

struct Result {
    std::string name;
    std::vector<double> medians, p99s, wallP99s;   // one a round, milliseconds
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct FrameTimes {
    std::vector<double> cpu, wall;   // milliseconds
};
std::vector<Result> gResults;

// One pass of gFrames frames from the top; the times (ms) when `times` is given.
void flick(const std::shared_ptr<UIScrollView>& view, const std::shared_ptr<UIWindow>& window, const CGContextRef& surface,
           FrameTimes* times, const std::function<void()>& between) {
    Flick motion(view);
    view->setContentOffset({view->contentOffset().x, 0});
    for (int f = 0; f < gFrames; ++f) {
        double cpu0 = threadCpuMs();
        auto t0 = std::chrono::steady_clock::now();
        view->setContentOffset(motion.next());
        RunLoop::main().advanceAndRun(kFrame);
        window->layoutIfNeeded();
        UIRenderViewInContext(window, surface);
        auto t1 = std::chrono::steady_clock::now();
        double cpu1 = threadCpuMs();
        if (times) {
            times->cpu.push_back(cpu1 - cpu0);
            times->wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        if (between) between();
    }
}

std::string framesStep(const std::string& rest, const std::function<UIHarness::Activity()>& activity) {
    std::istringstream words(rest);
    std::string name, selector;
    words >> name;
    std::getline(words >> std::ws, selector);
    auto view = std::dynamic_pointer_cast<UIScrollView>(UIHarness::find(selector));
    if (!view) return "frames: no scroll view " + selector;
    auto window = view->window();
    if (!window) return "frames: the scroll view is in no window";
    CGSize size = window->bounds().size;
    auto surface = CGContextCreateTopLeft(size, true, UIGraphicsMainScreenScale());
    if (!surface) return "frames: no surface";
    // Load what the flick shows: passes that stop every few frames until everything asked for
    // has come (further pages, pictures into the cache), until a pass asks for nothing new.
    for (int pass = 0; pass < 8; ++pass) {
        auto before = activity().begun;
        int n = 0;
        flick(view, window, surface, nullptr, [&] {
            if (++n % 8 == 0) UIHarness::settle(10, activity);
        });
        UIHarness::settle(10, activity);
        if (activity().begun == before) break;
    }
    Result result{name, {}, {}, {}};
    for (int r = 0; r < gRounds; ++r) {
        FrameTimes times;
        flick(view, window, surface, &times, nullptr);
        result.medians.push_back(percentile(times.cpu, 0.5));
        result.p99s.push_back(percentile(times.cpu, 0.99));
        result.wallP99s.push_back(percentile(times.wall, 0.99));
    }
    gResults.push_back(result);

    view->setContentOffset({view->contentOffset().x, 0});
    UIHarness::settle(10, activity);
    return "";
}

void printResults() {
    std::printf("%d frames a round, %d rounds, %.0f pt a frame, surface %.0fx scale; goal: 99th percentile under %.0f ms\n",
                gFrames, gRounds, kStep, double(UIGraphicsMainScreenScale()), kGoalMs);
    std::printf("CPU ms of the main thread a frame, min/median/max of the rounds' figures\n");
    std::printf("%-10s %22s %22s %22s\n", "screen", "median", "99th percentile", "(wall 99th percentile)");
    for (const auto& r : gResults) {
        auto line = [](const std::vector<double>& v) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%6.2f %6.2f %6.2f", percentile(v, 0), percentile(v, 0.5), percentile(v, 1));
            return std::string(buf);
        };
        double p99 = percentile(r.p99s, 0.5);
        std::printf("%-10s %22s %22s %22s  %s the goal\n", r.name.c_str(), line(r.medians).c_str(), line(r.p99s).c_str(),
                    line(r.wallP99s).c_str(), p99 < kGoalMs ? "meets" : "misses");
    }
    double load[3] = {};
    if (getloadavg(load, 3) > 0) std::printf("load average %.1f on %ld processors\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main(int argc, char** argv) {
    if (benchShortRun()) gFrames = 20, gRounds = 1;
    if (argc > 1) gFrames = std::max(10, std::atoi(argv[1]));
    if (argc > 2) gRounds = std::max(1, std::atoi(argv[2]));
    char folder[] = "/tmp/lanyu-frames-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "frames_bench: cannot make a home folder\n");
        return 1;
    }
    setApplicationHomeDirectory(folder);
    SCNetworkReachability::setFlagsProvider([](const ReachabilityTarget& target) -> std::optional<SCNetworkReachabilityFlags> {
        bool linkLocal = target.kind == ReachabilityTarget::Kind::Address && (target.address >> 16) == 0xA9FE;
        return kSCNetworkReachabilityFlagsReachable | (linkLocal ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsIsDirect) : 0u);
    });
    auto portal = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
    std::string error;
    if (!portal->start(&error)) {
        std::fprintf(stderr, "frames_bench: cannot start the demo portal: %s\n", error.c_str());
        return 1;
    }
    auto played = portal->hosts();
    for (const auto& name : PortalHosts::names()) {
        auto it = played.find(name);
        PortalHosts::setHost(name, it != played.end() ? it->second : portal->baseURL());
    }
    PortalHosts::setTrustedCertificateFile(portal->caCertificatePath());
    UIScreen::setMainScreenHeight(568);
    // The pictures tab shows the portal's days on the pictures tour's date.
    Clock::useTestClock(UIHarness::parseLocalDate(kPicturesTourDate).value_or(Clock::now()));

    std::function<UIHarness::Activity()> activity = [&portal] {
        auto cache = WIImageCache::sharedImageCache();
        auto [agentInFlight, agentBegun] = ZazerAgent::activity();
        return UIHarness::Activity{HXHTTPRequest::inFlightCount() + int(cache->pendingDiskWork()) + portal->inFlight() + agentInFlight,
                                   HXHTTPRequest::startedCount() + cache->diskWorkBegun() + agentBegun};
    };
    UIScriptRunner runner([](const std::string& text) { std::puts(text.c_str()); });
    runner.addActivity(activity);
    grid_components_tour::registerSteps(runner);
    runner.addStep("frames", [&activity](const std::string& rest, const std::function<void(const std::string&)>&) {
        return framesStep(rest, activity);
    });
    UIApplicationSetMainHook([&runner] {
        auto result = runner.run(kScript);
        if (!result.ok) {
            std::fprintf(stderr, "frames_bench: step %d failed: %s\n", result.line, result.error.c_str());
            return 1;
        }
        return 0;
    });
    AppDelegate::registerClass();
    int rc = UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
    endLibraryThreads();
    portal->stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (rc == 0) printResults();
    return rc;
}
