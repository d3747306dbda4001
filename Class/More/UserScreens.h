/*
 * Declares three portrait-only screens of the settings hub, each loading a view tree that its
 * static registerNib registers in code under the screen's own nib name. The feedback and
 * recommendation screens act as request delegates. Each owns a private RequestData client made on
 * first send and cleared of delegates in its destructor. The about screen is a ShowContentClient
 * whose delegate displays the guide.
 */
#pragma once
// The small screens of the settings hub: feedback (nib "FeedBackViewController"), about (nib
// "MyAboutViewController") and the recommendation to friends (nib "RecommendToFriendsViewController").
#include <memory>
#include <string>

#include "Class/Base/NaViewController.h"
#include "Class/Main/ShowContentDelegate.h"
#include "Class/Request/RequestData.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITextInput.h"

class FeedBackViewController : public NaViewController, public UITextViewDelegate, public UIAlertViewDelegate,
                               public RequestDelegates {
public:
    static void registerNib();
    ~FeedBackViewController() override;
    void init() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    // Sends the text as feedback, when there is one and the reader is logged in.
    void feedBack(const std::shared_ptr<UIButton>& sender);
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // Outlets filled by the nib factory; they stay null if the factory doesn't receive this screen
    // as its owner.
    std::shared_ptr<UITextView> feedTextView;
    std::shared_ptr<UIButton> actionButton;
    // Read-only access to the client, which is null until the first send.
    const std::shared_ptr<RequestData>& feedBackRequestData() const { return feedBackRequestData_; }

private:
    std::shared_ptr<RequestData> feedBackRequestData_;
};

class MyAboutViewController : public NaViewController, public ShowContentClient {
public:
    static void registerNib();
    void init() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }
    // Opens the first-run guide.
    void aboutAction(const std::shared_ptr<UIButton>& sender);
};

class RecommendToFriendsViewController : public NaViewController, public UITextViewDelegate,
                                         public UIAlertViewDelegate, public RequestDelegates {
public:
    // The share limit, in characters as settings::characterCount counts them.
    static constexpr std::size_t kMaxLength = 140;
    // Marks the login-required alert so its button handler can recognise it.
    static constexpr long kLoginAlertTag = 1;
    static void registerNib();
    ~RecommendToFriendsViewController() override;
    void init() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskPortrait; }

    void textViewDidChange(const std::shared_ptr<UITextView>& textView) override;
    // The four platform buttons: 0 the portal's microblog, 1 Xinghe Weibo, 2 Chirp, 3 Linli.
    void btnSNSPlatformClicked(const std::shared_ptr<UIButton>& sender);
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // Outlets wired by the nib factory and reset in viewDidUnload.
    std::shared_ptr<UITextView> textViewShareContent;
    std::shared_ptr<UILabel> labelNum;
    // Null until the first tag-0 post.
    const std::shared_ptr<RequestData>& lantingWeiBo() const { return lantingWeiBo_; }

private:
    std::shared_ptr<RequestData> lantingWeiBo_;
};
