#pragma once
// The share hub: the one object through which the application shares to Xinghe Weibo, Chirp
// and Linli; the delegate of the three clients, which tells the reader every outcome in an alert.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/ScreenSingleton.h"
#include "Class/Share/XingheWeibo.h"
#include "JJApi/JJApi.h"
#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIImage.h"

class UIImage;

// A share that waits for a login: its text and picture. One per target.
struct PendingShare {
    std::string content;
    std::shared_ptr<UIImage> image;
};

class CommenShare : public NSObject,
                    public JJApiDelegate,
                    public XingheWeiboDelegate,
                    public XingheWeiboRequestDelegate,
                    public ScreenSingleton<CommenShare> {
public:
    // The key under which the Xinghe login is kept in the credential store (and under which
    // older versions kept it in the preferences).
    static constexpr const char* kXingheAuthKey = "XingheWeiboAuthData";

    // Registers the Chirp application id.
    void init();
    void initJJ();
    // Makes a new Xinghe client with the settings' key, secret and redirect address and restores
    // the stored login.
    void initXinghe();
    void initLinLi();

    // The Xinghe Weibo client: none until the first Xinghe share.
    std::shared_ptr<XingheWeibo> xingheweibo() const { return xingheweibo_; }
    // Replaces the client (tests).
    void setXingheweibo(std::shared_ptr<XingheWeibo> client) { xingheweibo_ = std::move(client); }

    // The Xinghe share waiting for a login (none when nothing waits).
    const std::optional<PendingShare>& pendingXinghe() const { return pendingXinghe_; }
    const std::optional<PendingShare>& pendingLinli() const { return pendingLinli_; }
    void setPendingLinli(std::optional<PendingShare> p) { pendingLinli_ = std::move(p); }
    std::optional<std::string> currentContent() const {
        return pendingXinghe_ ? std::optional<std::string>(pendingXinghe_->content) : std::nullopt;
    }
    std::shared_ptr<UIImage> currentImage() const { return pendingXinghe_ ? pendingXinghe_->image : nullptr; }

    void sendXingheWeiBoWithImage(const std::shared_ptr<UIImage>& image, const std::string& content);
    void sendJJWithImage(const std::shared_ptr<UIImage>& image, const std::string& content, const std::string& url);
    // The Linli send lives in a file of its own (CommenShareLinli.cpp).
    void sendLinLiWithImage(const std::shared_ptr<UIImage>& image, const std::string& content);
    // YES when Chirp is installed; otherwise the alert "您还没安装啾啾！" and NO.
    bool canOpenChirp();

    void loginXingheWeiBo();
    bool isLoginXingheWeiBo() const;
    void logoutXingheWeiBo();
    // The Xinghe login kept in the credential store, or removed from it.
    void storeAuthData();
    void removeAuthData();

    // JJApiDelegate
    void onReq(const std::shared_ptr<BaseReq>& req) override;
    void onResp(const std::shared_ptr<BaseResp>& resp) override;
    void onShowMediaMessage(const std::shared_ptr<JJMediaMessage>& message);
    void viewContent(const std::shared_ptr<JJMediaMessage>& message);

    // XingheWeiboDelegate
    void xingheweiboDidLogIn(const std::shared_ptr<XingheWeibo>&) override;
    void xingheweiboDidLogOut(const std::shared_ptr<XingheWeibo>&) override;
    void xingheweiboLogInDidCancel(const std::shared_ptr<XingheWeibo>&) override;
    void xingheweibo_logInDidFailWithError(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>&) override;
    void xingheweibo_accessTokenInvalidOrExpired(const std::shared_ptr<XingheWeibo>&, const std::shared_ptr<NSError>&) override;

    // XingheWeiboRequestDelegate
    void request_didFinishLoadingWithResult(const std::shared_ptr<XingheWeiboRequest>&, const Value&) override;
    void request_didFailWithError(const std::shared_ptr<XingheWeiboRequest>&, const std::shared_ptr<NSError>&) override;

    const Value& userInfo() const { return userInfo_; }
    const Value& statuses() const { return statuses_; }

private:
    std::shared_ptr<CommenShare> self() { return std::static_pointer_cast<CommenShare>(shared_from_this()); }
    std::shared_ptr<XingheWeibo> xingheweibo_;
    std::optional<PendingShare> pendingXinghe_, pendingLinli_;
    Value userInfo_, statuses_;
};
