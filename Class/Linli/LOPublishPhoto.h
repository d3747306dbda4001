/*
 * Declares the publish-photo dialog model and its content view. The model is both a dialog model
 * and the Linli delegate. It owns the content view strongly, while the view points back to it
 * weakly, so the two do not keep each other alive. kCaptionLimit is used both by the length check
 * before upload and by the counter's colour, so changing it changes both.
 */
#pragma once
// The publish-photo dialog on the drawn dialog frame: the user's name and head picture, the
// picture, a caption of at most 140 characters, "上传" and "取消".
#include <memory>
#include <optional>
#include <string>

#include "Class/Linli/LODialogView.h"
#include "Class/Linli/Linli.h"
#include "platform/uikit/UITextInput.h"

class LOPublishPhotoInternal;

class LOPublishPhotoDialogModel : public LODialogModel, public LinliDelegate {
public:
    void initWithLinli(std::shared_ptr<Linli> l) override;
    std::shared_ptr<UIView> dialogInternal() override;
    // The user's details are refreshed each time the dialog is about to appear.
    void dialogViewWillAppear() override { setInteralUserInfo(); }
    void dialogLoadingViewWasHidden(const std::shared_ptr<LODialogView>& frame) override;

    void upload();
    void cancel();
    void uploadSuccess();
    void uploadFail();
    void setInteralUserInfo();
    void requestUserInfo();
    void dealWithError(const std::shared_ptr<LOError>& error);
    // Caption length above which upload refuses to send and the counter turns red.
    static constexpr std::size_t kCaptionLimit = 140;

    void linli_requestDidReturnResponse(const std::shared_ptr<Linli>&, const std::shared_ptr<LOResponse>&) override;
    void linli_requestFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) override;
    void linliDidLogin(const std::shared_ptr<Linli>&) override;
    void linliDialogDidCancel(const std::shared_ptr<Linli>&) override;
    void linli_loginFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) override;

    std::shared_ptr<UIImage> photo;
    std::optional<std::string> userName, headUrl, caption;
    // Null until dialogInternal first runs.
    std::shared_ptr<LOPublishPhotoInternal> internal() const { return internal_; }

private:
    std::shared_ptr<LOPublishPhotoInternal> internal_;
};

class LOPublishPhotoInternal : public UIView, public UITextViewDelegate {
public:
    void initWithFrame(CGRect frame) override;
    void setDialogModel(const std::shared_ptr<LOPublishPhotoDialogModel>& model);
    void setCaptionLimitTips();
    // Taps do nothing once the model is gone.
    void doUpload() { if (auto m = dialogModel.lock()) m->upload(); }
    void doCancel() { if (auto m = dialogModel.lock()) m->cancel(); }
    void setVerticalFrame();
    void setHorizontalFrame();
    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    void textViewDidBeginEditing(const std::shared_ptr<UITextView>&) override { keyboardHidden_ = false; }
    std::optional<bool> textViewShouldEndEditing(const std::shared_ptr<UITextView>& tv) override;
    void textViewDidEndEditing(const std::shared_ptr<UITextView>& tv) override;
    // The counter is redrawn on every edit, not only when editing ends.
    void textViewDidChange(const std::shared_ptr<UITextView>&) override { setCaptionLimitTips(); }

    std::weak_ptr<LOPublishPhotoDialogModel> dialogModel;
    std::shared_ptr<UILabel> userNameLabel, captionLimitLabel;
    std::shared_ptr<LOImageView> headImageView;
    std::shared_ptr<UIImageView> photoImageView, headBackground, captionBackground, photoBackground, optionBar;
    std::shared_ptr<UITextView> captionTextView;
    std::shared_ptr<UIButton> uploadButton, cancelButton;

private:
    // True while the caption is not being edited. touchesBegan uses it to decide whether to close
    // the keyboard.
    bool keyboardHidden_ = true;
};
