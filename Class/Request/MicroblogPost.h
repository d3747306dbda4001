#pragma once
// The parameters of a post to the portal's own microblog ("postBlog"): the text, the signed-in
// reader's "Kuid" and "Knickname", platform 15, and the picture drawn at 320 × 180 as the Base64
// text of its PNG ("" without a picture).
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class UIImage;

Value microblogPostParameters(const std::string& content, const std::shared_ptr<UIImage>& picture);
