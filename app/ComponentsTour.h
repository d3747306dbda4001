#pragma once
// The components tour (`lanyu --tour components`): a sampler screen of the UI component library,
// opened by the tour's own `sampler` step, with `pull N` and `release` steps that hold a drag on
// its table.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace components_tour {

// The tour's script; without a demo portal in the process its `portal` steps are left out (a
// re-run on the same home then shows the pictures from the disk cache).
std::string script(bool withPortal);
// Adds the tour's steps to the runner.
void registerSteps(UIScriptRunner& runner);

}  // namespace components_tour
