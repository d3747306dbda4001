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
template <class T>
void add(const std::string& name) {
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
    static bool done = false;
    if (done) return;
    done = true;
    add<MyMoreViewController>("MyMoreViewController");
    add<MyLoginViewController>("MyLoginViewController");
    add<logOutViewController>("logOutViewController");
    add<RegisteViewController>("RegisteViewController");
    add<ChangePasswordViewController>("ChangePasswordViewController");
    add<MyFavouriteViewController>("MyFavouriteViewController");
    add<FeedBackViewController>("FeedBackViewController");
    add<MyAboutViewController>("MyAboutViewController");
    add<RecommendToFriendsViewController>("RecommendToFriendsViewController");
    add<PushTimeViewController>("PushTimeViewController");
    add<NetworkSetViewController>("NetworkSetViewController");
    add<SNSAccountManagerViewController>("SNSAccountManagerViewController");
    add<BarcodeScannerViewController>("BarcodeScannerViewController");
}
