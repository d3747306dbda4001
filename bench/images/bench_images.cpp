// Picture benchmarks.
//   bench_images disk                 disk hits of the web image cache against a plain read-and-decode loop
//   bench_images memory PORTAL_BINARY 500 distinct 640x458 pictures through image views, against a
//                                     demo portal started as its own process
//   bench_images big                  an 8000x8000 JPEG decoded whole against decoded for a full-screen
//                                     view, each decode in a fresh process of its own
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "tools/demoportal/Pictures.h"

namespace {

using Clock_ = std::chrono::steady_clock;

// Wall seconds from `start` to now on the steady clock, so a change to the system clock does not
// distort a figure.
double secondsSince(Clock_::time_point start) {
    return std::chrono::duration<double>(Clock_::now() - start).count();
}

// Resident set size of this process in bytes (and its peak).
std::size_t residentBytes(const char* field = "VmRSS:") {
    // Scans this process's status text line by line; a line "VmRSS:   12345 kB" gives 12345 after
    // the field name, since stoull skips the spaces and stops at " kB", and 12345 × 1024 =
    // 12,641,280 bytes. Answers 0 when no line starts with the field.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
    return 0;
}

// Runs the main run loop in slices of at most 0.05 s until `done` holds. False once more than
// `seconds` have passed with it still false. The condition is checked before the clock, so a
// condition already met answers true.
bool pump(const std::function<bool()>& done, double seconds) {
    auto start = Clock_::now();
    while (!done()) {
        if (secondsSince(start) > seconds) return false;
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.05, true);
    }
    return true;
}

// Counts the cache's answers to disk lookups. diskHits uses found + missing to know that every
// lookup has been answered, and found alone to know that every one hit.
class Counter : public WIImageCacheDelegate {
public:
    int found = 0, missing = 0;
    void imageCache_didFindImage_forKey_userInfo(const std::shared_ptr<WIImageCache>&, const UIImagePtr&,
                                                 const std::string&, const Value&) override { ++found; }
    void imageCache_didNotFindImageForKey_userInfo(const std::shared_ptr<WIImageCache>&,
                                                   const std::optional<std::string>&, const Value&) override { ++missing; }
};

// Stores 200 drawn pictures in the shared cache's disk store. Each round then times the cache's
// disk lookups of all of them against reading and decoding the same files directly, and the
// medians are printed. Returns 1 when a drawing, a lookup or a decode fails.
int diskHits() {
    auto cache = WIImageCache::sharedImageCache();
    // Starts from an empty disk store, so the timed lookups meet only the 200 pictures stored
    // below.
    cache->clearDisk();
    const char* colours[] = {"#1f3b6e", "#6a2c70", "#c0392b", "#2e8b57", "#1abc9c", "#8e6e3c"};
    struct Kind { const char* ext; int w, h; };
    const Kind kinds[] = {{"jpg", 200, 150}, {"png", 200, 150}, {"jpg", 640, 360}, {"png", 640, 360}};
    std::vector<std::string> keys;
    demoportal::PictureDrawer drawer;
    for (int i = 0; i < 200; ++i) {
        // i % 4 picks the kind and i % 6 the colour, so picture 7 is a 640x360 PNG in the second
        // colour.
        const Kind& k = kinds[i % 4];
        Value d = Value::dictionary({{"file", Value("bench-" + std::to_string(i) + "." + k.ext)},
                                     {"width", Value(k.w)}, {"height", Value(k.h)},
                                     {"colour", Value(colours[i % 6])}, {"number", Value(i)}, {"label", Value("图片")}});
        auto drawn = drawer.draw(d, k.w, k.h);
        if (!drawn) {
            std::fprintf(stderr, "bench_images: cannot draw picture %d\n", i);
            return 1;
        }
        Bytes bytes(drawn->begin(), drawn->end());
        // The key holds the size and the index, so all 200 keys differ; picture 7's key ends in
        // "/640x360/7".
        std::string key = "http://bench.example/news/service/photo/resize/" + std::to_string(k.w) + "x" +
                          std::to_string(k.h) + "/" + std::to_string(i);
        cache->storeImage(UIImage::imageWithData(bytes), bytes, key, true);
        keys.push_back(key);
    }
    // Waits until the cache's queue has no operation left, before the first timed round begins.
    cache->cacheInQueue()->waitUntilAllOperationsAreFinished();

    std::vector<double> cacheTimes, plainTimes;
    const int rounds = benchRounds(5);
    for (int round = 0; round < rounds; ++round) {
        // Empties the memory cache at the start of each round, so pictures kept in memory by the
        // previous round do not answer this round's disk lookups.
        cache->clearMemory();
        // A fresh counter per round, so its counts start at zero.
        auto counter = std::make_shared<Counter>();
        auto start = Clock_::now();
        for (const auto& key : keys) cache->queryDiskCacheForKey(key, counter, Value());
        // Answers arrive through the main run loop, so the loop is pumped until every key has one,
        // for up to 60 s. A single miss also fails the run.
        if (!pump([&] { return counter->found + counter->missing == int(keys.size()); }, 60) ||
            counter->found != int(keys.size())) {
            std::fprintf(stderr, "bench_images: the cache answered %d of %zu lookups\n", counter->found, keys.size());
            return 1;
        }
        // The cache's time includes the run loop's delivery of the answers on the main thread.
        cacheTimes.push_back(secondsSince(start));

        start = Clock_::now();
        std::size_t decoded = 0;
        for (const auto& key : keys) {
            // Reads the files the cache wrote, found through the cache's path for each key, so
            // both sides decode the same bytes.
            auto data = dataWithContentsOfFile(cache->cachePathForKey(key));
            decoded += data && UIImage::imageWithData(*data) ? 1 : 0;
        }
        plainTimes.push_back(secondsSince(start));
        if (decoded != keys.size()) return 1;
    }
    // Sorting and taking the middle element gives the median. With 5 rounds it is index 2; with an
    // even count it is the upper of the two middle values.
    std::sort(cacheTimes.begin(), cacheTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    double c = cacheTimes[cacheTimes.size() / 2], p = plainTimes[plainTimes.size() / 2];
    std::printf("disk hits: 200 pictures (JPEG and PNG, 200x150 and 640x360), median of %d rounds\n", rounds);
    std::printf("  cache queryDiskCacheForKey, answered on the main run loop: %8.1f ms\n", c * 1000);
    std::printf("  reference: read and decode the same files in a loop:       %8.1f ms\n", p * 1000);
    std::printf("  ratio: %.2fx (goal: at most 1.20x)\n", c / p);
    cache->clearDisk();
    return 0;
}

// Starts the portal binary on a free port; answers its base address, or "" on failure.
std::string startPortal(const std::string& binary, pid_t& pid) {
    int out[2];
    if (pipe(out) != 0) return "";
    pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // When exec fails, the child leaves at once with 127, which yields an empty first line.
        execl(binary.c_str(), binary.c_str(), "--port", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    auto at = line.find("http://");
    if (at == std::string::npos) return "";
    return line.substr(at, line.find(' ', at) - at);
}

// Loads distinct pictures from the portal through ten reused image views, ten at a time. Then it
// reports the decoded bytes the cache holds and this process's resident growth, against twice the
// cache's memory limit.
int memory(const std::string& portalBinary) {
    pid_t pid = -1;
    std::string base = startPortal(portalBinary, pid);
    if (base.empty()) {
        std::fprintf(stderr, "bench_images: cannot start the demo portal (%s)\n", portalBinary.c_str());
        if (pid > 0) kill(pid, SIGTERM);
        return 1;
    }
    // Sends the resize service's requests to the portal that was just started.
    WIResizeService::setApiHost(base);
    auto cache = WIImageCache::sharedImageCache();
    cache->clearDisk();

    // A list of ten reused views of 320 x 229 points: each picture is asked for at 640x458.
    std::vector<std::shared_ptr<UIImageView>> views;
    for (int i = 0; i < 10; ++i) {
        auto v = std::make_shared<UIImageView>();
        v->initWithFrame(CGRectMake(0, 229 * i, 320, 229));
        views.push_back(v);
    }
    const char* files[] = {"bund-night.jpg", "lujiazui-tower.jpg", "metro-map.png", "park-spring.jpg",
                           "riverside.jpg", "museum.jpg", "library.jpg", "lane.jpg"};
    int finished = 0;
    // `finished` counts every kImageViewFinish notification for the whole run.
    NSNotificationCenter::defaultCenter().addObserver(&finished, kImageViewFinish, [&](const NSNotification&) { ++finished; });

    // The baseline is taken once the views exist and before any picture loads, so the growth is
    // due to the pictures.
    std::size_t before = residentBytes();
    auto start = Clock_::now();
    // Ten pictures a batch; a short run's 100 still pass the memory cache's limit several times.
    const int batches = benchRounds(50, 10);
    for (int batch = 0; batch < batches; ++batch) {
        // Each batch waits for ten more notifications than had arrived before it started.
        int target = finished + 10;
        for (int v = 0; v < 10; ++v) {
            int n = batch * 10 + v;
            // Only eight files are served, but the "?n=" query makes every URL distinct. For
            // example, n = 3 and n = 11 both fetch park-spring.jpg under different addresses.
            setImageWithURL(views[v], base + "/pictures/" + files[n % 8] + "?n=" + std::to_string(n));
        }
        if (!pump([&] { return finished >= target; }, 60)) {
            std::fprintf(stderr, "bench_images: batch %d did not load\n", batch);
            kill(pid, SIGTERM);
            return 1;
        }
    }
    // Waits for the cache's queued work before the time and memory are read.
    cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    double seconds = secondsSince(start);
    // VmHWM is the peak resident size the kernel has recorded for this process.
    std::size_t after = residentBytes(), peak = residentBytes("VmHWM:");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    const double mib = 1024.0 * 1024.0;
    // Every picture decoded at 4 bytes a pixel: 500 × 640 × 458 × 4 = 586,240,000 bytes, about
    // 559.1 MiB.
    double everything = batches * 10.0 * 640 * 458 * 4;
    std::printf("memory: %d distinct 640x458 pictures through 10 reused image views (%.1f s)\n", batches * 10, seconds);
    std::printf("  decoded bytes the cache holds: %6.1f MiB (limit %.0f MiB, %zu pictures)\n", cache->memoryCost() / mib,
                cache->memoryCostLimit() / mib, cache->memoryCount());
    std::printf("  resident growth: %6.1f MiB at the end, %6.1f MiB at the peak (goal: below %.0f MiB)\n",
                (double(after) - double(before)) / mib, (double(peak) - double(before)) / mib,
                2 * cache->memoryCostLimit() / mib);
    std::printf("  reference: everything decoded, as an unbounded cache keeps it: %.1f MiB\n", everything / mib);
    cache->clearDisk();
    return 0;
}

// ---- big: one large photo decoded whole (as before) and for the screen ----

constexpr std::size_t kBigSide = 8000;

// A photo-like 8000x8000 picture: broad gradients, a fine texture and grain, so that the file has
// the detail (and the size, some 20 MB) a camera's picture has.
Bytes bigPhoto() {
    // 8000 × 8000 × 4 = 256,000,000 bytes of pixels before encoding.
    Bytes rgba(kBigSide * kBigSide * 4);
    // A fixed seed makes every run draw the same picture, so the JPEG is the same each time.
    std::uint32_t seed = 12345;
    for (std::size_t y = 0; y < kBigSide; ++y)
        for (std::size_t x = 0; x < kBigSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The state's top four bits (0 to 15) minus 8 give grain from -8 to 7.
            int grain = int(seed >> 28) - 8;
            // A wave between -24 and 24 over x and y, added to red and subtracted from green.
            double t = 24 * std::sin(double(x) * 0.05) * std::cos(double(y) * 0.031);
            std::uint8_t* p = &rgba[(y * kBigSide + x) * 4];
            // Red rises from 40 to about 220 left to right. Green rises from 60 to about 210 top
            // to bottom. Each channel is clamped to 0..255 after the grain is added.
            p[0] = std::uint8_t(std::clamp(int(40 + 180.0 * x / kBigSide + t) + grain, 0, 255));
            p[1] = std::uint8_t(std::clamp(int(60 + 150.0 * y / kBigSide - t) + grain, 0, 255));
            p[2] = std::uint8_t(std::clamp(int(120 + t * 2) + grain, 0, 255));
            p[3] = 255;
        }
    auto image = CGImage::create(kBigSide, kBigSide, 8, 32, kBigSide * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaNoneSkipLast, rgba.data(), rgba.size());
    // Empty when the image cannot be made or encoded; big() treats an empty result as failure.
    return image ? CGImageEncodeJPEG(image, 0.9).value_or(Bytes{}) : Bytes{};
}

// Peak resident size of this process; Linux reports it in kilobytes.
long maxResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One decode in this (fresh) process: prints "seconds peak-growth-kB width height".
int bigDecodeOnce(const std::string& how, const std::string& file) {
    // The file is read before the baseline peak is taken, so its bytes are not counted as decode
    // growth.
    auto data = dataWithContentsOfFile(file);
    if (!data) return 1;
    // "screen" fits the decode to the main screen's pixel size; any other value passes a zero
    // size.
    CGSize shown = how == "screen" ? UIScreen::mainScreen()->pixelSize() : CGSizeZero;
    long before = maxResidentKB();
    auto start = Clock_::now();
    auto image = UIImage::imageWithData(*data, 1, shown);
    double seconds = secondsSince(start);
    // The peak only rises, so this is how far the decode pushed it above the earlier peak. A
    // decode that stays below that peak shows 0.
    long grown = maxResidentKB() - before;
    if (!image) return 1;
    std::printf("%.4f %ld %zu %zu\n", seconds, grown, image->CGImage()->width(), image->CGImage()->height());
    return 0;
}

struct DecodeRun {
    double seconds = 0;
    long kB = 0;
    std::size_t w = 0, h = 0;
};

bool runChild(const std::string& self, const std::string& how, const std::string& file, DecodeRun& run) {
    // Runs this same executable in its big-decode mode. Single quotes keep paths that contain
    // spaces as one argument.
    std::string command = "'" + self + "' big-decode " + how + " '" + file + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    int n = std::fscanf(out, "%lf %ld %zu %zu", &run.seconds, &run.kB, &run.w, &run.h);
    // Success needs all four numbers and a child exit status of 0.
    return pclose(out) == 0 && n == 4;
}

int big(const std::string& self) {
    // The process id in the name keeps runs that overlap from sharing one file.
    auto file = std::filesystem::temp_directory_path() / ("lanyu-bench-big-" + std::to_string(getpid()) + ".jpg");
    {
        auto start = Clock_::now();
        Bytes jpeg = bigPhoto();
        if (jpeg.empty()) {
            std::fprintf(stderr, "bench_images: cannot make the big picture\n");
            return 1;
        }
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before any child reads it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        std::printf("big: an %zux%zu JPEG of %.1f MB (made in %.1f s); each decode in a fresh process, %d rounds\n",
                    kBigSide, kBigSide, double(jpeg.size()) / 1e6, secondsSince(start), benchRounds(5));
    }
    const char* hows[] = {"full", "screen"};
    std::vector<DecodeRun> runs[2];
    // Within each round the whole decode runs first, then the screen decode.
    for (int round = 0; round < benchRounds(5); ++round)
        for (int i = 0; i < 2; ++i) {
            DecodeRun run;
            if (!runChild(self, hows[i], file.string(), run)) {
                std::fprintf(stderr, "bench_images: the %s decode failed\n", hows[i]);
                std::filesystem::remove(file);
                return 1;
            }
            runs[i].push_back(run);
        }
    std::filesystem::remove(file);
    // Minimum, median (the upper middle value for even counts) and maximum, taken from a sorted
    // copy.
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
    };
    std::array<double, 3> time[2], memory[2];
    for (int i = 0; i < 2; ++i) {
        std::vector<double> t, m;
        // Seconds become milliseconds, and kB become MiB.
        for (const auto& r : runs[i]) t.push_back(r.seconds * 1000), m.push_back(double(r.kB) / 1024);
        time[i] = spread(t), memory[i] = spread(m);
    }
    CGSize screen = UIScreen::mainScreen()->pixelSize();
    std::printf("                                   decoded      time ms (min/median/max)   peak growth MiB (min/median/max)\n");
    const char* names[] = {"whole file (as before)", "for a full-screen view"};
    for (int i = 0; i < 2; ++i)
        std::printf("  %-30s %4zux%-4zu  %7.0f %7.0f %7.0f          %6.1f %6.1f %6.1f\n", names[i], runs[i][0].w,
                    runs[i][0].h, time[i][0], time[i][1], time[i][2], memory[i][0], memory[i][1], memory[i][2]);
    std::printf("  (full screen: %.0fx%.0f pixels)\n", screen.width, screen.height);
    // The goal needs both of the screen decode's medians below an eighth of the whole decode's;
    // 400 ms against 4000 ms gives 0.100, which meets it.
    double timeRatio = time[1][1] / time[0][1], memoryRatio = memory[1][1] / memory[0][1];
    std::printf("  ratio of the medians: time %.3f, memory %.3f (goal: below 0.125 each): %s\n", timeRatio, memoryRatio,
                timeRatio < 0.125 && memoryRatio < 0.125 ? "met" : "NOT met");
    // Returns 0 whether or not the goal is met; only failures return 1.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string part = argc > 1 ? argv[1] : "";
    // Handles the child mode before the home folder below is created, so a decode child makes and
    // removes no folder of its own.
    if (part == "big-decode" && argc > 3) return bigDecodeOnce(argv[2], argv[3]);
    // The home folder is named by process id and removed at the end; with an error_code,
    // remove_all reports a failure instead of throwing.
    auto home = std::filesystem::temp_directory_path() / ("lanyu-bench-images-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setApplicationHomeDirectory(home.string());
    // 2 remains for an unknown mode or a missing portal path, after the usage is printed.
    int rc = 2;
    if (part == "disk") rc = diskHits();
    else if (part == "memory" && argc > 2) rc = memory(argv[2]);
    else if (part == "big") rc = big(std::filesystem::canonical("/proc/self/exe").string());
    else std::fprintf(stderr, "usage: bench_images disk | memory PORTAL_BINARY | big\n");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
