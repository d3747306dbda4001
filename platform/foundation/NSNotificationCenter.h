#pragma once
// The default notification centre. Observers run on the posting thread, in the order they
// were added.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

struct NSNotification {
    std::string name;
    std::shared_ptr<NSObject> object;   // the sender, may be null
    Value userInfo;                     // a dictionary or null
};

class NSNotificationCenter {
public:
    using Callback = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // `observer` is the identity used by removeObserver (usually `this`). An empty name
    // observes every name; a non-null sender observes only that sender's notifications.
    void addObserver(const void* observer, const std::string& name, Callback fn,
                     const NSObject* sender = nullptr);
    // A weakly held target: the registration is skipped (and dropped) once the target has gone.
    template <class T>
    void addObserver(const std::shared_ptr<T>& target, const std::string& name,
                     void (T::*method)(const NSNotification&), const NSObject* sender = nullptr) {
        std::weak_ptr<T> weak = target;
        addObserverWeak(target.get(), weak, name,
                        [weak, method](const NSNotification& n) { if (auto t = weak.lock()) ((*t).*method)(n); },
                        sender);
    }

    void removeObserver(const void* observer);                              // every registration
    void removeObserver(const void* observer, const std::string& name, const NSObject* sender = nullptr);

    void postNotification(const NSNotification& n);
    void postNotificationName(const std::string& name, std::shared_ptr<NSObject> object = nullptr,
                              Value userInfo = Value());

    struct Impl;
    NSNotificationCenter();
    ~NSNotificationCenter();
private:
    void addObserverWeak(const void* observer, std::weak_ptr<void> alive, const std::string& name,
                         Callback fn, const NSObject* sender);
    std::unique_ptr<Impl> impl_;
};
