/*
 * Builds the district choice screen and keeps its toggles in step with the stored preferences.
 * registerNib builds the view tree once and hands the scroll view to the owning screen; init
 * registers it before initWithNibName so the nib exists when it is loaded. viewDidLoad restores
 * the toggles from "LYSelectedResult" and adds the located district. A click flips a toggle and
 * marks the screen as changed. Saving writes both keys, shows a notice and reloads the news home.
 * back asks before discarding changes, and the alert delegate pops the screen.
 */
#include "Class/District/SelectDistrictViewController.h"

#include "Class/Channels/HotThemeViewController.h"
#include "Class/Database/TSDatabase.h"
#include "Class/District/Districts.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
// Check marks sit in the same scroll view as the toggles, so their tags are offset past the toggle
// tags 1-17; for example, toggle 5's mark carries tag 105.
constexpr long kCheckMarkTagOffset = 100;
// Marks the saved notice so the alert delegate can tell it apart from the discard question, which
// keeps the default tag.
constexpr long kSavedAlertTag = 1;
}  // namespace

void SelectDistrictViewController::registerNib() {
    if (UINib::hasNib("SelectDistrictViewController")) return;
    // The builder runs when the nib is loaded, with the screen as owner. If the owner is not a
    // SelectDistrictViewController, the buttons get no targets and the screen gets no scroll view.
    UINib::registerNib("SelectDistrictViewController", [](const std::shared_ptr<NSObject>& owner) {
        auto screen = std::dynamic_pointer_cast<SelectDistrictViewController>(owner);
        CGRect bounds = UIScreen::mainScreen()->bounds();
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(UIColor::colorWithRed(0.95, 0.95, 0.95, 1));
        auto scroll = std::make_shared<UIScrollView>();
        scroll->initWithFrame(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 44));
        scroll->setBackgroundColor(UIColor::clearColor());
        root->addSubview(scroll);

        auto hint = std::make_shared<UILabel>();
        hint->initWithFrame(CGRectMake(20, 10, 280, 24));
        hint->setBackgroundColor(UIColor::clearColor());
        hint->setFont(UIFont::systemFontOfSize(14));
        hint->setTextColor(UIColor::colorWithRed(0.4, 0.4, 0.4, 1));
        hint->setText("选择您关注的区县");
        scroll->addSubview(hint);

        // Three columns of toggles, in the districts' order.
        const auto& names = shanghaiDistricts();
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto button = std::make_shared<UIButton>();
            // Three columns 100 points apart and rows 50 apart; for example, i = 4 gives column 1,
            // row 1, which is x = 120, y = 96. The 17 toggles fill six rows, the last holding two.
            button->initWithFrame(CGRectMake(20 + CGFloat(i % 3) * 100, 46 + CGFloat(i / 3) * 50, 80, 34));
            button->setTag(long(i + 1));
            button->setTitle(names[i], UIControlStateNormal);
            button->setTitleColor(UIColor::colorWithRed(0.25, 0.25, 0.25, 1), UIControlStateNormal);
            button->setTitleColor(UIColor::colorWithRed(0.05, 0.36, 0.70, 1), UIControlStateSelected);
            button->setBackgroundColor(UIColor::whiteColor());
            button->layer()->setBorderWidth(1);
            button->layer()->setBorderColor(UIColor::colorWithRed(0.8, 0.8, 0.8, 1));
            if (screen)
                button->addTarget(screen, &SelectDistrictViewController::btnDistrictClicked, UIControlEventTouchUpInside);
            scroll->addSubview(button);
        }
        auto save = std::make_shared<UIButton>();
        // y = 46 + 300 + 10 = 356, just below the sixth row, whose toggles end at 46 + 250 + 34 =
        // 330.
        save->initWithFrame(CGRectMake(20, 46 + 6 * 50 + 10, 280, 40));
        save->setTitle("保存", UIControlStateNormal);
        save->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        save->setBackgroundColor(UIColor::colorWithRed(0.05, 0.36, 0.70, 1));
        save->setAccessibilityLabel("保存");
        if (screen) save->addTarget(screen, &SelectDistrictViewController::btnConfirmClicked, UIControlEventTouchUpInside);
        scroll->addSubview(save);
        // A content height of 416 covers the save button's bottom edge at 396 plus a margin.
        scroll->setContentSize(CGSizeMake(bounds.size.width, 46 + 6 * 50 + 70));
        if (screen) screen->setScrollView(scroll);
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void SelectDistrictViewController::init() {
    registerNib();
    NaViewController::init();
    // The name must match the one registered above for the builder to be found.
    initWithNibName(std::string("SelectDistrictViewController"), nullptr);
}

// Walks the scroll view's subviews and answers the first view carrying that tag that is also a
// button. Before the nib has handed over the scroll view it answers null.
std::shared_ptr<UIButton> SelectDistrictViewController::districtButton(long number) const {
    if (!scrollView_) return nullptr;
    for (auto& v : scrollView_->subviews())
        if (v->tag() == number)
            if (auto b = std::dynamic_pointer_cast<UIButton>(v)) return b;
    return nullptr;
}

void SelectDistrictViewController::placeCheckMark(const std::shared_ptr<UIButton>& button) {
    if (!button || !scrollView_) return;
    long tag = button->tag() + kCheckMarkTagOffset;
    std::shared_ptr<UIImageView> mark;
    // An existing mark is found by its offset tag and reused, so repeated clicks never add a
    // second mark for the same toggle.
    for (auto& v : scrollView_->subviews())
        if (v->tag() == tag) mark = std::dynamic_pointer_cast<UIImageView>(v);
    if (!mark) {
        mark = std::make_shared<UIImageView>();
        mark->initWithFrame(CGRectMake(0, 0, 16, 16));
        if (auto path = NSBundle::mainBundle()->pathForResource("SheZhi_select", "png"))
            mark->setImage(UIImage::imageWithContentsOfFile(*path));
        mark->setTag(tag);
        scrollView_->addSubview(mark);
    }
    CGRect f = button->frame();
    // The 16-point mark overlaps the toggle's top-right corner: 13 points in from its right edge
    // and 3 points above its top.
    mark->setFrame(CGRectMake(f.origin.x + f.size.width - 13, f.origin.y - 3, 16, 16));
    mark->setHidden(!button->isSelected());
}

void SelectDistrictViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("选择区县");
    auto defaults = NSUserDefaults::standardUserDefaults();
    // A missing key gives an empty list, which leaves every toggle unselected.
    muArrSelectedResult_ = defaults->arrayForKey("LYSelectedResult").value_or(ValueArray{});
    // Only the 17 districts: a longer stored list never reaches past the last toggle.
    for (std::size_t i = 0; i < muArrSelectedResult_.size() && i < std::size_t(kDistrictCount); ++i) {
        auto button = districtButton(long(i + 1));
        if (!button) continue;
        // Position i of the stored list belongs to the toggle tagged i + 1.
        button->setSelected(muArrSelectedResult_[i].boolValue());
        placeCheckMark(button);
    }
    // The located Shanghai district is chosen too (not a change of the reader's).
    auto city = defaults->stringForKey("CurrentLocationCity");
    // A missing city counts as Shanghai. Because isChange_ stays false here, leaving without
    // saving does not ask about this selection.
    if (!city || city->find("上海") != std::string::npos)
        if (auto number = districtNumberInArea(defaults->stringForKey("CurrentLocationArea").value_or("")))
            if (auto button = districtButton(*number)) {
                button->setSelected(true);
                placeCheckMark(button);
            }
}

void SelectDistrictViewController::btnDistrictClicked(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    NSLog("区县按钮点击:%d", sender->tag());
    // Marks the screen as changed so back asks before leaving; saving clears the flag again.
    isChange_ = true;
    sender->setSelected(!sender->isSelected());
    placeCheckMark(sender);
}

void SelectDistrictViewController::btnConfirmClicked(const std::shared_ptr<UIButton>&) {
    ValueArray result, districts;
    // The stored result always holds 17 booleans in district order, while the district list holds
    // only the chosen numbers. For example, choosing 2 and 12 gives true at positions 1 and 11 and
    // the list [2, 12]. A toggle that cannot be found counts as not chosen.
    for (long number = 1; number <= kDistrictCount; ++number) {
        auto button = districtButton(number);
        bool chosen = button && button->isSelected();
        result.push_back(Value(chosen));
        if (chosen) districts.push_back(Value(int(number)));
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(std::move(result)), "LYSelectedResult");
    defaults->setObject(Value(std::move(districts)), "LYSelectedDistrict");
    // The choice holds for this run either way; the notice says whether it was kept.
    bool stored = defaults->synchronize();
    // Reading the list back makes the in-memory copy match what the defaults now hold.
    muArrSelectedResult_ = defaults->arrayForKey("LYSelectedResult").value_or(ValueArray{});

    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle("温馨提示", stored ? std::string("保存成功") : std::string("区县选择") + kNotStoredMessage,
                         weakSelf<SelectDistrictViewController>(), "关闭");
    alert->setTag(kSavedAlertTag);
    alert->show();
    // Cleared after saving, so back pops at once until the next click.
    isChange_ = false;
    // The news home starts again from its first page with the new districts.
    auto home = HotThemeViewController::shareController();
    home->setPage(1);
    home->loadData(1);
}

void SelectDistrictViewController::back() {
    if (!isChange_) {
        NaViewController::back();
        return;
    }
    auto alert = std::make_shared<UIAlertView>();
    // The cancel title "否" is button 0 and "是" is button 1, the index the delegate checks to pop.
    alert->initWithTitle("温馨提示", "数据已经修改,是否放弃修改?", weakSelf<SelectDistrictViewController>(), "否",
                         {"是"});
    alert->show();
}

void SelectDistrictViewController::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert,
                                                                  long buttonIndex) {
    // The saved notice pops the screen on any of its buttons; the discard question pops only on
    // "是", index 1, and index 0 keeps the screen open.
    if ((alert && alert->tag() == kSavedAlertTag) || buttonIndex == 1) NaViewController::back();
}
