#include "Class/Share/CommenShare.h"

#include "Class/App/AppSettings.h"
#include "Class/Linli/LinliShare.h"
#include "Class/Utility/MyMethod.h"

void CommenShare::init() { initJJ(); }

void CommenShare::initJJ() { JJApi::registerApp(AppSettings::chirpAppId()); }

// Chirp's requests and answers are ignored.
void CommenShare::onReq(const std::shared_ptr<BaseReq>& req) { (void)req; }
void CommenShare::onResp(const std::shared_ptr<BaseResp>& resp) { (void)resp; }

namespace {
void showNotOpenYet(const std::string& service) {
    MyMethod::showAlertViewWithTitle(service, std::string("该分享方式暂未开通"), {});
}
}  // namespace

void CommenShare::sendXingheWeiBoWithImage(const std::shared_ptr<UIImage>&, const std::string&) {
    showNotOpenYet("星河微博");
}

void CommenShare::sendJJWithImage(const std::shared_ptr<UIImage>&, const std::string&, const std::string&) {
    showNotOpenYet("啾啾分享");
}

void CommenShare::sendLinLiWithImage(const std::shared_ptr<UIImage>& image, const std::string& content) {
    LinliShare::shared()->sendLinLiWithImage(*this, image, content);
}
