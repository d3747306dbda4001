/*
 * Supplies the video tour's script and adds the `picker` and `photos` harness steps that any
 * script can use. `registerSteps` first registers the video screen classes and resets the camera
 * frame source. It then adds two steps. `picker` drives the image picker that is still presented:
 * it records for a number of seconds or cancels, and then advances the main run loop. `photos`
 * either lists what the saved-photos album holds or sets the authorization status that the assets
 * library reports. Both steps return an empty string on success and an error text otherwise.
 */
#include "app/VideoTour.h"

#include "Class/Video/myoViewController.h"
#include "platform/device/AVCapture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MovieReader.h"
#include "platform/uikit/UIMediaFakes.h"

namespace video_tour {

namespace {

// The `picker record 3` step near the end fails with "no picker is shown" unless a picker is still
// presented at that point, so the `open myoViewController` step before it must leave one on
// screen.
const char* const kScript = R"TOUR(# The video tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
tap label=视频
wait 0.5
settle
print
screenshot 01-video-list
drag class=UITableView 0 70
expect text="加载中..."
screenshot 02-video-pulled
settle
scroll class=UITableView 0 2100
settle
portal expect getContentList currentPage=2
print
screenshot 03-video-page-2
scroll class=UITableView 0 0
wait 0.5
tap label=解放列表
wait 0.5
settle
print
screenshot 04-second-list
tap label=视频列表
wait 0.5
tap label=播放
wait 1
settle
print
screenshot 05-player-start
wait 1
print
screenshot 06-player-one-second
movie finish
wait 1
print
screenshot 07-back-from-player
scroll class=UITableView 0 948
wait 0.5
expect text="菜市场的早晨"
tap label=播放
wait 1
settle
expect text="菜市场的早晨"
scroll class=UITableView 0 1185
wait 0.5
expect text="校园运动会"
tap label=播放
wait 1
settle
wait 1
print
screenshot 08-not-a-movie-returns
photos ask
tap label=新闻
wait 0.5
settle
article sh004
settle
tap label=文章图片
wait 1
settle
tap text="保存"
wait 0.5
print
screenshot 09-photo-question
tap text="好"
wait 1
print
screenshot 10-picture-saved
alert 0
tap text="返回"
wait 1
print
screenshot 11-back-to-article
tap label=返回
wait 1
camera page.png
open myoViewController
wait 1
print
screenshot 12-recording-picker
picker record 3
wait 1
print
screenshot 13-recorded
photos list
)TOUR";

// Strips leading and trailing spaces only, not tabs or new lines; for example, "  list " becomes
// "list".
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// The picker on screen: the last one presented that is still shown.
std::shared_ptr<UIImagePickerController> shownPicker() {
    // Walks the presented pickers from the newest back, so a picker that has since lost its
    // presenting controller is skipped; returns null when none is still shown.
    auto pickers = UIImagePickerController::presentedPickers();
    for (auto it = pickers.rbegin(); it != pickers.rend(); ++it)
        if ((*it)->presentingViewController()) return *it;
    return nullptr;
}

}  // namespace

std::string script() { return kScript; }

void registerSteps(UIScriptRunner& runner) {
    registerVideoScreenClasses();
    CameraFrameSource::reset();   // the default source until a step or --camera says otherwise
    runner.addStep("picker", [](const std::string& rest, const std::function<void(const std::string&)>&) {
        std::string what = trimmed(rest);
        auto picker = shownPicker();
        if (!picker) return std::string("no picker is shown");
        if (what == "cancel") {
            picker->cancel();
        } else if (what.rfind("record ", 0) == 0) {
            double seconds = std::atof(what.c_str() + 7);
            if (seconds <= 0) return std::string("picker record needs a number of seconds");
            std::string error = recordWithPicker(picker, seconds);
            if (!error.empty()) return "picker record: " + error;
        } else {
            return std::string("picker needs record SECONDS or cancel");
        }
        // Runs the main run loop after the picker action, so its effects are handled before the
        // step returns and the next step begins.
        RunLoop::main().advanceAndRun(1);
        return std::string();
    });
    runner.addStep("photos", [](const std::string& rest, const std::function<void(const std::string&)>& out) {
        std::string what = trimmed(rest);
        if (what == "list") {
            // What the album holds: pictures by size, movies by length and size.
            for (const auto& image : UISavedPhotosAlbum())
                out("album picture " + std::to_string(int(image->size().width)) + "x" + std::to_string(int(image->size().height)));
            // A movie that the reader cannot open is still listed, with the reader's error text in
            // parentheses in place of its length and size.
            for (const auto& path : UISavedVideos()) {
                std::string error;
                auto reader = media::MovieReader::openFile(path, error);
                // snprintf truncates rather than overflows if the duration and both dimensions
                // ever need more than the 96 bytes.
                char line[96];
                if (reader) std::snprintf(line, sizeof line, " %.2f s %dx%d", reader->duration(), reader->width(), reader->height());
                out("album movie " + path + (reader ? std::string(line) : " (" + error + ")"));
            }
            return std::string();
        }
        // Each word replaces the status the assets library reports; any other word leaves it
        // unchanged and returns the usage error.
        if (what == "allow") ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatusAuthorized);
        else if (what == "deny") ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatusDenied);
        else if (what == "ask") ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatusNotDetermined);
        else return std::string("photos needs allow, deny, ask or list");
        return std::string();
    });
}

}  // namespace video_tour
