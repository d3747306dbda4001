#pragma once
// The video tour (`lanyu --tour video`): the video tab's two lists with their posters, a pull to
// refresh and a further page; a movie played in the landscape player (at 0 s and after a second)
// until it ends, one that cannot play, the article's picture saved after the photo question, and
// the recording screen filming the camera's pictures into the album.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace video_tour {

std::string script();
// Adds `camera FILE|none`, `picker record SECONDS|cancel` and `photos allow|deny|ask|list`, and lets
// `open` make the recording screen and the landscape picture screen.
void registerSteps(UIScriptRunner& runner);
// --camera DIR: the camera films the folder's pictures.
std::string useCameraFolder(const std::string& folder);

}  // namespace video_tour
