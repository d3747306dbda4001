#pragma once
// The saved-photos album's access question. While the reader has not decided, asking puts up the
// platform's prompt (an alert "“岚屿”想访问您的照片" with "不允许" and "好"); the answer becomes the
// album's authorization status and reaches the completion, on the main thread. Once decided,
// asking answers at once with the status as it stands.
#include <functional>

#include "platform/uikit/UIMediaFakes.h"

void ALAssetsLibraryRequestAuthorization(std::function<void(ALAuthorizationStatus)> completion);
