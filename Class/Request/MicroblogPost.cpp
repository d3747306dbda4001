/*
 * Builds the microblog post's parameter dictionary; a reader value missing from the user defaults
 * is sent as "".
 */
#include "Class/Request/MicroblogPost.h"

#include "Class/Components/ImageResize/UIImage_Resize.h"
#include "Class/Encoding/NSData_Base64Extensions.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"

Value microblogPostParameters(const std::string& content, const std::shared_ptr<UIImage>& picture) {
    std::string base64;
    // With no picture, or when PNG or Base64 encoding fails, "picture" stays "".
    if (picture)
        if (auto png = UIImagePNGRepresentation(scaleToSize(picture, CGSizeMake(320, 180))))
            base64 = asBase64EncodedString(*png, 0).value_or("");
    auto defaults = NSUserDefaults::standardUserDefaults();
    return Value::dictionary({
        {"content", Value(content)},
        {"uid", Value(defaults->stringForKey("Kuid").value_or(""))},
        {"nickname", Value(defaults->stringForKey("Knickname").value_or(""))},
        {"platform", Value(15)},
        {"picture", Value(base64)},
    });
}
