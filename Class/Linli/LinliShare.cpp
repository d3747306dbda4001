/*
 * Posts a share to Linli and reports the result. A share sent with no valid session is parked on
 * the share hub, and sign-in starts. linliDidLogin then takes the parked share and sends it. The
 * request replies and a failed sign-in each end in an alert.
 */
#include "Class/Linli/LinliShare.h"

#include "Class/Share/CommenShare.h"
#include "Class/Utility/MyMethod.h"
#include "platform/graphics/UIImage.h"

std::shared_ptr<LinliShare> LinliShare::shared() {
    // The heap-held pointer is never freed, so the instance stays valid even during static
    // destruction at exit.
    static std::shared_ptr<LinliShare>* one = new std::shared_ptr<LinliShare>(std::make_shared<LinliShare>());
    return *one;
}

const std::vector<std::string>& LinliShare::permissions() {
    static const std::vector<std::string> scopes = {"read_user_album", "status_update", "photo_upload", "publish_feed",
                                                    "create_album"};
    return scopes;
}

void LinliShare::sendLinLiWithImage(CommenShare& hub, const std::shared_ptr<UIImage>& image, const std::string& content) {
    // With a session the share goes out at once; otherwise it waits on the hub until
    // linliDidLogin.
    if (Linli::sharedLinli()->isSessionValid()) return send(image, content);
    hub.setPendingLinli(PendingShare{content, image});
    initLinLi();
}

void LinliShare::send(const std::shared_ptr<UIImage>& image, const std::string& content) {
    ValueDictionary params;
    if (image) {
        params.set("method", "photos.upload");
        // The image travels as an object value inside the parameter dictionary.
        params.set("upload", Value(std::shared_ptr<NSObject>(image)));
        params.set("caption", content);
        params.set("aid", "0");
    } else {
        params.set("method", "status.set");
        params.set("status", content);
    }
    // Passed weakly, so the request does not keep this object alive; the reply arrives in
    // linli_requestDidReturnResponse or linli_requestFailWithError.
    Linli::sharedLinli()->requestWithParams(std::move(params), weakSelf<LinliShare>());
}

// Asks for the same scope list, in the same order, every time.
void LinliShare::initLinLi() { Linli::sharedLinli()->authorizationWithPermisson(permissions(), weakSelf<LinliShare>()); }

bool LinliShare::isLoginLinLi() { return Linli::sharedLinli()->isSessionValid(); }

void LinliShare::logoutLinLi() { Linli::sharedLinli()->logout(weakSelf<LinliShare>()); }

void LinliShare::linliDidLogin(const std::shared_ptr<Linli>&) {
    auto hub = CommenShare::shareController();
    auto pending = hub->pendingLinli();
    if (!pending) return;
    // Clears the parked share before sending, so a second sign-in does not post it again.
    hub->setPendingLinli(std::nullopt);
    send(pending->image, pending->content);
}

void LinliShare::linli_requestDidReturnResponse(const std::shared_ptr<Linli>&, const std::shared_ptr<LOResponse>&) {
    // Only reports success; the response body is not read.
    MyMethod::showAlertViewWithTitle(std::string("邻里分享"), std::string("分享成功"), {});
}

void LinliShare::linli_requestFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) {
    MyMethod::showAlertViewWithTitle(std::string("邻里分享"), std::string("分享失败"), {});
}

void LinliShare::linli_loginFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) {
    MyMethod::showAlertViewWithTitle(std::string("邻里分享"), std::string("授权失败"), {});
}
