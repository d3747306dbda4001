/*
 * Answers a photo-access request. When the status is already decided, including restricted, the
 * completion runs at once. Otherwise an alert is shown whose delegate is a Prompt held in a static
 * list, and the tapped button sets the album's status before the completion runs. Each call made
 * while the status is undetermined shows its own alert.
 */
#include "platform/uikit/UIPhotoAccessPrompt.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/uikit/UIAlertView.h"

namespace {
// Answers the prompt once; kept alive by the list of open prompts until the reader answers.
class Prompt : public NSObject, public UIAlertViewDelegate {
public:
    std::function<void(ALAuthorizationStatus)> completion;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long index) override;
};

std::vector<std::shared_ptr<Prompt>>& openPrompts() {
    static std::vector<std::shared_ptr<Prompt>> prompts;
    return prompts;
}

void Prompt::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long index) {
    // Taken before the Prompt is erased from the list, so it stays alive until the completion has
    // run.
    auto self = std::static_pointer_cast<Prompt>(shared_from_this());
    auto& open = openPrompts();
    open.erase(std::remove(open.begin(), open.end(), self), open.end());
    // Button 1 is the first other button; the cancel button and any other index count as denied.
    ALAuthorizationStatus status = index == 1 ? ALAuthorizationStatusAuthorized : ALAuthorizationStatusDenied;
    ALAssetsLibrary::setAuthorizationStatus(status);
    if (completion) completion(status);
}
}  // namespace

void ALAssetsLibraryRequestAuthorization(std::function<void(ALAuthorizationStatus)> completion) {
    ALAuthorizationStatus status = ALAssetsLibrary::authorizationStatus();
    if (status != ALAuthorizationStatusNotDetermined) {
        if (completion) completion(status);
        return;
    }
    auto prompt = std::make_shared<Prompt>();
    prompt->completion = std::move(completion);
    openPrompts().push_back(prompt);
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::string("“岚屿”想访问您的照片"), std::string("用于保存图片到相册"), prompt, std::string("不允许"), {"好"});
    alert->show();
}
