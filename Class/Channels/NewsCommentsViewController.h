/*
 * Declares the Comment record, the comment cell and the controller for the comment list. The cell
 * is given a CommentBean through setAComment and draws it in reloadCommentCell. The controller is
 * its own table data source and delegate, request delegate and pull-to-refresh delegate, and it
 * keeps the paging state that its .cpp file steps through.
 */
#pragma once
// The comment list of one article, newest first, page by page, with pull-to-refresh and the next
// page on a drag past the end. Offline it shows the stored comments of that article.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Base/NaViewController.h"
#include "Class/Components/RefreshView/RefreshView.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Model/CommentBean.h"
#include "Class/Request/RequestData.h"
#include "Class/Request/RequestDelegates.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

// A reader's comment as a plain record (user name, picture and text).
class Comment : public NSObject {
public:
    using Text = std::optional<std::string>;
    const Text& userName() const { return userName_; }
    void setUserName(Text v) { userName_ = std::move(v); }
    const Text& userPicture() const { return userPicture_; }
    void setUserPicture(Text v) { userPicture_ = std::move(v); }
    const Text& userComment() const { return userComment_; }
    void setUserComment(Text v) { userComment_ = std::move(v); }

private:
    // All three are optional, so an unset field can be told apart from an empty string.
    Text userName_, userPicture_, userComment_;
};

class NewsCommentsCell : public UITableViewCell {
public:
    // Tag given to the separator image view in the cell's content view.
    static constexpr long kSeparatorTag = 43422;
    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    void reloadCommentCell();
    // Shared by heightForRow and by reloadCommentCell's separator placement, so the line always
    // sits at the row's bottom.
    static CGFloat newsCommentsCellHeight(const std::shared_ptr<CommentBean>& comment);

    std::shared_ptr<CommentBean> aComment() const { return aComment_; }
    // Only stores the comment; reloadCommentCell must follow to show it, as cellForRow does.
    void setAComment(std::shared_ptr<CommentBean> c) { aComment_ = std::move(c); }
    std::shared_ptr<UIImageView> userImageView() const { return userImageView_; }
    std::shared_ptr<UILabel> userNameLabel() const { return userNameLabel_; }
    std::shared_ptr<UILabel> commentLabel() const { return commentLabel_; }

private:
    std::shared_ptr<CommentBean> aComment_;
    std::shared_ptr<UIImageView> userImageView_, separator_;
    std::shared_ptr<UILabel> userNameLabel_, commentLabel_;
};

// One object answers the table, the list request, the refresh header and the scroll events.
// Replies are matched against requestDataList_ before they are used.
class NewsCommentsViewController : public NaViewController,
                                   public ShowContentClient,
                                   public RequestDelegates,
                                   public RefreshViewDelegate,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate {
public:
    ~NewsCommentsViewController() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Only portrait is allowed, and the three orientation overrides agree on it.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationPortrait; }

    const std::optional<std::string>& contentIndexId() const { return contentIndexId_; }
    // Set this before the view loads: viewDidLoad sends the first request with it, and an unset id
    // is sent as an empty string.
    void setContentIndexId(std::optional<std::string> id) { contentIndexId_ = std::move(id); }
    // A read-only view of the merged, sorted list that the table rows index into.
    const std::vector<std::shared_ptr<CommentBean>>& commentsMutArray() const { return comments_; }
    std::shared_ptr<UITableView> commentsTableView() const { return table_; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return indicator_; }
    std::shared_ptr<RefreshView> refreshView() const { return refreshView_; }
    int page() const { return page_; }
    int shanglaPage() const { return shanglaPage_; }
    bool isRefresh() const { return isRefresh_; }

    // The flag is not used; the page comes from page_.
    void loadData(int flag) override;
    void refresh();
    // Same as refresh(): shows the pull header (page 1 only) and the footer spinner.
    void startLoading() { refresh(); }
    void stopLoading();

    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;
    void refreshViewDidCallBack() override;

    void scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;
    void scrollViewDidEndDragging(const std::shared_ptr<UIScrollView>& sv, bool decelerate) override;

    // Gives the same count for any section, so the table is used with a single section.
    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return long(comments_.size()); }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                                     const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>& tv,
                                                             const NSIndexPath& ip) override;

private:
    // Adds a comment unless one with the same CommentID is already listed.
    void append(const std::shared_ptr<CommentBean>& comment);
    void loadStoredComments();

    std::optional<std::string> contentIndexId_;
    // Kept sorted by numeric id, largest first, after each network reply; row n shows element n.
    std::vector<std::shared_ptr<CommentBean>> comments_;
    std::shared_ptr<UITableView> table_;
    std::shared_ptr<UIActivityIndicatorView> indicator_;
    std::shared_ptr<RefreshView> refreshView_;
    std::shared_ptr<RequestData> requestDataList_;
    // page_ is the page sent with the next request, and shanglaPage_ is the page a drag past the
    // end will ask for; both start at 1.
    int page_ = 1, shanglaPage_ = 1;
    // True from loadData until stopLoading; it blocks new pull or drag loads in between.
    bool isRefresh_ = false;
    // The offset restored after a later page loads; it is set when the drag starts that load.
    CGFloat currentY_ = 0;
};
