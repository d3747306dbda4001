/*
 * Draws pictures into a fresh bitmap so they are decoded before they are drawn. decodeImage runs
 * that work on the decoder's own operation queue, one operation per picture, and posts the result
 * with the caller's userInfo to the main run loop, where the delegate is told.
 */
#include "Class/Components/WebImage/WIWebImageDecoder.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"

UIImagePtr decodedImageWithImage(const UIImagePtr& image) {
    if (!image || !image->CGImage()) return image;
    std::size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
    // Rows are w*4 bytes, 8 bits for each of four channels. For example, a 100x50 picture makes
    // 400-byte rows and 20,000 bytes in all.
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // If no bitmap can be made, for example at zero width or height, the picture is returned
    // undecoded.
    if (!ctx) return image;
    ctx->drawImage(CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image->CGImage());
    auto pixels = CGBitmapContextCreateImage(ctx);
    return pixels ? UIImage::imageWithCGImage(pixels, 1, UIImageOrientationUp, image->fullPixelSize()) : image;
}

std::shared_ptr<WIWebImageDecoder> WIWebImageDecoder::sharedImageDecoder() {
    static std::shared_ptr<WIWebImageDecoder> shared = std::make_shared<WIWebImageDecoder>();
    return shared;
}

void WIWebImageDecoder::decodeImage(const UIImagePtr& image, const std::shared_ptr<WIWebImageDecoderDelegate>& delegate,
                                    const Value& userInfo) {
    auto self = this->self<WIWebImageDecoder>();
    queue_->addOperation(NSBlockOperation::blockOperationWithBlock([self, image, delegate, userInfo] {
        auto decoded = decodedImageWithImage(image);
        // The captured self keeps the decoder alive until the main run loop has told the delegate.
        RunLoop::main().perform([self, decoded, delegate, userInfo] {
            if (delegate) delegate->imageDecoder_didFinishDecodingImage_userInfo(self, decoded, userInfo);
        });
    }));
}
