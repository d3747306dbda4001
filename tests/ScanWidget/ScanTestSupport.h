#pragma once
// Pictures holding QR codes for the scanner's tests.
#include <memory>
#include <string>

#include "Class/ScanWidget/QREncoder.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"

namespace scantest {

// A width x height picture, white, with the code of `text` drawn at `side` pixels in its middle
// (no code for an empty text).
inline UIImagePtr pictureWithCode(const std::string& text, std::size_t width = 960, std::size_t height = 540,
                                  int side = 400) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(double(width), double(height)), true, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setRGBFillColor(1, 1, 1, 1);
    ctx->fillRect(CGRectMake(0, 0, double(width), double(height)));
    if (!text.empty()) {
        auto code = QREncoder::renderDataMatrix(QREncoder::encodeWithECLevel(QRECLevelMedium, 0, text), side);
        code->drawInRect(CGRectMake((double(width) - side) / 2, (double(height) - side) / 2, side, side));
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace scantest
