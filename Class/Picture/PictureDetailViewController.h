#pragma once
// A picture set full screen: one page per picture, with the set's title, the counter "i/N" and
// the picture's caption over the pictures (a tap hides and shows them). 保存 saves the picture on
// screen to the photo album (asking for access first when the reader has not decided); 分享 opens
// the share sheet: the portal's own microblog, Xinghe Weibo, Chirp or Linli.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "Class/Picture/GroupPictureRecords.h"
#include "Class/Request/RequestData.h"
#include "GVGridView/GVGridView.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITextInput.h"

class PictureDetailViewController : public NaViewController, public GVGridViewDataSource, public UIScrollViewDelegate,
                                    public RequestDelegates, public UIAlertViewDelegate {
public:
    static constexpr long kPageTag = 3443534, kSaveTag = 1, kShareTag = 2, kDiscardAlertTag = 4536454, kLoginAlertTag = 1;
    static void registerNib();
    ~PictureDetailViewController() override;
    void init() override;   // registers the layout first

    void viewDidLoad() override;
    void back() override;
    void oneTap(const std::shared_ptr<UIGestureRecognizer>&);
    void btnAction(const std::shared_ptr<UIButton>& sender);
    void saveAction();
    void image_didFinishSavingWithError(const std::shared_ptr<UIImage>& image, const std::shared_ptr<NSError>& error);
    void showAlertViewWithTitle(const std::string& title, const std::optional<std::string>& message);
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) override;
    void keyboardWillShow(const NSNotification& n);
    void keyboardWillHide(const NSNotification& n);
    void scrollEnabled(const NSNotification& n);
    void CommentShareViewAction(const NSNotification& n);
    void CommentTextViewAction(const NSNotification& n);
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    int32_t numberOfItemsInGVGridView(const std::shared_ptr<GVGridView>& grid) override;
    CGSize GVGridView_sizeForItemsInInterfaceOrientation(const std::shared_ptr<GVGridView>& grid, UIInterfaceOrientation) override;
    std::shared_ptr<GVGridViewCell> GVGridView_cellForItemAtIndex(const std::shared_ptr<GVGridView>& grid, int32_t index) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;

    std::shared_ptr<GroupPictureRecord> record() const { return record_; }
    void setRecord(std::shared_ptr<GroupPictureRecord> r) { record_ = std::move(r); }
    std::shared_ptr<GVGridView> gvGridView2() const { return grid_; }
    int currentIndex() const { return currentIndex_; }
    std::shared_ptr<UIImageView> currentNewsImgView() const { return currentNewsImgView_.lock(); }
    int shareType() const { return shareType_; }
    std::shared_ptr<RequestData> lantingWeiBo() const { return lantingWeiBo_; }

    std::shared_ptr<UILabel> labelTitle, labelNum;
    std::shared_ptr<UITextView> textViewDes;

private:
    // The picture on screen, or null (with an alert) while it has not loaded.
    std::shared_ptr<UIImage> loadedPicture();
    void savePicture();
    void sendOwnMicroblog(const std::string& content);
    std::shared_ptr<GroupPictureRecord> record_;
    std::shared_ptr<GVGridView> grid_;
    int currentIndex_ = 0;
    std::weak_ptr<UIImageView> currentNewsImgView_;
    int shareType_ = 0;
    std::shared_ptr<RequestData> lantingWeiBo_;
};
