/*
 * Serves the pages, the slow page and the video redirect that the scanner's test codes point at,
 * and draws the camera frames holding those codes. scannerFrames pairs each frame file with its
 * code text, built from the portal's base address and the application home. writeScannerFrames
 * renders each pair through frameFor and writes it as a PNG into a fresh temporary folder.
 */
#include "tools/demoportal/ScannerServices.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "Class/ScanWidget/QREncoder.h"
#include "platform/graphics/CGContext.h"

namespace demoportal {

namespace {

const char* const kHTML = "text/html; charset=utf-8";

// A long article page: a link to the second page, a picture served by the picture routes, twelve
// paragraphs of repeated text, and a closing link.
std::string page() {
    std::string body =
        "<html><head><title>岚屿网 扫码页面</title></head><body>"
        "<h1>岚屿网 扫码页面</h1>"
        "<p><a href=\"/qr/page2.html\">下一页</a></p>"
        "<p><img src=\"/pictures/bund-night.jpg\" width=\"300\" height=\"150\" alt=\"外滩夜景\"></p>";
    for (int i = 1; i <= 12; ++i)
        body += "<p>第" + std::to_string(i) +
                "段：浦江两岸的灯光次第亮起，岚屿网记者沿滨江步道走访了多个新开放的公共空间，"
                "市民在这里散步、跑步、看江景，周末还有露天音乐会和市集。</p>";
    body += "<p><a href=\"/qr/page2.html\">继续阅读</a></p></body></html>";
    return body;
}

}  // namespace

void registerScannerService(Services& services) {
    // These three pages have no identify step.
    services.addRoute({"api", "/qr/page.html", [](Request&) { return Reply::text(200, page(), kHTML); }, {}});
    services.addRoute({"api", "/qr/page2.html", [](Request&) {
                           return Reply::text(200,
                                              "<html><head><title>第二页</title></head><body><h1>第二页</h1>"
                                              "<p>这是扫码页面的第二页。</p></body></html>",
                                              kHTML);
                       },
                       {}});
    services.addRoute({"api", "/qr/slow.html", [](Request&) {
                           Reply reply = Reply::text(200,
                                                     "<html><head><title>慢页面</title></head><body>"
                                                     "<p>这一页的回答在三秒后才开始。</p></body></html>",
                                                     kHTML);
                           // The headers go out only after three seconds.
                           reply.delay = 3;
                           return reply;
                       },
                       {}});
    // The scanned videos are the portal's sample movie.
    services.addRoute({"api", "/video/*", [](Request&) {
                           // Every video path, whatever its name or query, redirects to one sample
                           // movie served by the media route.
                           Reply reply = Reply::text(302, "", "text/plain");
                           reply.headers.emplace_back("Location", "/media/clip-1.mp4");
                           return reply;
                       },
                       {}});
}

// The frames are listed in name order; an empty text marks a frame with no code.
std::vector<ScannerFrame> scannerFrames(const std::string& base, const std::string& home) {
    return {
        {"12345.png", "12345"},
        {"blank.png", ""},
        {"busy-turned.png", base + "/qr/page.html"},
        {"chinese-12345.png", "岚屿网 12345"},
        {"file-preferences.png", "file://" + home + "/Library/Preferences/com.lanyu.news.plist"},
        {"page.png", base + "/qr/page.html"},
        {"sample-mp4-query.png", base + "/video/sample.mp4?x=1"},
        {"sample-mp4-upper.png", base + "/video/SAMPLE.MP4"},
        {"sample-mp4.png", base + "/video/sample.mp4"},
        {"slow.png", base + "/qr/slow.html"},
        {"vcard.png", "BEGIN:VCARD\nVERSION:3.0\nN:Li;Lei;;;\nFN:Li Lei\nORG:岚屿网\nTITLE:记者\n"
                      "TEL;TYPE=CELL:+86 21 5555 0101\nEMAIL:lilei@lanyu.example\nADR;TYPE=WORK:;;浦东大道 1 号;上海;;200120;\n"
                      "URL:" + base + "/qr/page.html\nEND:VCARD\n"},
    };
}

namespace {

// A light ground with the code in the middle; the busy frame has a grey noise ground and a small
// code turned by 20 degrees, off centre.
CGImageRef frameFor(const ScannerFrame& f) {
    // A 960x540 bitmap without alpha, with the context choosing its own row stride.
    const std::size_t w = 960, h = 540;
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    if (!ctx) return nullptr;
    bool busy = f.name == "busy-turned.png";
    ctx->setRGBFillColor(0.93, 0.93, 0.9, 1);
    ctx->fillRect(CGRectMake(0, 0, w, h));
    if (busy) {
        // A fixed seed makes the noise, and so the busy frame, the same on every run.
        std::mt19937 random(20261213);
        std::uniform_real_distribution<double> grey(0.25, 0.95), size(4, 28);
        for (int i = 0; i < 2500; ++i) {
            double g = grey(random);
            ctx->setRGBFillColor(g, g * 0.97, g * 0.92, 1);
            // Each of 2500 rectangles gets a random position inside the frame and a random width
            // and height from 4 to 28, in a slightly warm grey.
            ctx->fillRect(CGRectMake(double(random() % w), double(random() % h), size(random), size(random)));
        }
    }
    if (!f.text.empty()) {
        auto matrix = QREncoder::encodeWithECLevel(QRECLevelMedium, 0, f.text);
        // The busy frame's code is 200 pixels with a 16-pixel white quiet zone; the others are 440
        // with 24.
        int side = busy ? 200 : 440;
        auto code = QREncoder::renderDataMatrix(matrix, side);
        // Returns nullptr when rendering the code fails.
        if (!code) return nullptr;
        double quiet = busy ? 16 : 24;
        ctx->saveGState();
        // Translating to the code's centre first lets the rotation turn it about its own middle;
        // the busy code sits at (620, 300), right of and below the centre.
        ctx->translateCTM(busy ? 620 : w / 2.0, busy ? 300 : h / 2.0);
        if (busy) ctx->rotateCTM(20 * M_PI / 180);
        ctx->setRGBFillColor(1, 1, 1, 1);
        ctx->fillRect(CGRectMake(-side / 2.0 - quiet, -side / 2.0 - quiet, side + 2 * quiet, side + 2 * quiet));
        ctx->drawImage(CGRectMake(-side / 2.0, -side / 2.0, side, side), code->CGImage());
        ctx->restoreGState();
    }
    return ctx->createImage();
}

}  // namespace

std::string writeScannerFrames(const std::string& baseURL, const std::string& home) {
    // mkdtemp replaces the trailing XXXXXX in place, so after it succeeds, pattern is the new
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "lanyu-frames-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "";
    for (const auto& f : scannerFrames(baseURL, home)) {
        auto png = CGImageEncodePNG(frameFor(f));
        // Any encoding or write failure returns "" at once, without writing the later frames.
        if (!png) return "";
        std::ofstream out(pattern + "/" + f.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), long(png->size()));
        if (!out) return "";
    }
    return pattern;
}

}  // namespace demoportal
