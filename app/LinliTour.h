#pragma once
// The Linli tour (`lanyu --tour linli`): an article shared to Linli (the sign-in dialog, then
// shares that post at once), the failures a reader can meet, and the `demo` step's screens of
// the client that no screen of the application opens (payment, order list and repair, the
// publish-photo dialog, the feed dialog).
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace linli_tour {

std::string script();
// Adds `linli-form INDEX [name=value...]` (submits a form of the topmost web page),
// `linli-logout` and `demo NAME` (linli-pay, linli-repair, linli-orders, linli-publish, linli-feed).
void registerSteps(UIScriptRunner& runner);

}  // namespace linli_tour
