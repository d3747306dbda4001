#pragma once
// The video tour (`lanyu --tour video`): the video tab's two lists with their posters, a pull to
// refresh and a further page; a movie played in the landscape player (at 0 s and after a second)
// until it ends, one that cannot play, the article's picture saved after the photo question, and
// the recording screen filming the camera's pictures into the album.
#include <string>

#include "platform/uikit/harness/UIHarness.h"

namespace video_tour {

std::string script();
// Adds `picker record SECONDS|cancel` and `photos allow|deny|ask|list`, and lets `open` make the
// recording screen and the landscape picture screen. The camera the picker films is the scanner's
// (the `camera` step).
void registerSteps(UIScriptRunner& runner);

}  // namespace video_tour
