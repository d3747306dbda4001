/*
 * Registers the settings screens with the class registry under their class names. Each entry gets
 * a factory that makes the screen, calls its init() and returns it as an NSObject.
 */
#include "Class/More/SettingsScreenClasses.h"

#include "Class/Barcode/BarcodeScannerViewController.h"
#include "Class/More/ChangePasswordViewController.h"
#include "Class/More/MyFavouriteViewController.h"
#include "Class/More/MyLoginViewController.h"
#include "Class/More/MyMoreViewController.h"
#include "Class/More/RegisteViewController.h"
#include "Class/More/UnopenedSettingsScreens.h"
#include "Class/More/UserScreens.h"
#include "platform/foundation/NSObject.h"

namespace {
// Each call of the factory builds a new screen. init() runs before the screen is returned, so
// screens that register their nibs in init are ready to load.
template <class T>
void addSettingsScreen(const std::string& name) {
    ClassRegistry::add(ClassInfo{name,
                                 [] {
                                     auto screen = std::make_shared<T>();
                                     screen->init();
                                     return std::static_pointer_cast<NSObject>(screen);
                                 },
                                 {}});
}
}  // namespace

void registerSettingsScreenClasses() {
    // This static flag makes repeat calls do nothing, so each name is added only once.
    static bool done = false;
    if (done) return;
    done = true;
    // Each type and name are paired by hand here, and the name must be the string used to open the
    // screen.
    addSettingsScreen<MyMoreViewController>("MyMoreViewController");
    addSettingsScreen<MyLoginViewController>("MyLoginViewController");
    addSettingsScreen<logOutViewController>("logOutViewController");
    addSettingsScreen<RegisteViewController>("RegisteViewController");
    addSettingsScreen<ChangePasswordViewController>("ChangePasswordViewController");
    addSettingsScreen<MyFavouriteViewController>("MyFavouriteViewController");
    addSettingsScreen<FeedBackViewController>("FeedBackViewController");
    addSettingsScreen<MyAboutViewController>("MyAboutViewController");
    addSettingsScreen<RecommendToFriendsViewController>("RecommendToFriendsViewController");
    addSettingsScreen<PushTimeViewController>("PushTimeViewController");
    addSettingsScreen<NetworkSetViewController>("NetworkSetViewController");
    addSettingsScreen<SNSAccountManagerViewController>("SNSAccountManagerViewController");
    addSettingsScreen<BarcodeScannerViewController>("BarcodeScannerViewController");
}
