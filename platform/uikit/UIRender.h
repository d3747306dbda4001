#pragma once
// Rendering a view tree to pixels: backgrounds, borders and corner radii, images by content
// mode, labels, buttons, controls, and views that draw themselves through drawRect with the
// current context. Hidden views and views of alpha 0 are skipped; alpha, transforms and clipping
// apply.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIView.h"

// The view and its subviews as an image of its bounds size at `scale` (0: the screen's scale).
std::shared_ptr<UIImage> UIRenderViewToImage(const std::shared_ptr<UIView>& view, CGFloat scale = 0);
// The same written as a PNG file; false when the file cannot be written.
bool UIRenderViewToPNG(const std::shared_ptr<UIView>& view, const std::string& path, CGFloat scale = 0);
// Draws the view tree into a y-down context whose origin is the view's bounds origin.
void UIRenderViewInContext(const std::shared_ptr<UIView>& view, const CGContextRef& ctx);
