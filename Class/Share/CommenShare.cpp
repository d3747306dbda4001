#include "Class/Share/CommenShare.h"

#include "Class/App/AppSettings.h"
#include "platform/uikit/UIAlertView.h"

void CommenShare::init() { initJJ(); }

void CommenShare::initJJ() { JJApi::registerApp(AppSettings::chirpAppId()); }

// Chirp's requests and answers are ignored.
void CommenShare::onReq(const std::shared_ptr<BaseReq>& req) { (void)req; }
void CommenShare::onResp(const std::shared_ptr<BaseResp>& resp) { (void)resp; }

namespace {
void showNotOpenYet() {
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(std::string("该分享方式暂未开通"), std::nullopt, {}, std::string("确定"));
    alert->show();
}
}  // namespace

void CommenShare::sendJJWithImage(const std::shared_ptr<UIImage>&, const std::string&, const std::string&) { showNotOpenYet(); }
void CommenShare::sendXingheWeiBoWithImage(const std::shared_ptr<UIImage>&, const std::string&) { showNotOpenYet(); }
void CommenShare::sendLinLiWithImage(const std::shared_ptr<UIImage>&, const std::string&) { showNotOpenYet(); }
