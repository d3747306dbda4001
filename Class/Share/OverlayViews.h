#pragma once
// What the share sheet and the compose panel share: a direct subview found by tag, the dimming
// view behind an overlay, and the slide below the screen's bottom edge.
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

namespace overlay_views {

// The host's direct subview with the tag, or none.
std::shared_ptr<UIView> subviewWithTag(const std::shared_ptr<UIView>& host, long tag);
// Adds a black view of the host's bounds, 0.7 opaque, that takes no touches.
void addDimView(const std::shared_ptr<UIView>& host, long tag);
// Animates the overlay, under the name, until its top lies its own height below the host's
// bottom; when that stops, the overlay (its delegate) hears the name with the host.
using DidStop = std::function<void(const std::string& name, bool finished, const std::shared_ptr<UIView>& host)>;
void slideAway(const std::shared_ptr<UIView>& host, const std::shared_ptr<UIView>& overlay, const std::string& name,
               double duration, DidStop didStop);
// Removes the host's direct subviews with these tags.
void removeSubviews(const std::shared_ptr<UIView>& host, std::initializer_list<long> tags);

}  // namespace overlay_views
