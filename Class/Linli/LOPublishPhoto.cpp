/*
 * Shows the publish-photo dialog and carries an upload through it.
 * Linli::publishPhotoSimplyWithImage builds the model and its dialog frame, and shows the frame at
 * once when the session is valid; otherwise it holds the frame waiting for sign-in. The model is
 * also the Linli delegate: it fetches the user's name and head picture, sends the upload, and
 * turns replies and errors into loading-view tips or alerts. The content view builds the controls,
 * lays them out by status bar orientation and sends button taps to the model through a weak link.
 * A good upload runs upload, publishPhoto, the reply, uploadSuccess, and, once the loading view
 * reports it is hidden, dismissal of the frame.
 */
#include "Class/Linli/LOPublishPhoto.h"

#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

void Linli::publishPhotoSimplyWithImage(const std::shared_ptr<UIImage>& image, const std::string& caption) {
    auto model = LODialogModel::modelWithLinli<LOPublishPhotoDialogModel>(self<Linli>());
    model->photo = image;
    model->caption = caption;
    auto frame = LODialogView::dialogViewWithModel(model);
    // With a valid session the dialog opens at once and nothing below runs. Otherwise the frame
    // waits, the cookies are cleared and a sign-in is started.
    if (isSessionValid()) return frame->show(true);
    frame->waitForLinliAuthorize();
    deleteLinliCookies();
    // The model becomes the delegate, so linliDidLogin, linliDialogDidCancel and
    // linli_loginFailWithError reach the waiting frame through didLinliAuthorizeSuccess.
    linliDelegate = std::weak_ptr<LinliDelegate>(model);
    permissions = {"photo_upload"};
    // A sign-in closed with its close button tells nobody: the waiting frame is let go then.
    if (auto dialog = showAuthorizeDialog(false)) {
        // Held weakly so the close callback does not keep the frame alive after it is gone.
        std::weak_ptr<LODialogView> weak = frame;
        dialog->onCloseWithoutOutcome = [weak] {
            if (auto f = weak.lock()) f->didLinliAuthorizeSuccess(false);
        };
    }
}

namespace {
// A one-button alert whose only button is "确定". It is used for the caption limit and for upload
// errors.
void alert(const std::optional<std::string>& title, const std::string& message) {
    auto a = std::make_shared<UIAlertView>();
    a->initWithTitle(title, message, {}, std::string("确定"));
    a->show();
}
}  // namespace

// Sets the dialog's title and lets the user close it.
void LOPublishPhotoDialogModel::initWithLinli(std::shared_ptr<Linli> l) {
    LODialogModel::initWithLinli(std::move(l));
    title = "上传照片至邻里";
    closeEnable = true;
}

// Builds the content view only on the first call and reuses it afterwards. setDialogModel copies
// the caption and picture into it. setInteralUserInfo then fills in the user's details or asks for
// them.
std::shared_ptr<UIView> LOPublishPhotoDialogModel::dialogInternal() {
    if (!internal_) {
        internal_ = std::make_shared<LOPublishPhotoInternal>();
        internal_->initWithFrame(CGRectZero);
        internal_->setDialogModel(self<LOPublishPhotoDialogModel>());
        setInteralUserInfo();
    }
    return internal_;
}

// Both the name and the head address must be known before either is shown. If either is missing,
// the details are requested, and the reply calls this method again.
void LOPublishPhotoDialogModel::setInteralUserInfo() {
    if (headUrl && userName) {
        if (internal_) {
            internal_->userNameLabel->setText(userName);
            internal_->headImageView->setImageUrl(*headUrl);
        }
        return;
    }
    // The reply arrives in linli_requestDidReturnResponse, which stores the name and address and
    // comes back here.
    requestUserInfo();
}

void LOPublishPhotoDialogModel::requestUserInfo() {
    // Does nothing while no Linli is set.
    if (linli) linli->getUsersInfo(std::make_shared<LOUserInfoRequestParam>(), weakSelf<LOPublishPhotoDialogModel>());
}

void LOPublishPhotoDialogModel::upload() {
    // Takes the text as it stands in the view, so edits made since setDialogModel count in the
    // check.
    if (internal_) caption = internal_->captionTextView->text();
    // Checks the length against kCaptionLimit. With 141 characters the alert shows and nothing is
    // sent, and 140 passes. A missing caption counts as empty.
    if (length(caption.value_or("")) > kCaptionLimit) return alert(std::string("提示"), "照片描述不能超过140字符");
    tips = "上传中...";
    isLoading = true;
    // wasLoaded is cleared so the loading view shows the "上传中..." tip as still running until
    // uploadSuccess or uploadFail sets it again.
    wasLoaded = false;
    dialogShowLoadingView();
    auto param = std::make_shared<LOPublishPhotoRequestParam>();
    param->caption = caption;
    param->imageFile = photo;
    // The reply comes back to this model through a weak reference, so it is dropped if the model
    // is gone.
    linli->publishPhoto(param, weakSelf<LOPublishPhotoDialogModel>());
}

void LOPublishPhotoDialogModel::cancel() {
    if (auto frame = dialogView.lock()) frame->dismiss(true);
}

void LOPublishPhotoDialogModel::uploadSuccess() {
    tips = "上传成功";
    // wasLoaded marks the transfer as finished, so the loading view shows the outcome tip.
    wasLoaded = true;
    dialogShowLoadingView();
}

void LOPublishPhotoDialogModel::uploadFail() {
    tips = "上传失败";
    wasLoaded = true;
    dialogShowLoadingView();
}

void LOPublishPhotoDialogModel::dialogLoadingViewWasHidden(const std::shared_ptr<LODialogView>& frame) {
    // Dismisses only when the hidden loading view belongs to this model's own frame. Views of
    // other dialogs are left alone.
    if (frame && frame == dialogView.lock()) frame->dismiss(true);
}

void LOPublishPhotoDialogModel::dealWithError(const std::shared_ptr<LOError>& error) {
    // Known upload codes get a fixed message. For any other code the error's own localized
    // description is kept.
    static const std::pair<long, const char*> texts[] = {{20100, "您所选择的相册已删除，请重新选择相册"},
                                                         {20101, "上传照片失败，请稍后重试"},
                                                         {20102, "暂不支持此格式照片，请重新选择（20102）"},
                                                         {20103, "暂不支持此格式照片，请重新选择（20103）"},
                                                         {20105, "请输入相册密码"}};
    // A null error gives an empty message, and the loop below then leaves it empty.
    std::string message = error ? error->localizedDescription() : std::string();
    for (const auto& [code, text] : texts)
        if (error && error->code() == code) message = text;
    alert(std::string(""), message);
}

// Sorts replies by content. Errors go on only for the upload param, so a failed user-details
// request stops here. An upload item means success. An array whose first element is a user item
// fills in the name and head picture.
void LOPublishPhotoDialogModel::linli_requestDidReturnResponse(const std::shared_ptr<Linli>& l, const std::shared_ptr<LOResponse>& r) {
    if (!r) return;
    if (r->error) {
        if (std::dynamic_pointer_cast<LOPublishPhotoRequestParam>(r->param)) linli_requestFailWithError(l, r->error);
        return;
    }
    // The reply is logged with secrets masked before success is reported.
    if (auto item = r->rootObject.asObject<LOPublishPhotoResponseItem>()) {
        NSLog("%@", LOUtility::maskSecrets(item->responseDictionary.description()));
        return uploadSuccess();
    }
    if (r->rootObject.isArray() && r->rootObject.count()) {
        if (auto user = r->rootObject[0].asObject<LOUserResponseItem>()) {
            userName = user->name;
            headUrl = user->tinyUrl;
            setInteralUserInfo();
        }
    }
}

void LOPublishPhotoDialogModel::linli_requestFailWithError(const std::shared_ptr<Linli>& l, const std::shared_ptr<LOError>& error) {
    // Replies meant for another Linli, and null errors, are ignored.
    if (l != linli || !error) return;
    // Errors of the platform's own requests other than the upload (the user's details) are only logged.
    if (error->domain() != kLinliOpenPlatformErrorDomain || error->methodForRestApi() == std::optional<std::string>("photos.upload")) {
        dialogHideLoadingView();
        dealWithError(error);
    }
    // Every error that gets past the first check is logged, whether or not it was shown.
    NSLog("Upload Photo Dialog View Error:%@", error->localizedDescription());
}

// Each login outcome is passed to the frame that is waiting for sign-in, if it still exists. A
// successful login lets that frame go on.
void LOPublishPhotoDialogModel::linliDidLogin(const std::shared_ptr<Linli>& l) {
    if (l != linli) return;
    if (auto frame = dialogView.lock()) frame->didLinliAuthorizeSuccess(true);
}

void LOPublishPhotoDialogModel::linliDialogDidCancel(const std::shared_ptr<Linli>& l) {
    if (l != linli) return;
    if (auto frame = dialogView.lock()) frame->didLinliAuthorizeSuccess(false);
}

// A failed login is logged and treated like a cancel.
void LOPublishPhotoDialogModel::linli_loginFailWithError(const std::shared_ptr<Linli>& l, const std::shared_ptr<LOError>& error) {
    if (l != linli) return;
    NSLog("%@", error ? error->localizedDescription() : std::string());
    if (auto frame = dialogView.lock()) frame->didLinliAuthorizeSuccess(false);
}

// --- content view

namespace {
// Makes an image view with a stretchable image using the given cap widths. A missing image name
// gives a view with no image.
std::shared_ptr<UIImageView> frameImage(const char* name, int left, int top) {
    auto v = std::make_shared<UIImageView>();
    v->initWithImage(UIImage::imageNamed(name) ? UIImage::imageNamed(name)->stretchableImageWithLeftCapWidth(left, top) : nullptr);
    v->setContentMode(UIViewContentModeScaleToFill);
    return v;
}
std::shared_ptr<UIButton> smallButton(const char* title) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setTitle(std::string(title), UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    b->setBackgroundImage(UIImage::imageNamed("small-button-normal.png"), UIControlStateNormal);
    return b;
}
// Shrinks a rect by d on every side, and a negative d grows it. inset((10,10,50,50), -8) gives
// (2,2,66,66).
CGRect inset(CGRect r, CGFloat d) { return CGRectMake(r.origin.x + d, r.origin.y + d, r.size.width - 2 * d, r.size.height - 2 * d); }
}  // namespace

// Subviews are added in order, so later ones are drawn on top. The picture sits over its frame,
// the text view over its background, and headBackground, added last, over the head picture.
void LOPublishPhotoInternal::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setAutoresizesSubviews(true);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setContentMode(UIViewContentModeRedraw);
    setBackgroundColor(LOGlobalStyle::linliPageColor());
    optionBar = frameImage("bottom-bar.png", 1, 5);
    addSubview(optionBar);
    userNameLabel = std::make_shared<UILabel>();
    userNameLabel->initWithFrame(CGRectZero);
    userNameLabel->setFont(UIFont::systemFontOfSize(18));
    userNameLabel->setBackgroundColor(UIColor::clearColor());
    addSubview(userNameLabel);
    headImageView = std::make_shared<LOImageView>();
    headImageView->initWithFrame(CGRectMake(0, 0, 50, 50));
    addSubview(headImageView);
    photoBackground = frameImage("photo-frame.png", 4, 4);
    addSubview(photoBackground);
    photoImageView = std::make_shared<UIImageView>();
    photoImageView->initWithFrame(CGRectZero);
    photoImageView->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(photoImageView);
    captionBackground = frameImage("input-frame.png", 10, 10);
    addSubview(captionBackground);
    captionTextView = std::make_shared<UITextView>();
    captionTextView->initWithFrame(CGRectZero);
    captionTextView->setBackgroundColor(UIColor::clearColor());
    captionTextView->setFont(UIFont::systemFontOfSize(14));
    // The text view reports to this view, which keeps the counter and the keyboard flag up to
    // date.
    captionTextView->setDelegate(self<LOPublishPhotoInternal>());
    addSubview(captionTextView);
    uploadButton = smallButton("上传");
    uploadButton->addTarget(self<LOPublishPhotoInternal>(), &LOPublishPhotoInternal::doUpload, UIControlEventTouchUpInside);
    addSubview(uploadButton);
    cancelButton = smallButton("取消");
    cancelButton->addTarget(self<LOPublishPhotoInternal>(), &LOPublishPhotoInternal::doCancel, UIControlEventTouchUpInside);
    addSubview(cancelButton);
    captionLimitLabel = std::make_shared<UILabel>();
    captionLimitLabel->initWithFrame(CGRectZero);
    captionLimitLabel->setBackgroundColor(UIColor::clearColor());
    captionLimitLabel->setFont(UIFont::systemFontOfSize(12));
    captionLimitLabel->setTextColor(UIColor::darkGrayColor());
    captionLimitLabel->setTextAlignment(NSTextAlignmentRight);
    addSubview(captionLimitLabel);
    headBackground = std::make_shared<UIImageView>();
    headBackground->initWithImage(UIImage::imageNamed("head-frame.png"));
    headBackground->setContentMode(UIViewContentModeScaleToFill);
    addSubview(headBackground);
}

// Must follow initWithFrame, since it writes into captionTextView and photoImageView. The model is
// held weakly.
void LOPublishPhotoInternal::setDialogModel(const std::shared_ptr<LOPublishPhotoDialogModel>& model) {
    dialogModel = model;
    captionTextView->setText(model->caption);
    photoImageView->setImage(model->photo);
    setCaptionLimitTips();
}

// Shows the count against the limit, for example 141 characters give "141/140" in red. At 140 or
// fewer the label stays dark gray.
void LOPublishPhotoInternal::setCaptionLimitTips() {
    std::size_t n = length(captionTextView->text());
    captionLimitLabel->setText(stringWithFormat("%d/140", int(n)));
    captionLimitLabel->setTextColor(n > LOPublishPhotoDialogModel::kCaptionLimit ? UIColor::redColor() : UIColor::darkGrayColor());
}

// Landscape left and right use the horizontal layout. Every other orientation uses the vertical
// one.
void LOPublishPhotoInternal::layoutSubviews() {
    auto o = UIApplication::sharedApplication()->statusBarOrientation();
    if (o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight) setHorizontalFrame();
    else setVerticalFrame();
}

// Fixed coordinates, except the option bar, which is pinned to the bottom by the view's height.
// With H = 400 the bar spans y 350 to 400.
void LOPublishPhotoInternal::setVerticalFrame() {
    CGFloat W = frame().size.width, H = frame().size.height;
    userNameLabel->setFrame(CGRectMake(70, 10, 200, 23));
    headImageView->setFrame(CGRectMake(10, 10, 50, 50));
    captionBackground->setFrame(CGRectMake(10, 70, 260, 120));
    captionTextView->setFrame(inset(captionBackground->frame(), 2));
    photoBackground->setFrame(CGRectMake(10, 202.5, 260, 130));
    uploadButton->setFrame(CGRectMake(140, 355, 60, 30));
    cancelButton->setFrame(CGRectMake(210, 355, 60, 30));
    captionLimitLabel->setFrame(CGRectMake(190, 50, 80, 20));
    optionBar->setFrame(CGRectMake(0, H - 50, W, 50));
    photoImageView->setFrame(inset(photoBackground->frame(), 4));
    // The head frame extends 8 points past the 50x50 head picture on each side: (2,2,66,66).
    headBackground->setFrame(inset(headImageView->frame(), -8));
    // The content size is set to the visible size, so the text view starts with nothing extra to
    // scroll.
    captionTextView->setContentSize(captionTextView->bounds().size);
}

void LOPublishPhotoInternal::setHorizontalFrame() {
    CGFloat W = frame().size.width, H = frame().size.height;
    userNameLabel->setFrame(CGRectMake(70, 0, 340, 23));
    headImageView->setFrame(CGRectMake(10, 5, 50, 50));
    captionBackground->setFrame(CGRectMake(70, 25, 355, 55));
    captionTextView->setFrame(inset(captionBackground->frame(), 4));
    photoBackground->setFrame(CGRectMake(70, 87.5, 200, 100));
    uploadButton->setFrame(CGRectMake(290, 200, 60, 30));
    cancelButton->setFrame(CGRectMake(360, 200, 60, 30));
    captionLimitLabel->setFrame(CGRectMake(345, 5, 80, 20));
    // In landscape the bar is 40 points tall, and the text view is inset 4 points instead of 2.
    optionBar->setFrame(CGRectMake(0, H - 40, W, 40));
    photoImageView->setFrame(inset(photoBackground->frame(), 4));
    headBackground->setFrame(inset(headImageView->frame(), -8));
    captionTextView->setContentSize(captionTextView->bounds().size);
}

// A touch elsewhere in the view closes the keyboard, but only while the caption is being edited.
void LOPublishPhotoInternal::touchesBegan(const UITouchSet&, UIEvent*) {
    if (!keyboardHidden_) captionTextView->resignFirstResponder();
}

std::optional<bool> LOPublishPhotoInternal::textViewShouldEndEditing(const std::shared_ptr<UITextView>&) { return true; }

void LOPublishPhotoInternal::textViewDidEndEditing(const std::shared_ptr<UITextView>& tv) {
    keyboardHidden_ = true;
    // Scrolls the caption back to its start once editing ends.
    tv->setContentOffset(CGPointZero);
}
