#pragma once
// The screen singleton pattern: one instance per class, made on the first shareController
// (with init) and released by attemptDealloc. Main thread only, no lock. A navigation stack
// that still holds a released instance keeps it alive; the next shareController makes a new one.
#include <memory>

template <class T>
class ScreenSingleton {
public:
    static std::shared_ptr<T> shareController() {
        auto& slot = instanceSlot();
        if (!slot) {
            auto made = std::make_shared<T>();
            made->init();
            slot = made;
        }
        return slot;
    }
    static void attemptDealloc() { instanceSlot().reset(); }
    // The instance when one is kept, without making one.
    static std::shared_ptr<T> existingController() { return instanceSlot(); }

private:
    static std::shared_ptr<T>& instanceSlot() {
        static std::shared_ptr<T> instance;
        return instance;
    }
};
