/*
 * Keeps a mutex-guarded list of observer registrations and delivers each posted notification to
 * those whose name and sender filters match, in the order added. Removal and expiry take
 * registrations out under the lock but let them be destroyed after it is released. Posting copies
 * the matching ones out, so callbacks run unlocked on the posting thread. A shared removed flag on
 * each registration lets a delivery already in progress skip one that an earlier callback removed.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

struct NSNotificationCenter::Impl {
    struct Registration {
        const void* observer;
        std::string name;
        const NSObject* sender;
        Callback fn;
        bool weak = false;
        // Only meaningful when weak; once it has expired, the registration is dropped at the next
        // post.
        std::weak_ptr<void> alive;
        // Set under the lock when taken out, but read without it during delivery, hence atomic.
        std::atomic<bool> removed{false};
    };
    std::mutex m;
    std::vector<std::shared_ptr<Registration>> regs;

    // Expects m held. Marks and takes out the registrations that `pred` picks; the caller
    // drops them after releasing m (a callback may own objects whose destructors post).
    template <class P>
    std::vector<std::shared_ptr<Registration>> takeOut(P pred) {
        std::vector<std::shared_ptr<Registration>> out;
        for (auto it = regs.begin(); it != regs.end();) {
            if (pred(**it)) {
                (*it)->removed = true;
                out.push_back(std::move(*it));
                it = regs.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
};

NSNotificationCenter::NSNotificationCenter() : impl_(std::make_unique<Impl>()) {}
NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static auto* center = new NSNotificationCenter;  // posted to until the process ends
    return *center;
}

void NSNotificationCenter::addObserver(const void* observer, const std::string& name, Callback fn,
                                       const NSObject* sender) {
    // An empty callback is ignored, so delivery never calls an empty function.
    if (!fn) return;
    auto r = std::make_shared<Impl::Registration>();
    r->observer = observer;
    r->name = name;
    r->sender = sender;
    r->fn = std::move(fn);
    std::lock_guard lock(impl_->m);
    impl_->regs.push_back(std::move(r));
}

void NSNotificationCenter::addObserverWeak(const void* observer, std::weak_ptr<void> alive, const std::string& name,
                                           Callback fn, const NSObject* sender) {
    // Also ignored when the target has already gone.
    if (!fn || alive.expired()) return;
    auto r = std::make_shared<Impl::Registration>();
    r->observer = observer;
    r->name = name;
    r->sender = sender;
    r->fn = std::move(fn);
    r->weak = true;
    r->alive = std::move(alive);
    std::lock_guard lock(impl_->m);
    impl_->regs.push_back(std::move(r));
}

void NSNotificationCenter::removeObserver(const void* observer) {
    if (!observer) return;
    std::vector<std::shared_ptr<Impl::Registration>> gone;
    {
        std::lock_guard lock(impl_->m);
        // gone outlives the lock scope, so the callbacks and anything they own are destroyed
        // unlocked.
        gone = impl_->takeOut([&](const Impl::Registration& r) { return r.observer == observer; });
    }
}

void NSNotificationCenter::removeObserver(const void* observer, const std::string& name, const NSObject* sender) {
    if (!observer) return;
    std::vector<std::shared_ptr<Impl::Registration>> gone;
    {
        std::lock_guard lock(impl_->m);
        gone = impl_->takeOut([&](const Impl::Registration& r) {
            // Empty name and null sender act as wildcards here: removeObserver(x, "", nullptr)
            // removes the same set as removeObserver(x).
            return r.observer == observer && (name.empty() || r.name == name) && (!sender || r.sender == sender);
        });
    }
}

void NSNotificationCenter::postNotification(const NSNotification& n) {
    std::vector<std::shared_ptr<Impl::Registration>> matching;
    std::vector<std::shared_ptr<Impl::Registration>> gone;
    {
        std::lock_guard lock(impl_->m);
        // Expired weak registrations are pruned on each post, not when the target dies.
        gone = impl_->takeOut([](const Impl::Registration& r) { return r.weak && r.alive.expired(); });
        for (auto& r : impl_->regs)
            if ((r->name.empty() || r->name == n.name) && (!r->sender || r->sender == n.object.get()))
                matching.push_back(r);
    }
    // Delivered without the lock, so an observer may add or remove registrations (its own or
    // others'); one removed meanwhile is skipped.
    for (auto& r : matching) {
        if (r->removed) continue;
        r->fn(n);
    }
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<NSObject> object,
                                                Value userInfo) {
    // Name, object and userInfo are moved into a temporary notification that lives for the whole
    // delivery.
    postNotification(NSNotification{name, std::move(object), std::move(userInfo)});
}
