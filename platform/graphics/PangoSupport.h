#pragma once
// Internal to the graphics layer: the per-thread Pango context every layout is made from, so that
// all text is measured with the same font options (no hinting, fractional positions, 72 dpi:
// one Pango unit of size is one point).
#include <pango/pangocairo.h>

#include <memory>

namespace gfx {
PangoContext* pangoContext();
// A new layout on the shared context (caller owns: g_object_unref).
PangoLayout* newLayout();
using LayoutPtr = std::shared_ptr<PangoLayout>;
LayoutPtr wrapLayout(PangoLayout* layout);
}  // namespace gfx
