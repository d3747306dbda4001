/*
 * Supplies the scanner tour's script and registers the steps it relies on: a factory for the QR
 * encoder demo screen under its class name, the `camera` step and the `demo` step. `camera`
 * decides what the simulated camera shows from then on, whether a camera and a torch are present,
 * and resolves bare frame names against `framesDir`. `demo scan-widget` builds a scan widget with
 * one QR reader, feeds it `vcard.png` from the same directory and shows it through the root tab
 * screen. It then runs the main loop for a second, prints what the widget reported, blanks the
 * camera and pops the widget.
 */
#include "app/ScannerTour.h"

#include <filesystem>

#include "Class/Main/MainViewController.h"
#include "Class/ScanWidget/QRCodeEncoderDemoViewController.h"
#include "Class/ScanWidget/ScanWidgetController.h"
#include "platform/device/AVCapture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace scanner_tour {

namespace {

// Each `camera` line sets the frames the scanner sees for the steps after it, and bare names such
// as `page.png` are looked up in the frames directory. `camera torch no` comes before tapping 闪光灯
// so that the torch tap meets a device without a torch.
const char* const kScript = R"TOUR(# The scanner tour: the hub's first row, a page, a video, error pages, the torch, the encoder.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
tap label=设置
wait 1
camera blank.png
tap text="二维码扫描"
wait 1
print
screenshot 01-scanner
camera page.png
wait 0.5
settle
print
screenshot 02-browser-page
wait 5
screenshot 03-browser-bar-hidden
tap class=UIWebView
screenshot 04-browser-bar-back
webtap link 下一页
settle
print
screenshot 05-browser-second-page
camera none
tap label=返回
wait 1
screenshot 06-scanner-again
camera sample-mp4.png
wait 0.5
settle
print
screenshot 07-video
camera none
movie exit
wait 1
camera 12345.png
wait 0.5
settle
print
screenshot 08-error-page
camera none
tap label=返回
wait 1
camera file-preferences.png
wait 0.5
settle
screenshot 09-file-address
camera none
tap label=返回
wait 1
camera torch no
tap label=闪光灯
print
screenshot 10-no-torch
alert 0
wait 0.5
tap label=返回
wait 1
tap label=返回
wait 1
open QRCodeEncoderDemoViewController
wait 1
screenshot 11-encoder-demo
demo scan-widget
portal print
)TOUR";

// Only spaces are stripped, not tabs; for example "  none " becomes "none".
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// Returns null unless there is a key window whose root is a navigation controller with a non-empty
// stack whose first screen is a MainViewController.
std::shared_ptr<MainViewController> rootScreen() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    auto nav = window ? std::dynamic_pointer_cast<UINavigationController>(window->rootViewController()) : nullptr;
    return nav && !nav->viewControllers().empty() ? std::dynamic_pointer_cast<MainViewController>(nav->viewControllers().front())
                                                  : nullptr;
}

// Prints what the widget reports.
class WidgetPrinter : public ScanWidgetDelegate {
public:
    // Set again before each demo run, so the widget's reports go to the output of the step that is
    // running.
    std::function<void(const std::string&)> out;
    // Reports the byte count of the scanned text first; the parsed result's class, type, display
    // text and action titles follow only when the controller holds a result.
    void scanController_didScanResult(const std::shared_ptr<ScanWidgetController>& controller, const std::string& text) override {
        out("scan-widget: scanned " + std::to_string(text.size()) + " bytes");
        if (auto result = controller->result()) {
            out("scan-widget: " + result->className() + " (" + result->typeName() + ")");
            out("scan-widget: " + result->stringForDisplay());
            for (const auto& action : result->actions()) out("scan-widget: action " + action->title());
        }
    }
    void scanControllerDidCancel(const std::shared_ptr<ScanWidgetController>&) override { out("scan-widget: cancelled"); }
};

// Returns "" on success or a message for the runner. "none" is checked first, then the "torch "
// prefix, and only then is the argument taken as a file or folder.
std::string cameraStep(const std::string& rest, const std::function<std::string()>& framesDir) {
    std::string arg = trim(rest);
    if (arg.empty()) return "camera takes FILE, NAME, DIR, none or torch yes|no";
    if (arg == "none") {   // no camera at all: blank frames, and no camera for the recording picker
        CameraFrameSource::showNothing();
        CameraFrameSource::setCameraPresent(false);
        return "";
    }
    // `rfind(..., 0) == 0` is a prefix test, and `substr(6)` drops the six characters of "torch ".
    if (arg.rfind("torch ", 0) == 0) {
        std::string v = trim(arg.substr(6));
        if (v != "yes" && v != "no") return "camera torch takes yes or no";
        CameraFrameSource::setTorchPresent(v == "yes");
        return "";
    }
    std::error_code ec;
    std::string path = arg;
    // An argument that exists as given is used as it is. A missing name without a slash is joined
    // to the frames directory, so "page.png" with directory D becomes "D/page.png". A missing path
    // with a slash is passed on unchanged.
    if (!std::filesystem::exists(path, ec) && arg.find('/') == std::string::npos) {
        std::string dir = framesDir ? framesDir() : "";
        if (dir.empty()) return "camera: no frame named " + arg + " (no demo portal frames)";
        path = dir + "/" + arg;
    }
    std::string error;
    // The error_code overloads keep filesystem errors from throwing, and an error makes the path
    // count as not a directory.
    bool ok = std::filesystem::is_directory(path, ec) ? CameraFrameSource::showFolder(path, &error)
                                                      : CameraFrameSource::showPicture(path, &error);
    if (!ok) return "camera: " + error;
    // The camera is marked present only after the frames have loaded; on a failure the previous
    // presence stays.
    CameraFrameSource::setCameraPresent(true);
    return "";
}

std::string demoScanWidget(const std::function<std::string()>& framesDir, const std::function<void(const std::string&)>& out) {
    auto root = rootScreen();
    if (!root) return "demo: the root tab screen is not shown";
    std::string dir = framesDir ? framesDir() : "";
    if (dir.empty()) return "demo scan-widget needs the demo portal's frames";
    // A single static printer outlives every run, so the widget's delegate exists as long as the
    // widget does.
    static auto printer = std::make_shared<WidgetPrinter>();
    printer->out = out;
    auto widget = std::make_shared<ScanWidgetController>();
    widget->initWithDelegate(printer, true, false);
    auto reader = std::make_shared<QRCodeReader>();
    reader->init();
    widget->setReaders({reader});
    std::string error;
    // The frame is set before the widget is shown, so its first frames are the vCard picture.
    if (!CameraFrameSource::showPicture(dir + "/vcard.png", &error)) return "demo: " + error;
    root->showContentView(widget);
    // Gives the widget one second of main-loop time to read the frame; a widget still without a
    // result is reported as "nothing found".
    RunLoop::main().advanceAndRun(1.0);
    if (!widget->result()) out("scan-widget: nothing found");
    // Blanking the camera first means nothing else is scanned while the widget is popped without
    // animation and the loop settles.
    CameraFrameSource::showNothing();
    if (auto nav = widget->navigationController()) nav->popViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
    return "";
}

}  // namespace

std::string script() { return kScript; }

// `framesDir` is copied into both steps and called each time a step runs, so the directory can
// change between steps.
void registerSteps(UIScriptRunner& runner, std::function<std::string()> framesDir) {
    ClassRegistry::add({"QRCodeEncoderDemoViewController",
                        [] {
                            auto screen = std::make_shared<QRCodeEncoderDemoViewController>();
                            screen->init();
                            return std::static_pointer_cast<NSObject>(screen);
                        },
                        {}});
    runner.addStep("camera", [framesDir](const std::string& rest, const std::function<void(const std::string&)>&) {
        return cameraStep(rest, framesDir);
    });
    runner.addStep("demo", [framesDir](const std::string& rest, const std::function<void(const std::string&)>& out) {
        std::string name = trim(rest);
        if (name == "scan-widget") return demoScanWidget(framesDir, out);
        return "demo: no demo named \"" + name + "\" (demos: scan-widget)";
    });
}

}  // namespace scanner_tour
