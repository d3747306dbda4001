#pragma once
// The share hub: the one object through which the application shares to Xinghe Weibo, Chirp
// and Linli, and the delegate that receives Chirp's answers.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/ScreenSingleton.h"
#include "Class/Share/XingheWeibo.h"
#include "JJApi/JJApi.h"
#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIImage.h"

class UIImage;

class CommenShare : public NSObject, public JJApiDelegate, public ScreenSingleton<CommenShare> {
public:
    // Registers the Chirp application id.
    void init();
    void initJJ();

    // The Xinghe Weibo client: none until the first Xinghe share.
    std::shared_ptr<XingheWeibo> xingheweibo() const { return xingheweibo_; }
    // Replaces the client (the hub's Xinghe login and tests).
    void setXingheweibo(std::shared_ptr<XingheWeibo> client) { xingheweibo_ = std::move(client); }

    std::optional<std::string> currentContent() const { return currentContent_; }
    void setCurrentContent(std::optional<std::string> c) { currentContent_ = std::move(c); }

    // The sends of a picture and a text. Until these services are connected each shows one alert,
    // titled with the service's name and "该分享方式暂未开通", and sends nothing.
    void sendXingheWeiBoWithImage(const std::shared_ptr<UIImage>& image, const std::string& content);
    void sendJJWithImage(const std::shared_ptr<UIImage>& image, const std::string& content, const std::string& url);
    void sendLinLiWithImage(const std::shared_ptr<UIImage>& image, const std::string& content);

    void onReq(const std::shared_ptr<BaseReq>& req) override;
    void onResp(const std::shared_ptr<BaseResp>& resp) override;

private:
    std::shared_ptr<XingheWeibo> xingheweibo_;
    std::optional<std::string> currentContent_;
};
