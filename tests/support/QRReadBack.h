#pragma once
// What the barcode library reads from a QR matrix drawn at `pixels` pixels a module inside a quiet
// zone of four modules; `pure` tells the reader the picture holds nothing but the symbol.
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <vector>

#include "Class/ScanWidget/QREncoder.h"

inline ZXing::Result readQRMatrix(const DataMatrix& m, int pixels, bool pure) {
    int quiet = 4, dim = m.dimension(), side = (dim + 2 * quiet) * pixels;
    std::vector<std::uint8_t> grey(std::size_t(side * side), 255);
    for (int y = 0; y < dim; ++y)
        for (int x = 0; x < dim; ++x)
            if (m.valueAt(x, y))
                for (int dy = 0; dy < pixels; ++dy)
                    for (int dx = 0; dx < pixels; ++dx)
                        grey[std::size_t(((y + quiet) * pixels + dy) * side + (x + quiet) * pixels + dx)] = 0;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryRotate(false);
    hints.setIsPure(pure);
    return ZXing::ReadBarcode(ZXing::ImageView(grey.data(), side, side, ZXing::ImageFormat::Lum), hints);
}
