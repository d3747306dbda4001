#pragma once
// The scanner tour (`lanyu --tour scanner`): the settings hub's QR scanner fed with the demo
// portal's camera frames, the browser it opens (bar hiding and coming back), the video screen, the
// error page of a text and of a file address, the torch without a torch, and the QR encoder's demo
// screen. Its steps, available to every script: `camera FILE|NAME|DIR|none`, `camera torch
// yes|no` and `demo scan-widget`.
#include <functional>
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace scanner_tour {

std::string script();
// framesDir: where bare frame names are looked up (the demo portal's frames); may give "".
void registerSteps(UIScriptRunner& runner, std::function<std::string()> framesDir);

}  // namespace scanner_tour
