#include "app/ShareTour.h"

#include "platform/foundation/NSString.h"

namespace share_tour {

namespace {

const char* const kOpening = R"TOUR(# The share tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
article sh001
settle
tap label=分享
wait 0.5
screenshot 01-share-sheet
)TOUR";

// The peer's mode from the --peers list: none when it is not installed, "" for its default.
std::optional<std::string> modeOf(const std::optional<std::string>& peers, const std::string& name) {
    if (!peers) return std::nullopt;
    std::optional<std::string> mode;
    for (const auto& item : componentsSeparatedByString(*peers, ",")) {
        std::size_t colon = item.find(':');
        if (item.substr(0, colon) == name) mode = colon == std::string::npos ? "" : item.substr(colon + 1);
    }
    return mode;
}

std::string chirpSteps(const std::optional<std::string>& mode) {
    if (!mode) return R"TOUR(tap label=啾啾
wait 0.5
print
screenshot 02-chirp-missing
alert 0
wait 1
)TOUR";
    // Chirp answers: sent, refused, or (show) a message of its own in place of the answer.
    std::string shot = *mode == "refuse" ? "02-chirp-refused" : *mode == "show" ? "02-chirp-message" : "02-chirp-sent";
    return "tap label=啾啾\nsettle\nprint\nscreenshot " + shot + R"TOUR(
alert 0
wait 1
pasteboard chirp_inbox
pasteboard general
)TOUR";
}

// The share to Xinghe; true in `signedIn` when the reader is signed in afterwards.
std::string xingheSteps(const std::optional<std::string>& mode, bool& signedIn) {
    signedIn = !mode || mode->empty();
    std::string open = "tap label=分享\nwait 0.5\ntap label=星河微博\nwait 0.5\ntap text=\"发送\"\n";
    if (!mode) return open + R"TOUR(load
wait 1
print
screenshot 03-xinghe-web-login
webtap field userId
type "星河读者01"
webtap field passwd
type "xinghe01"
webtap button 登录
settle
print
screenshot 04-xinghe-sent
alert 0
wait 1
)TOUR";
    if (mode->empty()) return open + "settle\nprint\nscreenshot 03-xinghe-sent\nalert 0\nwait 1\n";
    // Xinghe comes back without a sign-in: nothing is sent, and the article shows again.
    return open + "settle\nprint\nscreenshot " + (*mode == "cancel" ? "03-xinghe-cancelled" : "03-xinghe-sign-in-failed") + "\n";
}

std::string closingSteps(bool signedIn) {
    std::string out = signedIn ? "# a second share posts at once with the login kept\n"
                               : "# a second share asks Xinghe again, with the same answer\n";
    out += "tap label=分享\nwait 0.5\ntap label=星河微博\nwait 0.5\ntap text=\"发送\"\nsettle\nprint\n";
    if (signedIn) out += "alert 0\nwait 1\n";
    out += R"TOUR(# the recommendation screen sends its picture
tap label=返回
wait 1
tap label=设置
wait 1
scroll label=设置列表 0 0
tap text="推荐给好友"
wait 1
tap class=UITextView
type 推荐岚屿网新闻客户端
tap text="星河"
settle
print
)TOUR";
    out += signedIn ? "screenshot 05-recommend-picture-sent\nalert 0\nwait 1\n" : "screenshot 05-recommend-not-signed-in\n";
    out += R"TOUR(# an application other than Chirp cannot answer for it
openurl jj5e0a7c13b9f2d846://platformId=chirp from=com.evil.app
print
)TOUR";
    return out;
}

}  // namespace

std::string script(const std::optional<std::string>& peers) {
    bool signedIn = false;
    std::string xinghe = xingheSteps(modeOf(peers, "xinghe"), signedIn);
    return std::string(kOpening) + chirpSteps(modeOf(peers, "chirp")) + xinghe + closingSteps(signedIn);
}

}  // namespace share_tour
