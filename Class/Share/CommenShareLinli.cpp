// The hub's Linli send. Until the Linli client is part of the application it tells the reader
// that this way of sharing is not open yet and keeps nothing.
#include "Class/Share/CommenShare.h"
#include "Class/Utility/MyMethod.h"

void CommenShare::initLinLi() {}

void CommenShare::sendLinLiWithImage(const std::shared_ptr<UIImage>&, const std::string&) {
    MyMethod::showAlertViewWithTitle(std::string("邻里分享"), std::string("该分享方式暂未开通"), {});
}
