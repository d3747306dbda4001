#pragma once
// Shared helpers of the user-interface layer's implementation (not for callers).
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UIViewController;

namespace uikit_internal {
// Screens whose views lie in the tree (pre-order), the root's own first.
void collectControllers(const std::shared_ptr<UIView>& root, std::vector<std::shared_ptr<UIViewController>>& out);
// Runs `swap` with automatic appearance callbacks suppressed. Animated: sends will-disappear /
// will-appear before it and did-disappear / did-appear after it, in the platform's order.
// Not animated: the screens' new states settle at the end of the run-loop turn, together with
// every other non-animated change of the turn, into one appearance change per screen.
void transition(const std::vector<std::shared_ptr<UIViewController>>& incoming,
                const std::vector<std::shared_ptr<UIViewController>>& outgoing, bool animated,
                const std::function<void()>& swap);
// Sends the callbacks of the turn's unsettled appearance changes now: will-disappear,
// will-appear, did-disappear, did-appear, for the screens whose state differs from before.
void settleAppearance();
bool appearanceSuppressed();
// Whether the window has been made visible (views entering it make their screens appear).
bool windowIsShowing(const std::shared_ptr<UIWindow>& w);
// Completion queue of animations: `fn` runs when the clock reaches now + delay, in order of
// due time then of scheduling.
void scheduleCompletion(double delay, std::function<void()> fn);
size_t pendingCompletions();
void resetState();   // tests: forget windows, first responder, keyboard, alerts and animations
}  // namespace uikit_internal
