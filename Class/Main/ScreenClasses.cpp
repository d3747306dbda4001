/*
 * Maps screen class names to two things: registry entries whose class methods return or release
 * the shared instance, and display checks. Code that only knows a class by its name can then
 * release it or ask whether it is showing.
 */
#include "Class/Main/ScreenClasses.h"

#include <functional>
#include <map>

#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Channels/ShanghaiViewController.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Picture/PictureViewController.h"
#include "Class/Video/Neighborhood_ViewController.h"
#include "Class/Video/VedioViewController.h"
#include "platform/foundation/NSObject.h"

namespace {

// A function-local static, built on first use, so registration does not depend on the order in
// which other statics are set up.
std::map<std::string, std::function<bool()>>& displayChecks() {
    static std::map<std::string, std::function<bool()>> checks;
    return checks;
}

template <class T>
void addScreenClass(const std::string& name) {
    // The factory and "shareController" both go through T::shareController, so a lookup by name
    // gets the shared instance, creating it if needed.
    ClassRegistry::add(ClassInfo{name,
                                 [] { return std::static_pointer_cast<NSObject>(T::shareController()); },
                                 {{"shareController", [] { T::shareController(); }},
                                  {"attemptDealloc", [] { T::attemptDealloc(); }}}});
    displayChecks()[name] = [] {
        // Uses existingController, so a display check never creates an instance; no instance
        // counts as not on display.
        auto instance = T::existingController();
        return instance && instance->isCurrentDisplay();
    };
}

}  // namespace

void registerScreenClasses() {
    static bool done = false;
    // Later calls return at once, so callers may call this before every lookup.
    if (done) return;
    done = true;
    addScreenClass<HotThemeViewController>("HotThemeViewController");
    addScreenClass<ShanghaiViewController>("ShanghaiViewController");
    addScreenClass<OpinionViewController>("OpinionViewController");
    addScreenClass<NetEvaluationViewController>("NetEvaluationViewController");
    addScreenClass<NewsPictureContentViewController>("NewsPictureContentViewController");
    addScreenClass<FollowPostView>("FollowPostView");
    addScreenClass<VedioViewController>("VedioViewController");
    addScreenClass<Neighborhood_ViewController>("Neighborhood_ViewController");
    addScreenClass<PictureViewController>("PictureViewController");
    addScreenClass<MyPictureViewController>("MyPictureViewController");
}

bool isScreenClassOnDisplay(const std::string& className) {
    auto it = displayChecks().find(className);
    // An unregistered name gives false.
    return it != displayChecks().end() && it->second();
}
