#pragma once
// Decoding pictures ahead of drawing, on a queue of its own; the result comes back on the main
// run loop.
#include <memory>

#include "platform/foundation/NSOperation.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIImage.h"

class WIWebImageDecoder;

class WIWebImageDecoderDelegate {
public:
    virtual ~WIWebImageDecoderDelegate() = default;
    virtual void imageDecoder_didFinishDecodingImage_userInfo(const std::shared_ptr<WIWebImageDecoder>& decoder,
                                                              const UIImagePtr& image, const Value& userInfo) = 0;
};

class WIWebImageDecoder : public NSObject {
public:
    static std::shared_ptr<WIWebImageDecoder> sharedImageDecoder();
    // One operation per picture; the delegate is kept until it has been told.
    void decodeImage(const UIImagePtr& image, const std::shared_ptr<WIWebImageDecoderDelegate>& delegate,
                     const Value& userInfo);
    std::shared_ptr<NSOperationQueue> imageDecodingQueue() const { return queue_; }

private:
    std::shared_ptr<NSOperationQueue> queue_ = std::make_shared<NSOperationQueue>();
};

// The picture drawn into a 32-bit premultiplied-first little-endian RGB bitmap of its pixel size,
// as a new image at scale 1 (a picture decoded smaller keeps standing for its whole file: its
// size is the file's pixels); the picture itself when no bitmap can be made.
UIImagePtr decodedImageWithImage(const UIImagePtr& image);
