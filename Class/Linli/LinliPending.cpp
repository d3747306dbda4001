/*
 * Gives Linli's simple photo publish an empty body, so calling it has no effect.
 */
#include "Class/Linli/Linli.h"
void Linli::publishPhotoSimplyWithImage(const std::shared_ptr<UIImage>&, const std::string&) {}
