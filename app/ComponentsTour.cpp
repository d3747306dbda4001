/*
 * Builds the components tour: a screen presented over the app with sample pictures, crops, spaced
 * labels, progress bars and page controls, plus steps that pull its table down and let go. Its
 * script is this tour's followed by the grid and widget tours', whose steps are registered with
 * its own. The sampler step presents a ComponentsSampler and records it weakly, and pull and
 * release find its table through that record. A release that triggers the refresh header makes the
 * sampler ask for every picture again and poll the image manager until nothing is pending.
 */
#include "app/ComponentsTour.h"

#include "app/GridComponentsTour.h"
#include "app/WidgetComponentsTour.h"

#include <cmath>
#include <sstream>

#include "Class/Components/GPProgressView/GPProgressView.h"
#include "Class/Components/PageControl/PCPageControl.h"
#include "Class/Components/RefreshView/RefreshView.h"
#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "Class/Components/WebImage/UIImageView_WebCache.h"
#include "Class/Components/WebImage/WIWebImageManager.h"
#include "Class/Request/PortalHosts.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace components_tour {

namespace {
// The two pulls expect different header prompts, so 59 and 70 points lie on either side of where
// the header changes; the fault is set before the sampler loads, so the metro map's first request
// is the one that fails.
const char* const kScript = R"TOUR(# The components tour: pictures through the resize service, crops, pull-to-refresh, spaced
# labels, bars and page controls. The metro map fails once (503), so it shows its placeholder
# until the refresh.
portal fault picture:metro-map.png html 503 times=1
sampler
settle
print
screenshot 01-pictures
pull 59
release
expect text="下拉可以刷新..."
pull 70
expect text="松开即刷新..."
screenshot 02-pulled-70
release
expect text="加载中..."
screenshot 03-loading
settle
screenshot 04-refreshed
print
scroll class=UITableView 0 330
screenshot 05-labels
scroll class=UITableView 0 760
screenshot 06-bars-and-dots
tap class=PCPageControl
tap class=PCPageControl
screenshot 07-dots-advanced
print
portal print
)TOUR";

// The file name is appended unchanged, so the Chinese-named picture tests a non-ASCII address.
std::string pictureAddress(const std::string& file) { return PortalHosts::apiHost() + "/pictures/" + file; }

std::shared_ptr<UILabel> caption(CGRect frame, const std::string& text) {
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(10));
    label->setTextColor(UIColor::darkGrayColor());
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// The sampler: one table whose rows hold the component groups, with a pull-to-refresh header
// that loads every picture again.
class ComponentsSampler : public UIViewController, public UITableViewDataSource, public UITableViewDelegate,
                          public RefreshViewDelegate {
public:
    void loadView() override {
        auto root = std::make_shared<UIView>();
        root->initWithFrame(UIScreen::mainScreen()->bounds());
        root->setBackgroundColor(UIColor::whiteColor());
        setView(root);
    }

    // The table starts 20 points lower from system version 7 on. The header comes from a nib; when
    // that load fails, refresh_ stays null and the scroll forwards below skip it.
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        CGRect bounds = view()->bounds();
        CGFloat top = UISystemVersionNumber() >= 7 ? 20 : 0;
        table_ = std::make_shared<UITableView>();
        table_->initWithFrame(CGRectMake(0, top, bounds.size.width, bounds.size.height - top));
        table_->setDataSource(self<ComponentsSampler>());
        table_->setDelegate(self<ComponentsSampler>());
        view()->addSubview(table_);
        refresh_ = RefreshView::loadFromNib();
        if (refresh_) refresh_->setupWithOwner(table_, self<ComponentsSampler>());
    }

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 5; }

    // Five rows with fixed heights: the row index runs 0 to 4, one entry each.
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                             const NSIndexPath& ip) override {
        const CGFloat heights[] = {200, 140, 430, 250, 90};
        return heights[ip.row];
    }

    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                     const NSIndexPath& ip) override {
        // Cells are built anew on every call, never reused, so each time a row is built its
        // pictures join pictures_ again; entries whose view has gone fail to lock and are skipped
        // at the next refresh.
        auto cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::nullopt);
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        auto content = cell->contentView();
        switch (ip.row) {
            case 0: fillPictures(content); break;
            case 1: fillCrops(content); break;
            case 2: fillLabels(content); break;
            case 3: fillBars(content); break;
            default: fillPageControls(content); break;
        }
        return cell;
    }

    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override {
        if (refresh_) refresh_->scrollViewWillBeginDragging(sv);
    }
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override {
        if (refresh_) refresh_->scrollViewDidScroll(sv);
    }
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override {
        if (refresh_) refresh_->scrollViewDidEndDragging(sv, decelerate);
    }

    // A reload: every picture asks again (refused addresses too), and the header stops once
    // the manager has nothing pending.
    void refreshViewDidCallBack() override {
        // Only the refresh header calls this, so refresh_ is set. A picture already showing passes
        // its own image as the placeholder, so it stays visible while asked for again.
        refresh_->startLoading();
        for (const auto& [view, address] : pictures_)
            if (auto v = view.lock())
                setImageWithURL(v, address, v->image() ? v->image() : placeholder(v), WIWebImageRetryFailed);
        checkLaterForPictures();
    }

    std::shared_ptr<UITableView> table() const { return table_; }

private:
    // Frames wider than 200 points get the larger default; every frame here is at most 150 wide
    // (100.9, 0, 100, 150), so all get xinwen_defaltIMG1.png.
    static UIImagePtr placeholder(const std::shared_ptr<UIImageView>& view) {
        return UIImage::imageNamed(view->frame().size.width > 200 ? "xinwen_defaltIMG2.png" : "xinwen_defaltIMG1.png");
    }

    // The header shows loading at least until the next tenth of a second, and until the
    // manager has nothing pending.
    void checkLaterForPictures() {
        // Polls every 0.1 s: while any lookup or download is pending the check is scheduled again;
        // at zero it stops the header.
        RunLoop::main().performAfterDelay(0.1, weakSelf<ComponentsSampler>(), [](ComponentsSampler& s) {
            auto manager = WIWebImageManager::sharedManager();
            if (manager->pendingLookupCount() + manager->pendingDownloadCount() == 0) s.refresh_->stopLoading();
            else s.checkLaterForPictures();
        });
    }

    // Each picture is recorded with its address before its load starts, so a refresh can ask for
    // it again.
    std::shared_ptr<UIImageView> picture(const std::shared_ptr<UIView>& content, CGRect frame, const std::string& file,
                                         long tag = 0) {
        auto view = std::make_shared<UIImageView>();
        view->initWithFrame(frame);
        view->setTag(tag);
        view->setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
        content->addSubview(view);
        std::string address = pictureAddress(file);
        pictures_.push_back({view, address});
        setImageWithURL(view, address, placeholder(view));
        return view;
    }

    // One case per picture: a fractional size, a zero-sized view, a Chinese file name, two views
    // sharing one address, and the address that fails once.
    void fillPictures(const std::shared_ptr<UIView>& content) {
        picture(content, CGRectMake(4, 4, 100.9, 75.5), "park-spring.jpg");
        content->addSubview(caption(CGRectMake(4, 80, 104, 14), "100.9 × 75.5"));
        picture(content, CGRectMake(110, 4, 0, 0), "riverside.jpg");
        content->addSubview(caption(CGRectMake(110, 80, 104, 14), "0 × 0 (nothing shows)"));
        picture(content, CGRectMake(214, 4, 100, 75), "豫园灯会.jpg");
        content->addSubview(caption(CGRectMake(214, 80, 104, 14), "中文地址"));
        picture(content, CGRectMake(4, 100, 100, 75), "museum.jpg");
        picture(content, CGRectMake(110, 100, 100, 75), "museum.jpg");
        content->addSubview(caption(CGRectMake(4, 178, 210, 14), "two views, one address"));
        picture(content, CGRectMake(214, 100, 100, 75), "metro-map.png");
        content->addSubview(caption(CGRectMake(214, 178, 104, 14), "503 once"));
    }

    void fillCrops(const std::shared_ptr<UIView>& content) {
        // 150 × 113 is close to 304:229 (150/113 ≈ 1.327, 304/229 ≈ 1.328), so one crop ratio is
        // shown against a wide and a tall original.
        picture(content, CGRectMake(6, 4, 150, 113), "bund-night.jpg", kWebImageCropTag);
        picture(content, CGRectMake(164, 4, 150, 113), "lujiazui-tower.jpg", kWebImageCropTag);
        content->addSubview(caption(CGRectMake(6, 120, 300, 14), "cropped to 304:229 — 600×300 and 300×600 originals"));
    }

    void fillLabels(const std::shared_ptr<UIView>& content) {
        const std::string text = "浦江两岸灯火通明，游客沿着滨江步道散步。The riverside walk stays open late.";
        CGFloat y = 4;
        // Each label is as tall as its text needs with its own spacing (lines past its bounds
        // would not be drawn), under a caption one line of its font tall.
        const CGFloat captionHeight = std::ceil(UIFont::systemFontOfSize(10)->lineHeight());
        // Each label is measured at width 300 with no height limit, then given that height; y
        // moves past caption, label and a 4-point gap. Seven follow: spacings 0, 2, 5 and 10 with
        // kerning 2, then kerning 0, right and justified.
        auto add = [&](const std::string& title, int spacing, float kerning, NSTextAlignment alignment) {
            content->addSubview(caption(CGRectMake(6, y, 300, captionHeight), title));
            auto label = std::make_shared<TextLayoutLabel>();
            label->initWithFrame(CGRectMake(6, y + captionHeight, 300, 0));
            label->setLinesSpacing(spacing);
            label->setCharacterSpacing(kerning);
            label->setTextAlignment(alignment);
            label->setFont(UIFont::systemFontOfSize(13));
            label->setBackgroundColor(UIColor::colorWithRed(0.96, 0.97, 1, 1));
            label->setText(text);
            CGFloat height = label->sizeThatFits(CGSizeMake(300, 0)).height;
            label->setFrame(CGRectMake(6, y + captionHeight, 300, height));
            content->addSubview(label);
            y += captionHeight + height + 4;
        };
        for (int spacing : {0, 2, 5, 10}) add("line spacing " + std::to_string(spacing), spacing, 2, NSTextAlignmentLeft);
        add("kerning off", 2, 0, NSTextAlignmentLeft);
        add("right", 2, 2, NSTextAlignmentRight);
        add("justified (drawn left)", 2, 2, NSTextAlignmentJustified);
    }

    void fillBars(const std::shared_ptr<UIView>& content) {
        CGFloat y = 4;
        // Bars sit 20 points apart from y 4, so the eight bars take y 4 to 144 and the vertical
        // caption lands at y 164; an empty colour list leaves the colours to GPProgressView.
        auto bar = [&](const std::string& title, float min, float max, float value, bool border,
                       std::vector<UIColorPtr> colours) {
            content->addSubview(caption(CGRectMake(6, y, 120, 14), title));
            auto v = std::make_shared<GPProgressView>();
            v->initWithFrame(CGRectMake(130, y + 2, 150, 10), colours, border, false);
            v->setMinimumValue(min);
            v->setMaximumValue(max);
            v->setProgress(value);
            content->addSubview(v);
            y += 20;
        };
        bar("0", 0, 1, 0, false, {});
        bar("0.5", 0, 1, 0.5f, false, {});
        bar("1", 0, 1, 1, false, {});
        // NaN progress and a 10 to 20 range try the bar on a value that is no number and on limits
        // other than 0 and 1.
        bar("NaN", 0, 1, NAN, false, {});
        bar("min 10 max 20 at 15", 10, 20, 15, false, {});
        bar("bordered 0.3", 0, 1, 0.3f, true, {});
        bar("one colour 0.7", 0, 1, 0.7f, false, {UIColor::blueColor()});
        bar("dark grey to green 0.8", 0, 1, 0.8f, true, {UIColor::darkGrayColor(), UIColor::greenColor()});
        content->addSubview(caption(CGRectMake(6, y, 120, 14), "vertical 0.6"));
        auto vertical = std::make_shared<GPProgressView>();
        // The vertical bar stands at x 290 beside the horizontal ones, 160 points tall from y 4;
        // its last argument, true, is what differs from them.
        vertical->initWithFrame(CGRectMake(290, 4, 20, 160), {}, true, true);
        vertical->setProgress(0.6f);
        content->addSubview(vertical);
    }

    // Image dots start on page 0 with a 4-point margin; the script taps this control twice, and a
    // BluePageControl starting on page 1 sits below for comparison.
    void fillPageControls(const std::shared_ptr<UIView>& content) {
        content->setBackgroundColor(UIColor::colorWithRed(0.16, 0.17, 0.20, 1));
        auto pages = std::make_shared<PCPageControl>();
        pages->initWithFrame(CGRectMake(60, 8, 200, 30));
        pages->setNumberOfPages(3);
        pages->setCurrentPage(0);
        pages->setPageIndicatorImage(UIImage::imageNamed("index_page_normal.png"));
        pages->setCurrentPageIndicatorImage(UIImage::imageNamed("index_page.png"));
        pages->setIndicatorMargin(4);
        content->addSubview(pages);
        auto blue = std::make_shared<BluePageControl>();
        blue->initWithFrame(CGRectMake(60, 48, 200, 30));
        blue->setNumberOfPages(3);
        blue->setCurrentPage(1);
        content->addSubview(blue);
    }

    std::shared_ptr<UITableView> table_;
    std::shared_ptr<RefreshView> refresh_;
    std::vector<std::pair<std::weak_ptr<UIImageView>, std::string>> pictures_;
};

// Weak, so the tour holds the sampler only while the screen presenting it does; samplerTable then
// gives nullptr and pull and release report it.
std::weak_ptr<ComponentsSampler> shownSampler;

std::shared_ptr<UITableView> samplerTable() {
    auto sampler = shownSampler.lock();
    return sampler ? sampler->table() : nullptr;
}

}  // namespace

// Without the portal every line beginning "portal " is dropped, such as the 503 fault and the
// final print; each kept line ends in a newline.
std::string script(bool withPortal) {
    std::string all = std::string(kScript) + grid_components_tour::kScript + widget_components_tour::kScript;
    if (withPortal) return all;
    std::istringstream lines(all);
    std::string out, line;
    while (std::getline(lines, line))
        if (line.rfind("portal ", 0) != 0) out += line + "\n";
    return out;
}

void registerSteps(UIScriptRunner& runner) {
    grid_components_tour::registerSteps(runner);
    widget_components_tour::registerSteps(runner);
    // Presented without animation over the key window's root screen; the main loop then runs until
    // idle so the table and its picture requests exist before the next step.
    runner.addStep("sampler", [](const std::string&, const std::function<void(const std::string&)>&) {
        auto window = UIApplication::sharedApplication()->keyWindow();
        auto root = window ? window->rootViewController() : nullptr;
        if (!root) return std::string("sampler: no screen to show it over");
        auto sampler = std::make_shared<ComponentsSampler>();
        sampler->init();
        root->presentViewController(sampler, false, nullptr);
        shownSampler = sampler;
        RunLoop::main().runUntilIdle();
        return std::string();
    });
    runner.addStep("pull", [](const std::string& rest, const std::function<void(const std::string&)>&) {
        auto table = samplerTable();
        if (!table) return std::string("pull: the sampler is not shown");
        // atof reads a leading number; zero, negatives, text and NaN all fail the !(points > 0)
        // test. The drag is begun and moved but not ended, so the header sees a held pull until
        // release.
        double points = std::atof(rest.c_str());
        if (!(points > 0)) return std::string("pull takes the points to pull down");
        table->beginDrag();
        table->dragBy(CGPointMake(0, points));
        return std::string();
    });
    runner.addStep("release", [](const std::string&, const std::function<void(const std::string&)>&) {
        auto table = samplerTable();
        // A release needs a drag held by pull; ending it and running until idle lets the header
        // react, so a far enough pull has started loading before the next step checks the prompt.
        if (!table || !table->isDragging()) return std::string("release: no pull is held");
        table->endDrag();
        RunLoop::main().runUntilIdle();
        return std::string();
    });
}

}  // namespace components_tour
