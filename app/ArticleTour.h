#pragma once
// The article tour (`lanyu --tour article`): an article opened as a news row opens it, its
// favourite star (a list article and a carousel one), a comment and its limits, the comment list,
// the share sheet's targets, the picture and the video, and a portal fault. Offline
// (`--network none` on the same home) it reopens the stored article.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace article_tour {

std::string script(bool offline);
// Adds `article ID [News|NewsPic]`: opens the record as a list row would, from the table when it
// holds it, else from the portal (and keeps it in that table, as the list showing it would).
void registerSteps(UIScriptRunner& runner);

}  // namespace article_tour
