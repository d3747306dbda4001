/*
 * Checks the notification center. Observers are registered by a token pointer and a name, where an
 * empty name means any notification, and optionally a sender. They are delivered in the order they
 * were registered, and removal is allowed during delivery. Weak-target observers are skipped once
 * their target is gone. A post from another thread is delivered on that thread while the main
 * thread adds and removes observers.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"

namespace {

struct Listener : NSObject {
    std::vector<std::string> got;
    void onNote(const NSNotification& n) { got.push_back(n.name); }
};

TEST(RuntimeNotifications, DeliveryFiltersAndRemoval) {
    NSNotificationCenter center;
    auto sender = std::make_shared<NSObject>();
    auto stranger = std::make_shared<NSObject>();
    std::vector<std::string> log;
    int a = 0, b = 0, c = 0;
    // During the first post, a's block removes itself and b, so b, registered later, is skipped in
    // that same delivery.
    center.addObserver(&a, "kEnterForeground", [&](const NSNotification& n) {
        log.push_back("a:" + n.userInfo["k"].stringValue());
        center.removeObserver(&a);   // itself
        center.removeObserver(&b);   // and a later one, before its turn
    });
    center.addObserver(&b, "kEnterForeground", [&](const NSNotification&) { log.push_back("b"); });
    // c's first registration hears only posts from sender, so the stranger's post skips it; its
    // empty-name registration hears every notification.
    center.addObserver(&c, "kEnterForeground", [&](const NSNotification&) { log.push_back("c"); },
                       sender.get());
    center.addObserver(&c, "", [&](const NSNotification& n) { log.push_back("any:" + n.name); });

    ValueDictionary info;
    info.set("k", Value("v"));
    center.postNotificationName("kEnterForeground", stranger, Value(info));
    EXPECT_EQ(log, (std::vector<std::string>{"a:v", "any:kEnterForeground"}));

    log.clear();
    center.postNotificationName("kEnterForeground", sender);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "any:kEnterForeground"}));

    log.clear();
    // Giving a name removes only c's registration for that name, and the any-name registration
    // stays.
    center.removeObserver(&c, "kEnterForeground");  // one registration only
    center.postNotificationName("kEnterForeground", sender);
    EXPECT_EQ(log, (std::vector<std::string>{"any:kEnterForeground"}));

    // A weak target is skipped once it has gone.
    auto listener = std::make_shared<Listener>();
    // Registered with a shared_ptr target and a member function; the center does not keep the
    // listener alive, as the expired check shows.
    center.addObserver(listener, "X", &Listener::onNote);
    center.postNotificationName("X");
    EXPECT_EQ(listener->got, (std::vector<std::string>{"X"}));
    std::weak_ptr<Listener> watch = listener;
    listener.reset();
    EXPECT_TRUE(watch.expired());
    center.postNotificationName("X");  // no crash, no call
}

TEST(RuntimeNotifications, PostedFromAnotherThreadRunOnThatThread) {
    auto& center = NSNotificationCenter::defaultCenter();
    int token = 0;
    std::thread::id deliveredOn;
    center.addObserver(&token, "NetworkReachabilityChangedNotification",
                       [&](const NSNotification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id posterId;
    std::thread poster([&] {
        posterId = std::this_thread::get_id();
        for (int i = 0; i < 100; ++i)
            NSNotificationCenter::defaultCenter().postNotificationName("NetworkReachabilityChangedNotification");
    });
    // Meanwhile the main thread adds and removes observers of its own.
    for (int i = 0; i < 100; ++i) {
        int other = 0;
        center.addObserver(&other, "NetworkReachabilityChangedNotification", [](const NSNotification&) {});
        center.removeObserver(&other);
    }
    poster.join();
    // Delivery ran synchronously on the posting thread, while the main thread was adding and
    // removing observers at the same time.
    EXPECT_EQ(deliveredOn, posterId);
    center.removeObserver(&token);
}

}  // namespace
