#pragma once
// Saving the picture a single-picture screen shows to the saved-photos album, as both of those
// screens do: refused or restricted access shows where to turn it on; otherwise the picture is
// written (the system asks first while the reader has not yet been asked) and the outcome shows
// under "保存图片".
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UILabel.h"

inline constexpr const char* kPhotoAccessHint = "请到\"设置\"->\"隐私\"->\"图片\"中开启图片访问权限";

// `alert(title, message)` shows the screen's own one-button alert; `saved(message)` hears the
// outcome's message before it shows.
void savePictureToAlbum(const std::shared_ptr<UIImageView>& imgView,
                        const std::function<void(const std::string&, const std::string&)>& alert,
                        std::function<void(const std::string&)> saved);
// The outcome alert: "保存图片" with the message, no delegate, "确定".
void showSavedPictureAlert(const std::string& message);
// The screen's one-button alert ("确定") with the screen as its delegate.
void showScreenAlert(const std::string& title, const std::string& message, std::weak_ptr<UIAlertViewDelegate> screen);

// saveAction of a single-picture screen: its imgView's picture, its showAlertViewWithTitle for
// the access hint, its image_didFinishSavingWithError for the outcome.
template <class Screen>
void saveShownPicture(Screen& screen) {
    std::weak_ptr<Screen> weak = screen.template weakSelf<Screen>();
    savePictureToAlbum(
        screen.imgView(), [&screen](const std::string& t, const std::string& m) { screen.showAlertViewWithTitle(t, m); },
        [weak](const std::string& message) {
            if (auto s = weak.lock()) s->image_didFinishSavingWithError(message);
            else showSavedPictureAlert(message);
        });
}
