/*
 * Builds the components tour's widget stages and the `widgets` harness step that drives them. Each
 * stage command (photos, photos-modal, the four HUD kinds, tables, picker) first calls
 * `closeStage`. It then builds a screen, presents it over the topmost presented controller and
 * records it weakly in the file-wide `current`, so the presented controllers are what keep it
 * alive. The other sub-commands (page, pasteboard, mail, hud-task-end, spin, close) act on
 * whatever `current` still reaches, and give a message when it has gone. `registerSteps` also adds
 * a photo-loading activity, so `settle` waits for photos too.
 */
#include "app/WidgetComponentsTour.h"

#include <chrono>
#include <sstream>

#include "Class/Components/CustomPicker/MyCustomPickerView.h"
#include "Class/Components/PhotoBrowser/PBPhotoBrowser.h"
#include "Class/Components/TableViewBlocks/UITableViewBlocks.h"
#include "Class/Request/PortalHosts.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

namespace widget_components_tour {

// Each `portal fault` line comes before the page it affects: the metro map's fault is set before
// the browser is built, and the park's trickle is set just before paging to it, with `settle 60`
// then waiting for the slow bytes. `portal clear` drops the faults before the HUD stages begin.
const char* const kScript = R"TOUR(# 照片浏览: a browser pushed over five photos (three from the portal, one bundle file, one drawn
# in memory). The metro map answers 404 (its page stops its spinner), the park trickles in
# (its page shows the spinner until it has come).
portal fault picture:metro-map.png html 404
widgets photos
settle
expect text="1 of 5"
screenshot 30-photos-1-of-5
# The drag to the next page hides the bars; a single tap brings them back.
widgets page 1
settle
screenshot 31-photos-page-2-bars-hidden
tap class=PBTapDetectingImageView
wait 0.3
expect text="2 of 5"
screenshot 32-photos-2-of-5
tap class=PBTapDetectingImageView 2
screenshot 33-photos-zoomed
tap class=PBTapDetectingImageView 2
wait 5
screenshot 34-photos-bars-faded
tap class=PBTapDetectingView
wait 0.3
tap text="Share"
expect text="Save"
screenshot 35-photos-sheet
tap text="Save"
screenshot 36-photos-saving
wait 0.2
expect text="Saved"
screenshot 37-photos-saved
wait 2
expect class=UIToolbar
tap text="Share"
tap text="Copy"
wait 2
widgets pasteboard
tap text="Share"
tap text="Email"
wait 0.5
widgets mail
wait 1.5
widgets page 3
settle
screenshot 38-photos-failed
portal fault picture:park-spring.jpg trickle 0.0002
widgets page 4
screenshot 39-photos-trickling
settle 60
screenshot 40-photos-trickled
widgets photos-modal
settle
expect text="Done"
screenshot 41-photos-modal
tap text="Done"
portal clear
# 进度提示: the HUD in its three modes, the pie as the clock moves, a task on its own thread.
widgets hud
screenshot 42-hud-indeterminate
widgets hud-pie
wait 0.3
screenshot 43-hud-pie-0.3
wait 0.4
screenshot 44-hud-pie-0.7
widgets hud-custom
screenshot 45-hud-custom
widgets hud-task
screenshot 46-hud-task
widgets hud-task-end
wait 0.5
screenshot 47-hud-task-ended
# 块表格: block holders with three sections, and a table with three blocks.
widgets tables
screenshot 48-block-tables
tap text="乙 2"
expect text="选中: 乙 2"
# 选择器: the picker sheet slides up over a dim view; two wheels are spun, then done.
widgets picker
wait 0.3
screenshot 49-picker
widgets spin 0 -100
widgets spin 2 -50
screenshot 50-picker-spun
tap text="完成"
wait 0.3
screenshot 51-picker-chosen
alert 0
widgets close
)TOUR";

namespace {

// Reads the API host each time it is called, so the address follows whatever host was set at
// start-up by --host, the environment or the demo portal.
std::string pictureAddress(const std::string& file) { return PortalHosts::apiHost() + "/pictures/" + file; }

UIImagePtr drawnPicture() {
    // A 480 by 320 RGBA bitmap with 8 bits per component; passing 0 bytes per row lets the context
    // choose. It is filled with one colour, and a circle of another colour spans 160 to 320 across
    // and 80 to 240 down, giving the browser an in-memory photo at scale 1.
    auto ctx = CGBitmapContextCreate(nullptr, 480, 320, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    ctx->setFillColorWithColor(UIColor::colorWithRed(0.95, 0.80, 0.30, 1));
    ctx->fillRect(CGRectMake(0, 0, 480, 320));
    ctx->setFillColorWithColor(UIColor::colorWithRed(0.85, 0.25, 0.20, 1));
    ctx->fillEllipseInRect(CGRectMake(160, 80, 160, 160));
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), 1);
}

// Sets the title and caption and returns the same pointer, so it can be used inline in
// `push_back`.
std::shared_ptr<PBPhoto> titled(std::shared_ptr<PBPhoto> p, const std::string& title, const std::string& caption) {
    p->setTitle(title);
    p->setCaption(caption);
    return p;
}

// This order fixes the page indices the script uses. Page 0 comes from the portal, 1 is the bundle
// file and 2 the drawn picture. Page 3 is the metro map (`widgets page 3`) and page 4 the park
// (`widgets page 4`).
std::vector<std::shared_ptr<PBPhotoProtocol>> tourPhotos() {
    std::vector<std::shared_ptr<PBPhotoProtocol>> photos;
    photos.push_back(titled(PBPhoto::photoWithURL(NSURL::URLWithString(pictureAddress("bund-night.jpg"))), "外滩夜景",
                            "黄浦江畔的外滩夜景，万国建筑群灯火通明。"));
    auto bundleFile = NSBundle::mainBundle()->pathForResource("xinwen_defaltIMG3@2x.png", "");
    // When the resource is missing, the photo gets an empty path instead of failing here.
    photos.push_back(titled(PBPhoto::photoWithFilePath(bundleFile.value_or("")), "占位图", "应用包里的一张图片。"));
    photos.push_back(titled(PBPhoto::photoWithImage(drawnPicture()), "内存图片", "在内存中画出的一张图片。"));
    photos.push_back(titled(PBPhoto::photoWithURL(NSURL::URLWithString(pictureAddress("metro-map.png"))), "地铁线路",
                            "这张图片的地址答复 404。"));
    photos.push_back(titled(PBPhoto::photoWithURL(NSURL::URLWithString(pictureAddress("park-spring.jpg"))), "公园春色",
                            "这张图片一个字节一个字节地传来。"));
    return photos;
}

// A plain screen with a title and a line of text.
class StageScreen : public UIViewController, public PickerWithBtnViewDelegete {
public:
    // Builds a full-screen white root with a single centred label showing the screen's title; the
    // stages later move the label or reuse it as `note`.
    void loadView() override {
        auto root = std::make_shared<UIView>();
        root->initWithFrame(UIScreen::mainScreen()->bounds());
        root->setBackgroundColor(UIColor::whiteColor());
        setView(root);
        note = std::make_shared<UILabel>();
        note->initWithFrame(CGRectMake(10, 70, 300, 40));
        note->setTextAlignment(NSTextAlignmentCenter);
        note->setText(title());
        root->addSubview(note);
    }
    // The picker panel's delegate callback: the chosen text appears in an alert, which the script
    // later dismisses with `alert 0`.
    void doneWithString(const std::string& text) override {
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle("选择结果", text, {}, "确定");
        alert->show();
    }
    std::shared_ptr<UILabel> note;
    // Kept on the screen so that `hud-task-end` can find the HUD through `current`.
    std::shared_ptr<PHProgressHUD> hud;
    // Kept so `closeStage` can stop the repeating pie timer.
    std::shared_ptr<Timer> pieTimer;
};

// What the last step put on screen, held weakly: the screens own it.
struct Stage {
    // Set by `present` to the outermost controller shown, which `closeStage` dismisses through its
    // presenter.
    std::weak_ptr<UIViewController> presentedWeak;
    // The stage's own screen, which can sit under a navigation controller; sub-commands reach
    // `note`, `hud` and the picker panel through it.
    std::weak_ptr<StageScreen> screenWeak;
    // Set only by the photo stages; `widgets page` fails once this has expired.
    std::weak_ptr<PBPhotoBrowser> browserWeak;
} current;

// Follows `presentedViewController` from the key window's root up to the topmost controller, so
// each stage is shown over whatever is already presented; returns null when there is no key window
// or root.
std::shared_ptr<UIViewController> topScreen() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    std::shared_ptr<UIViewController> top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

void closeStage() {
    // The timer repeats, so it is stopped here, while the screen is still reachable through
    // `current`.
    if (auto s = current.screenWeak.lock(); s && s->pieTimer) s->pieTimer->invalidate();
    if (auto p = current.presentedWeak.lock()) {
        // Dismisses from the presenter; a stage that was already dismissed has no presenter and is
        // skipped.
        if (auto by = p->presentingViewController()) by->dismissViewControllerAnimated(false, nullptr);
    }
    // Clears all three weak references so later sub-commands see no stage, then runs the loop
    // until idle so the dismissal is handled before a new stage is presented.
    current = Stage{};
    RunLoop::main().runUntilIdle();
}

// Records the presented controller only on success, and returns an empty string or the error that
// the `widgets` step passes on.
std::string present(const std::shared_ptr<UIViewController>& vc) {
    auto top = topScreen();
    if (!top) return "widgets: no screen to show it over";
    top->presentViewController(vc, false, nullptr);
    current.presentedWeak = vc;
    RunLoop::main().runUntilIdle();
    return "";
}

std::shared_ptr<StageScreen> newScreen(const std::string& title) {
    auto s = std::make_shared<StageScreen>();
    s->init();
    s->setTitle(title);
    return s;
}

// Without `modal`, a titled screen is the navigation root and the browser is pushed onto it after
// the navigation controller has been presented. With `modal`, the browser itself is the root. In
// both cases the browser is recorded for `widgets page`.
std::string showPhotos(bool modal) {
    auto browser = std::make_shared<PBPhotoBrowser>();
    browser->initWithPhotos(tourPhotos());
    browser->setDisplayActionButton(true);
    auto nav = std::make_shared<UINavigationController>();
    if (modal) {
        nav->initWithRootViewController(browser);
    } else {
        auto root = newScreen("照片浏览");
        nav->initWithRootViewController(root);
        current.screenWeak = root;
    }
    nav->view()->setBackgroundColor(UIColor::blackColor());   // nothing shows through while the bar is hidden
    auto error = present(nav);
    if (!error.empty()) return error;
    if (!modal) nav->pushViewController(browser, false);
    current.browserWeak = browser;
    RunLoop::main().runUntilIdle();
    return "";
}

// Each HUD kind gets a fresh screen. The step passes only the four HUD names, and anything not
// matched below is treated as hud-task.
std::string showHUD(const std::string& kind) {
    auto screen = newScreen("进度提示");
    auto error = present(screen);
    if (!error.empty()) return error;
    current.screenWeak = screen;
    auto hud = std::make_shared<PHProgressHUD>();
    hud->initWithView(screen->view());
    screen->view()->addSubview(hud);
    screen->hud = hud;
    if (kind == "hud") {
        hud->setLabelText("加载中");
        hud->setDetailsLabelText("活动指示器模式");
        hud->show(true);
    } else if (kind == "hud-pie") {
        hud->setMode(PHProgressHUDModeDeterminate);
        hud->setLabelText("下载中");
        hud->setDimBackground(true);
        hud->show(false);
        std::weak_ptr<PHProgressHUD> weak = hud;
        // Every 0.1 s the progress grows by 0.1, capped at 1, so after the script's waits of 0.3 s
        // and then 0.4 s the pie stands near 0.3 and then 0.7. The timer holds the HUD weakly and
        // does nothing once the HUD is gone.
        screen->pieTimer = Timer::scheduled(0.1, true, [weak](Timer&) {
            if (auto h = weak.lock()) h->setProgress(std::min(1.0f, h->progress() + 0.1f));
        });
    } else if (kind == "hud-custom") {
        auto check = std::make_shared<UIImageView>();
        check->initWithImage(UIImage::imageNamed("PBPhotoBrowser.bundle/images/Checkmark.png"));
        hud->setCustomView(check);
        hud->setMode(PHProgressHUDModeCustomView);
        hud->setLabelText("完成");
        hud->setSquare(true);
        hud->show(true);
    } else {   // hud-task
        hud->setAnimationType(PHProgressHUDAnimationZoom);
        hud->setLabelText("后台任务");
        hud->setMinSize(CGSizeMake(135, 135));
        // The task sleeps 0.05 s on its own thread; `hud-task-end` is the step that waits for it
        // to end.
        hud->showWhileExecuting([] { NSThread::sleepForTimeInterval(0.05); }, true);
    }
    RunLoop::main().runUntilIdle();
    return "";
}

std::string showTables() {
    auto screen = newScreen("块表格");
    auto error = present(screen);
    if (!error.empty()) return error;
    current.screenWeak = screen;
    auto view = screen->view();
    // The title label is moved up and shrunk, leaving room for the grouped table that starts at y
    // 50.
    screen->note->setFrame(CGRectMake(10, 20, 300, 24));
    screen->note->setText(std::string("块表格"));
    auto table = std::make_shared<UITableView>();
    table->initWithFrame(CGRectMake(0, 50, 320, 250), UITableViewStyleGrouped);
    view->addSubview(table);
    const std::vector<std::string> sections{"甲", "乙", "丙"};
    useBlocksForDataSource(table);
    useBlocksForDelegate(table);
    // Three sections with s + 1 rows each (1, 2 and 3). Headers, footers and cell texts are built
    // from the section index and row, so section 1 row 1 shows "乙 2", the cell the script taps.
    onNumberOfSectionsInTableView(table, [sections](const UITableViewPtr&) { return long(sections.size()); });
    onNumberOfRowsInSection(table, [](const UITableViewPtr&, long s) { return s + 1; });
    onTitleForHeaderInSection(table, [sections](const UITableViewPtr&, long s) { return std::optional<std::string>("第" + sections[s] + "组"); });
    onTitleForFooterInSection(table, [](const UITableViewPtr&, long s) { return std::optional<std::string>(std::to_string(s + 1) + " 行"); });
    onHeightForRowAtIndexPath(table, [](const UITableViewPtr&, const NSIndexPath&) { return CGFloat(36); });
    onCellForRowAtIndexPath(table, [sections](const UITableViewPtr& tv, const NSIndexPath& ip) {
        // Cells are reused by the identifier "row"; only a new cell is created and styled, while
        // its text is set on every call.
        auto cell = tv->dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>();
            cell->initWithStyle(UITableViewCellStyleDefault, "row");
        }
        cell->textLabel()->setText(sections[ip.section] + " " + std::to_string(ip.row + 1));
        return cell;
    });
    // The selection handlers hold the label weakly, and do nothing once it is gone.
    std::weak_ptr<UILabel> note = screen->note;
    onDidSelectRowAtIndexPath(table, [sections, note](const UITableViewPtr&, const NSIndexPath& ip) {
        if (auto n = note.lock()) n->setText("选中: " + sections[ip.section] + " " + std::to_string(ip.row + 1));
    });
    // A second table of four rows in SelectionCells. Selecting one writes "选中: 选项 N" into the same
    // label, with N starting at 1.
    auto simple = std::make_shared<TableViewWithBlock>();
    simple->initWithFrame(CGRectMake(0, 310, 320, 170));
    view->addSubview(simple);
    simple->initTableViewDataSourceAndDelegate(
        [](const UITableViewPtr&, long) { return 4L; },
        [](const UITableViewPtr& tv, const NSIndexPath& ip) -> UITableViewCellPtr {
            // A dequeued cell that is not a SelectionCell casts to null, and a new one is made
            // with its label attached.
            auto cell = std::dynamic_pointer_cast<SelectionCell>(tv->dequeueReusableCellWithIdentifier("sel"));
            if (!cell) {
                cell = std::make_shared<SelectionCell>();
                cell->initWithStyle(UITableViewCellStyleDefault, "sel");
                cell->setFrame(CGRectMake(0, 0, 320, 40));
                auto lb = std::make_shared<UILabel>();
                lb->initWithFrame(CGRectMake(15, 0, 290, 40));
                lb->setBackgroundColor(UIColor::clearColor());
                cell->contentView()->addSubview(lb);
                cell->setLb(lb);
            }
            cell->lb()->setText("选项 " + std::to_string(ip.row + 1));
            return cell;
        },
        [note](const UITableViewPtr&, const NSIndexPath& ip) {
            if (auto n = note.lock()) n->setText("选中: 选项 " + std::to_string(ip.row + 1));
        });
    RunLoop::main().runUntilIdle();
    return "";
}

std::string showPicker() {
    auto screen = newScreen("选择器");
    auto error = present(screen);
    if (!error.empty()) return error;
    current.screenWeak = screen;
    // Three wheels of four, three and three rows; `widgets spin` later finds the panel in this
    // screen's view by `kPanelTag`.
    PickerWithBtnView::showPickViewWithBtnOnViewController(
        screen, {{"上海", "北京", "杭州", "南京"}, {"浦东", "黄浦", "徐汇"}, {"早上", "中午", "晚上"}});
    RunLoop::main().runUntilIdle();
    return "";
}

}  // namespace

void registerSteps(UIScriptRunner& runner) {
    // settle also waits for photos being read, downloaded or decoded.
    runner.addActivity([] { return UIHarness::Activity{int(PBPhoto::loadsInProgress()), PBPhoto::loadsBegun()}; });
    runner.addStep("widgets", [](const std::string& rest, const std::function<void(const std::string&)>& output) {
        // The first word chooses the sub-command; the rest of `words` supplies its arguments, for
        // example "page 3" or "spin 0 -100".
        std::istringstream words(rest);
        std::string what;
        words >> what;
        if (what == "photos" || what == "photos-modal") {
            closeStage();
            return showPhotos(what == "photos-modal");
        }
        // Locked once here; the sub-commands below that need a stage report a message when these
        // are null.
        auto screen = current.screenWeak.lock();
        auto browser = current.browserWeak.lock();
        if (what == "page") {
            long index = -1;
            if (!browser || !(words >> index) || index < 0) return std::string("widgets page: no browser, or no page index");
            // A drag across the pager to the page, then its deceleration.
            auto pager = browser->pagingScrollView();
            // A page's offset is its index times the pager's width. The drag is the current offset
            // minus that target, so at width 320 going from page 0 to page 3 drags by -960.
            CGFloat target = pager->bounds().size.width * index;
            pager->beginDrag();
            pager->dragBy(CGPointMake(pager->contentOffset().x - target, 0));
            pager->endDrag();
            RunLoop::main().runUntilIdle();
            return std::string();
        }
        if (what == "pasteboard") {
            // Prints the pasteboard's types on one line, so the log shows what the browser's Copy
            // placed there.
            auto types = UIPasteboard::generalPasteboard()->pasteboardTypes();
            std::string line = "pasteboard:";
            for (auto& t : types) line += " " + t;
            output(line);
            return std::string();
        }
        if (what == "mail") {
            auto composers = MFMailComposeViewController::presentedComposers();
            if (composers.empty()) return std::string("widgets mail: no mail composer was opened");
            // Reports the newest composer's subject and attachments, then finishes it as
            // cancelled.
            auto c = composers.back();
            std::string line = "mail: subject " + c->subject();
            for (auto& a : c->attachments()) line += ", " + a.fileName + " (" + a.mimeType + ")";
            output(line);
            c->finishWithResult(MFMailComposeResultCancelled);
            RunLoop::main().runUntilIdle();
            return std::string();
        }
        if (what == "hud" || what == "hud-pie" || what == "hud-custom" || what == "hud-task") {
            closeStage();
            return showHUD(what);
        }
        if (what == "hud-task-end") {
            // Needs the stage's screen and its HUD; a stage without a HUD, or no stage at all,
            // gives the error.
            auto hud = screen ? screen->hud : nullptr;
            if (!hud) return std::string("widgets hud-task-end: no HUD is shown");
            // The task runs in real time on its own thread; its end comes back through the run loop.
            // The wait is bounded by the clock, not by a count of turns: a turn that handles one
            // of the HUD's own events returns at once.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Each turn runs the default mode for at most 0.01 s; after ten seconds the step stops
            // waiting and fails if the task is still running.
            while (hud->taskInProgress() && std::chrono::steady_clock::now() < deadline)
                RunLoop::main().runInMode(kDefaultRunLoopMode, 0.01, true);
            return hud->taskInProgress() ? std::string("widgets hud-task-end: the task did not end") : std::string();
        }
        if (what == "tables") {
            closeStage();
            return showTables();
        }
        if (what == "picker") {
            closeStage();
            return showPicker();
        }
        if (what == "spin") {
            long component = -1;
            double dy = 0;
            // Both numbers are required: the wheel's component index, then the vertical drag in
            // points.
            if (!(words >> component >> dy)) return std::string("widgets spin takes a component and the points to drag");
            // A missing screen, panel or wheel ends in "no such wheel".
            auto panel = screen ? screen->view()->viewWithTag(PickerWithBtnView::kPanelTag) : nullptr;
            auto picker = panel ? std::dynamic_pointer_cast<PickerWithBtnView>(panel)->myPicker() : nullptr;
            auto table = picker ? picker->tableViewForComponent(component) : nullptr;
            if (!table) return std::string("widgets spin: no such wheel");
            table->beginDrag();
            table->dragBy(CGPointMake(0, dy));
            table->endDrag();
            RunLoop::main().runUntilIdle();
            return std::string();
        }
        if (what == "close") {
            closeStage();
            return std::string();
        }
        // Any other word, an empty one included, gives the list of stages.
        return std::string("widgets: the stages are photos, photos-modal, hud, hud-pie, hud-custom, hud-task, tables and picker");
    });
}

}  // namespace widget_components_tour
