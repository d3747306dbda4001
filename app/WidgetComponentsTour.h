#pragma once
// The photo browser, progress HUD, block table and picker stages of the components tour: a
// `widgets <stage>` step shows one stage on a screen of its own over the tour's screens.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace widget_components_tour {

// The steps of the four stages, appended to the components tour.
extern const char* const kScript;
void registerSteps(UIScriptRunner& runner);

}  // namespace widget_components_tour
