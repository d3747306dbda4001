#include "Class/Linli/Linli.h"
void Linli::publishPhotoSimplyWithImage(const std::shared_ptr<UIImage>&, const std::string&) {}
std::shared_ptr<LinliPay> Linli::getLinliPayWithSecret(const std::string&, bool) { return nullptr; }
