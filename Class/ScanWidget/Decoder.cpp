/*
 * Turns an image, or a crop of it, into a small 8-bit grey buffer, runs each configured reader
 * over it and reports to a weakly held delegate. decodeImage stores the image and crop.
 * prepareSubset fills subsetData_, by direct sampling or else by drawing into a grey bitmap
 * context, and decode hands those rows to the readers and then frees them. The will-decode notice
 * is sent synchronously on the calling thread; success and failure are posted to the main run
 * loop. Delivery reads image_ and subsetImage_ when it runs, so a new decodeImage before then
 * changes what the delegate receives.
 */
#include "Class/ScanWidget/Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CGContext.h"

// ---------------------------------------------------------------------------------------------
// TwoDDecoderResult

void TwoDDecoderResult::initWithText(std::string text, std::vector<CGPoint> points) {
    text_ = std::move(text);
    points_ = std::move(points);
}

std::shared_ptr<TwoDDecoderResult> TwoDDecoderResult::resultWithText(std::string text, std::vector<CGPoint> points) {
    auto result = std::make_shared<TwoDDecoderResult>();
    result->initWithText(std::move(text), std::move(points));
    return result;
}

// The copy holds its own text and points, so the result posted to the delegate shares no storage
// with the one built in decode.
std::shared_ptr<TwoDDecoderResult> TwoDDecoderResult::copy() const { return resultWithText(text_, points_); }

std::string TwoDDecoderResult::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + "> " + text_;
}

void ScanWidgetControllerCallback::foundPossibleResultPoint(const scanlib::ResultPoint& point) {
    if (auto decoder = decoder_.lock()) decoder->resultPointCallback(CGPointMake(point.x, point.y));
}

// ---------------------------------------------------------------------------------------------
// Decoder

Decoder::~Decoder() = default;

std::string Decoder::failureReason() {
    return NSBundle::mainBundle()->localizedStringForKey("Decoder BarcodeDetectionFailure", "", "");
}

bool Decoder::decodeImage(const UIImagePtr& image) {
    // A null image gives a zero-size crop, which prepareSubset rejects, so the delegate gets a
    // failure.
    CGSize size = image ? image->size() : CGSizeMake(0, 0);
    return decodeImage(image, CGRectMake(0, 0, size.width, size.height));
}

bool Decoder::decodeImage(const UIImagePtr& image, CGRect cropRect) {
    image_ = image;
    cropRect_ = cropRect;
    // A rejected crop skips willDecodeImage, but its failure is still posted rather than called
    // directly, so it arrives the same way as a failure from decode.
    if (!prepareSubset()) {
        // Nothing to scale: a crop without area is a frame without a code.
        auto self = std::static_pointer_cast<Decoder>(shared_from_this());
        std::string reason = failureReason();
        RunLoop::main().perform([self, reason] { self->failedToDecodeImage(reason); });
        return false;
    }
    // Runs synchronously before any reader starts, so the delegate sees the subset image before
    // the outcome.
    willDecodeImage();
    return decode();
}

bool Decoder::prepareSubset() {
    subsetData_.clear();
    subsetImage_.reset();
    subsetWidth_ = subsetHeight_ = subsetBytesPerRow_ = 0;
    double w = cropRect_.size.width, h = cropRect_.size.height;
    // Written as !(w >= 1) so that a NaN size is rejected as well as a side under one point.
    if (!image_ || !(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h)) return false;
    CGSize imageSize = image_->size();
    // The scale never exceeds 1, and it brings the shorter side to 360 when both sides are longer.
    // For example, a 720 x 1080 crop gives max(0.5, 0.333) = 0.5, so the subset is 360 x 540; a
    // 300 x 800 crop keeps scale 1.
    double scale = std::min(1.0, std::max(360.0 / w, 360.0 / h));
    subsetWidth_ = std::uint32_t(w * scale);
    subsetHeight_ = std::uint32_t(h * scale);
    // Rows are padded to a multiple of 16 bytes: 360 pixels become 368 bytes.
    subsetBytesPerRow_ = (subsetWidth_ + 15) & ~std::uint32_t(15);
    if (!subsetWidth_ || !subsetHeight_) return false;
    // Zero-filled, so each row's padding and any part of the crop outside the image stay black.
    subsetData_.assign(std::size_t(subsetHeight_) * subsetBytesPerRow_, 0);
    // Direct sampling is tried first; the context drawing below runs only when it declines.
    if (sampleSubset(scale)) return true;
    auto ctx = CGBitmapContextCreate(subsetData_.data(), subsetWidth_, subsetHeight_, 8, subsetBytesPerRow_,
                                     CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    if (!ctx) {
        subsetData_.clear();
        return false;
    }
    ctx->setInterpolationQuality(CGInterpolationQuality::None);
    ctx->setShouldAntialias(false);
    // Flipped, so that the first row of the buffer is the top of the image.
    ctx->translateCTM(0, subsetHeight_);
    ctx->scaleCTM(1, -1);
    UIGraphicsPushContext(ctx);
    // Shifting by the scaled crop origin puts the crop's top-left at the buffer's first pixel; the
    // rest of the image falls outside the context.
    image_->drawInRect(CGRectMake(-cropRect_.origin.x * scale, -cropRect_.origin.y * scale,
                                  imageSize.width * scale, imageSize.height * scale));
    UIGraphicsPopContext();
    auto grey = CGBitmapContextCreateImage(ctx);
    // The context draws into its own surface; the rows land in the buffer the decoder reads.
    const auto* pixels = static_cast<const std::uint8_t*>(CGBitmapContextGetData(ctx));
    if (pixels && pixels != subsetData_.data()) {
        std::size_t stride = CGBitmapContextGetBytesPerRow(ctx);
        // Only subsetWidth_ bytes of each row are copied, at the decoder's own row stride, so the
        // zero padding is left untouched.
        for (std::uint32_t y = 0; y < subsetHeight_; ++y)
            std::copy_n(pixels + y * stride, subsetWidth_, subsetData_.data() + std::size_t(y) * subsetBytesPerRow_);
    }
    subsetImage_ = grey ? UIImage::imageWithCGImage(grey) : nullptr;
    return true;
}

// An upright image drawn without interpolation is a nearest-pixel pick: read it straight from the
// image's pixels (the drawing path below gives the same bitmap, at several times the cost).
bool Decoder::sampleSubset(double scale) {
    const CGImageRef& cg = image_->CGImage();
    // Images without a CGImage, or not upright, are left to the drawing path.
    if (!cg || image_->imageOrientation() != UIImageOrientationUp || image_->hasCaps()) return false;
    double pixelsPerPoint = image_->scale();
    std::size_t w = cg->width(), h = cg->height(), stride = cg->bytesPerRow();
    const std::uint8_t* pixels = cg->data();
    bool grey = cg->format() == CGImage::Format::Gray8;
    std::vector<long> columns(subsetWidth_);
    for (std::uint32_t i = 0; i < subsetWidth_; ++i)
        columns[i] = long(std::floor(((i + 0.5) / scale + cropRect_.origin.x) * pixelsPerPoint));
    for (std::uint32_t j = 0; j < subsetHeight_; ++j) {
        long row = long(std::floor(((j + 0.5) / scale + cropRect_.origin.y) * pixelsPerPoint));
        std::uint8_t* out = subsetData_.data() + std::size_t(j) * subsetBytesPerRow_;
        if (row < 0 || std::size_t(row) >= h) continue;   // outside the image: black, as drawn
        const std::uint8_t* line = pixels + std::size_t(row) * stride;
        for (std::uint32_t i = 0; i < subsetWidth_; ++i) {
            long col = columns[i];
            if (col < 0 || std::size_t(col) >= w) continue;
            if (grey) {
                out[i] = line[col];
            } else {
                const std::uint8_t* p = line + std::size_t(col) * 4;   // B G R A, premultiplied
                // The weights 77 + 150 + 29 sum to 256, so the shift by 8 keeps the result within
                // 0 to 255; pure white gives 255.
                out[i] = std::uint8_t((p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8);
            }
        }
    }
    auto image = CGImage::create(subsetWidth_, subsetHeight_, 8, 8, subsetBytesPerRow_, CGColorSpaceCreateDeviceGray(),
                                 kCGImageAlphaNone, subsetData_.data(), subsetData_.size());
    subsetImage_ = image ? UIImage::imageWithCGImage(image) : nullptr;
    return true;
}

bool Decoder::decode() {
    auto self = std::static_pointer_cast<Decoder>(shared_from_this());
    std::shared_ptr<TwoDDecoderResult> found;
    if (!subsetData_.empty()) {
        // The reader sees rows of subsetBytesPerRow_ bytes but reads only the first subsetWidth_
        // of each, so padding never enters the decode.
        scanlib::BinaryBitmap bitmap{scanlib::HybridBinarizer{scanlib::GreyscaleLuminanceSource{
            subsetData_.data(), int(subsetBytesPerRow_), int(subsetHeight_), 0, 0, int(subsetWidth_),
            int(subsetHeight_)}}};
        for (const auto& reader : readers_) {
            if (!reader) continue;
            // A fresh callback for each reader; it holds the decoder weakly, so readers cannot
            // keep it alive.
            auto callback = std::make_shared<ScanWidgetControllerCallback>(self);
            try {
                // A miss or unreadable geometry from one reader just moves on to the next; any
                // other exception is logged and skipped too.
                auto hit = reader->decode(bitmap, callback);
                std::vector<CGPoint> points;
                for (const auto& p : hit.points) points.push_back(CGPointMake(p.x, p.y));
                // Every reader is tried; the last hit wins.
                found = TwoDDecoderResult::resultWithText(hit.text, std::move(points));
            } catch (const scanlib::ReaderException&) {
            } catch (const scanlib::IllegalArgumentException&) {
            } catch (...) {
                NSLog("Caught unknown exception!");
            }
        }
    }
    // The buffer is released after every decode, hit or miss, so subsetData() returns null
    // afterwards.
    subsetData_.clear();
    subsetData_.shrink_to_fit();
    if (found) {
        auto copy = found->copy();
        // The captured self keeps the decoder alive until the main run loop delivers the result.
        RunLoop::main().perform([self, copy] { self->didDecodeImage(copy); });
        return true;
    }
    std::string reason = failureReason();
    RunLoop::main().perform([self, reason] { self->failedToDecodeImage(reason); });
    return false;
}

void Decoder::willDecodeImage() {
    auto self = std::static_pointer_cast<Decoder>(shared_from_this());
    // The delegate is held weakly; if it has gone, the notice is dropped.
    if (auto d = delegate()) d->decoder_willDecodeImage_usingSubset(self, image_, subsetImage_);
}

void Decoder::didDecodeImage(const std::shared_ptr<TwoDDecoderResult>& result) {
    auto self = std::static_pointer_cast<Decoder>(shared_from_this());
    if (auto d = delegate()) d->decoder_didDecodeImage_usingSubset_withResult(self, image_, subsetImage_, result);
}

void Decoder::failedToDecodeImage(const std::string& reason) {
    auto self = std::static_pointer_cast<Decoder>(shared_from_this());
    if (auto d = delegate()) d->decoder_failedToDecodeImage_usingSubset_reason(self, image_, subsetImage_, reason);
}

void Decoder::resultPointCallback(CGPoint point) {
    auto self = std::static_pointer_cast<Decoder>(shared_from_this());
    // Not posted to the main run loop: this runs on whatever thread the reader reports from.
    if (auto d = delegate()) d->decoder_foundPossibleResultPoint(self, point);
}
