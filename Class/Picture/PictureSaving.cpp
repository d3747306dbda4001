/*
 * Writes a screen's picture to the saved-photos album and shows alerts about it.
 * savePictureToAlbum checks access first, then writes and hands the outcome message to `saved`.
 * The two alert helpers each build a one-button "确定" alert, one with no delegate and one with the
 * screen as delegate.
 */
#include "Class/Picture/PictureSaving.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMediaFakes.h"

void savePictureToAlbum(const std::shared_ptr<UIImageView>& imgView,
                        const std::function<void(const std::string&, const std::string&)>& alert,
                        std::function<void(const std::string&)> saved) {
    // Access is only checked on system 6 and later; earlier systems go straight to the write.
    if (UISystemVersionNumber() >= 6) {
        auto status = ALAssetsLibrary::authorizationStatus();
        // Not yet asked: the write below asks.
        if (status == ALAuthorizationStatusDenied || status == ALAuthorizationStatusRestricted) {
            alert(kPhotoAccessHint, "");
            return;
        }
    }
    UIImageWriteToSavedPhotosAlbum(imgView ? imgView->image() : nullptr,
                                   [saved = std::move(saved)](const std::shared_ptr<UIImage>&, const std::shared_ptr<NSError>& error) {
                                       // A failed write passes on the error's own description and
                                       // a successful one passes "保存成功"; when `saved` is empty the
                                       // outcome is dropped.
                                       std::string message = error ? error->localizedDescription() : "保存成功";
                                       if (saved) saved(message);
                                   });
}

void showSavedPictureAlert(const std::string& message) {
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::string("保存图片"), message, std::weak_ptr<UIAlertViewDelegate>(), std::string("确定"));
    alert->show();
}

void showScreenAlert(const std::string& title, const std::string& message, std::weak_ptr<UIAlertViewDelegate> screen) {
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(title, message, std::move(screen), std::string("确定"));
    alert->show();
}
