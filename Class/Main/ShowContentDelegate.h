#pragma once
// How screens open other screens: through their host, the root tab screen.
#include <memory>

class UIViewController;

class ShowContentDelegate {
public:
    virtual ~ShowContentDelegate() = default;
    // Pushes the screen, animated, on the application's root navigation stack.
    virtual void showContentView(const std::shared_ptr<UIViewController>& screen) = 0;
    // Presents the screen modally from the root screen, without animation.
    virtual void presentContentView(const std::shared_ptr<UIViewController>& screen) = 0;
    // Dismisses the modal screen, without animation.
    virtual void dismissContentView() = 0;
};

// A screen that opens other screens through its host. The host is assigned, not retained.
class ShowContentClient {
public:
    std::shared_ptr<ShowContentDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowContentDelegate> d) { delegate_ = std::move(d); }

private:
    std::weak_ptr<ShowContentDelegate> delegate_;
};
