/*
 * A view controller that is also a screen singleton, its own table data source and delegate, and
 * the delegate of its request clients, alert views and content cells. The record to show is handed
 * in through setOneNew. The three request handles (comment upload, comment count, microblog post)
 * all report to the one requestSuccess/requestFailed pair, which receives the client that
 * answered. isShareOrComment_ picks whether the compose flow posts a comment or a share, and it
 * starts in comment mode.
 */
#pragma once
// The article screen: one content record as five rows (title, time, picture, summary, body) and
// a bottom bar with the comment prompt, the comment count, sharing and the favourite star. It
// posts comments and shares through the compose panel and the share sheet.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "Class/Base/ScreenSingleton.h"
#include "Class/Cells/NewsContentCell.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Model/NewsBean.h"
#include "Class/Request/RequestData.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextInput.h"

class NewsPictureContentViewController : public NaViewController,
                                         public ScreenSingleton<NewsPictureContentViewController>,
                                         public ShowContentClient,
                                         public RequestDelegates,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate,
                                         public UIAlertViewDelegate,
                                         public NewsContentCellDelegate {
public:
    // Tag values for the bottom-bar controls and the close notice, each a different number.
    static constexpr long kPromptTag = 23464, kCountTag = 23450, kShareTag = 23451, kFavouriteTag = 23452,
                          kCloseNoticeTag = 23463;
    // The alert tags let alertView_clickedButtonAtIndex tell the discard prompt from the login
    // prompt.
    static constexpr long kDiscardAlertTag = 4536454, kLoginAlertTag = 1;
    // The two values isShareOrComment_ takes.
    static constexpr int kCommentMode = 1, kShareMode = 0;
    // The style of the "News" row kept for a favourite that no list stored.
    static constexpr const char* kFavouriteStyle = "shoucang";

    ~NewsPictureContentViewController() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // All three orientation overrides agree, so the screen stays in portrait.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationPortrait; }

    std::shared_ptr<NewsBean> oneNew() const { return oneNew_; }
    void setOneNew(std::shared_ptr<NewsBean> record) { oneNew_ = std::move(record); }

    std::shared_ptr<UITableView> newTableView() const { return newTableView_; }
    std::shared_ptr<UIImageView> bottomView() const { return bottomView_; }
    std::shared_ptr<UITextView> sendMessageTextView() const { return sendMessageTextView_; }
    std::shared_ptr<UIButton> collectionNumButton() const { return collectionNumButton_; }
    std::shared_ptr<UIButton> shareButton() const { return shareButton_; }
    std::shared_ptr<UIButton> collectionButton() const { return collectionButton_; }
    std::shared_ptr<UIView> collectionView() const { return collectionView_; }
    std::shared_ptr<UIView> blackView() const { return blackView_; }
    // The image view is held weakly, so this returns null once the view is gone, and the
    // controller never keeps that view alive.
    std::shared_ptr<UIImageView> currentNewsImgView() const { return currentNewsImgView_.lock(); }
    int isShareOrComment() const { return isShareOrComment_; }
    int shareType() const { return shareType_; }
    std::shared_ptr<RequestData> uploadComment() const { return uploadComment_; }
    std::shared_ptr<RequestData> getCommentNumRequest() const { return getCommentNum_; }
    std::shared_ptr<RequestData> lantingWeiBo() const { return lantingWeiBo_; }

    // The picture row's play button.
    bool NewsContentCellwithObject(const std::shared_ptr<NewsBean>& record) override;
    void buttonAction(const std::shared_ptr<UIButton>& sender);
    void keyboardWillShow(const NSNotification& n);
    void keyboardWillHide(const NSNotification& n);
    void CommentShareViewAction(const NSNotification& n);
    void CommentTextViewAction(const NSNotification& n);
    void getCommentNum();
    // False when the mark could not be stored.
    bool setCollectionNewsWithState(bool state);
    bool isCollectioned(const std::optional<std::string>& contentId);
    void initCollectionView();
    void hiddenCollectionView();
    void showAlertViewWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message);
    void disPresent();

    // The "comment" call's parameters for the typed text.
    Value commentParameters(const std::string& text) const;

    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) override;

    // The row count is fixed, whatever the record holds; the cell and height methods must cover
    // rows 0 to 4.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return 5; }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    // Returns an optional height rather than a plain CGFloat.
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                             const NSIndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;

private:
    std::shared_ptr<RequestData> makeRequest();
    std::shared_ptr<UIImage> sharePicture(CGSize size) const;
    void sendOwnMicroblog();
    void detachRequests();

    std::shared_ptr<NewsBean> oneNew_;
    std::shared_ptr<UITableView> newTableView_;
    std::shared_ptr<UIImageView> bottomView_;
    std::shared_ptr<UITextView> sendMessageTextView_;
    std::shared_ptr<UIButton> collectionNumButton_, shareButton_, collectionButton_;
    std::shared_ptr<UIView> collectionView_, blackView_, shareView_;
    std::shared_ptr<RequestData> uploadComment_, getCommentNum_, lantingWeiBo_;
    // Weak, unlike the other views, which the controller owns through shared pointers.
    std::weak_ptr<UIImageView> currentNewsImgView_;
    // A new screen composes comments until the mode is switched to kShareMode.
    int isShareOrComment_ = kCommentMode;
    int shareType_ = 0;
};
