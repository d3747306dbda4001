// The hub's Linli send: the Linli client's share, which signs the reader in first when needed.
#include "Class/Linli/LinliShare.h"
#include "Class/Share/CommenShare.h"

void CommenShare::initLinLi() { LinliShare::shared()->initLinLi(); }

void CommenShare::sendLinLiWithImage(const std::shared_ptr<UIImage>& image, const std::string& content) {
    LinliShare::shared()->sendLinLiWithImage(*this, image, content);
}
