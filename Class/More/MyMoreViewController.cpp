/*
 * Builds the settings hub's grouped table in code and acts on each tap by section and row. Row
 * titles and counts come from two parallel tables, and row 0 of sections 3 and 4 shows a switch
 * instead of a disclosure arrow. Most taps open a screen through the ShowContentDelegate host
 * returned by delegate(); the recommendation screen is pushed on the navigation controller, and
 * two rows open store URLs. The offline switch writes its preference at once, while the push
 * switch is delayed on the main run loop and handed to a PushSettingSender that is made on first
 * use. Clearing the cache goes through a confirmation alert to deleteCache, which also records the
 * baseline that cacheSize subtracts.
 */
#include "Class/More/MyMoreViewController.h"

#include <cstdio>
#include <filesystem>

#include "Class/App/AppSettings.h"
#include "Class/Barcode/BarcodeScannerViewController.h"
#include "Class/Components/RSRoundSwitch/RSRoundSwitch.h"
#include "Class/Components/WebImage/WIImageCache.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/More/MyFavouriteViewController.h"
#include "Class/More/MyLoginViewController.h"
#include "Class/More/SettingsForm.h"
#include "Class/More/UserScreens.h"
#include "Class/Picture/MyPictureCell.h"
#include "Class/Utility/MyMethod.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Row titles indexed [section][row]. Unused slots are null, so only rows below kRowCounts[section]
// may be read, and the two tables must change together with the case keys in
// tableView_didSelectRowAtIndexPath.
const char* const kRowTexts[6][4] = {
    {"二维码扫描"},
    {"我的账号"},
    {"推荐给好友"},
    {"3G网络自动离线文章", "清除缓存"},
    {"推送设置", "收藏夹"},
    {"给岚屿网评分", "更多应用", "关于岚屿网", "反馈给岚屿网"},
};
// Row count per section; each entry must equal the number of titles in the matching kRowTexts
// line.
const long kRowCounts[6] = {1, 1, 1, 2, 2, 4};

// The two switch rows are offline download (3,0 stored as "kWifiState") and push (4,0 stored as
// "kPushTimeState"). The same test picks the cell's look and refuses selection.
bool isSwitchRow(const NSIndexPath& ip) { return (ip.section == 3 || ip.section == 4) && ip.row == 0; }

// Uses the error_code overload, so a missing or unreadable file counts as 0 bytes and throws
// nothing.
double fileSize(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : double(n);
}

}  // namespace

// Cancels any delayed push send that mySwithAction queued on the main run loop for this object.
MyMoreViewController::~MyMoreViewController() {
    RunLoop::main().cancelPreviousPerforms(this);
}

void MyMoreViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(settings::backgroundGrey());
    titleLabel()->setText("设置");
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto table = std::make_shared<UITableView>();
    // The table starts 44 points down, below the title bar, and is 64 points shorter than the
    // screen: on a 320×480 screen the frame is (0, 44, 320, 416).
    table->initWithFrame(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 64), UITableViewStyleGrouped);
    table->setBackgroundView(nullptr);
    table->setBackgroundColor(UIColor::clearColor());
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table->setShowsVerticalScrollIndicator(false);
    table->setScrollEnabled(true);
    table->setAccessibilityLabel("设置列表");
    table->setDataSource(weakSelf<MyMoreViewController>());
    table->setDelegate(weakSelf<MyMoreViewController>());

    auto footer = std::make_shared<UIView>();
    footer->initWithFrame(CGRectMake(0, 0, bounds.size.width, 40));
    auto version = std::make_shared<UILabel>();
    version->initWithFrame(CGRectMake(0, 0, bounds.size.width, 40));
    version->setFont(UIFont::systemFontOfSize(13));
    version->setTextAlignment(NSTextAlignmentCenter);
    version->setTextColor(UIColor::lightGrayColor());
    version->setBackgroundColor(UIColor::clearColor());
    // The version text sits centred in a 40-point band under the last section.
    version->setText(settings::versionText());
    footer->addSubview(version);
    table->setTableFooterView(footer);
    view()->addSubview(table);
    listTableView_ = table;
}

void MyMoreViewController::didReceiveMemoryWarning() {
    NaViewController::didReceiveMemoryWarning();
    // Both mySwithAction and pushSwitch check for a null table and then do nothing.
    listTableView_.reset();
}

void MyMoreViewController::showThrough(const std::shared_ptr<ShowContentDelegate>& host) {
    // With no host nothing is made, because the hub is only ever shown through a host.
    if (!host) return;
    auto more = std::make_shared<MyMoreViewController>();
    more->init();
    more->setDelegate(host);
    host->showContentView(more);
}

long MyMoreViewController::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long section) {
    // Out-of-range sections give 0 rows, so kRowCounts is never read past its six entries.
    return section >= 0 && section < 6 ? kRowCounts[section] : 0;
}

std::shared_ptr<UITableViewCell> MyMoreViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // Every row shares one reuse identifier. Each new cell therefore gets a switch, which is found
    // again on reuse by kSwitchTag, the tag makeSettingsSwitch sets.
    auto cell = tv->dequeueReusableCellWithIdentifier("NewsTextContentCell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>();
        cell->initWithStyle(UITableViewCellStyleSubtitle, std::string("NewsTextContentCell"));
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(UIColor::grayColor());
        auto toggle = makeSettingsSwitch();
        toggle->addTarget(self<MyMoreViewController>(), &MyMoreViewController::mySwithAction, UIControlEventValueChanged);
        cell->contentView()->addSubview(toggle);
    }
    // A reused cell may have served a switch row, so every cell is first reset to a hidden switch,
    // a disclosure arrow and gray selection.
    auto toggle = std::dynamic_pointer_cast<RSRoundSwitch>(cell->contentView()->viewWithTag(kSwitchTag));
    toggle->setHidden(true);
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->setSelectionStyle(UITableViewCellSelectionStyleGray);
    cell->textLabel()->setText(std::string(kRowTexts[ip.section][ip.row]));
    if (isSwitchRow(ip)) {
        toggle->setHidden(false);
        toggle->setAccessibilityLabel(std::string(kRowTexts[ip.section][ip.row]));
        // The preference's state, without animation and without a control event.
        auto defaults = NSUserDefaults::standardUserDefaults();
        toggle->setOn(defaults->boolForKey(ip.section == 3 ? "kWifiState" : "kPushTimeState"), false, true);
        cell->setAccessoryType(UITableViewCellAccessoryNone);
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    return cell;
}

std::optional<NSIndexPath> MyMoreViewController::tableView_willSelectRowAtIndexPath(const std::shared_ptr<UITableView>&,
                                                                                    const NSIndexPath& ip) {
    // Returning no path stops a switch row from being selected, so keys 30 and 40 never reach
    // tableView_didSelectRowAtIndexPath.
    if (isSwitchRow(ip)) return std::nullopt;
    return ip;
}

void MyMoreViewController::tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                            const NSIndexPath& ip) {
    tv->deselectRowAtIndexPath(ip, true);
    auto host = delegate();
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The key is section × 10 + row. For example, section 5 row 2 gives 52, the about screen. No
    // section has 10 rows, so keys cannot collide.
    switch (ip.section * 10 + ip.row) {
    case 0: {
        auto scanner = std::make_shared<BarcodeScannerViewController>();
        scanner->init();
        scanner->setDelegate(delegate());
        if (host) host->showContentView(scanner);
        break;
    }
    case 10:
        // The account row opens the logout screen when the login flag is set, and the login screen
        // otherwise.
        if (defaults->boolForKey("kLoginSuccess")) {
            auto logout = std::make_shared<logOutViewController>();
            logout->init();
            if (host) host->showContentView(logout);
        } else {
            auto login = std::make_shared<MyLoginViewController>();
            login->init();
            if (host) host->showContentView(login);
            login->setDelegate(delegate());
        }
        break;
    case 20: {
        auto recommend = std::make_shared<RecommendToFriendsViewController>();
        recommend->init();
        // With no navigation controller this row does nothing.
        if (auto nav = navigationController()) nav->pushViewController(recommend, true);
        break;
    }
    case 31: {
        auto alert = std::make_shared<UIAlertView>();
        alert->initWithTitle(cacheSizeText(cacheSize()), std::string("确定清除吗?"), weakSelf<MyMoreViewController>(),
                             std::string("取消"), {"确定清除"});
        // The tag lets alertView_clickedButtonAtIndex recognise this alert. Button 0 is "取消" and
        // button 1 is "确定清除".
        alert->setTag(kClearAlertTag);
        alert->show();
        break;
    }
    case 41: {
        auto favourites = std::make_shared<MyFavouriteViewController>();
        favourites->init();
        if (host) host->showContentView(favourites);
        favourites->setDelegate(delegate());
        break;
    }
    case 50: {
        // A missing store key gives an empty string. The row does nothing when no URL results or
        // the application cannot open it.
        auto url = NSURL::URLWithString(AppSettings::stringForKey("StoreAppURL").value_or(""));
        auto app = UIApplication::sharedApplication();
        if (url && app->canOpenURL(url)) app->openURL(url);
        break;
    }
    case 51:
        if (auto url = NSURL::URLWithString(AppSettings::stringForKey("StoreArtistURL").value_or("")))
            UIApplication::sharedApplication()->openURL(url);
        break;
    case 52: {
        auto about = std::make_shared<MyAboutViewController>();
        about->init();
        about->setDelegate(delegate());
        if (host) host->showContentView(about);
        break;
    }
    case 53: {
        auto feedback = std::make_shared<FeedBackViewController>();
        feedback->init();
        if (host) host->showContentView(feedback);
        break;
    }
    default:
        break;
    }
}

void MyMoreViewController::mySwithAction(const std::shared_ptr<RSRoundSwitch>& sender) {
    if (!sender || !listTableView_) return;
    bool on = sender->isOn();
    std::shared_ptr<UIView> holder = sender->superview();
    auto cell = std::dynamic_pointer_cast<UITableViewCell>(holder);
    // The switch sits in the cell's contentView, so the cell is normally its superview's
    // superview; the direct superview is tried first.
    if (!cell && holder) cell = std::dynamic_pointer_cast<UITableViewCell>(holder->superview());
    if (!cell) return;
    auto ip = listTableView_->indexPathForCell(cell);
    if (!ip) return;
    if (ip->section == 3) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setBool(on, "kWifiState");
        // The switch and the stored value are put back only when the write fails; on success
        // nothing else happens.
        if (!defaults->synchronize()) {
            // The choice did not reach the disk: the stored one stays, and the switch shows it.
            defaults->setBool(!on, "kWifiState");
            sender->setOn(!on, false, true);
            MyMethod::showAlertViewWithTitle(std::string("设置失败"), std::string(kNotStoredMessage), {});
        }
    } else if (ip->section == 4) {
        // Quick toggling sends only the last state.
        RunLoop::main().cancelPreviousPerforms(this);
        // The closure captures `on` at toggle time, so the state sent is the one chosen, not
        // whatever the switch shows 0.2 s later.
        RunLoop::main().performAfterDelay(0.2, weakSelf<MyMoreViewController>(),
                                          [on](MyMoreViewController& hub) { hub.sendState(on); });
    }
}

void MyMoreViewController::sendState(bool on) {
    // The sender is kept and reused. It gets a lookup instead of the switch itself because the
    // cell may be reused or the table dropped before the reply; the lookup returns null once this
    // hub is gone.
    if (!push_) push_ = std::make_shared<PushSettingSender>();
    std::weak_ptr<MyMoreViewController> weak = weakSelf<MyMoreViewController>();
    push_->send(on, [weak]() -> std::shared_ptr<RSRoundSwitch> {
        auto hub = weak.lock();
        return hub ? hub->pushSwitch() : nullptr;
    });
}

std::shared_ptr<RSRoundSwitch> MyMoreViewController::pushSwitch() const {
    if (!listTableView_) return nullptr;
    // cellForRowAtIndexPath gives null for a row that is off screen, and then no switch is reset.
    auto cell = listTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 4));
    return cell ? std::dynamic_pointer_cast<RSRoundSwitch>(cell->contentView()->viewWithTag(kSwitchTag)) : nullptr;
}

std::string MyMoreViewController::cacheSizeText(double size) {
    char text[64];
    // Decimal thresholds with rounding to whole units: 3,400,000 bytes gives "缓存容量为3M,", and
    // exactly 1,000,000 is not above the first threshold, so it gives "缓存容量为1000KB,".
    if (size > 1000000)
        std::snprintf(text, sizeof text, "缓存容量为%.0fM,", size / 1000000);
    else if (size > 1000)
        std::snprintf(text, sizeof text, "缓存容量为%.0fKB,", size / 1000);
    else
        std::snprintf(text, sizeof text, "缓存容量为%.0fB,", size);
    return text;
}

double MyMoreViewController::cacheSize() {
    auto baseline = NSUserDefaults::standardUserDefaults()->objectForKey("kTableSize");
    // "kTableSize" is the database size deleteCache recorded after its last clearing. Subtracting
    // it makes a just-cleared cache read about 0B, since the picture folder was emptied too.
    double tableSize = baseline.isNull() ? 0 : baseline.doubleValue();
    return fileSize(TSDatabasePath()) + WIImageCache::sharedImageCache()->sizeOfDiskMemorry() - tableSize;
}

void MyMoreViewController::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) {
    // Only the confirm button of the clearing alert clears; any other alert or button is ignored.
    if (alert && alert->tag() == kClearAlertTag && buttonIndex == 1) deleteCache();
}

void MyMoreViewController::deleteCache() {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    // If the database does not open, its rows stay, but the baseline, the picture caches and the
    // notification still follow.
    if (db->open()) {
        // The favourites ("News" rows with "collection" set) and their pictures stay.
        for (const char* sql : {"DELETE FROM MorePictures WHERE newsID IS NULL OR newsID NOT IN "
                                "(SELECT newsID FROM News WHERE collection = 1 AND newsID IS NOT NULL)",
                                "DELETE FROM News WHERE collection IS NOT 1", "DELETE FROM NewsFirst",
                                "DELETE FROM Comments", "DELETE FROM Opinions", "DELETE FROM Polls",
                                "DELETE FROM GroupPictureRecord"})
            db->executeUpdate(sql);
        // SQLite keeps the freed pages in the file until it is rebuilt.
        db->executeUpdate("VACUUM");
        // The file is closed before its size is read for the baseline below.
        db->close();
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The baseline is taken after the VACUUM, so later cache sizes count only growth since this
    // clearing.
    defaults->setObject(Value(fileSize(TSDatabasePath())), "kTableSize");
    MyPictureCell::MyPictureCache()->removeAllObjects();   // made first when no row has made it yet
    auto images = WIImageCache::sharedImageCache();
    images->clearMemory();
    images->clearDisk();
    // Observers of kClearCache hear of the clearing only after both picture caches are emptied.
    NSNotificationCenter::defaultCenter().postNotificationName(kClearCache);
}

void MyMoreViewController::popViewController() {
    // With no navigation controller nothing is popped.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
