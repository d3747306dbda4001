#pragma once
// The user tour (`lanyu --tour user`): the settings hub's switches with a scripted push-service
// fault, registration, login, password change and logout, favourites, cache clearing, feedback,
// the about screen, the recommendation, and the two settings screens that only `open` shows.
// Its `open CLASS` step, available to every script, shows a registered screen through the root
// tab screen.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace user_tour {

std::string script();
// Adds the `open` step to the runner.
void registerSteps(UIScriptRunner& runner);

}  // namespace user_tour
