#pragma once
// The grid, month picker and round switch stages of the components tour: a `grids <stage>`
// step shows one stage on a screen of its own (paged, vertical, picker, switch), and
// `grids sort FROM TO` drags an item of the vertical grid to another place with a long press.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace grid_components_tour {

// The steps of the four stages, appended to the components tour.
extern const char* const kScript;
void registerSteps(UIScriptRunner& runner);

}  // namespace grid_components_tour
