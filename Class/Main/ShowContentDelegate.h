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
