#pragma once
// Shared helpers: pictures made in memory, and running the main loop until something happens.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/foundation/RunLoop.h"
#include "tests/support/Patience.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace components_test {

// A picture of w x h pixels: the top half in `top`, the bottom half in `bottom`.
inline UIImagePtr twoBandImage(int w, int h, UIColorPtr top, UIColorPtr bottom) {
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    ctx->setFillColorWithColor(bottom);
    ctx->fillRect(CGRectMake(0, 0, w, h / 2.0));   // bitmap contexts are y-up
    ctx->setFillColorWithColor(top);
    ctx->fillRect(CGRectMake(0, h / 2.0, w, h - h / 2.0));
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), 1);
}

inline UIImagePtr plainImage(int w, int h, UIColorPtr colour = UIColor::blueColor()) {
    return twoBandImage(w, h, colour, colour);
}

inline Bytes pngOf(int w, int h) { return *UIImagePNGRepresentation(plainImage(w, h)); }
inline std::string pngText(int w, int h) {
    Bytes b = pngOf(w, h);
    return std::string(b.begin(), b.end());
}

// Runs the main loop (real clock) until `done` or the time point.
inline bool pumpUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.01, true);
    }
    return true;
}

// Runs the main loop until `done`, for a step of about `seconds` (the limit is a generous
// multiple of it: testsupport::waitLimit).
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
    return pumpUntilTime(done, testsupport::waitDeadline(seconds));
}

// Runs the main loop for `seconds`: a window in which something must not happen.
inline void settleFor(double seconds) { pumpUntilTime([] { return false; }, testsupport::after(seconds)); }

}  // namespace components_test
