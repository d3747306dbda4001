// The shadow blur computed around the covered pixels gives the same bytes as the whole-buffer
// blur, wherever the shape lies (edges, corners, radii larger than the buffer), and leaves the
// row padding alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/graphics/ShadowBlur.h"

namespace {

struct Shape {
    const char* name;
    int w, h, stride, radius;
    int x0, y0, x1, y1;   // covered box, inclusive; x1 < x0 leaves the buffer clear
};

TEST(ShadowBlur, AroundTheCoverageIsTheWholeBufferBlur) {
    const Shape shapes[] = {
        {"middle", 120, 90, 128, 4, 50, 40, 60, 48},
        {"left and top edges", 80, 60, 80, 3, 0, 0, 9, 5},
        {"right and bottom edges", 80, 60, 84, 5, 70, 52, 79, 59},
        {"one pixel", 64, 64, 64, 2, 31, 17, 31, 17},
        {"radius wider than the buffer", 30, 20, 32, 40, 10, 8, 14, 12},
        {"all covered", 40, 30, 40, 3, 0, 0, 39, 29},
        {"clear", 40, 30, 48, 3, 1, 1, 0, 0},
        {"no radius", 40, 30, 40, 0, 5, 5, 9, 9},
    };
    std::mt19937 random(7);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::vector<unsigned char> buffer(std::size_t(s.stride) * std::size_t(s.h), 0);
        for (int y = 0; y < s.h; ++y)
            for (int x = s.w; x < s.stride; ++x) buffer[std::size_t(y * s.stride + x)] = 0xAB;   // padding
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) buffer[std::size_t(y * s.stride + x)] = (unsigned char)(1 + random() % 255);
        std::vector<unsigned char> whole = buffer;
        blurA8(whole.data(), s.w, s.h, s.stride, s.radius);
        blurA8AroundCoverage(buffer.data(), s.w, s.h, s.stride, s.radius);
        EXPECT_EQ(buffer, whole);
    }
}

}  // namespace
