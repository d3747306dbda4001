/*
 * Implements three settings screens. The push screen shows two rows, a fixed quiet-hours note and
 * a switch. Toggling the switch waits 0.2 s, then passes the state to a PushSettingSender created
 * on first use, which is given a way to find the switch again when the reply arrives; the
 * destructor cancels a pending send. The network screen and the social-account screen build their
 * views from nibs that their init registers under their own names, once per run. The account
 * screen shows a four-row list of account types whose bind buttons only log the tapped row.
 */
#include "Class/More/UnopenedSettingsScreens.h"

#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"
#include "Class/More/SettingsForm.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

// ------------------------------------------------------------------ push settings

PushTimeViewController::~PushTimeViewController() { RunLoop::main().cancelPreviousPerforms(this); }

void PushTimeViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("推送设置");
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto table = std::make_shared<UITableView>();
    table->initWithFrame(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 64), UITableViewStyleGrouped);
    table->setBackgroundView(nullptr);
    table->setBackgroundColor(settings::backgroundGrey());
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table->setShowsVerticalScrollIndicator(false);
    table->setDataSource(weakSelf<PushTimeViewController>());
    table->setDelegate(weakSelf<PushTimeViewController>());
    view()->addSubview(table);
    listTableView = table;
}

std::shared_ptr<UITableViewCell> PushTimeViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // Both rows share one identifier; each cell carries a switch and a quiet-hours label, and the
    // row decides which of them shows.
    auto cell = tv->dequeueReusableCellWithIdentifier("PushTimeSetCell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleSubtitle, std::string("PushTimeSetCell"));
        cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(UIColor::grayColor());
        // makeSettingsSwitch gives the switch tag 34590, which both this method and pushSwitch use
        // to find it again.
        auto toggle = makeSettingsSwitch();
        toggle->setAccessibilityLabel("消息推送");
        // The preference's state, without animation and without a control event.
        toggle->setOn(NSUserDefaults::standardUserDefaults()->boolForKey("kPushTimeState"), false, true);
        // Value changes go to mySwithAction, which waits before sending.
        toggle->addTarget(self<PushTimeViewController>(), &PushTimeViewController::mySwithAction,
                          UIControlEventValueChanged);
        cell->contentView()->addSubview(toggle);
        auto label = std::make_shared<UILabel>();
        label->initWithFrame(CGRectMake(140, 0, 150, 40));
        label->setTag(kQuietLabelTag);
        label->setTextAlignment(NSTextAlignmentRight);
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextColor(UIColor::blueColor());
        label->setFont(UIFont::systemFontOfSize(12));
        cell->contentView()->addSubview(label);
    }
    // Both views are looked up whether the cell is new or reused, and both are hidden first. The
    // row then shows one again, so a reused cell never keeps the other row's control.
    auto toggle = cell->contentView()->viewWithTag(34590);
    auto label = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kQuietLabelTag));
    toggle->setHidden(true);
    label->setHidden(true);
    cell->setAccessoryType(UITableViewCellAccessoryNone);
    // Row 0 is the fixed quiet-hours note, and any other row shows the switch; pushSwitch looks
    // for the switch in row 1.
    if (ip.row == 0) {
        cell->textLabel()->setText(std::string("免打扰时间"));
        label->setHidden(false);
        label->setTextColor(UIColor::grayColor());
        label->setText(std::string("每日22点－次日8点"));
    } else {
        cell->textLabel()->setText(std::string("消息推送"));
        toggle->setHidden(false);
    }
    return cell;
}

void PushTimeViewController::mySwithAction(const std::shared_ptr<RSRoundSwitch>& sender) {
    if (!sender) return;
    bool on = sender->isOn();
    // Cancelling earlier performs before scheduling a new one means quick toggles collapse into
    // one send of the last state; for example, on, off, on within 0.2 s sends only "on".
    RunLoop::main().cancelPreviousPerforms(this);
    // The screen is held weakly, so nothing is sent if the screen is gone before the delay ends.
    RunLoop::main().performAfterDelay(0.2, weakSelf<PushTimeViewController>(),
                                      [on](PushTimeViewController& screen) { screen.sendState(on); });
}

// Returns null when the table is unset, when row 1 is off screen, or when the view tagged 34590 is
// not an RSRoundSwitch.
std::shared_ptr<RSRoundSwitch> PushTimeViewController::pushSwitch() const {
    if (!listTableView) return nullptr;
    auto cell = listTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    return cell ? std::dynamic_pointer_cast<RSRoundSwitch>(cell->contentView()->viewWithTag(34590)) : nullptr;
}

void PushTimeViewController::sendState(bool on) {
    // One sender per screen, made on first use and reused for later sends.
    if (!push_) push_ = std::make_shared<PushSettingSender>();
    std::weak_ptr<PushTimeViewController> weak = weakSelf<PushTimeViewController>();
    // The switch is looked up again through a weak reference when the reply comes, so the sender
    // never keeps the screen alive and gets null once the screen is gone.
    push_->send(on, [weak]() -> std::shared_ptr<RSRoundSwitch> {
        auto screen = weak.lock();
        return screen ? screen->pushSwitch() : nullptr;
    });
}

// ------------------------------------------------------------------ network settings

void NetworkSetViewController::registerNib() {
    // The nib is registered only once; later calls return at once.
    if (UINib::hasNib("NetworkSetViewController")) return;
    UINib::registerNib("NetworkSetViewController", [](const std::shared_ptr<NSObject>&) {
        auto root = std::make_shared<UIView>();
        root->initWithFrame(UIScreen::mainScreen()->bounds());
        root->setBackgroundColor(settings::backgroundGrey());
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void NetworkSetViewController::init() {
    // The nib must be registered before initWithNibName names it.
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("NetworkSetViewController"), nullptr);
}

void NetworkSetViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("网络设置");
}

// ------------------------------------------------------------------ social accounts

void SNSAccountManagerCell::registerNib() {
    if (UINib::hasNib("SNSAccountManagerCell")) return;
    // cellForRowAtIndexPath finds the cell's three subviews by tag: 1 is the account type, 2 the
    // account name and 3 the bind button.
    UINib::registerNib("SNSAccountManagerCell", [](const std::shared_ptr<NSObject>&) {
        CGFloat w = UIScreen::mainScreen()->bounds().size.width;
        auto cell = std::make_shared<SNSAccountManagerCell>();
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("SNSAccountManagerCellIdentifier"));
        cell->setFrame(CGRectMake(0, 0, w, 53));
        auto type = std::make_shared<UILabel>();
        type->initWithFrame(CGRectMake(15, 8, 120, 20));
        type->setTag(1);
        type->setFont(UIFont::boldSystemFontOfSize(15));
        type->setBackgroundColor(UIColor::clearColor());
        cell->contentView()->addSubview(type);
        auto name = std::make_shared<UILabel>();
        name->initWithFrame(CGRectMake(15, 28, 140, 18));
        name->setTag(2);
        name->setFont(UIFont::systemFontOfSize(12));
        name->setTextColor(UIColor::grayColor());
        name->setBackgroundColor(UIColor::clearColor());
        cell->contentView()->addSubview(name);
        // The button is placed from the screen's right edge; on a 320-point screen x = 320 − 125 =
        // 195.
        auto bind = settings::layoutButton(CGRectMake(w - 125, 9, 100, 35), "", settings::portalRed(), 3);
        cell->contentView()->addSubview(bind);
        return std::vector<std::shared_ptr<NSObject>>{cell};
    });
}

void SNSAccountManagerViewController::registerNib() {
    // The cell nib is registered first so that the list's cells can be loaded from it.
    SNSAccountManagerCell::registerNib();
    if (UINib::hasNib("SNSAccountManagerViewController")) return;
    UINib::registerNib("SNSAccountManagerViewController", [](const std::shared_ptr<NSObject>& owner) {
        auto screen = std::dynamic_pointer_cast<SNSAccountManagerViewController>(owner);
        CGRect bounds = UIScreen::mainScreen()->bounds();
        auto root = std::make_shared<UIView>();
        root->initWithFrame(bounds);
        root->setBackgroundColor(settings::backgroundGrey());
        auto table = std::make_shared<UITableView>();
        table->initWithFrame(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 64), UITableViewStylePlain);
        table->setRowHeight(53);
        root->addSubview(table);
        // The owner passed to the loader receives the table. An owner of another type gets the
        // view without it, and tableView stays null.
        if (screen) screen->tableView = table;
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
}

void SNSAccountManagerViewController::init() {
    registerNib();
    NaViewController::init();
    initWithNibName(std::string("SNSAccountManagerViewController"), nullptr);
}

void SNSAccountManagerViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    if (titleLabel()) titleLabel()->setText("分享账号管理");
    // These lists are indexed by row in cellForRowAtIndexPath.
    arrSNSType = {"澜汀坊微博", "星河微博", "啾啾朋友圈", "邻里网"};
    arrSNSName = {"岚屿读者", "xinghe_reader", "jj_friend", "linli_neighbour"};
    if (tableView) {
        // Only the data source is set here. The table comes from the nib loader, so when no owner
        // received it this step is skipped.
        tableView->setDataSource(weakSelf<SNSAccountManagerViewController>());
        tableView->reloadData();
    }
}

std::shared_ptr<UITableViewCell> SNSAccountManagerViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    auto cell = tv->dequeueReusableCellWithIdentifier("SNSAccountManagerCellIdentifier");
    if (!cell) {
        // A new cell is loaded from the cell nib, and the bind target is attached only here, once
        // per new cell. When the nib yields nothing usable, a plain cell without the tagged views
        // is returned.
        auto objects = UINib::loadNibNamed("SNSAccountManagerCell", self<SNSAccountManagerViewController>());
        cell = objects.empty() ? nullptr : std::dynamic_pointer_cast<UITableViewCell>(objects.front());
        if (!cell) return std::make_shared<UITableViewCell>();
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        if (auto bind = std::dynamic_pointer_cast<UIButton>(cell->contentView()->viewWithTag(3)))
            bind->addTarget(self<SNSAccountManagerViewController>(), &SNSAccountManagerViewController::btnBindClicked,
                            UIControlEventTouchUpInside);
    }
    if (auto type = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(1)))
        type->setText(arrSNSType[ip.row]);
    // The name label is hidden on every row, and the button is reset to "绑定账号" at its right-edge
    // position each time.
    if (auto name = cell->contentView()->viewWithTag(2)) name->setHidden(true);
    if (auto bind = std::dynamic_pointer_cast<UIButton>(cell->contentView()->viewWithTag(3))) {
        bind->setTitle("绑定账号", UIControlStateNormal);
        bind->setFrame(CGRectMake(UIScreen::mainScreen()->bounds().size.width - 125, 9, 100, 35));
    }
    return cell;
}

void SNSAccountManagerViewController::btnBindClicked(const std::shared_ptr<UIButton>& sender) {
    if (!sender || !tableView) return;
    // The button sits in the content view, whose superview is taken as the cell; when that chain
    // fails, the logged row is −1.
    auto holder = sender->superview();
    auto cell = holder ? std::dynamic_pointer_cast<UITableViewCell>(holder->superview()) : nullptr;
    auto ip = cell ? tableView->indexPathForCell(cell) : std::nullopt;
    NSLog("btnBindClicked 点击 %d", ip ? ip->row : -1);
}
