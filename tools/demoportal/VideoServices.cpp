// The portal's videos: the two video lists' items come from data/videos.json (served by
// "getContentList" beside the news lists), and "/media/NAME.mp4" serves sample movies drawn and
// encoded on first request, then kept.
#include <regex>

#include "platform/media/MovieSamples.h"
#include "tools/demoportal/Content.h"

namespace demoportal {

namespace {
// The sample a media name stands for: "CHANNEL-N.mp4" (320×180, 3 to 5 s), "wide-N.mp4"
// (640×360) and "tall-N.mp4" (portrait, 180×320).
std::optional<media::SampleMovie> sampleFor(const std::string& name) {
    static const std::regex pattern("^(shipin|jiefang|metro|clip|wide|tall)-?([a-z]*)-?([0-9]{0,3})\\.mp4$");
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) return std::nullopt;
    static const std::uint32_t palette[] = {0x1f5fa8, 0xa8321f, 0x2a8a4a, 0x7a3fa0, 0xb8861b, 0x1b8a8a, 0x5a5a5a};
    int n = m[3].str().empty() ? 1 : std::stoi(m[3].str());
    media::SampleMovie s;
    s.number = n;
    s.seconds = 3 + n % 3;
    s.fps = 25;
    s.rgb = palette[(n + (m[1] == "jiefang" ? 3 : 0)) % 7];
    if (m[1] == "wide") s.width = 640, s.height = 360;
    if (m[1] == "tall") s.width = 180, s.height = 320;
    return s;
}
}  // namespace

void registerVideoServices(Services& services, Content& content) {
    Content* c = &content;
    services.addRoute({"api", "/media/*", [c](Request& r) {
        std::string name = r.path.substr(std::string("/media/").size());
        if (name == "not-a-movie.mp4")
            return Reply::text(200, "<html><head><title>视频已下线</title></head><body>视频已下线</body></html>",
                               "text/html; charset=utf-8");
        auto sample = sampleFor(name);
        if (!sample) return Reply::text(404, "no such media");
        std::unique_lock<std::mutex> guard(c->movieLock);
        auto found = c->movies.find(name);
        if (found == c->movies.end()) {
            std::string error;
            auto bytes = media::makeSampleMovie(*sample, error);
            if (!bytes) return Reply::text(500, "the sample cannot be made: " + error);
            found = c->movies.emplace(name, std::string(bytes->begin(), bytes->end())).first;
        }
        return Reply::text(200, found->second, "video/mp4");
    }, nullptr});
}

}  // namespace demoportal
